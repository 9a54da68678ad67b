/*
 * Keeps three process-wide settings through an NRegistry under HKEY_CURRENT_USER, or in an ini
 * file section when a path is given, and builds the log path under the application-data folder.
 * Every log line and error box goes through one LogFile that AppLog creates on first use; its path
 * function is AppLogPath, which relies on GetAppLogPath. AppLogSession objects open and close that
 * same log. LoadSettings must run before the values are used, because until then they hold their
 * built-in defaults.
 */
#include "app/AppSettings.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdarg>
#include <cwchar>
#include <string>

#include "base/Log.h"
#include "base/NRegistry.h"
#include "base/Utf8.h"

wchar_t GeneralLanguageFile[kLanguageCodeUnits] = L"en-us";
int GeneralDetectedLanguage = 0;
wchar_t GeneralOutputFolder[kOutputFolderUnits] = L"";

namespace {

constexpr const wchar_t* kValueLanguage = L"GeneralLanguageFile";
constexpr const wchar_t* kValueDetected = L"GeneralDetectedLanguage";
constexpr const wchar_t* kValueOutput = L"GeneralOutputFolder";
constexpr const wchar_t* kDefaultLanguage = L"en-us";
constexpr UINT kErrorBoxStyle = MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST;

bool SpecialFolder(int csidl, wchar_t (&path)[MAX_PATH])
{
    // Cleared first, so a failed lookup leaves an empty path; CSIDL_FLAG_CREATE creates the folder
    // when it is missing.
    path[0] = L'\0';
    return SUCCEEDED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path)) &&
           path[0] != L'\0';
}

// Appends "\name" to the folder; false (folder unchanged) when the result would not fit MAX_PATH.
bool AppendPathPart(NString& folder, const wchar_t* name)
{
    const int length = folder.GetLength();
    // A trailing backslash is reused. Example: "C:\a" (4 units) plus "log" needs 4+1+3 = 8 units,
    // below MAX_PATH, and gives "C:\a\log"; the >= test keeps one unit free for the NUL.
    const bool slash = length > 0 && folder[length - 1] == L'\\';
    if (length + (slash ? 0 : 1) + static_cast<int>(wcslen(name)) >= MAX_PATH)
        return false;
    if (!slash)
        folder += L'\\';
    folder += name;
    return true;
}

void ConfigureStore(NRegistry& store, const wchar_t* iniPath)
{
    // With a null path the store stays on the registry, and LoadSettings(nullptr) in
    // ResetOutputFolder depends on that.
    if (iniPath) {
        store.iniFilePath = iniPath;
        store.iniSection = kAppName;
        store.iniMode = true;
    }
}

// Reads a text setting into its field; a stored text that does not fit is replaced by the default.
void ReadTextSetting(NRegistry& store, const wchar_t* name, const wchar_t* defaultText, wchar_t* field,
                     int fieldUnits)
{
    NString stored;
    store.ReadString(kAppRegistryKey, name, defaultText, stored);
    const wchar_t* use = stored.c_str();
    // fieldUnits counts the NUL, so a 32-unit field takes at most 31 characters; a stored text of
    // 40 logs "longer than 31" and the default is copied instead.
    if (stored.GetLength() >= fieldUnits) {
        LogLine(L"Setting %s: the stored text of %d characters is longer than %d; the default is used.", name,
                stored.GetLength(), fieldUnits - 1);
        use = defaultText;
    }
    // wcsncpy leaves no NUL when the text fills the count, so the last unit is set by hand.
    wcsncpy(field, use, static_cast<size_t>(fieldUnits) - 1);
    field[fieldUnits - 1] = L'\0';
}

bool AppLogPath(std::wstring& path)
{
    NString found;
    if (!GetAppLogPath(found))
        return false;
    path = found.c_str();
    return true;
}

// The application's log: UTF-8, so that every name in a line survives. Never destroyed:
// destructors of other objects may still log while the program ends.
LogFile& AppLog()
{
    // A function-local static is created once, even with several threads; the object is never
    // deleted.
    static LogFile* const log = new LogFile(AppLogPath, LogEncoding::Utf8);
    return *log;
}

}  // namespace

