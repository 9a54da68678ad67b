/*
 * Shows the shell's folder browser, starting at a given folder or else at the current directory,
 * and copies the chosen folder's file-system path into the caller's buffer. The start path's
 * pointer travels through BROWSEINFOW.lParam to the callback as its data argument, so the string
 * must live until SHBrowseForFolderW returns. Once the dialog is ready, the callback preselects
 * that folder and strips the context-help styles. On each selection change it disables OK when the
 * item is not an existing, non-shortcut folder with a path.
 */
#include "base/FolderDialog.h"

#include <io.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "base/SystemOwners.h"

namespace {

// A folder the user may choose: it has a file-system path that exists and is no shortcut.
bool IsUsableFolder(PCIDLIST_ABSOLUTE item)
{
    wchar_t path[MAX_PATH] = {};
    if (!item || !SHGetPathFromIDListW(item, path) || !path[0] || _waccess(path, 0) != 0)
        return false;
    SHFILEINFOW info = {};
    if (!SHGetFileInfoW(reinterpret_cast<const wchar_t*>(item), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_ATTRIBUTES))
        return false;
    return (info.dwAttributes & SFGAO_LINK) == 0;
}

}  // namespace

int CALLBACK BrowseForFolderCallback(HWND dialog, UINT message, LPARAM lParam, LPARAM data)
{
    switch (message) {
    case BFFM_INITIALIZED:
        SetWindowLongPtrW(dialog, GWL_STYLE, GetWindowLongPtrW(dialog, GWL_STYLE) & ~static_cast<LONG_PTR>(DS_CONTEXTHELP));
        SetWindowLongPtrW(dialog, GWL_EXSTYLE,
                          GetWindowLongPtrW(dialog, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_CONTEXTHELP));
        // The data argument is the start path string; TRUE tells the dialog it is a path rather
        // than an item ID list.
        SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
        break;
    case BFFM_SELCHANGED:
        if (!IsUsableFolder(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam)))
            EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
        break;
    default:
        break;
    }
    return 0;
}

bool BrowseForFolder(HWND owner, const wchar_t* startFolder, wchar_t* buffer, int size)
{
    if (!buffer || size <= 0)
        return false;
    std::wstring start;
    if (startFolder && *startFolder) {
        start = startFolder;
    } else {
        // With a zero-size buffer the call returns the length including the NUL. A successful
        // second call returns it without the NUL, so got < needed: "C:\Work" gives needed 8 and
        // got 7, and start becomes 7 characters. Anything else leaves start empty.
        DWORD needed = GetCurrentDirectoryW(0, nullptr);
        start.assign(needed, L'\0');
        DWORD got = needed ? GetCurrentDirectoryW(needed, start.data()) : 0;
        start.resize(got < needed ? got : 0);
    }

    wchar_t displayName[MAX_PATH] = {};
    BROWSEINFOW info = {};
    info.hwndOwner = owner;
    info.pidlRoot = nullptr;
    info.pszDisplayName = displayName;
    info.lpszTitle = nullptr;
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    info.lpfn = BrowseForFolderCallback;
    info.lParam = reinterpret_cast<LPARAM>(start.c_str());
    const TaskMemoryOwner<PIDLIST_ABSOLUTE> chosen(SHBrowseForFolderW(&info));
    if (!chosen)
        return false;

    wchar_t path[MAX_PATH] = {};
    // The path must fit with its NUL, so a 10-character path needs size 11 or more; a longer path
    // leaves buffer untouched and returns false.
    const bool ok = SHGetPathFromIDListW(chosen.Get(), path) && path[0] && wcslen(path) < static_cast<size_t>(size);
    if (ok)
        wmemcpy(buffer, path, wcslen(path) + 1);
    return ok;
}
