/*
 * Owner-drawn combo boxes of three kinds: a general list whose head the skin paints, a colour list
 * whose items are gradient swatches, and a font list filled with the system's font families, each
 * name shown in its own face. Each class is built on the system combo box, attaches to a dialog
 * item and scales the item heights for the DPI. The parent reflects WM_DRAWITEM and WM_COMMAND,
 * which arrive at DrawItem and at the On* notification hooks. The general list paints its head
 * both on WM_PAINT and when the edit part is drawn, while dropped-down items are painted one at a
 * time. Most members are thin wrappers that send one CB_ message to the window.
 */
#include "ui/NComboBox.h"

#include <algorithm>
#include <vector>

#include "base/Dpi.h"
#include "base/GdiOwners.h"
#include "base/Log.h"
#include "imaging/ImageDraw.h"
#include "ui/ControlPainters.h"
#include "ui/NWinApp.h"

namespace {
// Returns null when there is no application object; every painter checks the result before
// drawing.
NSkin* AppSkin()
{
    NWinApp* app = NGetApp();
    return app ? app->GetSkin() : nullptr;
}
}  // namespace

NComboBox::NComboBox() : m_itemHeight(0)
{
    Superclass(L"COMBOBOX", L"NComboBox");
}

NComboBox::~NComboBox()
{
    m_itemHeight = 0;
}

// Every wrapper below goes through here and returns the control's raw answer, such as CB_ERR.
LRESULT NComboBox::Send(UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessageW(m_hWnd, message, wParam, lParam);
}

// A control lacking CBS_OWNERDRAWFIXED is logged but still attached. The new style is
// kAttachedStyle plus the template's WS_TABSTOP bit only.
bool NComboBox::AttachDlgItem(int controlId, NWindow* parent)
{
    const bool attached = NWindow::AttachDlgItem(controlId, parent);
    if (!attached)
        return false;
    // The owner-draw bits come from the template; the rest of the style is set here.
    if (!(GetStyle() & CBS_OWNERDRAWFIXED))
        LogMessage(L"NComboBox::AttachDlgItem .. combo box %d is not declared owner-drawn", controlId);
    SetStyle(kAttachedStyle | (GetStyle() & WS_TABSTOP));
    ScaleItemHeights();
    return attached;
}

// Index 0 sets the list item height and -1 sets the selection field. Both get the template's list
// height scaled for the DPI, while m_itemHeight keeps the unscaled value.
void NComboBox::ScaleItemHeights()
{
    m_itemHeight = static_cast<int>(GetItemHeight(0));
    SetItemHeight(0, ScalePixelsForDpi(m_itemHeight));
    SetItemHeight(-1, ScalePixelsForDpi(m_itemHeight));
}

// The edit field's draw item refers to the current selection, so that index is used, and it is
// CB_ERR when nothing is selected. List items carry their own itemID.
int NComboBox::ItemIndexOf(const DRAWITEMSTRUCT& item)
{
    if (item.itemState & ODS_COMBOBOXEDIT)
        return static_cast<int>(GetCurSel());
    return static_cast<int>(item.itemID);
}

// Created windows get a fixed style and this class name. m_itemHeight 0 lets OnDropDown measure
// and scale the list on its first drop.
void NComboBox::PreCreateWindow(CREATESTRUCTW& cs)
{
    NWindow::PreCreateWindow(cs);
    m_cs.style = 0x56000640;
    m_cs.lpszClass = L"NComboBox";
    m_itemHeight = 0;
}

LRESULT NComboBox::OnMessageReflect(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        // Answers 1 so the parent counts the item as drawn.
        return 1;
    }
    return NWindow::OnMessageReflect(message, wParam, lParam);
}

LRESULT NComboBox::OnCommandReflect(WPARAM wParam, LPARAM)
{
    // Each notification goes to its hook, and unknown codes answer 1.
    switch (HIWORD(wParam)) {
    case CBN_SELCHANGE: return OnSelChange();
    case CBN_DBLCLK: return OnDblClk();
    case CBN_SETFOCUS: return OnSetFocus();
    case CBN_KILLFOCUS: return OnKillFocus();
    case CBN_EDITCHANGE: return OnEditChange();
    case CBN_EDITUPDATE: return OnEditUpdate();
    case CBN_DROPDOWN: return OnDropDown();
    case CBN_CLOSEUP: return OnCloseUp();
    case CBN_SELENDOK: return OnSelEndOk();
    case CBN_SELENDCANCEL: return OnSelEndCancel();
    default: return 1;
    }
}

