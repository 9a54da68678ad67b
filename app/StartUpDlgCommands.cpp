/*
 * Turns the start-up dialog's control notifications and menu commands into actions: choosing the
 * scan source, picking an image file, refreshing drives, opening tab menus, and opening the modal
 * scan, language, settings and about windows. Each command first goes to g_DlvInetHandler, and a
 * command it claims stops there. The m_driveItem and m_fileItem flags hold the source choice.
 * SelectSource sets them, and UpdateStartButton reads them to decide whether the typed image path
 * must be checked before Start is enabled.
 */
#include "app/StartUpDlg.h"

#include <commdlg.h>
#include <shlwapi.h>

#include <string>

#include "app/AboutDlg.h"
#include "app/FileErrorText.h"
#include "app/InetHandler.h"
#include "app/LanguageDlg.h"
#include "app/ScanDlg.h"
#include "app/ScanOptions.h"
#include "app/SettingsDlg.h"
#include "app/StartUpDlgRes.h"
#include "app/StartUpDlgShared.h"

using startup::kSection;
using startup::Repaint;
using startup::Text;

LRESULT StartUpDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    // A claimed command returns 0 at once, so neither the switch below nor NDialog::OnCommand sees
    // it.
    if (g_DlvInetHandler.ProcessCommand(id))
        return 0;

    // Runs for any control's EN_CHANGE, whatever its id, so typing in the path edit re-checks the
    // path and the Start button on each keystroke.
    if (code == EN_CHANGE)
        UpdateStartButton();

    switch (id) {
    case IDC_START_SCAN:
    case ID_MENU_START_SCAN:
        // BN_CLICKED is 0, the code a menu command carries, so the menu item passes this test as
        // well as the button.
        if (code == BN_CLICKED)
            StartScan();
        break;
    case IDC_START_REFRESH:
        if (code == BN_CLICKED) {
            // The drive chosen stays chosen while it is there.
            const wchar_t letter = SelectedDriveLetter();
            FillDriveList();
            SelectDrive(letter);
        }
        break;
    case IDC_START_CHOOSE_FILE:
        if (code == BN_CLICKED)
            ChooseFile();
        break;
    case IDC_START_SOURCE_DRIVE:
    case IDC_START_SOURCE_FILE:
        // SelectSource(true) switches to the image file, false to a drive.
        if (code == BN_CLICKED)
            SelectSource(id == IDC_START_SOURCE_FILE);
        break;
    case IDC_START_FILE_SIZE_ON:
    case IDC_START_PHOTO_SIZE_ON:
    case IDC_START_CHUNK_SIZE_ON:
        if (code == BN_CLICKED)
            EnableListOf(static_cast<int>(id));
        break;
    case IDC_START_PRESET_LIST:
        if (code == CBN_SELCHANGE)
            ApplyScanMethodPreset();
        break;
    case IDC_START_TAB_CONFIGURATION:
        // The second argument is the position of the tab's popup inside m_menu: 1, 2 and 3 for the
        // three tabs.
        if (code == STN_CLICKED)
            OpenTabMenu(IDC_START_TAB_CONFIGURATION, 1);
        break;
    case IDC_START_TAB_INTERNET:
        if (code == STN_CLICKED)
            OpenTabMenu(IDC_START_TAB_INTERNET, 2);
        break;
    case IDC_START_TAB_HELP:
        if (code == STN_CLICKED)
            OpenTabMenu(IDC_START_TAB_HELP, 3);
        break;
    case ID_MENU_EXIT:
        // Code 0 is a menu click; an accelerator sends 1 and is not acted on here.
        if (code == 0)
            EndDialog(1);
        break;
    case ID_MENU_ABOUT:
        if (code == 0)
            ShowAboutWindow();
        break;
    case ID_MENU_README:
        if (code == 0)
            OpenTutorials(L"welcome", 0);
        break;
    case ID_MENU_LANGUAGE:
        if (code == 0)
            ShowLanguageWindow();
        break;
    case ID_MENU_OPTIONS:
        if (code == 0)
            ShowSettingsWindow();
        break;
    default:
        break;
    }
    // Every command the internet handler does not claim reaches the default handling, including
    // those acted on above.
    return NDialog::OnCommand(wParam, lParam);
}

