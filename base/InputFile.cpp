#include "base/InputFile.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace {

// The innermost stand-in of this thread; each links to the one it was made inside. A plain
// pointer: nothing needs destroying when the thread ends.
thread_local InputStandIn* t_innermost = nullptr;

}  // namespace

InputStandIn::InputStandIn(const wchar_t* path, InputBytes& bytes)
    : m_path(path ? path : L""), m_bytes(bytes), m_outer(t_innermost)
{
    t_innermost = this;
}

InputStandIn::~InputStandIn()
{
    // Scopes end in the reverse order of their making on one thread.
    t_innermost = m_outer;
}

InputBytes* InputStandIn::Find(const wchar_t* path)
{
    if (!path || !*path)
        return nullptr;
    for (InputStandIn* standIn = t_innermost; standIn; standIn = standIn->m_outer) {
        if (_wcsicmp(standIn->m_path, path) == 0)
            return &standIn->m_bytes;
    }
    return nullptr;
}

bool InputFile::Open(const wchar_t* path)
{
    Close();
    if (!path || !*path)
        return false;
    if (InputBytes* bytes = InputStandIn::Find(path)) {
        m_bytes = bytes;
        m_length = bytes->Size();
        return true;
    }
    if (!m_file.Open(path, L"rb"))
        return false;
    const int64_t length = m_file.Length();
    // A negative length from a failed query counts as 0, so AtEnd is true at once.
    m_length = length > 0 ? static_cast<uint64_t>(length) : 0;
    return true;
}

void InputFile::Close()
{
    m_file.Reset();
    m_bytes = nullptr;
    m_position = 0;
    m_length = 0;
}

size_t InputFile::Read(void* buffer, size_t count)
{
    if (count == 0)
        return 0;
    if (m_bytes) {
        if (m_position >= m_length)
            return 0;
        // The part is clamped to what remains: with length 100, position 90 and count 32, it reads
        // 10 bytes and the position becomes 100.
        const size_t part = static_cast<size_t>(std::min<uint64_t>(count, m_length - m_position));
        if (!m_bytes->ReadAt(m_position, buffer, part))
            return 0;
        m_position += part;
        return part;
    }
    return m_file ? std::fread(buffer, 1, count, m_file.Get()) : 0;
}

int InputFile::ReadByte()
{
    uint8_t byte = 0;
    return Read(&byte, 1) == 1 ? byte : -1;
}

bool InputFile::Seek(uint64_t position)
{
    // Tell reports an int64_t and _fseeki64 takes a signed offset, so larger positions are
    // refused.
    if (position > static_cast<uint64_t>(INT64_MAX))
        return false;
    if (m_bytes) {
        m_position = position;
        return true;
    }
    return m_file && _fseeki64(m_file.Get(), static_cast<int64_t>(position), SEEK_SET) == 0;
}

bool InputFile::SeekBy(int64_t offset)
{
    const int64_t here = Tell();
    // Going before the start is refused (here 5, offset -6), and so is any move whose sum would
    // pass INT64_MAX.
    if (here < 0 || (offset < 0 && -offset > here) || (offset > 0 && offset > INT64_MAX - here))
        return false;
    return Seek(static_cast<uint64_t>(here + offset));
}

int64_t InputFile::Tell() const
{
    if (m_bytes)
        return static_cast<int64_t>(m_position);
    return m_file ? _ftelli64(m_file.Get()) : -1;
}

uint64_t InputFile::LengthOf(const wchar_t* path)
{
    if (!path || !*path)
        return 0;
    if (InputBytes* bytes = InputStandIn::Find(path))
        return bytes->Size();
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A directory reports 0, like a missing file.
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    // The halves join into one size: high 1 and low 16 give 4294967312.
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool InputBuffer::ReadAt(uint64_t position, void* buffer, size_t count)
{
    // Checking position first keeps m_size - position from wrapping; size 10, position 8 and count
    // 3 fails because 3 > 2.
    if (position > m_size || count > m_size - position)
        return false;
    if (count)
        std::memcpy(buffer, m_data + position, count);
    return true;
}
