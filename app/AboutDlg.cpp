/*
 * Builds the About dialog's texts. The version line joins kAppTitle (with the display version from
 * g_DlvInetHandler once it is set up), the pointer width and the build's date and time.
 * OnInitDialog fills in that line and attaches the controls, and the link gets kHomePage only when
 * its item attaches. ApplyLanguage sets the caption and uses a language text only where one is
 * found.
 */
#include "app/AboutDlg.h"

#include "app/AppSettings.h"
#include "app/InetHandler.h"
#include "app/LanguageSettingsRes.h"
#include "ui/NWinApp.h"

namespace {

constexpr const wchar_t* kHomePage = L"https://www.delvarin.com";

}  // namespace

AboutDlg::AboutDlg(HWND parent) : NDialog(kResourceId, parent) {}

AboutDlg::~AboutDlg() = default;

NString AboutDlg::VersionText()
{
    NString text(kAppTitle);
    if (g_DlvInetHandler.IsSetUp())
        g_DlvInetHandler.GetDisplayVersion(text);
    return text;
}

NString AboutDlg::VersionLine()
{
    NString line;
    // %S takes the narrow __DATE__ and __TIME__ literals; a 64-bit build gives "<title> (64-Bit,
    // <date>, <time>)".
    line.Format(L"%s (%s, %S, %S)", VersionText().c_str(), sizeof(void*) == 8 ? L"64-Bit" : L"32-Bit", __DATE__,
                __TIME__);
    return line;
}

int AboutDlg::OnInitDialog()
{
    LoadBackgroundImage(L"DlgBackground", true, false);
    SetItemText(IDC_ABOUT_VERSION, VersionLine());
    m_okButton.AttachControl(IDOK, this, -1);
    if (m_link.AttachDlgItem(IDC_ABOUT_LINK, this))
        m_link.SetUrl(kHomePage);
    m_linkGroup.AttachDlgItem(IDC_ABOUT_LINK_GROUP, this);
    m_productGroup.AttachDlgItem(IDC_ABOUT_PRODUCT_GROUP, this);
    return 1;
}

void AboutDlg::ApplyLanguage()
{
    SetWindowTextW(m_hWnd, kAppTitle);
    NWinApp* app = NGetApp();
    if (!app)
        return;
    const NString ok = app->GetLanguage()->GetText(L"Dlg_About", L"Ok", false);
    // An empty text keeps the resource's own wording.
    if (!ok.IsEmpty())
        SetDlgItemTextW(m_hWnd, IDOK, ok.c_str());
    const NString description = app->GetLanguage()->GetText(L"Dlg_About", L"Description", true);
    if (!description.IsEmpty())
        SetDlgItemTextW(m_hWnd, IDC_ABOUT_DESCRIPTION, description.c_str());
}
