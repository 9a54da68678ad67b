/*
 * Runs a settings frame whose pages are child dialogs listed in a tree. AddPage collects records
 * before the window exists, and OnInitDialog builds the tree from them, storing in each item the
 * address of its record in m_pages. Selecting an item reaches OnNotify, which maps that address
 * back to an index and calls ShowPage. ShowPage in turn selects the page's item, and
 * m_selectingItem keeps that selection from being handled a second time. OK, Cancel and Help reach
 * every page that has a window, and OnDlgDestroy destroys those windows and empties the records
 * and the item map.
 */
#include "ui/NDialogSettings.h"

#include <algorithm>

#include "ui/DialogFrame.h"
#include "ui/SkinSeam.h"

namespace {

// Calls act once for every page that has a window, in the order the pages were added.
template <typename Act>
void ForEachPageWindow(const std::vector<NDialogSettings::PageRecord>& pages, Act act)
{
    // Pages are compared by pointer, so a page added under two records is acted on once. A page
    // never shown has no window yet and is skipped.
    std::vector<NDialog*> done;
    for (const NDialogSettings::PageRecord& record : pages) {
        NDialog* page = record.page;
        if (!page || std::find(done.begin(), done.end(), page) != done.end() || !page->GetHwnd())
            continue;
        done.push_back(page);
        act(*page);
    }
}

}  // namespace

// ---- NDialogSettings ----

NDialogSettings::NDialogSettings(int resourceId, HWND parent, int headerId, int pageFrameId, int treeId, bool skinned)
    : NDialog(resourceId, parent),
      m_currentPage(0),
      m_initialPage(0),
      m_header(skinned ? NCaption::Look::SettingsHeader : NCaption::Look::Gradient),
      m_headerId(headerId),
      m_pageFrameId(pageFrameId),
      m_pageArea{},
      m_treeId(treeId),
      m_title(L""),
      m_skinned(skinned),
      m_selectingItem(false)
{
}

NDialogSettings::~NDialogSettings() = default;

bool NDialogSettings::AddPage(NDialog* page, const wchar_t* name, int resourceId, NDialog* parentPage)
{
    // Tree items hold the addresses of records, so m_pages must not grow (and reallocate) once
    // OnInitDialog has built the tree.
    if (GetHwnd())
        return false;
    m_pages.push_back(PageRecord{page, resourceId, NString(name ? name : L""), parentPage});
    return true;
}

HTREEITEM NDialogSettings::FindTreeItem(NDialog* page)
{
    if (!page)
        return TVI_ROOT;
    auto it = m_treeItems.find(page);
    return it == m_treeItems.end() ? TVI_ROOT : it->second;
}

int NDialogSettings::RecordIndex(LPARAM data) const
{
    // A linear search by address. Data from an item whose record is gone gives -1, as it does
    // after OnDlgDestroy has cleared m_pages.
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (data == reinterpret_cast<LPARAM>(&m_pages[i]))
            return static_cast<int>(i);
    }
    return -1;
}

int NDialogSettings::OnInitDialog()
{
    if (!m_title.IsEmpty())
        SetWindowTextW(m_hWnd, m_title.c_str());

    m_header.AttachDlgItem(m_headerId, this);
    m_pageFrame.AttachDlgItem(m_pageFrameId, this);
    // Every page is placed in this rectangle: the frame control's bounds in the dialog's client
    // coordinates.
    m_pageArea = ControlRectInClient(m_hWnd, m_pageFrame.GetHwnd());

    m_okButton.AttachControl(IDOK, this, 0);
    m_cancelButton.AttachControl(IDCANCEL, this, 1);
    m_helpButton.AttachControl(IDHELP, this, 7);
    m_buttonFont.Reset(MakeBoldControlFont(GetDlgItem(m_hWnd, IDOK)));
    if (m_buttonFont) {
        m_okButton.SetFont(m_buttonFont.Get());
        m_cancelButton.SetFont(m_buttonFont.Get());
        m_helpButton.SetFont(m_buttonFont.Get());
    }

    m_tree.AttachDlgItem(m_treeId, this);
    m_tree.ModifyStyle(0, TVS_TRACKSELECT);
    if (m_skinned) {
        SkinSeam& skin = CurrentSkin();
        m_tree.SetExtendedStyle(TVS_EX_DOUBLEBUFFER | TVS_EX_FADEINOUTEXPANDOS,
                                TVS_EX_DOUBLEBUFFER | TVS_EX_FADEINOUTEXPANDOS);
        m_tree.SetTextColor(skin.GetColor(L"SettingsTreeViewTextColor"));
        m_tree.SetBkColor(skin.GetColor(L"SettingsTreeViewBackColor"));
    }
    // Records are inserted in order, so a child nests only when its parent's record comes earlier.
    // For a top-level page the parent is TVI_ROOT, and that is what gets expanded.
    for (PageRecord& record : m_pages) {
        // A page whose parent is not in the tree yet goes to the top level.
        const HTREEITEM parent = FindTreeItem(record.parent);
        const HTREEITEM item =
            m_tree.InsertItem(parent, TVI_LAST, record.name.c_str(), reinterpret_cast<LPARAM>(&record));
        m_tree.Expand(parent, TVE_EXPAND);
        if (item && record.page)
            m_treeItems.emplace(record.page, item);  // a page listed twice keeps its first item
    }

    SetFocus(GetDlgItem(m_hWnd, IDOK));
    // With the current index already at the initial page, ShowPage's hide step looks at that same
    // page instead of at page 0.
    m_currentPage = m_initialPage;
    ShowPage(m_initialPage);
    return 0;
}