void StartUpDlg::ChooseFile()
{
    wchar_t current[MAX_PATH] = {};
    // The open dialog may move the process's current directory, so it is saved here and put back
    // at the end. A result of 0 (failure) or MAX_PATH and above (buffer too small) skips the
    // restore.
    const DWORD saved = GetCurrentDirectoryW(MAX_PATH, current);
    // The dialog starts from the path typed so far; cancelling it keeps that path.
    wchar_t path[MAX_PATH] = {};
    GetDlgItemTextW(m_hWnd, IDC_START_FILE_PATH, path, MAX_PATH);
    if (ChooseImageFile(path, MAX_PATH)) {
        // Ensures the path ends inside the buffer before it is copied into ScanOptions.
        path[MAX_PATH - 1] = 0;
        ScanOptions.ImageFilePath = path;
        // Setting the edit's text sends EN_CHANGE, which brings OnCommand to UpdateStartButton for
        // the new path.
        SetDlgItemTextW(m_hWnd, IDC_START_FILE_PATH, path);
    }
    if (saved > 0 && saved < MAX_PATH)
        SetCurrentDirectoryW(current);
}

void StartUpDlg::StartScan()
{
    // False means a message was shown or the user cancelled, and no scan runs.
    if (!CollectScanOptions())
        return;
    // The window stays disabled behind the scan and its results: the Start button's pulse
    // (a repaint every 10 ms) would only take time from the scan.
    const bool pulsing = m_startButton.IsPulsing();
    m_startButton.SetPulse(false);
    RunScan();
    // The pulse comes back only if it was on and the dialog still exists once the modal scan
    // window has closed.
    if (pulsing && IsWindow(m_hWnd))
        m_startButton.SetPulse(true);
}

void StartUpDlg::SelectSource(bool fromFile)
{
    m_driveItem.checked = !fromFile;
    m_fileItem.checked = fromFile;
    Repaint(m_driveItem.GetHwnd());
    Repaint(m_fileItem.GetHwnd());
    HWND driveList = GetDlgItem(m_hWnd, IDC_START_DRIVE_LIST);
    HWND refresh = GetDlgItem(m_hWnd, IDC_START_REFRESH);
    HWND edit = GetDlgItem(m_hWnd, IDC_START_FILE_PATH);
    HWND choose = GetDlgItem(m_hWnd, IDC_START_CHOOSE_FILE);
    ::EnableWindow(driveList, !fromFile);
    ::EnableWindow(refresh, !fromFile);
    ::EnableWindow(edit, fromFile);
    ::EnableWindow(choose, fromFile);
    // Called after the controls are enabled for the new source, so the reason text and the Start
    // button match it.
    UpdateStartButton();
    ShowWindow(edit, fromFile ? SW_SHOW : SW_HIDE);
    ShowWindow(choose, fromFile ? SW_SHOW : SW_HIDE);
    ShowWindow(driveList, fromFile ? SW_HIDE : SW_SHOW);
    ShowWindow(refresh, fromFile ? SW_HIDE : SW_SHOW);
}

void StartUpDlg::UpdateStartButton()
{
    if (!m_hWnd)
        return;
    // With a drive as source there is no problem, so the reason is hidden and Start is enabled.
    const NString pathProblem = m_fileItem.checked ? ImagePathProblem() : NString();
    ShowReason(IDC_START_PATH_REASON, pathProblem);
    ::EnableWindow(GetDlgItem(m_hWnd, IDC_START_SCAN), pathProblem.IsEmpty());
}

NString StartUpDlg::ImagePathProblem() const
{
    wchar_t path[MAX_PATH] = {};
    GetDlgItemTextW(m_hWnd, IDC_START_FILE_PATH, path, MAX_PATH);
    if (!path[0])
        return Text(L"Dlg_Scan", L"ImageNotChosen");
    // Any existing file or folder counts as found. Otherwise the system error, for example for a
    // missing file or path, is turned into text.
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
        return NString();
    return FileErrorText(GetLastError());
}

