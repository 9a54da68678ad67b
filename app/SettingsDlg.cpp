/*
 * Backs the options window. m_folder holds the text the field shows, and m_givenFolder holds what
 * the window itself last put there, either the stored folder or a browsed one. Typing updates
 * m_folder and the scan-folder line through EN_CHANGE, while browsing replaces m_folder and goes
 * through ShowFolder. OnOK trims the text and checks it with IsUsableFolder only when it differs
 * from m_givenFolder, so the stored or a browsed folder is taken unchecked. A taken folder is
 * copied into GeneralOutputFolder and the settings are saved.
 */
#include "app/SettingsDlg.h"

#include <shlwapi.h>

#include <cwchar>
#include <cwctype>

#include "app/AppSettings.h"
#include "app/LanguageSettingsRes.h"
#include "base/FolderDialog.h"
#include "ui/LanguageHelpers.h"
#include "ui/NLanguage.h"
#include "ui/NMessageBox.h"
#include "ui/NWinApp.h"

Settings_GeneralDlg::Settings_GeneralDlg(HWND parent) : NDialog(kResourceId, parent), m_folder{}, m_givenFolder{} {}

Settings_GeneralDlg::~Settings_GeneralDlg() = default;

LRESULT Settings_GeneralDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (LOWORD(wParam) == IDC_SETTINGS_FOLDER_EDIT && HIWORD(wParam) == EN_CHANGE) {
        GetDlgItemTextW(m_hWnd, IDC_SETTINGS_FOLDER_EDIT, m_folder, MAX_PATH);
        m_folder[MAX_PATH - 1] = 0;
        ShowScanFolder();
    }
    if (LOWORD(wParam) == IDC_SETTINGS_BROWSE) {
        wchar_t chosen[MAX_PATH];
        // The folder dialog works on a copy, so m_folder stays as it was when the user cancels.
        wmemcpy(chosen, m_folder, MAX_PATH);
        if (ChooseFolder(chosen, MAX_PATH)) {
            chosen[MAX_PATH - 1] = 0;
            wmemcpy(m_folder, chosen, MAX_PATH);
            ShowFolder();
        }
    }
    return NDialog::OnCommand(wParam, lParam);
}

INT_PTR Settings_GeneralDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return NDialog::DialogProc(window, message, wParam, lParam);
}

int Settings_GeneralDlg::OnInitDialog()
{
    LoadBackgroundImage(L"DlgBackground", true, false);
    m_okButton.AttachControl(IDOK, this, 0);
    m_browseButton.AttachControl(IDC_SETTINGS_BROWSE, this, 4);
    m_folderGroup.AttachDlgItem(IDC_SETTINGS_FOLDER_GROUP, this);
    // A typed path is taken whole or not at all.
    SendDlgItemMessageW(m_hWnd, IDC_SETTINGS_FOLDER_EDIT, EM_LIMITTEXT, MAX_PATH - 1, 0);
    // The last unit is forced to 0 so that m_folder ends even when the stored buffer is full.
    wmemcpy(m_folder, GeneralOutputFolder, MAX_PATH);
    m_folder[MAX_PATH - 1] = 0;
    ShowFolder();
    return 0;
}

bool Settings_GeneralDlg::IsUsableFolder(const wchar_t* folder)
{
    if (!folder)
        return false;
    // Example: "C:\Data" passes as onDrive and "\\server\share" as onShare, while "C:" or a
    // relative "Data" fail before the disk is asked.
    const bool onDrive = iswalpha(folder[0]) && folder[1] == L':' && folder[2] == L'\\';
    const bool onShare = folder[0] == L'\\' && folder[1] == L'\\' && folder[2] && folder[2] != L'\\';
    return (onDrive || onShare) && PathIsDirectoryW(folder);
}

int Settings_GeneralDlg::OnOK()
{
    NString typed(m_folder);
    typed.TrimLeft();
    typed.TrimRight();
    // Comparing with m_givenFolder lets an untouched stored folder through even if it no longer
    // exists or is empty.
    if (typed.Compare(m_givenFolder) != 0 && !IsUsableFolder(typed.c_str())) {
        NString text;
        const wchar_t* builtIn = L"The folder %s cannot be used. Type the full path of an existing folder, or choose one "
                                 L"with the button beside the field.";
        NWinApp* app = NGetApp();
        // Without an application object the built-in English text is used, and %s receives the
        // trimmed path.
        text.Format((app ? app->GetLanguage()->GetFormatText(L"Dlg_Settings_General", L"FolderNotFound", L"s", builtIn)
                         : NString(builtIn))
                        .c_str(),
                    typed.c_str());
        NMessageBox box(NMessageBox::typeOk, kAppTitle, text.c_str(), m_hWnd);
        box.Show();
        HWND field = GetDlgItem(m_hWnd, IDC_SETTINGS_FOLDER_EDIT);
        SetFocus(field);
        // Selecting the whole text lets the next typing replace the rejected path. Answering 1
        // keeps the window open.
        SendMessageW(field, EM_SETSEL, 0, -1);
        return 1;
    }
    // lstrcpynW copies at most MAX_PATH - 1 units and always ends the text.
    lstrcpynW(m_folder, typed.c_str(), MAX_PATH);
    wmemcpy(GeneralOutputFolder, m_folder, MAX_PATH);
    // An empty settings file is passed as nullptr, which selects the registry.
    SaveSettings(m_settingsFile.IsEmpty() ? nullptr : m_settingsFile.c_str());
    EndDialog(1);
    return 1;
}

void Settings_GeneralDlg::ApplyLanguage()
{
    NWinApp* app = NGetApp();
    if (!app)
        return;
    TranslateWindowTitle(m_hWnd, L"Dlg_Settings_General");
    const NLanguage* language = app->GetLanguage();
    const NString description = language->GetText(L"Dlg_Settings_General", L"FolderDesc", false);
    if (!description.IsEmpty())
        SetDlgItemTextW(m_hWnd, IDC_SETTINGS_FOLDER_GROUP, description.c_str());
    const NString ok = language->GetText(L"Messages", L"Ok", false);
    if (!ok.IsEmpty())
        SetDlgItemTextW(m_hWnd, IDOK, ok.c_str());
}

bool Settings_GeneralDlg::ChooseFolder(wchar_t* folder, int units)
{
    wchar_t start[MAX_PATH];
    lstrcpynW(start, folder, MAX_PATH);
    return BrowseForFolder(m_hWnd, start, folder, units);
}

void Settings_GeneralDlg::ShowFolder()
{
    // Setting the field's text updates the line below it (EN_CHANGE); the line is set here too
    // for a field that does not tell.
    wmemcpy(m_givenFolder, m_folder, MAX_PATH);
    SetDlgItemTextW(m_hWnd, IDC_SETTINGS_FOLDER_EDIT, m_givenFolder);
    wmemcpy(m_folder, m_givenFolder, MAX_PATH);
    ShowScanFolder();
}

void Settings_GeneralDlg::ShowScanFolder()
{
    // A drive's root ends in a backslash already.
    const size_t length = wcslen(m_folder);
    // Example: "D:\" gives "D:\" followed by kAppName, "D:\Pictures" gives "D:\Pictures\" followed
    // by kAppName, and an empty folder gives a backslash followed by kAppName.
    const bool endsInBackslash = length > 0 && m_folder[length - 1] == L'\\';
    NString scanFolder;
    scanFolder.Format(endsInBackslash ? L"%s%s" : L"%s\\%s", m_folder, kAppName);
    SetDlgItemTextW(m_hWnd, IDC_SETTINGS_SCAN_FOLDER, scanFolder.c_str());
}