bool LoadSettings(const wchar_t* iniPath)
{
    wchar_t documents[MAX_PATH], pictures[MAX_PATH], appData[MAX_PATH];
    // Failures are not checked here; a failed lookup leaves that path empty.
    SpecialFolder(CSIDL_PERSONAL, documents);
    SpecialFolder(CSIDL_MYPICTURES, pictures);
    SpecialFolder(CSIDL_APPDATA, appData);

    NRegistry store(HKEY_CURRENT_USER);
    ConfigureStore(store, iniPath);
    ReadTextSetting(store, kValueLanguage, kDefaultLanguage, GeneralLanguageFile, kLanguageCodeUnits);
    // A missing value reads as 0.
    GeneralDetectedLanguage = store.ReadInt(kAppRegistryKey, kValueDetected, 0);
    // The pictures folder is the default output folder.
    ReadTextSetting(store, kValueOutput, pictures, GeneralOutputFolder, kOutputFolderUnits);
    return true;
}

bool SaveSettings(const wchar_t* iniPath)
{
    NRegistry store(HKEY_CURRENT_USER);
    ConfigureStore(store, iniPath);
    store.WriteString(kAppRegistryKey, kValueLanguage, GeneralLanguageFile);
    store.WriteInt(kAppRegistryKey, kValueDetected, GeneralDetectedLanguage);
    store.WriteString(kAppRegistryKey, kValueOutput, GeneralOutputFolder);
    return true;
}

bool ResetOutputFolder()
{
    NRegistry store(HKEY_CURRENT_USER);
    // Only the registry value is deleted; the reload then reads the registry, so the missing value
    // falls back to the pictures folder.
    store.DeleteValue(kAppRegistryKey, kValueOutput);
    return LoadSettings(nullptr);
}

bool GetAppDataLogFolder(NString& folder)
{
    wchar_t appData[MAX_PATH];
    if (!SpecialFolder(CSIDL_APPDATA, appData))
        return false;
    NString path(appData);
    if (!AppendPathPart(path, L"delvarin"))
        return false;
    // The result is ignored: a folder that already exists fails to be created, yet the path stays
    // usable.
    CreateDirectoryW(path.c_str(), nullptr);
    if (!AppendPathPart(path, kAppName))
        return false;
    CreateDirectoryW(path.c_str(), nullptr);
    folder = path;
    return true;
}

bool GetAppLogPath(NString& path)
{
    NString folder;
    if (!GetAppDataLogFolder(folder) || !AppendPathPart(folder, kAppLogName))
        return false;
    path = folder;
    return true;
}

AppLogSession::AppLogSession()
{
    AppLog().OpenSession();
}

AppLogSession::~AppLogSession()
{
    AppLog().CloseSession();
}

int LogLineV(const wchar_t* format, va_list args)
{
    AppLog().WriteLine(FormatLogText(format, args).c_str());
    // The answer is 1 whatever the write did.
    return 1;
}

int LogLine(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    LogLineV(format, args);
    va_end(args);
    return 1;
}

int ErrorBoxText(const wchar_t* text)
{
    // A null text is logged and shown as an empty text.
    const wchar_t* shown = text ? text : L"";
    AppLog().WriteLine(shown);
    return ShowLogBox(nullptr, shown, kAppTitle, kErrorBoxStyle);
}

int ErrorBox(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    // Formatted before va_end, while the arguments are still valid.
    const std::wstring text = FormatLogText(format, args);
    va_end(args);
    return ErrorBoxText(text.c_str());
}

int ErrorBoxA(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatLogTextA(format, args);
    va_end(args);
    // Converted to wide text for the box only; this narrow variant writes nothing to the log.
    return ShowLogBox(nullptr, WideFromAnsi(text.c_str()).c_str(), kAppTitle, kErrorBoxStyle);
}
