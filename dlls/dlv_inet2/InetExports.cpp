// The exported calls of the internet library. All state lives in one process-wide object guarded
// by a lock. Strings handed out are tracked, so that dinet_FreeWideString releases only what the
// library gave and the shut-down can tell how many were never given back.
//
// Test switch: when the environment variable DINET_TEST_LOG names a file, web targets are not
// opened; every call of interest appends a line (UTF-8) to that file instead ("init 2",
// "lang en-us", "process 5", "open <target>", "shutdown strings=<outstanding>"). The environment
// variable DINET_INI, when set, names the ini file to read in place of dlv_inet2.ini beside the
// library.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "InetCatalog.h"

namespace {

// dinet_Init accepts only this number; any other version is logged and answered with 0 without
// loading the catalog.
constexpr int kApiVersion = 2;

HMODULE g_module = nullptr;

// The one shared instance comes from State(). Every export takes `lock` before touching the other
// fields. `strings` is keyed by the very pointer given to the caller, so dinet_FreeWideString can
// find the owning buffer from what it gets back.
struct LibraryState {
    std::mutex lock;
    bool started = false;
    std::wstring language;
    inet::Catalog catalog;
    std::map<const wchar_t*, std::unique_ptr<wchar_t[]>> strings;   // handed out, not freed yet
};

LibraryState& State()
{
    // A function-local static is built on first use, and C++ makes that construction thread-safe,
    // so the first export to run creates it.
    static LibraryState state;
    return state;
}

std::wstring Environment(const wchar_t* name)
{
    // With no buffer the call returns the size including the terminating null, and 0 when the
    // variable is unset. For "C:\a.ini", needed is 9, the second call returns 8, and the value is
    // cut to 8.
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0)
        return std::wstring();
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
    // If the variable grew between the two calls, the second call returns a size no smaller than
    // needed, and the value becomes empty rather than truncated.
    value.resize(length < needed ? length : 0);
    return value;
}

std::wstring DefaultIniPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A result equal to the buffer size means the name was cut, so the buffer doubles (260,
        // 520, ...) until it fits or reaches 32768 characters.
        const DWORD length = GetModuleFileNameW(g_module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768)
            return std::wstring();
        path.resize(path.size() * 2);
    }
    const size_t dot = path.find_last_of(L'.');
    const size_t slash = path.find_last_of(L"\\/");
    // The extension is cut only when the dot follows the last slash, so "C:\x\dlv_inet2.dll" gives
    // "C:\x\dlv_inet2.ini", while a dot in a directory name is left alone.
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash))
        path.resize(dot);
    return path + L".ini";
}

std::wstring IniPath()
{
    std::wstring path = Environment(L"DINET_INI");
    return path.empty() ? DefaultIniPath() : path;
}

