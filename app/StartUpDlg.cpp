/*
 * Sets up the program's start window: its controls, skin colours, fonts, icons, menu bar and
 * texts. OnInitDialog attaches the controls and fills the lists, builds the menu, lets the
 * internet handler add its items and removes separators left standing alone. It applies the chosen
 * preset last, so UpdateStartButton judges the final choices. The language-change message repeats
 * the texts, menu and lists with redrawing switched off. The startup helpers answer a null
 * language, an empty text or nothing when there is no application object or window.
 */
#include "app/StartUpDlg.h"

#include <shlwapi.h>

#include "app/AppSettings.h"
#include "app/InetHandler.h"
#include "app/LanguageDlg.h"
#include "app/StartUpDlgRes.h"
#include "app/StartUpDlgShared.h"
#include "app/resource.h"
#include "base/Dpi.h"
#include "base/IconOwner.h"
#include "ui/MenuItems.h"
#include "ui/NLanguage.h"
#include "ui/NWinApp.h"

using startup::kSection;
using startup::Text;

namespace {

// Black when there is no application object.
COLORREF SkinColour(const wchar_t* key)
{
    NWinApp* app = NGetApp();
    return app ? app->GetSkin()->GetColor(key) : RGB(0, 0, 0);
}

}  // namespace

namespace startup {

NLanguage* Language()
{
    NWinApp* app = NGetApp();
    return app ? app->GetLanguage() : nullptr;
}

NString Text(const wchar_t* section, const wchar_t* key)
{
    NLanguage* language = Language();
    return language ? language->GetText(section, key, true) : NString();
}

void Repaint(HWND window)
{
    if (!window)
        return;
    // Erasing and then UpdateWindow paints at once instead of waiting for a queued WM_PAINT.
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
}

}  // namespace startup

StartUpDlg::StartUpDlg(HWND parent) : NDialog(kResourceId, parent) {}

StartUpDlg::~StartUpDlg()
{
    DeleteFonts();
    m_menu.Reset();
}