bool NDialogSettings::ShowPage(int index)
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

    m_header.SetTexts(record.name.c_str(), nullptr);
    auto it = m_treeItems.find(record.page);
    if (it != m_treeItems.end()) {
        // While SelectItem runs, the tree sends TVN_SELCHANGED. The flag makes OnNotify ignore
        // that notification, which would otherwise call ShowPage again from inside ShowPage.
        m_selectingItem = true;
        m_tree.SelectItem(it->second);
        m_selectingItem = false;
    }
    m_currentPage = index;
    return true;
}

LRESULT NDialogSettings::OnNotify(WPARAM wParam, NMHDR* header)
{
    // Only a selection change in this dialog's own tree that was not made by ShowPage switches the
    // page. Every notification still goes on to NDialog::OnNotify.
    if (header && !m_selectingItem && header->code == static_cast<UINT>(TVN_SELCHANGEDW) && m_tree.GetHwnd() &&
        header->hwndFrom == m_tree.GetHwnd()) {
        const auto* change = reinterpret_cast<const NMTREEVIEWW*>(header);
        const int index = RecordIndex(m_tree.GetItemData(change->itemNew.hItem));
        if (index >= 0)
            ShowPage(index);
    }
    return NDialog::OnNotify(wParam, header);
}

int NDialogSettings::OnOK()
{
    // Each page with a window is told OK whatever it answers; the frame closes in any case.
    ForEachPageWindow(m_pages, [](NDialog& page) { page.OnOK(); });
    EndDialog(IDOK);
    return 1;
}

int NDialogSettings::OnCancel()
{
    ForEachPageWindow(m_pages, [](NDialog& page) { page.OnCancel(); });
    EndDialog(IDCANCEL);
    return 1;
}

LRESULT NDialogSettings::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (LOWORD(wParam) == IDHELP) {
        ForEachPageWindow(m_pages, [](NDialog& page) {
            // Help goes only to visible page windows. It is posted, so each page handles it after
            // this command has returned.
            if (IsWindowVisible(page.GetHwnd()))
                PostMessageW(page.GetHwnd(), WM_COMMAND, IDHELP, 0);
        });
    }
    return NDialog::OnCommand(wParam, lParam);
}

void NDialogSettings::ApplyLanguage()
{
    SetDlgItemTextW(m_hWnd, IDOK, FrameButtonText(L"Ok", L"OK").c_str());
    SetDlgItemTextW(m_hWnd, IDCANCEL, FrameButtonText(L"Cancel", L"Cancel").c_str());
    SetDlgItemTextW(m_hWnd, IDHELP, FrameButtonText(L"Help", L"Help").c_str());
}

void NDialogSettings::OnDlgDestroy()
{
    ForEachPageWindow(m_pages, [](NDialog& page) { page.Destroy(); });
    // Page windows go first, while the records still name them; clearing afterwards leaves
    // RecordIndex and FindTreeItem nothing to find.
    m_pages.clear();
    m_treeItems.clear();
    m_buttonFont.Reset();
}
