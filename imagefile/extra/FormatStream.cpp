/*
 * Opens one file either for reading through InputFile or for writing through a C stream, never
 * both; a failed write is remembered and answered by Close.
 */
#include "imagefile/extra/FormatStream.h"

#include "base/ReadTarget.h"

FormatStream::~FormatStream() = default;

bool FormatStream::OpenRead(const wchar_t* path)
{
    // Refuses to open while either side is already open.
    if (file_ || in_ || !path || !in_.Open(path))
        return false;
    length_ = in_.Length();
    return true;
}

bool FormatStream::OpenWrite(const wchar_t* path)
{
    if (file_ || in_ || !path)
        return false;
    // Clears a failure left by an earlier file so Close answers only for this one.
    writeFailed_ = false;
    return file_.Open(path, L"wb");
}

bool FormatStream::Close()
{
    if (in_) {
        in_.Close();
        return true;
    }
    if (!file_)
        return false;
    const bool closed = file_.Close();
    return closed && !writeFailed_;
}

uint64_t FormatStream::Tell() const
{
    const int64_t position = in_ ? in_.Tell() : file_ ? _ftelli64(file_.Get()) : 0;
    // A negative tell, such as the -1 _ftelli64 gives on failure, or no open file reads as 0.
    return position > 0 ? static_cast<uint64_t>(position) : 0;
}

bool FormatStream::Seek(uint64_t position)
{
    if (in_)
        return in_.Seek(position);
    if (!file_ || position > static_cast<uint64_t>(INT64_MAX))
        return false;
    return _fseeki64(file_.Get(), static_cast<int64_t>(position), SEEK_SET) == 0;
}

uint64_t FormatStream::Remaining() const
{
    const uint64_t position = Tell();
    // A position past the end, as after seeking beyond it, gives 0 instead of wrapping around.
    return position < length_ ? length_ - position : 0;
}

bool FormatStream::ReadExact(void* buffer, size_t count)
{
    if (!in_)
        return false;
    PrepareReadTarget(buffer, count);
    return count == 0 || in_.Read(buffer, count) == count;
}

bool FormatStream::Write(const void* buffer, size_t count)
{
    if (!file_) {
        writeFailed_ = true;
        return false;
    }
    if (count != 0 && fwrite(buffer, 1, count, file_.Get()) != count)
        writeFailed_ = true;
    return !writeFailed_;
}