LRESULT NComboBox::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // The skin paints the whole head from the client rectangle. Without a skin only the paint
        // cycle is closed.
        if (HDC dc = BeginPaint(window, &paint)) {
            RECT client{};
            GetClientRect(window, &client);
            if (NSkin* skin = AppSkin())
                skin->DrawComboBoxHead(*this, dc, &client);
            EndPaint(window, &paint);
        }
        return 0;
    }
    case WM_ERASEBKGND:
        return 0;
    case WM_MOUSEMOVE:
        // The hand cursor is set on every move.
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        // The focus mark is drawn around the text with a margin: the whole head is painted again,
        // not only the text area the control itself repaints.
        const LRESULT result = NWindow::WndProc(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, FALSE);
        return result;
    }
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        // Alt and F10 alone belong to the window's menu (the list keeps Alt+Up and Alt+Down).
        if (wParam == VK_MENU || wParam == VK_F10)
            return DefWindowProcW(window, message, wParam, lParam);
        break;
    default:
        break;
    }
    return NWindow::WndProc(window, message, wParam, lParam);
}

void NComboBox::DrawItem(DRAWITEMSTRUCT* item)
{
    NSkin* skin = AppSkin();
    if (!item || !skin)
        return;
    // The head, meaning a closed list or the edit-field item, goes to the skin. The whole window
    // is then invalidated and updated, so WM_PAINT paints the head again at once.
    if (!GetDroppedState() || (item->itemState & ODS_COMBOBOXEDIT)) {
        skin->DrawComboBoxHead(*this, item->hDC, &item->rcItem);
        InvalidateRect(m_hWnd, nullptr, TRUE);
        UpdateWindow(m_hWnd);
        return;
    }
    // A dropped-down item gets the skin background, its text 3 pixels in from the left in the
    // control's font, and an outline in the border colour when selected.
    const RECT& rc = item->rcItem;
    FillRectSolid(item->hDC, rc.left, rc.top, rc.right, rc.bottom, skin->GetColor(L"AppComboBoxBackColor"));
    NString text;
    GetLBText(static_cast<int>(item->itemID), text);
    SetBkMode(item->hDC, TRANSPARENT);
    SetTextColor(item->hDC, skin->GetColor(L"AppComboBoxTextColor"));
    HGDIOBJ oldFont = nullptr;
    // The old font is put back only if one was selected.
    if (HFONT font = GetFont())
        oldFont = SelectObject(item->hDC, font);
    RECT textRect = rc;
    textRect.left += 3;
    DrawTextW(item->hDC, text.c_str(), -1, &textRect, DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (oldFont)
        SelectObject(item->hDC, oldFont);
    if (item->itemState & ODS_SELECTED)
        DrawRectOutline(item->hDC, rc.left, rc.top, rc.right, rc.bottom, 1, skin->GetColor(L"AppComboBoxBorderColor"));
}

LRESULT NComboBox::AddString(const wchar_t* text) { return Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }
LRESULT NComboBox::DeleteString(int index) { return Send(CB_DELETESTRING, index); }
LRESULT NComboBox::Dir(UINT attributes, const wchar_t* path)
{
    return Send(CB_DIR, attributes, reinterpret_cast<LPARAM>(path));
}
LRESULT NComboBox::FindString(int start, const wchar_t* text)
{
    return Send(CB_FINDSTRING, start, reinterpret_cast<LPARAM>(text));
}
LRESULT NComboBox::FindStringExact(int start, const wchar_t* text)
{
    return Send(CB_FINDSTRINGEXACT, start, reinterpret_cast<LPARAM>(text));
}
LRESULT NComboBox::GetCount() { return Send(CB_GETCOUNT); }
LRESULT NComboBox::GetCurSel() { return Send(CB_GETCURSEL); }
LRESULT NComboBox::GetDroppedControlRect(RECT* rect)
{
    return Send(CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(rect));
}
LRESULT NComboBox::GetDroppedState() { return Send(CB_GETDROPPEDSTATE); }
LRESULT NComboBox::GetDroppedWidth() { return Send(CB_GETDROPPEDWIDTH); }
LRESULT NComboBox::GetEditSel(DWORD* start, DWORD* end)
{
    return Send(CB_GETEDITSEL, reinterpret_cast<WPARAM>(start), reinterpret_cast<LPARAM>(end));
}
LRESULT NComboBox::GetExtendedUI() { return Send(CB_GETEXTENDEDUI); }
LRESULT NComboBox::GetHorizontalExtent() { return Send(CB_GETHORIZONTALEXTENT); }
LRESULT NComboBox::GetItemData(int index) { return Send(CB_GETITEMDATA, index); }
LRESULT NComboBox::GetItemHeight(int index) { return Send(CB_GETITEMHEIGHT, index); }
LRESULT NComboBox::GetLBText(int index, wchar_t* buffer)
{
    return Send(CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(buffer));
}

// Checking the index against the count first makes CB_ERR also mean out of range, as it does for a
// failed allocation. The buffer holds the terminator, and its last unit is forced to zero. It
// returns the length, for example 5 for a five-letter item, with text set.
int NComboBox::GetLBText(int index, NString& text)
{
    if (index < 0 || index >= GetCount())
        return CB_ERR;
    const LRESULT length = GetLBTextLen(index);
    if (length < 0)
        return CB_ERR;
    std::vector<wchar_t> buffer;
    try {
        buffer.assign(static_cast<size_t>(length) + 1, L'\0');
    } catch (...) {
        return CB_ERR;
    }
    GetLBText(index, buffer.data());
    buffer.back() = L'\0';
    text = NString(buffer.data());
    return static_cast<int>(length);
}

LRESULT NComboBox::GetLBTextLen(int index) { return Send(CB_GETLBTEXTLEN, index); }
LRESULT NComboBox::GetLocale() { return Send(CB_GETLOCALE); }
LRESULT NComboBox::GetTopIndex() { return Send(CB_GETTOPINDEX); }
LRESULT NComboBox::InsertString(int index, const wchar_t* text)
{
    return Send(CB_INSERTSTRING, index, reinterpret_cast<LPARAM>(text));
}
LRESULT NComboBox::LimitText(int count) { return Send(CB_LIMITTEXT, count); }
LRESULT NComboBox::ResetContent() { return Send(CB_RESETCONTENT); }
LRESULT NComboBox::SelectString(int start, const wchar_t* text)
{
    return Send(CB_SELECTSTRING, start, reinterpret_cast<LPARAM>(text));
}
LRESULT NComboBox::SetCurSel(int index) { return Send(CB_SETCURSEL, index); }
LRESULT NComboBox::SetDroppedWidth(int width) { return Send(CB_SETDROPPEDWIDTH, width); }
// MAKELPARAM packs start into the low word and end into the high word.
LRESULT NComboBox::SetEditSel(int start, int end) { return Send(CB_SETEDITSEL, 0, MAKELPARAM(start, end)); }
LRESULT NComboBox::SetExtendedUI(bool on) { return Send(CB_SETEXTENDEDUI, on ? TRUE : FALSE); }
LRESULT NComboBox::SetHorizontalExtent(int extent) { return Send(CB_SETHORIZONTALEXTENT, extent); }
LRESULT NComboBox::SetItemData(int index, DWORD value) { return Send(CB_SETITEMDATA, index, value); }
LRESULT NComboBox::SetItemDataPtr(int index, void* value)
{
    return Send(CB_SETITEMDATA, index, reinterpret_cast<LPARAM>(value));
}
LRESULT NComboBox::SetItemHeight(int index, int height) { return Send(CB_SETITEMHEIGHT, index, height); }
// Only the low word of the locale is sent.
LRESULT NComboBox::SetLocale(LCID locale) { return Send(CB_SETLOCALE, locale & 0xFFFF); }
LRESULT NComboBox::SetTopIndex(int index) { return Send(CB_SETTOPINDEX, index); }
LRESULT NComboBox::ShowDropDown(bool show) { return Send(CB_SHOWDROPDOWN, show ? TRUE : FALSE); }

// Measures each item's text in the control's font plus one average character width. It adds two
// edge widths and a scroll-bar width and takes at least 100. For example, widest text 180 with
// tmAveCharWidth 7, SM_CXEDGE 2 and SM_CXVSCROLL 17 gives 187 + 4 + 17 = 208.
void NComboBox::FitDroppedWidth()
{
    int widest = 0;
    {
        WindowDc dc(m_hWnd);
        if (!dc)
            return;
        ObjectSelection font(dc.Get(), GetFont());
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc.Get(), &metrics);
        const int count = static_cast<int>(GetCount());
        for (int i = 0; i < count; ++i) {
            NString text;
            // Unreadable items are skipped, not counted as zero width.
            if (GetLBText(i, text) < 0)
                continue;
            SIZE size{};
            GetTextExtentPoint32W(dc.Get(), text.c_str(), text.GetLength(), &size);
            widest = std::max(widest, static_cast<int>(size.cx + metrics.tmAveCharWidth));
        }
    }
    const int width = widest + 2 * GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXVSCROLL);
    SetDroppedWidth(std::max(width, 100));
}

