#include "base/Log.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

#include "base/SystemOwners.h"

namespace {

// The thread that starts the program (it runs the windows): only there does a box reach the
// user. Set while the program starts, before any thread of its own exists.
const DWORD g_windowThread = GetCurrentThreadId();

// The flag, width, precision and size characters of a conversion.
template <typename Char>
bool IsConversionPrefix(Char c)
{
    static const char prefix[] = "-+ #0123456789.*hlLqjztwI";
    for (const char* q = prefix; *q; ++q) {
        if (c == static_cast<Char>(*q))
            return true;
    }
    return false;
}

// True when the printf format asks for %n (a write through an argument).
template <typename Char>
bool HasArgumentWrite(const Char* format)
{
    for (const Char* p = format; *p; ++p) {
        if (*p != static_cast<Char>('%'))
            continue;
        ++p;
        if (*p == static_cast<Char>('%'))
            continue;
        while (*p && IsConversionPrefix(*p))
            ++p;
        if (*p == static_cast<Char>('n'))
            return true;
        if (!*p)
            return false;
    }
    return false;
}

std::atomic<ProgramPathReader> g_programPathReader{nullptr};

DWORD ReadProgramPath(wchar_t* buffer, DWORD units)
{
    if (const ProgramPathReader reader = g_programPathReader.load())
        return reader(buffer, units);
    return GetModuleFileNameW(nullptr, buffer, units);
}

// Path of "_NLogMsg.txt" in the program's folder; false when the program path cannot be read.
bool LibraryLogPath(std::wstring& path)
{
    std::wstring module(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ReadProgramPath(module.data(), static_cast<DWORD>(module.size()));
        if (n == 0)
            return false;
        if (n < module.size()) {
            module.resize(n);
            break;
        }
        if (module.size() >= 32768)
            return false;
        module.resize(module.size() * 2);
    }
    size_t slash = module.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return false;
    path = module.substr(0, slash) + L"\\_NLogMsg.txt";
    return true;
}

// The library log: 8-bit text in the ANSI code page. Never destroyed: destructors of other
// objects may still log while the program ends.
LogFile& LibraryLog()
{
    static LogFile* const log = new LogFile(LibraryLogPath, LogEncoding::AnsiText);
    return *log;
}

HANDLE OpenForAppending(const std::wstring& path)
{
    return CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool WriteWhole(HANDLE file, const std::string& bytes)
{
    DWORD written = 0;
    return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

}  // namespace

std::wstring FormatLogText(const wchar_t* format, va_list args)
{
    if (!format)
        return std::wstring();
    if (HasArgumentWrite(format))
        return std::wstring(format, wcsnlen(format, kLogTextUnits));
    wchar_t text[kLogTextUnits + 1];
    // msvcrt's formatter: %s is a wide string here. It returns -1 when the text was cut.
    text[0] = L'\0';
    _vsnwprintf(text, kLogTextUnits, format, args);
    text[kLogTextUnits] = L'\0';
    return text;
}

std::string FormatLogTextA(const char* format, va_list args)
{
    if (!format)
        return std::string();
    if (HasArgumentWrite(format))
        return std::string(format, strnlen(format, kLogTextUnits));
    char text[kLogTextUnits + 1];
    text[0] = '\0';
    _vsnprintf(text, kLogTextUnits, format, args);
    text[kLogTextUnits] = '\0';
    return text;
}

struct LogFile::State {
    PathFunction path;
    LogEncoding encoding;
    std::mutex lock;
    KernelHandleOwner sessionFile;  // guarded by lock
    int sessions = 0;
};

LogFile::LogFile(PathFunction path, LogEncoding encoding) : m_state(std::make_unique<State>())
{
    m_state->path = path;
    m_state->encoding = encoding;
}

LogFile::~LogFile() = default;

bool LogFile::WriteLine(const wchar_t* text)
{
    std::wstring line = LogLineStamp();
    line += text ? text : L"";
    line += L'\n';
    UINT codePage = CP_UTF8;
    if (m_state->encoding == LogEncoding::AnsiText) {
        codePage = CP_ACP;
        for (size_t at = line.find(L'\n'); at != std::wstring::npos; at = line.find(L'\n', at + 2))
            line.insert(at, 1, L'\r');
    } else {
        line.insert(line.size() - 1, 1, L'\r');
    }
    const int length = static_cast<int>(line.size());
    const int size = WideCharToMultiByte(codePage, 0, line.c_str(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return false;
    std::string bytes(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(codePage, 0, line.c_str(), length, bytes.data(), size, nullptr, nullptr) != size)
        return false;

    {
        const std::lock_guard<std::mutex> hold(m_state->lock);
        if (m_state->sessionFile)
            return WriteWhole(m_state->sessionFile.Get(), bytes);
    }
    // The path may make folders: asked for outside the lock.
    std::wstring path;
    if (!m_state->path || !m_state->path(path))
        return false;
    const std::lock_guard<std::mutex> hold(m_state->lock);
    const KernelHandleOwner file{OpenForAppending(path)};
    return file && WriteWhole(file.Get(), bytes);
}

void LogFile::OpenSession()
{
    std::wstring path;
    const bool known = m_state->path && m_state->path(path);
    const std::lock_guard<std::mutex> hold(m_state->lock);
    if (m_state->sessions++ == 0 && known)
        m_state->sessionFile.Reset(OpenForAppending(path));
}

void LogFile::CloseSession()
{
    const std::lock_guard<std::mutex> hold(m_state->lock);
    if (--m_state->sessions == 0)
        m_state->sessionFile.Reset();
}

int ShowLogBox(void* owner, const wchar_t* text, const wchar_t* caption, unsigned style)
{
    if (GetCurrentThreadId() != g_windowThread)
        return 0;
    return MessageBoxW(static_cast<HWND>(owner), text ? text : L"", caption, style);
}

void SetProgramPathReaderForTesting(ProgramPathReader reader)
{
    g_programPathReader.store(reader);
}

bool LogMessageV(const wchar_t* format, va_list args)
{
    // Without the program's path there is no log: the text goes nowhere, not even to a debugger.
    std::wstring path;
    if (!LibraryLogPath(path))
        return false;
    const std::wstring text = FormatLogText(format, args);
    const bool written = LibraryLog().WriteLine(text.c_str());
    OutputDebugStringW(text.c_str());
    OutputDebugStringW(L"\n");
    return written;
}

bool LogMessage(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    bool ok = LogMessageV(format, args);
    va_end(args);
    return ok;
}

bool LogMessageBox(const wchar_t* format, ...)
{
    std::wstring path;
    if (!LibraryLogPath(path))
        return false;
    va_list args;
    va_start(args, format);
    const std::wstring text = FormatLogText(format, args);
    va_end(args);
    LibraryLog().WriteLine(text.c_str());
    return ShowLogBox(GetDesktopWindow(), text.c_str(), L"ZUvo", MB_ICONINFORMATION | MB_SETFOREGROUND) == IDOK;
}

std::wstring LogLineStamp()
{
    SYSTEMTIME st;
    GetSystemTime(&st);
    wchar_t stamp[32];
    _snwprintf(stamp, 32, L"%.2d/%.2d/%.2d %2.2d:%2.2d:%2.2d: ", st.wYear, st.wMonth, st.wDay, st.wHour,
               st.wMinute, st.wSecond);
    stamp[31] = L'\0';
    return stamp;
}