void StartUpDlg::ShowReason(int id, const NString& reason)
{
    HWND text = GetDlgItem(m_hWnd, id);
    if (!text)
        return;
    wchar_t shown[512] = {};
    GetWindowTextW(text, shown, 512);
    // Only the first 511 units of the shown text take part in the comparison.
    const bool changed = reason.Compare(shown) != 0;
    const bool visible = !reason.IsEmpty();
    const bool wasVisible = (GetWindowLongW(text, GWL_STYLE) & WS_VISIBLE) != 0;
    // When neither the text nor its visibility changes, nothing is redrawn, so keystrokes that
    // keep the same reason cause no repaint.
    if (!changed && visible == wasVisible)
        return;
    if (changed)
        SetWindowTextW(text, reason.c_str());
    // SW_SHOWNA shows the text without activating it.
    ShowWindow(text, visible ? SW_SHOWNA : SW_HIDE);
    // The text lies over the window's background picture: what it covered is painted again.
    RECT place{};
    GetWindowRect(text, &place);
    // Turns the two screen corners into the dialog's client coordinates, the form RedrawWindow
    // takes.
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&place), 2);
    RedrawWindow(m_hWnd, &place, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void StartUpDlg::EnableListOf(int checkBoxId)
{
    // Each size list is enabled exactly when its box is ticked; other ids do nothing.
    switch (checkBoxId) {
    case IDC_START_FILE_SIZE_ON:
        ::EnableWindow(m_fileSizeList.GetHwnd(), m_fileSizeBox.checked);
        break;
    case IDC_START_PHOTO_SIZE_ON:
        ::EnableWindow(m_photoSizeList.GetHwnd(), m_photoSizeBox.checked);
        break;
    case IDC_START_CHUNK_SIZE_ON:
        ::EnableWindow(m_chunkSizeList.GetHwnd(), m_chunkSizeBox.checked);
        break;
    default:
        break;
    }
}

void StartUpDlg::OpenTabMenu(int tabId, int position)
{
    HMENU popup = m_menu ? GetSubMenu(m_menu.Get(), position) : nullptr;
    HWND tab = GetDlgItem(m_hWnd, tabId);
    // Nothing opens without the menu, the submenu at that position, the tab and the menu bar
    // window.
    if (!popup || !tab || !m_menuBar.GetHwnd())
        return;
    RECT rect{};
    GetWindowRect(tab, &rect);
    // The popup opens under the tab, its top-left corner at the tab's bottom-left in screen
    // coordinates.
    m_menuBar.TrackPopup(popup, rect.left, rect.bottom, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON);
}

void StartUpDlg::RunScan()
{
    ScanDlg scan(m_hWnd);
    // Returns once the scan window has closed, which is when StartScan restores the pulse.
    scan.DoModal(true);
}

void StartUpDlg::ShowLanguageWindow()
{
    LanguageDlg language(m_hWnd);
    language.DoModal(true);
}

void StartUpDlg::ShowSettingsWindow()
{
    Settings_GeneralDlg settings(m_hWnd);
    settings.DoModal(true);
}

void StartUpDlg::ShowAboutWindow()
{
    AboutDlg about(m_hWnd);
    about.DoModal(true);
}

bool StartUpDlg::ChooseImageFile(wchar_t* path, int units)
{
    // The dialog opens in the folder of the path given, with its file name filled in; a path that
    // names a folder opens that folder. A folder that does not exist leaves the choice to the system.
    wchar_t folder[MAX_PATH] = {};
    // Example: "D:\img\disk.img" leaves "disk.img" in path and "D:\img" in folder. "D:\img" alone,
    // if it is a folder, empties path and keeps the folder.
    if (units > 0 && path[0]) {
        lstrcpynW(folder, path, MAX_PATH);
        if (PathIsDirectoryW(folder)) {
            path[0] = 0;
        } else {
            const wchar_t* name = PathFindFileNameW(path);
            // wmemmove is used because the name lies inside the same buffer; the copy includes the
            // NUL.
            wmemmove(path, name, wcslen(name) + 1);
            PathRemoveFileSpecW(folder);
            if (!folder[0] || !PathIsDirectoryW(folder))
                folder[0] = 0;
        }
    }
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = m_hWnd;
    dialog.hInstance = GetModuleHandleW(nullptr);
    // The filter's name from the language, then its pattern; the list ends with two NULs.
    NString name = Text(kSection, L"FileFilterAll");
    if (name.IsEmpty())
        name = L"All Files (*.*)";
    std::wstring filter(name.c_str());
    filter.push_back(L'\0');
    filter += L"*.*";
    filter.push_back(L'\0');
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = path;
    // The chosen path is written back into the caller's buffer, at most units long.
    dialog.nMaxFile = static_cast<DWORD>(units);
    dialog.lpstrInitialDir = folder[0] ? folder : nullptr;
    dialog.Flags = OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ENABLESIZING;
    // False on cancel or failure; ChooseFile then leaves the edit as typed.
    return GetOpenFileNameW(&dialog) != FALSE;
}