LRESULT NComboBox::OnCloseUp() { return 0; }
LRESULT NComboBox::OnDblClk() { return 0; }
LRESULT NComboBox::OnDropDown()
{
    // On the first drop, if no height was measured yet, only the list item height is scaled, not
    // the selection field. The width is refitted every time the list opens.
    if (m_itemHeight == 0) {
        m_itemHeight = static_cast<int>(GetItemHeight(0));
        SetItemHeight(0, ScalePixelsForDpi(m_itemHeight));
    }
    FitDroppedWidth();
    return 1;
}
LRESULT NComboBox::OnEditChange() { return 0; }
LRESULT NComboBox::OnEditUpdate() { return 0; }
LRESULT NComboBox::OnErrSpace() { return 0; }
LRESULT NComboBox::OnKillFocus() { return 0; }
LRESULT NComboBox::OnSelChange() { return 0; }
LRESULT NComboBox::OnSelEndCancel() { return 0; }
LRESULT NComboBox::OnSelEndOk() { return 0; }
LRESULT NComboBox::OnSetFocus() { return 0; }

// ---- Colour list ----

NColorComboBox::NColorComboBox() = default;

// Attaches through NWindow rather than NComboBox, so the style stays as the template gives it. The
// colour list is emptied first.
bool NColorComboBox::AttachDlgItem(int controlId, NWindow* parent)
{
    m_colors.clear();
    if (!NWindow::AttachDlgItem(controlId, parent))
        return false;
    ScaleItemHeights();
    return true;
}

