/*
 * Reads and writes little-endian values on files. The reader keeps its own length and position,
 * checks every read or skip against the bytes remaining, and on a short read shrinks its length to
 * where the data ended. The writer keeps a failure flag: once set, every later write refuses, and
 * Close reports it.
 */
#include "docobjects/DocFileStream.h"

#include "base/ByteOrder.h"

#include <cstring>

uint32_t ReadFileU32(FILE* file)
{
    uint8_t b[4];
    // A short read still consumes the bytes it got, and 0 is indistinguishable from a stored zero
    // without feof or ferror.
    if (!file || fread(b, 1, 4, file) != 4)
        return 0;
    return LoadU32LE(b);
}

// ---- DocFileReader ----

bool DocFileReader::Open(const wchar_t* path)
{
    // Closing first resets length and position, even when the new open fails.
    Close();
    if (!path)
        return false;
    if (!file_.Open(path))
        return false;
    length_ = file_.Length();
    position_ = 0;
    return true;
}

void DocFileReader::Close()
{
    file_.Close();
    length_ = 0;
    position_ = 0;
}

bool DocFileReader::Read(void* buffer, size_t count)
{
    if (!file_ || !Fits(count))
        return false;
    if (count == 0)
        return true;
    // Passing Fits still allows a short read if the file shrank. For length 100, position 90 and a
    // read of 10 that gets 5, both position and length become 95, and later reads fail.
    const size_t got = file_.Read(buffer, count);
    position_ += got;
    if (got != count) {
        // The file changed under us: take the end as it is now.
        length_ = position_;
        return false;
    }
    return true;
}

bool DocFileReader::U8(uint8_t& value)
{
    return Read(&value, 1);
}

bool DocFileReader::U16(uint16_t& value)
{
    uint8_t b[2];
    if (!Read(b, 2))
        return false;
    value = LoadU16LE(b);
    return true;
}

bool DocFileReader::U32(uint32_t& value)
{
    uint8_t b[4];
    if (!Read(b, 4))
        return false;
    value = LoadU32LE(b);
    return true;
}

bool DocFileReader::I32(int32_t& value)
{
    uint32_t u;
    if (!U32(u))
        return false;
    // The bits are kept as they are: 0xFFFFFFFF gives -1.
    value = static_cast<int32_t>(u);
    return true;
}

bool DocFileReader::F32(float& value)
{
    uint32_t u;
    if (!U32(u))
        return false;
    // memcpy moves the raw bits without breaking aliasing rules.
    memcpy(&value, &u, sizeof(value));
    return true;
}

bool DocFileReader::Skip(uint64_t count)
{
    // Fits keeps position_ + count within length_, so the sum cannot overflow.
    if (!file_ || !Fits(count))
        return false;
    if (count == 0)
        return true;
    if (!file_.Seek(position_ + count))
        return false;
    position_ += count;
    return true;
}

// ---- DocFileWriter ----

bool DocFileWriter::Open(const wchar_t* path)
{
    Close();
    // The flag is cleared after Close, so an earlier file's failure does not carry over.
    failed_ = false;
    if (!path)
        return false;
    return file_.Open(path, L"wb");
}

bool DocFileWriter::Close()
{
    if (!file_)
        return false;
    const bool closed = file_.Close();
    return closed && !failed_;
}

bool DocFileWriter::Write(const void* buffer, size_t count)
{
    if (!file_ || failed_)
        return false;
    // Once failed_ is set, Write refuses everything, so no data lands after a gap.
    if (count != 0 && fwrite(buffer, 1, count, file_.Get()) != count)
        failed_ = true;
    return !failed_;
}

bool DocFileWriter::U8(unsigned value)
{
    const uint8_t b = static_cast<uint8_t>(value);
    return Write(&b, 1);
}

bool DocFileWriter::U16(unsigned value)
{
    uint8_t b[2];
    // Only the low 16 bits are kept: 0x12345 is written as bytes 45 23.
    StoreU16LE(b, static_cast<uint16_t>(value));
    return Write(b, 2);
}

bool DocFileWriter::U32(uint32_t value)
{
    uint8_t b[4];
    StoreU32LE(b, value);
    return Write(b, 4);
}

bool DocFileWriter::F32(float value)
{
    uint32_t u;
    memcpy(&u, &value, sizeof(u));
    return U32(u);
}

int64_t DocFileWriter::Tell() const
{
    return file_ ? _ftelli64(file_.Get()) : -1;
}

bool DocFileWriter::Seek(uint64_t position)
{
    if (!file_ || _fseeki64(file_.Get(), static_cast<int64_t>(position), SEEK_SET) != 0) {
        // A failed seek marks the output failed, so Close answers false.
        failed_ = true;
        return false;
    }
    return true;
}
