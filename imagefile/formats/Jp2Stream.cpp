/*
 * Adapts a file to OpenJPEG's stream callbacks. Open makes a codec stream for reading or writing
 * and registers the static Read, Write, Skip and Seek callbacks with this object as their user
 * data. Each callback moves the file and updates position_ and the high-water mark furthest_.
 * Because a reading stream's codec buffer is one byte, position_ follows what the codec has
 * consumed, and ReadAt reads elsewhere, then puts the file back at position_. A write failure sets
 * failed_, which Close reports after destroying the stream and closing the files.
 */
#include "imagefile/formats/Jp2Stream.h"

#include "base/ReadTarget.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstdint>

Jp2FileStream::~Jp2FileStream()
{
    // Close's result is dropped here, so a write error is only reported to callers that call Close
    // themselves.
    Close();
}

bool Jp2FileStream::OpenRead(const wchar_t* path)
{
    return Open(path, true);
}

bool Jp2FileStream::OpenWrite(const wchar_t* path)
{
    return Open(path, false);
}

bool Jp2FileStream::Open(const wchar_t* path, bool reading)
{
    // Reopening the same object first releases the previous stream and file; failed_ is cleared
    // afterwards so an old write error does not carry over.
    Close();
    if (!path || !(reading ? in_.Open(path) : file_.Open(path, L"wb")))
        return false;
    reading_ = reading;
    failed_ = false;
    position_ = furthest_ = size_ = 0;
    if (reading)
        size_ = in_.Length();
    // A one-byte buffer for reading: every read of the codec goes to the file.
    stream_ = opj_stream_create(reading ? 1 : OPJ_J2K_STREAM_CHUNK_SIZE, reading ? OPJ_TRUE : OPJ_FALSE);
    if (!stream_) {
        Close();
        return false;
    }
    // The callbacks cast this pointer back to the object, so the object must outlive the stream;
    // with no free function, OpenJPEG never deletes it.
    opj_stream_set_user_data(stream_, this, nullptr);
    opj_stream_set_skip_function(stream_, Skip);
    opj_stream_set_seek_function(stream_, Seek);
    if (reading) {
        opj_stream_set_read_function(stream_, Read);
        // The codec learns the file's length from size_, taken from the input file above.
        opj_stream_set_user_data_length(stream_, size_);
    } else {
        opj_stream_set_write_function(stream_, Write);
    }
    return true;
}

size_t Jp2FileStream::ReadAt(uint64_t offset, uint8_t* bytes, size_t count)
{
    // Offsets above INT64_MAX, or a stream not open for reading, give 0 without touching the file.
    if (!in_ || !reading_ || offset > static_cast<uint64_t>(INT64_MAX))
        return 0;
    size_t got = 0;
    if (in_.Seek(offset))
        got = in_.Read(bytes, count);
    // The file goes back to position_ even when the seek or read failed, so the codec's next Read
    // continues where it left off.
    in_.Seek(position_);
    return got;
}

uint64_t Jp2FileStream::Position() const
{
    // A skip can leave position_ past the end: with a size of 1000 and a position of 1200, this
    // reports 1000.
    return reading_ ? std::min(position_, size_) : position_;
}

uint64_t Jp2FileStream::FurthestPosition() const
{
    return reading_ ? std::min(furthest_, size_) : furthest_;
}

bool Jp2FileStream::Close()
{
    if (stream_)
        opj_stream_destroy(stream_);
    stream_ = nullptr;
    // A failed write is recorded before closing, and a failing close of the output file also turns
    // the result false.
    bool ok = !failed_;
    in_.Close();
    if (!file_.Close())
        ok = false;
    return ok;
}

size_t Jp2FileStream::Read(void* buffer, size_t count, void* user)
{
    auto* self = static_cast<Jp2FileStream*>(user);
    // The decoder reads whole tile-parts into blocks it has just allocated.
    PrepareReadTarget(buffer, count);
    const size_t got = self->in_.Read(buffer, count);
    // An empty read returns (size_t)-1, OpenJPEG's end-of-stream value, rather than 0.
    if (got == 0)
        return static_cast<size_t>(-1);
    self->position_ += got;
    self->furthest_ = std::max(self->furthest_, self->position_);
    return got;
}

size_t Jp2FileStream::Write(void* buffer, size_t count, void* user)
{
    auto* self = static_cast<Jp2FileStream*>(user);
    const size_t put = fwrite(buffer, 1, count, self->file_.Get());
    self->position_ += put;
    self->furthest_ = std::max(self->furthest_, self->position_);
    // A short write still advances the position by the bytes actually written before the stream is
    // marked failed.
    if (put != count) {
        self->failed_ = true;
        return static_cast<size_t>(-1);
    }
    return put;
}

int64_t Jp2FileStream::Skip(int64_t count, void* user)
{
    auto* self = static_cast<Jp2FileStream*>(user);
    const int64_t here = static_cast<int64_t>(self->position_);
    // Rejects overflow and negative targets: here=10 with count=-20 gives -10, so -1 is returned
    // and the position stays.
    if ((count > 0 && here > INT64_MAX - count) || here + count < 0)
        return -1;
    const int64_t target = here + count;
    // Reading moves the input file, and writing moves the output FILE; the position only changes
    // after the move succeeds.
    if (self->reading_ ? !self->in_.Seek(static_cast<uint64_t>(target))
                       : _fseeki64(self->file_.Get(), target, SEEK_SET) != 0)
        return -1;
    self->position_ = static_cast<uint64_t>(target);
    self->furthest_ = std::max(self->furthest_, self->position_);
    return count;
}

int Jp2FileStream::Seek(int64_t position, void* user)
{
    auto* self = static_cast<Jp2FileStream*>(user);
    // Negative positions are refused before either file is moved.
    if (position < 0 || (self->reading_ ? !self->in_.Seek(static_cast<uint64_t>(position))
                                         : _fseeki64(self->file_.Get(), position, SEEK_SET) != 0))
        return OPJ_FALSE;
    self->position_ = static_cast<uint64_t>(position);
    self->furthest_ = std::max(self->furthest_, self->position_);
    return OPJ_TRUE;
}