void NColorComboBox::PreCreateWindow(CREATESTRUCTW& cs)
{
    NComboBox::PreCreateWindow(cs);
    m_colors.clear();
}

LRESULT NColorComboBox::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Skips NComboBox::WndProc, so the skinned head painting, the hand cursor and the focus
    // repaint do not apply here.
    return NWindow::WndProc(window, message, wParam, lParam);
}

// Each colour is added as an empty string so that list indexes match m_colors. If the control
// refuses the string, the colour is removed again to keep the two aligned. Returns the new index
// or CB_ERR.
int NColorComboBox::AddColor(COLORREF colour)
{
    try {
        m_colors.push_back(colour);
    } catch (...) {
        return CB_ERR;
    }
    const LRESULT index = AddString(L"");
    if (index < 0) {
        m_colors.pop_back();
        return CB_ERR;
    }
    return static_cast<int>(index);
}

COLORREF NColorComboBox::GetColorAt(int index) const
{
    // Returns CLR_INVALID outside 0..count-1, which includes CB_ERR from an empty selection.
    if (index < 0 || index >= GetColorCount())
        return CLR_INVALID;
    return m_colors[static_cast<size_t>(index)];
}

void NColorComboBox::DrawItem(DRAWITEMSTRUCT* item)
{
    if (!item || m_colors.empty() || item->itemID >= m_colors.size())
        return;
    const COLORREF colour = GetColorAt(ItemIndexOf(*item));
    if (colour == CLR_INVALID)
        return;
    const RECT& rc = item->rcItem;
    // Fills the item with a gradient from a fixed light grey to its colour. The selected item is
    // outlined only when a skin exists.
    DrawGradient(item->hDC, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, RGB(0xE4, 0xE4, 0xE4), colour, 3);
    NSkin* skin = AppSkin();
    if (skin && (item->itemState & ODS_SELECTED))
        DrawRectOutline(item->hDC, rc.left, rc.top, rc.right, rc.bottom, 1, skin->GetColor(L"AppComboBoxBorderColor"));
}

