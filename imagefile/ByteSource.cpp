/*
 * Decodes fixed-size numbers through the virtual ReadAt and implements ReadAt for memory, C
 * streams and InputFile. Each source checks Holds before touching its storage, so a range reaching
 * past Size() fails rather than being cut short. ByteSourceReader keeps three values in step.
 * m_position is the source position of m_buffer[m_at], and m_filled is how many buffer bytes are
 * valid. When m_at reaches m_filled, Fill loads the next block from m_position.
 */
#include "imagefile/ByteSource.h"

#include "base/ByteOrder.h"

#include <algorithm>
#include <cstring>

// Reads the two bytes into a local array first, so value is left untouched when the read fails;
// the other helpers below follow the same pattern.
bool ByteSource::ReadU16LE(uint64_t position, uint16_t& value)
{
    uint8_t b[2];
    if (!ReadAt(position, b, 2))
        return false;
    value = LoadU16LE(b);
    return true;
}

bool ByteSource::ReadU32LE(uint64_t position, uint32_t& value)
{
    uint8_t b[4];
    if (!ReadAt(position, b, 4))
        return false;
    value = LoadU32LE(b);
    return true;
}

bool ByteSource::ReadU16BE(uint64_t position, uint16_t& value)
{
    uint8_t b[2];
    if (!ReadAt(position, b, 2))
        return false;
    value = LoadU16BE(b);
    return true;
}

bool ByteSource::ReadU32BE(uint64_t position, uint32_t& value)
{
    uint8_t b[4];
    if (!ReadAt(position, b, 4))
        return false;
    value = LoadU32BE(b);
    return true;
}

bool ByteSource::ReadU64BE(uint64_t position, uint64_t& value)
{
    uint8_t b[8];
    if (!ReadAt(position, b, 8))
        return false;
    value = LoadU64BE(b);
    return true;
}

// A zero count at any position up to Size() succeeds. memcpy is skipped then, so a null buffer or
// null m_data is never dereferenced.
bool MemoryByteSource::ReadAt(uint64_t position, void* buffer, size_t count)
{
    if (!Holds(position, count))
        return false;
    if (count)
        std::memcpy(buffer, m_data + position, count);
    return true;
}

// The size is measured once, by seeking to the end, and the stream is left there. If the seek
// fails or the tell is not positive, the size stays 0 and only zero-length reads succeed.
StdioByteSource::StdioByteSource(FILE* file) : m_file(file)
{
    if (m_file && _fseeki64(m_file, 0, SEEK_END) == 0) {
        const int64_t end = _ftelli64(m_file);
        m_size = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
}

// Holds uses the size captured at construction, so bytes appended later are not readable. For
// example, with size 100, a read of 4 bytes at 98 fails because 4 > 100 - 98. The cast to int64_t
// cannot overflow, because the position is at most that size.
bool StdioByteSource::ReadAt(uint64_t position, void* buffer, size_t count)
{
    if (!m_file || !Holds(position, count))
        return false;
    if (_fseeki64(m_file, static_cast<int64_t>(position), SEEK_SET) != 0)
        return false;
    return std::fread(buffer, 1, count, m_file) == count;
}

// Unlike StdioByteSource, Size() asks the file for its length on every call.
bool InputFileByteSource::ReadAt(uint64_t position, void* buffer, size_t count)
{
    if (!m_file || !Holds(position, count) || !m_file.Seek(position))
        return false;
    return m_file.Read(buffer, count) == count;
}

// Both indices are cleared first, so a failed fill leaves an empty buffer and Next and Peek answer
// -1. The fill reads at most one buffer: with size 20000 and m_position 16384, it reads 3616
// bytes.
bool ByteSourceReader::Fill()
{
    m_at = 0;
    m_filled = 0;
    const uint64_t size = m_source.Size();
    if (m_position >= size)
        return false;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(sizeof(m_buffer), size - m_position));
    if (!m_source.ReadAt(m_position, m_buffer, count))
        return false;
    m_filled = count;
    return true;
}

// A skip that stays inside the buffered bytes only moves the indices. A count equal to what is
// buffered leaves m_at == m_filled, so the next read refills.
void ByteSourceReader::Skip(uint64_t count)
{
    const size_t buffered = m_filled - m_at;
    if (count <= buffered) {
        m_at += static_cast<size_t>(count);
        m_position += count;
        return;
    }
    m_at = m_filled = 0;
    // Past the buffer, the buffer is dropped and the position saturates at UINT64_MAX instead of
    // wrapping. The next Fill then sees the position at or past the end and fails.
    m_position = count > UINT64_MAX - m_position ? UINT64_MAX : m_position + count;
}

// The matching byte is not consumed: on success, Next returns it. When the source runs out, the
// position is left at the end and the method returns false.
bool ByteSourceReader::SkipToByte(uint8_t value)
{
    for (;;) {
        if (m_at == m_filled && !Fill())
            return false;
        const void* found = std::memchr(m_buffer + m_at, value, m_filled - m_at);
        if (found) {
            const size_t index = static_cast<size_t>(static_cast<const uint8_t*>(found) - m_buffer);
            // The position moves only by the distance from m_at to the match, keeping it equal to
            // the source position of m_buffer[m_at].
            m_position += index - m_at;
            m_at = index;
            return true;
        }
        m_position += m_filled - m_at;
        m_at = m_filled;
    }
}

// Copies across as many refills as needed. If a refill fails part-way, the bytes already copied
// stay in out and the position has moved past them.
bool ByteSourceReader::Read(void* out, size_t count)
{
    auto* bytes = static_cast<uint8_t*>(out);
    while (count > 0) {
        if (m_at == m_filled && !Fill())
            return false;
        const size_t part = std::min(count, m_filled - m_at);
        std::memcpy(bytes, m_buffer + m_at, part);
        bytes += part;
        count -= part;
        m_at += part;
        m_position += part;
    }
    return true;
}
