/*
 * Maps a system error code met on opening a file to a user text. The common reasons go through
 * ScanText with a key and an English text, and several codes share one text. Any other code gets
 * SystemErrorText's message.
 */
#include "app/FileErrorText.h"

#include "app/ScanDlg.h"
#include "app/ScanFailureText.h"

NString FileErrorText(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return ScanText(L"FileNotFound", L"File not found.");
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ScanText(L"PathNotFound", L"Path not found.");
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return ScanText(L"InvalidPath", L"The path is not valid.");
    case ERROR_ACCESS_DENIED:
        return ScanText(L"AccessDenied", L"Access denied.");
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return ScanText(L"FileInUse", L"The file is in use by another program.");
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ScanText(L"DiskFull", L"The disk is full.");
    case ERROR_WRITE_PROTECT:
        return ScanText(L"WriteProtected", L"The disk is write-protected.");
    // Any code not listed above, 0 among them, gets the system's own message.
    default:
        return SystemErrorText(error);
    }
}