// Appends one line to the test log; false when there is no test log.
bool TestLog(const std::wstring& line)
{
    // The variable is read on every call, so setting or clearing it while the process runs
    // switches test mode at once.
    const std::wstring logPath = Environment(L"DINET_TEST_LOG");
    if (logPath.empty())
        return false;
    const std::wstring text = line + L"\n";
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    // Once a log is named the answer is true even if conversion, opening or writing fails, so
    // OpenTarget never falls through to the browser in test mode.
    if (bytes <= 0)
        return true;
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr,
                        nullptr);
    struct FileCloser {
        void operator()(HANDLE file) const noexcept { CloseHandle(file); }
    };
    // FILE_APPEND_DATA with OPEN_ALWAYS creates the file when missing and puts each write at its
    // current end.
    HANDLE opened = CreateFileW(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // INVALID_HANDLE_VALUE is mapped to null so that the deleter, which unique_ptr skips for null,
    // never closes an invalid handle.
    const std::unique_ptr<void, FileCloser> file(opened == INVALID_HANDLE_VALUE ? nullptr : opened);
    if (file) {
        DWORD written = 0;
        WriteFile(file.get(), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    }
    return true;
}

// Only web addresses are opened: the ini file cannot make the library start programs.
bool IsWebAddress(const std::wstring& target)
{
    return _wcsnicmp(target.c_str(), L"https://", 8) == 0 || _wcsnicmp(target.c_str(), L"http://", 7) == 0;
}

void OpenTarget(HWND owner, const std::wstring& target)
{
    if (target.empty())
        return;
    // Logging comes before the web check, so in test mode non-web targets are recorded too.
    if (TestLog(L"open " + target))
        return;
    if (!IsWebAddress(target))
        return;
    ShellExecuteW(owner, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// A copy the caller frees with dinet_FreeWideString; null for an empty text.
wchar_t* HandOut(LibraryState& state, const std::wstring& text)
{
    if (text.empty())
        return nullptr;
    // The copy includes the terminating null. On failure to allocate or record it, the caller gets
    // null, just as for empty text.
    std::unique_ptr<wchar_t[]> copy(new (std::nothrow) wchar_t[text.size() + 1]);
    if (!copy)
        return nullptr;
    wchar_t* const handed = copy.get();
    wmemcpy(handed, text.c_str(), text.size() + 1);
    try {
        // Callers already hold state.lock, and the key is the buffer's own address, so it stays
        // unique while the buffer lives.
        state.strings.emplace(handed, std::move(copy));
    } catch (...) {
        return nullptr;
    }
    return handed;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        // DefaultIniPath needs this handle to find the library's own file name.
        g_module = instance;
        // Thread attach and detach notifications are not needed here, so they are turned off.
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

__declspec(dllexport) int WINAPI dinet_Init(int apiVersion)
{
    LibraryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // The version is logged before it is checked, so rejected versions appear in the test log.
    TestLog(L"init " + std::to_wstring(apiVersion));
    if (apiVersion != kApiVersion)
        return 0;
    try {
        // The language set earlier through dinet_SetProductLang is used, so it may be called
        // before dinet_Init.
        state.catalog.Load(IniPath(), state.language);
    } catch (...) {
        state.catalog.Clear();
        return 0;
    }
    state.started = true;
    return 1;
}

__declspec(dllexport) int WINAPI dinet_Shutdown(HWND owner)
{
    LibraryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // The count is taken before anything else; handed-out strings are not released here, so they
    // can still be freed afterwards.
    TestLog(L"shutdown owner=" + std::wstring(owner ? L"1" : L"0") +
            L" strings=" + std::to_wstring(state.strings.size()));
    state.catalog.Clear();
    state.started = false;
    return 1;
}

__declspec(dllexport) int WINAPI dinet_SetProductLang(const wchar_t* languageCode)
{
    LibraryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // A null code is treated as the empty code.
    const std::wstring code = languageCode ? languageCode : L"";
    TestLog(L"lang " + code);
    // An unchanged code returns 1 without reloading.
    if (code == state.language)
        return 1;
    try {
        state.language = code;
        // Before dinet_Init the code is only stored, and the next load uses it. After a failed
        // load the new code stays set while the catalog is emptied.
        if (state.started)
            state.catalog.Load(IniPath(), state.language);
    } catch (...) {
        state.catalog.Clear();
        return 0;
    }
    return 1;
}

__declspec(dllexport) wchar_t* WINAPI dinet_GetProductDisplayVersion(const wchar_t*)
{
    LibraryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // The argument is ignored; the result is null when not started or when the version text is
    // empty.
    return state.started ? HandOut(state, state.catalog.DisplayVersion()) : nullptr;
}

__declspec(dllexport) int WINAPI dinet_GetMenuItemsCount(int menu)
{
    LibraryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.started ? state.catalog.MenuItemCount(menu) : 0;
}

__declspec(dllexport) int WINAPI dinet_GetMenuItemsID(int menu, int index)
{
    LibraryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.started ? state.catalog.MenuItemId(menu, index) : 0;
}

__declspec(dllexport) wchar_t* WINAPI dinet_GetMenuItemsTextByMenuID(int id)
{
    LibraryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    const inet::CatalogItem* item = state.started ? state.catalog.Find(id) : nullptr;
    // Null for an unknown id, before start, or for empty text.
    return item ? HandOut(state, item->text) : nullptr;
}

__declspec(dllexport) wchar_t* WINAPI dinet_GetMenuItemsImagePNGByID(int id)
{
    LibraryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    const inet::CatalogItem* item = state.started ? state.catalog.Find(id) : nullptr;
    return item ? HandOut(state, item->pngPath) : nullptr;
}

__declspec(dllexport) HICON WINAPI dinet_GetMenuItemsImageByID(int id)
{
    LibraryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.started ? state.catalog.ItemIcon(id) : nullptr;
}

__declspec(dllexport) int WINAPI dinet_ProcessMenuItem(HWND owner, int id)
{
    LibraryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // The id is logged before lookup, so unknown ids appear in the log as well.
    TestLog(L"process " + std::to_wstring(id));
    const inet::CatalogItem* item = state.started ? state.catalog.Find(id) : nullptr;
    if (!item)
        return 0;
    OpenTarget(owner, item->target);
    // The item's own answer is returned whether or not its target was opened; unknown ids give 0.
    return item->answer;
}

__declspec(dllexport) int WINAPI dinet_OpenWebTargetInBrowser(const wchar_t* name)
{
    LibraryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Unlike the other queries, this lookup does not check `started`.
    const std::wstring target = state.catalog.WebTarget(name ? name : L"");
    if (target.empty()) {
        TestLog(L"no target " + std::wstring(name ? name : L""));
        return 0;
    }
    OpenTarget(nullptr, target);
    // 1 is returned whenever the catalog has a target, even one OpenTarget declines to open.
    return 1;
}

__declspec(dllexport) void WINAPI dinet_FreeWideString(wchar_t* text)
{
    // Null returns before the lock is taken.
    if (!text)
        return;
    LibraryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    const auto found = state.strings.find(text);
    // Pointers the library never gave, and second frees of the same pointer, are ignored.
    if (found == state.strings.end())
        return;  // not ours, or freed already
    // Erasing destroys the owning unique_ptr, which releases the buffer.
    state.strings.erase(found);
}

}  // extern "C"
