/*
 * Runs a wizard frame that shows one child-dialog page at a time in the frame's page area.
 * ShowPage sets the header texts and the button labels and states for the page's position. Next
 * (IDOK) asks the first visible page's OnOK and then moves on or finishes, Back notifies that page
 * and moves back, and Cancel asks every page that has a window. Pages are collected by AddPage
 * before the window exists, and OnDlgDestroy destroys their windows.
 */
#include "ui/NDialogWizard.h"

#include "ui/DialogFrame.h"

namespace {

void EnableItem(HWND dialog, int id, bool enable)
{
    // A control missing from the template is skipped.
    if (HWND item = GetDlgItem(dialog, id))
        EnableWindow(item, enable ? TRUE : FALSE);
}

}  // namespace

// ---- NDialogWizard ----

NDialogWizard::NDialogWizard(int resourceId, HWND parent, int headerId, int pageFrameId)
    : NDialog(resourceId, parent),
      m_currentPage(0),
      m_initialPage(0),
      m_header(NCaption::Look::WizardHeader),
      m_headerId(headerId),
      m_pageFrameId(pageFrameId),
      m_pageArea{},
      m_title(L"")
{
}

NDialogWizard::~NDialogWizard() = default;

bool NDialogWizard::AddPage(NDialog* page, const wchar_t* title, const wchar_t* subtitle, int resourceId)
{
    if (GetHwnd())
        return false;
    m_pages.push_back(PageRecord{page, resourceId, NString(title ? title : L""), NString(subtitle ? subtitle : L"")});
    return true;
}

int NDialogWizard::FirstVisiblePage() const
{
    for (size_t i = 0; i < m_pages.size(); ++i) {
        NDialog* page = m_pages[i].page;
        // The shown page is found by window visibility, not by m_currentPage, so pages never
        // created or now hidden are passed over.
        if (page && page->GetHwnd() && IsWindowVisible(page->GetHwnd()))
            return static_cast<int>(i);
    }
    return -1;
}

int NDialogWizard::OnInitDialog()
{
    if (!m_title.IsEmpty())
        SetWindowTextW(m_hWnd, m_title.c_str());
    LoadBackgroundImage(L"WizardFooterBack", false, false);

    m_header.AttachDlgItem(m_headerId, this);
    m_pageFrame.AttachDlgItem(m_pageFrameId, this);
    m_pageArea = ControlRectInClient(m_hWnd, m_pageFrame.GetHwnd());
    // The page area starts one pixel above the frame control's top edge.
    m_pageArea.top -= 1;

    m_nextButton.AttachControl(IDOK, this, 20);
    m_backButton.AttachControl(kBackId, this, 19);
    m_cancelButton.AttachControl(IDCANCEL, this, 1);
    m_helpButton.AttachControl(IDHELP, this, 7);
    m_buttonFont.Reset(MakeBoldControlFont(GetDlgItem(m_hWnd, IDOK)));
    if (m_buttonFont) {
        for (NButton* button : {&m_nextButton, &m_backButton, &m_cancelButton, &m_helpButton})
            button->SetFont(m_buttonFont.Get());
    }

    SetFocus(GetDlgItem(m_hWnd, IDOK));
    m_currentPage = m_initialPage;
    ShowPage(m_initialPage);
    return 0;
}

bool NDialogWizard::ShowPage(int index)
{
    if (!GetHwnd())
        return false;
    // The page shown so far goes first, also when the index names no page.
    if (m_currentPage >= 0 && static_cast<size_t>(m_currentPage) < m_pages.size())
        HideFramePage(m_pages[m_currentPage].page);
    if (index < 0 || static_cast<size_t>(index) >= m_pages.size() || !m_pages[index].page)
        return false;
    const PageRecord& record = m_pages[index];
    ShowFramePage(*record.page, record.resourceId, m_hWnd, m_pageArea);
    m_header.SetTexts(record.title.c_str(), record.subtitle.c_str());

    // With three pages, index 0 gets Next with Back disabled, index 1 gets Next with every button
    // enabled, and index 2 gets Finish with Back, Cancel and Help disabled. A single page is both
    // first and last.
    const bool last = static_cast<size_t>(index) + 1 == m_pages.size();
    SetDlgItemTextW(m_hWnd, IDOK, last ? FrameButtonText(L"Finish", L"Finish").c_str()
                                       : FrameButtonText(L"Next", L"Next").c_str());
    // The last page is finished, not left: only Finish stays. Other pages can be left every way.
    EnableItem(m_hWnd, kBackId, !last && index != 0);
    EnableItem(m_hWnd, IDCANCEL, !last);
    EnableItem(m_hWnd, IDHELP, !last);
    m_currentPage = index;
    return true;
}

int NDialogWizard::OnOK()
{
    const int index = FirstVisiblePage();
    // With no visible page, or a page answering anything but 1, the wizard stays where it is.
    if (index < 0 || m_pages[index].page->OnOK() != 1)
        return 1;
    if (static_cast<size_t>(index) + 1 < m_pages.size())
        ShowPage(index + 1);
    else
        EndDialog(IDOK);
    return 1;
}

int NDialogWizard::OnCancel()
{
    // Every page with a window is asked, but only the last one asked decides. A 0 from it keeps
    // the wizard open, while any other answer closes it. If no page was asked, it also closes. For
    // example, answers 0 then 1 close the wizard.
    bool asked = false;
    int lastAnswer = 1;
    for (const PageRecord& record : m_pages) {
        if (!record.page || !record.page->GetHwnd())
            continue;
        lastAnswer = record.page->OnCancel();
        asked = true;
    }
    if (asked && lastAnswer == 0)
        return 1;  // the page keeps the wizard open
    EndDialog(IDCANCEL);
    return 1;
}

LRESULT NDialogWizard::OnCommand(WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case kBackId: {
        const int index = FirstVisiblePage();
        if (index >= 0) {
            // The command is queued, so the page handles Back after ShowPage has already swapped
            // it for the previous page. On the first page the page is still told, but nothing
            // moves.
            PostMessageW(m_pages[index].page->GetHwnd(), WM_COMMAND, kBackId, 0);
            if (index > 0)
                ShowPage(index - 1);
        }
        break;
    }
    case IDHELP:
        for (const PageRecord& record : m_pages) {
            if (record.page && record.page->GetHwnd() && IsWindowVisible(record.page->GetHwnd()))
                PostMessageW(record.page->GetHwnd(), WM_COMMAND, IDHELP, 0);
        }
        break;
    default:
        break;
    }
    return NDialog::OnCommand(wParam, lParam);
}

void NDialogWizard::ApplyLanguage()
{
    SetDlgItemTextW(m_hWnd, IDOK, FrameButtonText(L"Next", L"Next").c_str());
    SetDlgItemTextW(m_hWnd, kBackId, FrameButtonText(L"Back", L"Back").c_str());
    SetDlgItemTextW(m_hWnd, IDCANCEL, FrameButtonText(L"Cancel", L"Cancel").c_str());
    SetDlgItemTextW(m_hWnd, IDHELP, FrameButtonText(L"Help", L"Help").c_str());
}

void NDialogWizard::OnDlgDestroy()
{
    // Only pages that were created have windows to destroy.
    for (const PageRecord& record : m_pages) {
        if (record.page && record.page->GetHwnd())
            record.page->Destroy();
    }
    m_pages.clear();
    m_buttonFont.Reset();
}
