/*
 * Wraps a Win32 file handle. Open turns the mode bits into CreateFileW's access, sharing,
 * disposition and flags, and stores the path so Rename and Remove can act on it by name. Every
 * read, write, seek, length and lock call passes Usable first, so an object without a handle fails
 * with ERROR_INVALID_HANDLE before any system call. The typed readers and writers move fixed
 * groups of little- or big-endian bytes through Read and Write. The destructor closes a handle
 * only when Open made it or Duplicate copied it.
 */
#include "base/NFile.h"

#include "base/ByteOrder.h"

#include <cwchar>

namespace {

// The low two bits pick the access: 0 read, 1 write, 2 both. The value 3 asks for no access rights
// at all.
DWORD AccessFor(unsigned mode)
{
    switch (mode & 0x3) {
    case 0: return GENERIC_READ;
    case 1: return GENERIC_WRITE;
    case 2: return GENERIC_READ | GENERIC_WRITE;
    default: return 0;
    }
}

// Bits 0x70 pick the sharing: 0x20 read, 0x30 write, 0x40 both. Every other value, 0 included,
// shares nothing, so other opens of the file fail while this one holds it.
DWORD SharingFor(unsigned mode)
{
    switch (mode & 0x70) {
    case 0x20: return FILE_SHARE_READ;
    case 0x30: return FILE_SHARE_WRITE;
    case 0x40: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default: return 0;
    }
}

// Without modeCreate the file must already exist. With it, modeNoTruncate keeps an existing file's
// content (OPEN_ALWAYS); otherwise an existing file is emptied (CREATE_ALWAYS).
DWORD DispositionFor(unsigned mode)
{
    if (!(mode & NFile::modeCreate))
        return OPEN_EXISTING;
    return (mode & NFile::modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
}

// Each hint flag maps to its FILE_FLAG_ counterpart, and they may combine. With no buffering, the
// system requires sector-aligned sizes and offsets for reads and writes.
DWORD FlagsFor(unsigned mode)
{
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (mode & NFile::flagNoBuffering)
        flags |= FILE_FLAG_NO_BUFFERING;
    if (mode & NFile::flagWriteThrough)
        flags |= FILE_FLAG_WRITE_THROUGH;
    if (mode & NFile::flagRandomAccess)
        flags |= FILE_FLAG_RANDOM_ACCESS;
    if (mode & NFile::flagSequentialScan)
        flags |= FILE_FLAG_SEQUENTIAL_SCAN;
    return flags;
}

// Refuses null and empty paths and any path longer than maxPathUnits. A path of exactly
// maxPathUnits units passes and still fits m_path with its NUL.
bool FitsPathField(const wchar_t* path)
{
    return path && *path && std::wcslen(path) <= static_cast<size_t>(NFile::maxPathUnits);
}

// Split a 64-bit offset or count into the two DWORD halves that LockFile and UnlockFile take;
// 0x100000005 gives low 5 and high 1.
DWORD Low(uint64_t v) { return static_cast<DWORD>(v & 0xFFFFFFFFu); }
DWORD High(uint64_t v) { return static_cast<DWORD>(v >> 32); }

}  // namespace

NFile::NFile() noexcept
    : m_handle(INVALID_HANDLE_VALUE), m_open(false), m_ownsHandle(false), m_path{}
{
}

// Attaches to a handle the caller keeps. The object reads and writes through it, and the
// destructor leaves it open.
NFile::NFile(HANDLE handle) noexcept
    : m_handle(handle), m_open(true), m_ownsHandle(false), m_path{}
{
}

// A constructor cannot report failure. A failed Open leaves the handle INVALID_HANDLE_VALUE, so
// every later operation fails.
NFile::NFile(const wchar_t* path, unsigned mode) : NFile()
{
    Open(path, mode);
}

NFile::~NFile()
{
    // Only a handle this object made or duplicated is closed here.
    if (m_handle != INVALID_HANDLE_VALUE && m_ownsHandle)
        Close();
}

bool NFile::Open(const wchar_t* path, unsigned mode)
{
    if (m_open)
        return false;
    // Cleared first, so a failure below leaves nothing for the destructor to close.
    m_ownsHandle = false;
    m_handle = INVALID_HANDLE_VALUE;
    // The stored path is what Rename and Remove act on, so a path that does not fit is refused
    // rather than cut (a cut path would name another file).
    if (!FitsPathField(path)) {
        m_path[0] = L'\0';
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    wcscpy(m_path, path);

    // Unless modeNoInherit is given, child processes inherit the handle.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE h = CreateFileW(path, AccessFor(mode), SharingFor(mode), (mode & modeNoInherit) ? nullptr : &inherit,
                           DispositionFor(mode), FlagsFor(mode), nullptr);
    // GetLastError still holds CreateFileW's error here, and m_path keeps the path that was tried.
    if (h == INVALID_HANDLE_VALUE)
        return false;
    m_handle = h;
    m_open = true;
    m_ownsHandle = true;
    return true;
}

// Closes any handle held, owned or attached. It clears the stored path, so a later Rename or
// Remove finds nothing to act on.
void NFile::Close()
{
    if (m_handle != INVALID_HANDLE_VALUE)
        CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    m_ownsHandle = false;
    m_path[0] = L'\0';
}

// Like Close, but it answers true whatever happens.
bool NFile::Abort()
{
    if (m_handle != INVALID_HANDLE_VALUE)
        CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    m_path[0] = L'\0';
    return true;
}

bool NFile::Flush()
{
    if (!Usable())
        return false;
    return FlushFileBuffers(m_handle) != FALSE;
}

// Answers the number of bytes read. Both end of file and any failure give 0, so callers that need
// an exact count use ReadExact.
DWORD NFile::Read(void* buffer, DWORD count)
{
    if (!Usable() || count == 0 || !buffer)
        return 0;
    DWORD got = 0;
    if (!ReadFile(m_handle, buffer, count, &got, nullptr))
        return 0;
    return got;
}

// True only when the whole count went out. A zero count or a null buffer is refused before the
// system is called.
bool NFile::Write(const void* buffer, DWORD count)
{
    if (!Usable() || count == 0 || !buffer)
        return false;
    DWORD written = 0;
    return WriteFile(m_handle, buffer, count, &written, nullptr) && written == count;
}

// Open (or attached) and holding a handle. Closed and aborted objects pass the open test but
// hold none; INVALID_HANDLE_VALUE is also the current-process pseudo-handle, so it never reaches
// a system call.
bool NFile::Usable() const
{
    if (m_open && m_handle != INVALID_HANDLE_VALUE)
        return true;
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

// A short read at end of file counts as a failure, just like an error.
bool NFile::ReadExact(void* buffer, DWORD count)
{
    return Read(buffer, count) == count;
}

// The typed readers answer 0 when the bytes are not all there, so a 0 cannot be told from a failed
// read. The position still moves by whatever was read.
uint8_t NFile::ReadByte()
{
    uint8_t b[1];
    return ReadExact(b, 1) ? b[0] : 0;
}

// Little-endian: the bytes 0x34 0x12 give 0x1234.
uint16_t NFile::ReadWord()
{
    uint8_t b[2];
    return ReadExact(b, 2) ? LoadU16LE(b) : 0;
}

uint32_t NFile::ReadDword()
{
    uint8_t b[4];
    if (!ReadExact(b, 4))
        return 0;
    return LoadU32LE(b);
}

uint64_t NFile::ReadQword()
{
    uint8_t b[8];
    if (!ReadExact(b, 8))
        return 0;
    return LoadU64LE(b);
}

// Big-endian: the bytes 0x12 0x34 give 0x1234.
uint16_t NFile::ReadWordBE()
{
    uint8_t b[2];
    return ReadExact(b, 2) ? LoadU16BE(b) : 0;
}

uint32_t NFile::ReadDwordBE()
{
    uint8_t b[4];
    if (!ReadExact(b, 4))
        return 0;
    return LoadU32BE(b);
}

// Only the low 8 bits of value are written.
bool NFile::WriteByte(unsigned value)
{
    const uint8_t b[1] = {static_cast<uint8_t>(value)};
    return Write(b, 1);
}

// Writes the low 16 bits little-endian: 0x1234 goes out as 0x34 0x12.
bool NFile::WriteWord(unsigned value)
{
    uint8_t b[2];
    StoreU16LE(b, static_cast<uint16_t>(value));
    return Write(b, 2);
}

bool NFile::WriteDword(uint32_t value)
{
    uint8_t b[4];
    StoreU32LE(b, value);
    return Write(b, 4);
}

bool NFile::WriteQword(uint64_t value)
{
    uint8_t b[8];
    StoreU64LE(b, value);
    return Write(b, 8);
}

bool NFile::WriteWordBE(unsigned value)
{
    uint8_t b[2];
    StoreU16BE(b, static_cast<uint16_t>(value));
    return Write(b, 2);
}

bool NFile::WriteDwordBE(uint32_t value)
{
    uint8_t b[4];
    StoreU32BE(b, value);
    return Write(b, 4);
}

// origin is FILE_BEGIN, FILE_CURRENT or FILE_END. The new position is stored only on success.
bool NFile::MoveTo(int64_t distance, DWORD origin, uint64_t* position)
{
    if (!Usable())
        return false;
    LARGE_INTEGER move, now;
    move.QuadPart = distance;
    if (!SetFilePointerEx(m_handle, move, &now, origin))
        return false;
    if (position)
        *position = static_cast<uint64_t>(now.QuadPart);
    return true;
}

// Answers 0 on failure, the same value as a position at the start of the file.
uint64_t NFile::Seek(int64_t distance, DWORD origin)
{
    uint64_t position = 0;
    return MoveTo(distance, origin, &position) ? position : 0;
}

bool NFile::SeekToBegin()
{
    return MoveTo(0, FILE_BEGIN, nullptr);
}

bool NFile::SeekToEnd()
{
    return MoveTo(0, FILE_END, nullptr);
}

uint64_t NFile::GetPosition()
{
    // A move of zero from the current point answers where the pointer is, without changing it.
    return Seek(0, FILE_CURRENT);
}

// Answers 0 on failure as well as for an empty file.
uint64_t NFile::GetLength()
{
    LARGE_INTEGER size;
    if (!Usable() || !GetFileSizeEx(m_handle, &size))
        return 0;
    return static_cast<uint64_t>(size.QuadPart);
}

// Moves the pointer to length, then cuts or extends the file there, so the pointer ends at the new
// end. A length above INT64_MAX cannot be passed to SetFilePointerEx and is refused.
bool NFile::SetLength(uint64_t length)
{
    if (!Usable() || length > static_cast<uint64_t>(INT64_MAX))
        return false;
    return MoveTo(static_cast<int64_t>(length), FILE_BEGIN, nullptr) && SetEndOfFile(m_handle);
}

// Locks count bytes from offset. Reads and writes of that range through other handles fail until
// UnlockRange is called with the same offset and count.
bool NFile::LockRange(uint64_t offset, uint64_t count)
{
    if (!Usable())
        return false;
    return LockFile(m_handle, Low(offset), High(offset), Low(count), High(count)) != FALSE;
}

bool NFile::UnlockRange(uint64_t offset, uint64_t count)
{
    if (!Usable())
        return false;
    return UnlockFile(m_handle, Low(offset), High(offset), Low(count), High(count)) != FALSE;
}

// The file is closed before MoveFileW and stays closed afterwards. On success only the stored path
// changes; on failure Close has already cleared it.
bool NFile::Rename(const wchar_t* newPath)
{
    if (!m_open)
        return false;
    // Checked before closing, so a new path that is too long leaves the file open.
    if (!FitsPathField(newPath)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    // Copied out because Close clears m_path.
    wchar_t oldPath[maxPathUnits + 1];
    wcscpy(oldPath, m_path);
    Close();
    // An attached object, or one already closed, has no stored path to move.
    if (!oldPath[0]) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    if (!MoveFileW(oldPath, newPath))
        return false;
    wcscpy(m_path, newPath);
    return true;
}

// Same order as Rename: copy the path, close, then delete by name. The object ends without a
// handle whatever the result.
bool NFile::Remove()
{
    if (!m_open)
        return false;
    wchar_t path[maxPathUnits + 1];
    wcscpy(path, m_path);
    Close();
    if (!path[0]) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return DeleteFileW(path) != FALSE;
}

// The copy has the same access and is not inheritable. It is attached through the HANDLE
// constructor and then marked as owned.
std::unique_ptr<NFile> NFile::Duplicate() const
{
    if (!Usable())
        return nullptr;
    HANDLE process = GetCurrentProcess();
    HANDLE copy = nullptr;
    if (!DuplicateHandle(process, m_handle, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    auto file = std::make_unique<NFile>(copy);
    file->m_ownsHandle = true;  // the duplicate is its own: it closes it, also for an attached source
    return file;
}