INT_PTR StartUpDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kLanguageChangedMessage && m_hWnd) {
        // Nothing is drawn while the texts, the menu and the lists change (each text and list
        // would otherwise be painted on its own, and painted again below): the window goes from
        // the old language to the new in one redraw.
        SendMessageW(window, WM_SETREDRAW, FALSE, 0);
        ApplyLanguage();
        UpdateStartButton();  // the reasons in the new language
        // BuildMenu creates a new bar and loads the menu afresh, so the old bar must be destroyed
        // first.
        m_menuBar.Destroy();
        BuildMenu();
        RefillLists();
        // The menu was just reloaded, so the internet items that were added to the old one have to
        // be added again.
        if (g_DlvInetHandler.IsSetUp())
            g_DlvInetHandler.BuildMenus(m_menu.Get());
        RemoveStraySeparators(m_menu.Get());
        SendMessageW(window, WM_SETREDRAW, TRUE, 0);
        // Turning WM_SETREDRAW back on does not repaint anything, so the window, its frame and all
        // children are invalidated and painted here at once.
        RedrawWindow(window, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
    return NDialog::DialogProc(window, message, wParam, lParam);
}

int StartUpDlg::OnInitDialog()
{
    LoadSmallIcon(IDI_APP_ICON);
    // IconOwner frees the loaded 48 by 48 icon when the if statement ends. A failed load skips
    // SetBigIcon.
    if (const IconOwner big{static_cast<HICON>(
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP_ICON), IMAGE_ICON, 48, 48, 0))})
        SetBigIcon(big.Get());  // the window keeps its own copy
    LoadBackgroundImage(L"StartUpScreenBack", true, false);

    m_startButton.AttachControl(IDC_START_SCAN, this, -1);
    m_refreshButton.AttachControl(IDC_START_REFRESH, this, 8);
    m_chooseFileButton.AttachControl(IDC_START_CHOOSE_FILE, this, 4);

    if (m_headline.AttachDlgItem(IDC_START_HEADLINE, this))
        m_headline.SetTextColor(SkinColour(L"StartUpDlgHeadlineColor"));
    // Each tab is made bold only when its control was found.
    NMenuStatic* tabs[] = {&m_configurationTab, &m_internetTab, &m_helpTab};
    const int tabIds[] = {IDC_START_TAB_CONFIGURATION, IDC_START_TAB_INTERNET, IDC_START_TAB_HELP};
    for (int i = 0; i < 3; ++i) {
        if (tabs[i]->AttachDlgItem(tabIds[i], this))
            tabs[i]->SetBold(true);
    }
    if (m_presetLabel.AttachDlgItem(IDC_START_PRESET_LABEL, this)) {
        m_presetLabel.SetBold(true);
        m_presetLabel.SetTextColor(SkinColour(L"StartUpDlgDescColor"));
    }
    if (m_pathReason.AttachDlgItem(IDC_START_PATH_REASON, this))
        m_pathReason.SetTextColor(SkinColour(L"StartUpDlgWarningColor"));

    m_driveItem.AttachControl(IDC_START_SOURCE_DRIVE, this, 1);
    m_fileItem.AttachControl(IDC_START_SOURCE_FILE, this, 0);
    const COLORREF disabled = SkinColour(L"StartUpDlgCheckColorDisabled");
    const COLORREF checkedColour = SkinColour(L"StartUpDlgCheckColorChecked");
    const COLORREF normal = SkinColour(L"StartUpDlgCheckColor");
    m_driveItem.SetTextColors(true, disabled, checkedColour, normal, 0);
    m_fileItem.SetTextColors(true, disabled, checkedColour, normal, 0);

    HWND edit = GetDlgItem(m_hWnd, IDC_START_FILE_PATH);
    // A path cut to the buffer would name another file: the edit takes no more than fits.
    SendMessageW(edit, EM_LIMITTEXT, MAX_PATH - 1, 0);
    ::EnableWindow(edit, m_fileItem.checked);
    ::EnableWindow(GetDlgItem(m_hWnd, IDC_START_CHOOSE_FILE), m_fileItem.checked);
    SHAutoComplete(edit, SHACF_FILESYSTEM | SHACF_AUTOSUGGEST_FORCE_ON);

    if (NWinApp* app = NGetApp()) {
        NImageBuffer picture;
        if (app->GetSkin()->LoadPng(picture, L"StartUpScreenButton", true))
            m_startButton.SetPicture(picture);
    }
    m_startButton.SetPulse(true);

    m_driveList.AttachDlgItem(IDC_START_DRIVE_LIST, this);
    // Filled right after attaching. FillDriveList selects the first drive.
    FillDriveList();

    m_fileSizeBox.AttachControl(IDC_START_FILE_SIZE_ON, this, 0);
    m_fileSizeList.AttachDlgItem(IDC_START_FILE_SIZE_LIST, this);
    m_photoSizeBox.AttachControl(IDC_START_PHOTO_SIZE_ON, this, 0);
    m_photoSizeList.AttachDlgItem(IDC_START_PHOTO_SIZE_LIST, this);
    m_chunkSizeBox.AttachControl(IDC_START_CHUNK_SIZE_ON, this, 0);
    m_chunkSizeList.AttachDlgItem(IDC_START_CHUNK_SIZE_LIST, this);
    m_group1Box.AttachControl(IDC_START_GROUP1, this, 1);
    m_group2Box.AttachControl(IDC_START_GROUP2, this, 0);
    m_group3Box.AttachControl(IDC_START_GROUP3, this, 0);
    m_group4Box.AttachControl(IDC_START_GROUP4, this, 0);
    m_presetList.AttachDlgItem(IDC_START_PRESET_LIST, this);
    // Runs only after all size boxes, group boxes and lists are attached, since it fills and sets
    // them.
    FillOptionLists();

    // WM_SETFONT hands the controls only the handle, so the fonts must outlive the controls. They
    // are deleted only in OnDlgDestroy and the destructor.
    CreateFonts();
    SendDlgItemMessageW(m_hWnd, IDC_START_SCAN, WM_SETFONT, reinterpret_cast<WPARAM>(m_startFont.Get()), TRUE);
    const int itemFontIds[] = {IDC_START_HEADLINE, IDC_START_PRESET_LABEL, IDC_START_SOURCE_DRIVE,
                               IDC_START_SOURCE_FILE};
    for (int id : itemFontIds)
        SendDlgItemMessageW(m_hWnd, id, WM_SETFONT, reinterpret_cast<WPARAM>(m_itemFont.Get()), TRUE);

    // Only the chosen source's controls are shown: the path and choose button for a file, the
    // drive list and refresh for a drive.
    const bool fromFile = m_fileItem.checked;
    ShowWindow(edit, fromFile ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(m_hWnd, IDC_START_CHOOSE_FILE), fromFile ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(m_hWnd, IDC_START_DRIVE_LIST), m_driveItem.checked ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(m_hWnd, IDC_START_REFRESH), m_driveItem.checked ? SW_SHOW : SW_HIDE);

    BuildMenu();
    // The handler is given this window as owner before it adds its menu items.
    g_DlvInetHandler.SetOwner(m_hWnd);
    if (g_DlvInetHandler.IsSetUp())
        g_DlvInetHandler.BuildMenus(m_menu.Get());
    // The Help menu's separator divides the internet library's items from the program's own; with
    // no library items above it, it would stand alone at the top.
    RemoveStraySeparators(m_menu.Get());

    // The preset overrides the boxes' initial states, and the start button is then judged on the
    // final choices.
    ApplyScanMethodPreset();
    UpdateStartButton();
    return 1;
}

int StartUpDlg::OnCancel()
{
    EndDialog(0);
    return 1;
}

int StartUpDlg::OnOK()
{
    EndDialog(1);
    return 1;
}