// ---- Font list ----

namespace {

// Skips fonts that are neither device nor TrueType. It adds each face name not yet present and
// counts the additions in the pair passed through context; returning 1 continues the enumeration.
int CALLBACK AddFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD fontType, LPARAM context)
{
    if (!(fontType & (DEVICE_FONTTYPE | TRUETYPE_FONTTYPE)))
        return 1;
    auto* added = reinterpret_cast<std::pair<NFontComboBox*, int>*>(context);
    // An exact match: a prefix search would hide "Name" behind an earlier "Name Bold".
    if (added->first->FindStringExact(-1, font->lfFaceName) == CB_ERR && added->first->AddString(font->lfFaceName) >= 0)
        ++added->second;
    return 1;
}

}  // namespace

bool NFontComboBox::AttachDlgItem(int controlId, NWindow* parent)
{
    if (!NWindow::AttachDlgItem(controlId, parent))
        return false;
    ScaleItemHeights();
    // The families are added on every attach; the exact-match check keeps names already present
    // from being added twice.
    AddFontFamilies();
    return true;
}

// Uses a screen DC. DEFAULT_CHARSET with an empty face name lists faces once per character set, so
// one face can arrive several times and the callback keeps one. Returns the number added, or 0
// without a DC.
int NFontComboBox::AddFontFamilies()
{
    const WindowDc dc(nullptr);
    if (!dc)
        return 0;
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    std::pair<NFontComboBox*, int> added(this, 0);
    EnumFontFamiliesExW(dc.Get(), &wanted, AddFamily, reinterpret_cast<LPARAM>(&added), 0);
    return added.second;
}

LRESULT NFontComboBox::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return NWindow::WndProc(window, message, wParam, lParam);
}

// Each name is drawn in its own face at 10 points with ClearType quality; the font is made and
// released on every paint. Empty or unreadable items get only the background and, when selected,
// the outline.
void NFontComboBox::DrawItem(DRAWITEMSTRUCT* item)
{
    NSkin* skin = AppSkin();
    if (!item || !skin)
        return;
    const RECT& rc = item->rcItem;
    FillRectSolid(item->hDC, rc.left, rc.top, rc.right, rc.bottom, skin->GetColor(L"AppComboBoxBackColor"));
    NString text;
    if (GetLBText(ItemIndexOf(*item), text) > 0) {
        LOGFONTW face{};
        face.lfHeight = PointsToFontHeight(10);
        face.lfWeight = FW_NORMAL;
        face.lfCharSet = DEFAULT_CHARSET;
        face.lfQuality = CLEARTYPE_QUALITY;
        // lstrcpynW cuts long names to LF_FACESIZE, terminator included.
        lstrcpynW(face.lfFaceName, text.c_str(), LF_FACESIZE);
        const FontOwner font(CreateFontIndirectW(&face));
        ObjectSelection selection(item->hDC, font.Get());
        SetBkMode(item->hDC, TRANSPARENT);
        SetTextColor(item->hDC, skin->GetColor(L"AppComboBoxTextColor"));
        RECT textRect = rc;
        textRect.left += 3;
        DrawTextW(item->hDC, text.c_str(), -1, &textRect, DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    if (item->itemState & ODS_SELECTED)
        DrawRectOutline(item->hDC, rc.left, rc.top, rc.right, rc.bottom, 1, skin->GetColor(L"AppComboBoxBorderColor"));
}
