/*
 * Puts either an InputFile (mode rb) or a C stream behind one read-ahead buffer. ReadByte and Read
 * take bytes from ahead_ and refill it through the Raw calls, which use whichever file is open.
 * The file's position runs ahead of what callers have consumed. Tell subtracts the unread bytes,
 * and Settle seeks the file back by them before any write or hand-out of the stream, while Seek
 * simply drops them.
 */
#include "imagefile/extra/StdioStream.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

#include "base/ByteOrder.h"
#include "base/ReadTarget.h"

bool StdioStream::Open(const wchar_t* path, const wchar_t* mode)
{
    Close();
    // Only exactly L"rb" reads through InputFile; a mode such as L"rb+" opens a C stream.
    if (mode && std::wcscmp(mode, L"rb") == 0)
        return in_.Open(path);
    return file_.Open(path, mode);
}

bool StdioStream::Close()
{
    aheadPos_ = aheadLen_ = 0;
    in_.Close();
    return file_.Close();
}

size_t StdioStream::RawRead(void* buffer, size_t count) const
{
    if (in_)
        return in_.Read(buffer, count);
    return file_ ? std::fread(buffer, 1, count, file_.Get()) : 0;
}

bool StdioStream::RawSeek(uint64_t position) const
{
    if (in_)
        return in_.Seek(position);
    return file_ && position <= static_cast<uint64_t>(INT64_MAX) &&
           _fseeki64(file_.Get(), static_cast<int64_t>(position), SEEK_SET) == 0;
}

int64_t StdioStream::RawTell() const
{
    if (in_)
        return in_.Tell();
    return file_ ? _ftelli64(file_.Get()) : -1;
}

int StdioStream::Refill()
{
    aheadPos_ = aheadLen_ = 0;
    if (!IsOpen())
        return -1;
    // The buffer is allocated on the first refill and then kept. If the allocation fails, every
    // refill reads a single byte straight from the file.
    if (!ahead_)
        ahead_.reset(new (std::nothrow) uint8_t[kAheadBytes]);
    if (!ahead_) {
        uint8_t byte = 0;
        return RawRead(&byte, 1) == 1 ? byte : -1;
    }
    aheadLen_ = RawRead(ahead_.get(), kAheadBytes);
    if (aheadLen_ == 0)
        return -1;
    return ahead_[aheadPos_++];
}

void StdioStream::UnreadByte(int c)
{
    // A byte taken from the buffer is given back by stepping back in it. One read in the
    // single-byte fallback moves the file itself back by one, and c of -1 (end of file) gives
    // nothing back.
    if (aheadPos_ > 0) {
        --aheadPos_;
    } else if (c >= 0) {
        const int64_t here = RawTell();
        if (here > 0)
            RawSeek(static_cast<uint64_t>(here - 1));
    }
}

void StdioStream::Settle() const
{
    if (Ahead() > 0) {
        const int64_t here = RawTell();
        // The check stops the seek from going below 0 when the file's position is unknown or
        // smaller than the unread count.
        if (here >= static_cast<int64_t>(Ahead()))
            RawSeek(static_cast<uint64_t>(here) - Ahead());
    }
    aheadPos_ = aheadLen_ = 0;
}

size_t StdioStream::Read(void* buffer, size_t count)
{
    if (!IsOpen() || count == 0)
        return 0;
    const size_t fromAhead = std::min(count, Ahead());
    if (fromAhead > 0) {
        std::memcpy(buffer, ahead_.get() + aheadPos_, fromAhead);
        aheadPos_ += fromAhead;
    }
    const size_t rest = count - fromAhead;
    if (rest == 0)
        return count;
    // Small reads refill the buffer; large ones go straight to the stream.
    if (rest < kAheadBytes / 2 && ahead_) {
        aheadPos_ = 0;
        aheadLen_ = RawRead(ahead_.get(), kAheadBytes);
        const size_t taken = std::min(rest, aheadLen_);
        std::memcpy(static_cast<uint8_t*>(buffer) + fromAhead, ahead_.get(), taken);
        aheadPos_ = taken;
        return fromAhead + taken;
    }
    PrepareReadTarget(static_cast<uint8_t*>(buffer) + fromAhead, rest);
    return fromAhead + RawRead(static_cast<uint8_t*>(buffer) + fromAhead, rest);
}

bool StdioStream::ReadU16(uint16_t& value)
{
    uint8_t b[2];
    // The bytes are assembled from a local array, so the result does not depend on the host's byte
    // order.
    value = 0;
    if (!ReadExact(b, 2))
        return false;
    value = LoadU16LE(b);
    return true;
}

bool StdioStream::ReadU32(uint32_t& value)
{
    uint8_t b[4];
    value = 0;
    if (!ReadExact(b, 4))
        return false;
    value = LoadU32LE(b);
    return true;
}

bool StdioStream::ReadU16BE(uint16_t& value)
{
    uint8_t b[2];
    value = 0;
    if (!ReadExact(b, 2))
        return false;
    value = LoadU16BE(b);
    return true;
}

bool StdioStream::ReadU32BE(uint32_t& value)
{
    uint8_t b[4];
    value = 0;
    if (!ReadExact(b, 4))
        return false;
    value = LoadU32BE(b);
    return true;
}

bool StdioStream::Write(const void* buffer, size_t count)
{
    // Settling first makes a write after reads land where the caller's reads stopped, not past the
    // read-ahead.
    Settle();
    return count == 0 || (file_ && std::fwrite(buffer, 1, count, file_.Get()) == count);
}

bool StdioStream::WriteByte(unsigned value)
{
    Settle();
    return file_ && std::fputc(static_cast<int>(value & 0xFF), file_.Get()) != EOF;
}

bool StdioStream::WriteU16(unsigned value)
{
    uint8_t b[2];
    StoreU16LE(b, static_cast<uint16_t>(value));
    return Write(b, 2);
}

bool StdioStream::WriteU32(uint32_t value)
{
    uint8_t b[4];
    StoreU32LE(b, value);
    return Write(b, 4);
}

bool StdioStream::Seek(uint64_t position)
{
    if (position > static_cast<uint64_t>(INT64_MAX))
        return false;
    // The buffered bytes belong to the old position, so they are dropped rather than settled.
    aheadPos_ = aheadLen_ = 0;
    return RawSeek(position);
}

bool StdioStream::Skip(uint64_t count)
{
    // Tell already excludes the buffered bytes, so Skip counts from what the caller consumed.
    const int64_t here = Tell();
    if (here < 0)
        return false;
    return Seek(static_cast<uint64_t>(here) + count);
}

int64_t StdioStream::Tell() const
{
    const int64_t here = RawTell();
    return here < 0 ? here : here - static_cast<int64_t>(Ahead());
}

uint64_t StdioStream::Length()
{
    if (in_)
        return in_.Length();
    const int64_t end = file_.Length();
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

uint64_t StdioStream::PositionInFile()
{
    const int64_t here = Tell();
    // An error or position 0 answers 0. A position past the end answers the length, so 120 in a
    // 100-byte file gives 100.
    if (here <= 0)
        return 0;
    const uint64_t length = Length();
    return static_cast<uint64_t>(here) < length ? static_cast<uint64_t>(here) : length;
}