void StartUpDlg::OnDlgDestroy()
{
    // The internet handler was given this window as owner, so it is shut down before the window
    // goes.
    g_DlvInetHandler.Shutdown();
    DeleteFonts();
    m_menuBar.Destroy();
    m_menu.Reset();
    NDialog::OnDlgDestroy();
}

void StartUpDlg::ApplyLanguage()
{
    // Does nothing before the window exists.
    if (!m_hWnd)
        return;
    // The title is always kAppName, never a translated text.
    SetWindowTextW(m_hWnd, kAppName);
    static const struct {
        int id;
        const wchar_t* section;
        const wchar_t* key;
    } kTexts[] = {
        {IDC_START_HEADLINE, kSection, L"Title"},
        {IDC_START_SCAN, kSection, L"Btn1"},
        {IDC_START_SOURCE_DRIVE, kSection, L"ScanDevice"},
        {IDC_START_SOURCE_FILE, kSection, L"ScanFile"},
        {IDC_START_REFRESH, kSection, L"Refresh"},
        {IDC_START_CHOOSE_FILE, kSection, L"ChooseFile"},
        {IDC_START_PRESET_LABEL, kSection, L"ScanMethod"},
        {IDC_START_GROUP1, kSection, L"SearchFilter1"},
        {IDC_START_GROUP2, kSection, L"SearchFilter2"},
        {IDC_START_GROUP3, kSection, L"SearchFilter3"},
        {IDC_START_GROUP4, kSection, L"SearchFilter4"},
        {IDC_START_FILE_SIZE_ON, kSection, L"FileSize"},
        {IDC_START_PHOTO_SIZE_ON, kSection, L"PhotoSize"},
        {IDC_START_CHUNK_SIZE_ON, kSection, L"ChunkSize"},
        {IDC_START_TAB_CONFIGURATION, L"Menu", L"Configuration"},
        {IDC_START_TAB_INTERNET, L"Menu", L"Internet"},
        {IDC_START_TAB_HELP, L"Menu", L"Help"},
    };
    for (const auto& entry : kTexts) {
        const NString text = Text(entry.section, entry.key);
        // A key without a text leaves the control's resource text as it is.
        if (text.IsEmpty())
            continue;
        // The menu tabs show the titles without their access keys: those belong to the menu bar.
        const bool tab = entry.id == IDC_START_TAB_CONFIGURATION || entry.id == IDC_START_TAB_INTERNET ||
                         entry.id == IDC_START_TAB_HELP;
        // Example: a title "&Help" shows as "Help" on the tab.
        SetItemText(entry.id, tab ? NString(WithoutAccessKey(text.c_str()).c_str()) : text);
    }
}

void StartUpDlg::BuildMenu()
{
    m_menu.Reset();
    m_menu.Reset(LoadMenuW(NGetAppInstance(), MAKEINTRESOURCEW(kMenuResourceId)));
    // Without a menu resource or a bar window the window simply has no menu bar.
    if (!m_menu)
        return;
    if (!m_menuBar.Create(m_hWnd))
        return;
    // The bar runs along the top edge, left of the menu tabs.
    RECT bar = {0, 0, 366, 14};
    // MapDialogRect turns these dialog units into pixels, so the bar scales with the dialog's
    // font.
    MapDialogRect(m_hWnd, &bar);
    SetWindowPos(m_menuBar.GetHwnd(), HWND_TOP, bar.left, bar.top, bar.right - bar.left, bar.bottom - bar.top,
                 SWP_NOACTIVATE);
    // The menu is attached and made owner-drawn before the bar translates and shows it.
    m_menuBar.SetMenuHandle(m_menu.Get());
    SetMenuOwnerDraw(m_menu.Get(), true);
    m_menuBar.ApplyLanguage();
    m_menuBar.SetMenu();
}

void StartUpDlg::CreateFonts()
{
    DeleteFonts();
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    // If the metrics cannot be read, both fonts stay null, and the later WM_SETFONT with a null
    // handle gives the controls the system font.
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
        return;
    const int dpi = GetDesktopDpi();
    auto make = [dpi](LOGFONTW font) {
        // Example: at 96 dpi, -MulDiv(13, 96, 72) is -17. The negative height asks for a character
        // height of 17 pixels rather than a cell height.
        font.lfHeight = -MulDiv(13, dpi, 72);
        font.lfWeight = FW_NORMAL;
        font.lfItalic = FALSE;
        font.lfQuality = CLEARTYPE_QUALITY;
        return CreateFontIndirectW(&font);
    };
    // The system caption and message fonts supply the face and other fields. The lambda replaces
    // only height, weight, italics and quality.
    m_itemFont.Reset(make(metrics.lfCaptionFont));
    m_startFont.Reset(make(metrics.lfMessageFont));
}

void StartUpDlg::DeleteFonts()
{
    m_itemFont.Reset();
    m_startFont.Reset();
}
