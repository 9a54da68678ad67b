/*
 * Skinned check boxes and radio items built on the system button and made owner drawn on attach.
 * Each keeps its own checked flag: a check box flips it on every click notification reflected from
 * the parent, and a radio item sets it while unticking the rest of its group. Painting happens
 * when the parent reflects WM_DRAWITEM; DrawItem adds pointer-state flags and the kept check to
 * the item state and hands them, with colours read from the skin or given by the caller, to the
 * application skin's painters. Hover tracking and a 10 ms timer drive an optional fade that raises
 * m_alpha from 0 to 255 over 250 ms, which DrawSwitchItem uses to blend between the normal and the
 * hot look. Radio items answer BM_GETCHECK and BM_SETCHECK themselves and walk the dialog group
 * for ticking, arrow keys and focus entry.
 */
#include "ui/NCheckBox.h"

#include <algorithm>

#include "imaging/ImageDraw.h"
#include "imaging/NImageBuffer.h"
#include "ui/ControlPainters.h"
#include "ui/NWinApp.h"
#include "ui/SkinSeam.h"

namespace {
// Timer id for the hover fade. WM_TIMER handles only this id, and both WM_DESTROY and a new fade
// kill it.
constexpr UINT kFadeTimer = 1;

// Returns null when there is no application object, so every painter checks the result before
// drawing.
NSkin* AppSkin()
{
    NWinApp* app = NGetApp();
    return app ? app->GetSkin() : nullptr;
}

// Skin colour keys in the order SetTextColors reads them: disabled, checked, default.
const wchar_t* const kCheckKeys[] = {L"CheckBoxTextColorDisabled", L"CheckBoxTextColorChecked",
                                     L"CheckBoxTextColorDefault"};
const wchar_t* const kRadioKeys[] = {L"RadioItemTextColorDisabled", L"RadioItemTextColorChecked",
                                     L"RadioItemTextColorDefault"};
}  // namespace

// The colours stay zero until SetTextColors runs from AttachControl or PreCreateWindow.
NCheckBox::NCheckBox()
    : checked(false),
      m_disabledColour(0),
      m_checkedColour(0),
      m_normalColour(0),
      m_frameColour(0),
      m_animationStart(0)
{
    // The class name given here is the one PreCreateWindow puts into the creation struct.
    Superclass(L"Button", L"NCheckBox");
    ResetState();
}

NCheckBox::~NCheckBox() = default;

// Clears hover and tracking and turns off the fade and the hover frame. m_alpha is left at full,
// so a control without the fade paints its target look at once.
void NCheckBox::ResetState()
{
    m_tracking = false;
    m_hover = false;
    ClearFontStyle();
    m_animated = false;
    m_hoverFrame = false;
    m_alpha = 255;
}

const wchar_t* const* NCheckBox::ColourKeys() const
{
    return kCheckKeys;
}

const wchar_t* const* NRadioItem::ColourKeys() const
{
    return kRadioKeys;
}

// The state is reset and the check is set from initialState even when attaching fails. The
// owner-draw style and the skin colours are applied only to a window that was attached.
bool NCheckBox::AttachControl(int id, NWindow* parent, int initialState)
{
    const bool attached = NWindow::AttachDlgItem(id, parent);
    if (attached)
        SetButtonStyle(BS_OWNERDRAW);
    ResetState();
    checked = initialState == 1;
    if (attached)
        SetTextColors(false, 0, 0, 0, 0);
    return attached;
}

// Used for windows the framework creates itself. The creation style is fixed, and the box starts
// unchecked with skin colours; there is no window yet, so SetTextColors skips its repaint.
void NCheckBox::PreCreateWindow(CREATESTRUCTW& cs)
{
    NWindow::PreCreateWindow(cs);
    m_cs.style = 0x56000003;
    m_cs.lpszClass = L"NCheckBox";
    ResetState();
    checked = false;
    SetTextColors(false, 0, 0, 0, 0);
}

// BM_CLICK makes the button report BN_CLICKED, so the kept state flips through OnCommandReflect
// just as for a mouse click.
LRESULT NCheckBox::Click()
{
    return SendMessageW(m_hWnd, BM_CLICK, 0, 0);
}

// FALSE in lParam means the style change does not repaint the button.
LRESULT NCheckBox::SetButtonStyle(DWORD style)
{
    return SendMessageW(m_hWnd, BM_SETSTYLE, style, FALSE);
}

// For example, own false on a check box reads CheckBoxTextColorDisabled, CheckBoxTextColorChecked
// and CheckBoxTextColorDefault, and copies the checked colour into the frame colour. A live window
// is repainted at once through UpdateWindow.
void NCheckBox::SetTextColors(bool own, COLORREF disabled, COLORREF checkedColour, COLORREF normal, COLORREF frame)
{
    if (own) {
        m_disabledColour = disabled;
        m_checkedColour = checkedColour;
        m_normalColour = normal;
        m_frameColour = frame;
    } else {
        SkinSeam& skin = CurrentSkin();
        const wchar_t* const* keys = ColourKeys();
        m_disabledColour = skin.GetColor(keys[0]);
        m_checkedColour = skin.GetColor(keys[1]);
        m_normalColour = skin.GetColor(keys[2]);
        m_frameColour = m_checkedColour;
    }
    if (m_hWnd) {
        InvalidateRect(m_hWnd, nullptr, FALSE);
        UpdateWindow(m_hWnd);
    }
}

void NCheckBox::SetAnimated(bool on) { m_animated = on; }
void NCheckBox::SetHoverFrame(bool on) { m_hoverFrame = on; }

// Paints, then still passes the message to the base, but always answers TRUE so the parent treats
// the item as drawn.
LRESULT NCheckBox::OnMessageReflect(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        NWindow::OnMessageReflect(message, wParam, lParam);
        return TRUE;
    }
    return NWindow::OnMessageReflect(message, wParam, lParam);
}

LRESULT NCheckBox::OnCommandReflect(WPARAM wParam, LPARAM)
{
    // Every click the button reports, by mouse or keyboard, flips the kept state; the parent's
    // handler runs after this one and reads the new state. An owner-drawn button reports the
    // second click of a double click as BN_DOUBLECLICKED alone.
    if (HIWORD(wParam) == BN_CLICKED || HIWORD(wParam) == BN_DOUBLECLICKED) {
        checked = !checked;
        InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    return 0;
}

LRESULT NCheckBox::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETFOCUS:
        // Focus shows at full alpha, without a fade.
        m_alpha = 255;
        InvalidateRect(window, nullptr, TRUE);
        break;
    case WM_ERASEBKGND:
        return 0;
    case WM_TIMER:
        if (wParam == kFadeTimer) {
            // The alpha follows elapsed time rather than counting ticks, so late timer messages do
            // not slow the fade. For example, 125 ms gives 125*255/250 = 127; at 250 ms or more
            // the value caps at 255 and the timer stops. The DWORD subtraction stays right across
            // a GetTickCount wrap.
            const DWORD elapsed = GetTickCount() - m_animationStart;
            m_alpha = static_cast<int>(std::min<DWORD>(elapsed * 255u / 250u, 255));
            InvalidateRect(window, nullptr, FALSE);
            if (m_alpha >= 255)
                KillTimer(window, kFadeTimer);
            return 0;
        }
        break;
    case WM_DESTROY:
        KillTimer(window, kFadeTimer);
        break;
    case WM_MOUSEMOVE:
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        // Tracking is asked for once per entry. TrackMouseEvent posts WM_MOUSEHOVER after the
        // pointer rests 10 ms and WM_MOUSELEAVE on exit; the leave clears m_tracking so the next
        // move asks again.
        if (!m_tracking) {
            TRACKMOUSEEVENT track{sizeof(track), TME_HOVER | TME_LEAVE, window, 10};
            m_tracking = TrackMouseEvent(&track) != FALSE;
        }
        break;
    case WM_MOUSEHOVER:
    case WM_MOUSELEAVE:
        if (message == WM_MOUSEHOVER) {
            m_hover = true;
        } else {
            m_tracking = false;
            m_hover = false;
        }
        // With the fade on, the fade restarts from alpha 0 toward the new hover state, and any
        // running fade is killed first so each change gets a fresh 250 ms ramp. Without it, the
        // control simply repaints.
        if (m_animated) {
            m_animationStart = GetTickCount();
            m_alpha = 0;
            KillTimer(window, kFadeTimer);
            SetTimer(window, kFadeTimer, 10, nullptr);
        } else {
            InvalidateRect(window, nullptr, TRUE);
        }
        break;
    default:
        break;
    }
    return NWindow::WndProc(window, message, wParam, lParam);
}

// The item's own state bits are kept, and the pointer-state bits are added to them.
UINT NCheckBox::ItemFlags(const DRAWITEMSTRUCT* item) const
{
    return PointerStateFlags(m_hWnd) | item->itemState;
}

void NCheckBox::DrawItem(DRAWITEMSTRUCT* item)
{
    NSkin* skin = AppSkin();
    if (!item || !skin)
        return;
    // The control, not the button, holds the check, so it is merged into itemState as ODS_CHECKED
    // before the skin paints.
    item->itemState = ItemFlags(item) | (checked ? ODS_CHECKED : 0);
    skin->DrawCheckBox(m_hWnd, item->hDC, item->itemState, &item->rcItem, m_disabledColour, m_checkedColour,
                       m_normalColour);
}

void NRadioItem::DrawItem(DRAWITEMSTRUCT* item)
{
    NSkin* skin = AppSkin();
    if (!item || !skin)
        return;
    item->itemState = ItemFlags(item) | (checked ? ODS_CHECKED : 0);
    skin->DrawRadioItem(m_hWnd, item->hDC, item->itemState, &item->rcItem, m_disabledColour, m_checkedColour,
                        m_normalColour);
}

// Paints the normal and the hot look into off-screen buffers the size of the item. It lays down
// the look being left and blends the one being approached over it at m_alpha, then copies the
// result to the item DC in one blit. For example, when hover has just begun at alpha 64, the
// normal look is drawn and the hot look blended at 64/255. Pointer flags are added only when the
// fade is off or the control is disabled.
void NCheckBox::DrawSwitchItem(DRAWITEMSTRUCT* item)
{
    NSkin* skin = AppSkin();
    if (!item || !skin)
        return;
    if (!m_animated || !IsWindowEnabled(m_hWnd))
        item->itemState = ItemFlags(item);
    const int width = item->rcItem.right - item->rcItem.left;
    const int height = item->rcItem.bottom - item->rcItem.top;
    NImageBuffer normal, hover, result;
    // If any buffer cannot be made, the paint ends without drawing; the hover and result buffers
    // copy the normal buffer's size.
    if (!normal.Create(width, height, 24, 0) || !hover.Copy(normal) || !result.Copy(normal))
        return;
    if (checked)
        item->itemState |= ODS_CHECKED;
    const RECT rect = {0, 0, width, height};
    skin->DrawSwitchBox(m_hWnd, normal.dc, item->itemState, &rect, m_disabledColour, m_checkedColour, m_normalColour,
                        m_frameColour);
    skin->DrawSwitchBox(m_hWnd, hover.dc, item->itemState | ODS_HOTLIGHT, &rect, m_disabledColour, m_checkedColour,
                        m_normalColour, m_frameColour);
    // The frame outlines only the hot look, so it fades in and out with it.
    if (m_hoverFrame)
        DrawRectOutline(hover.dc, 0, 0, width, height, 1, m_frameColour);
    const NImageBuffer& leaving = m_hover ? normal : hover;
    const NImageBuffer& approaching = m_hover ? hover : normal;
    leaving.BlitTo(result.dc, 0, 0, SRCCOPY);
    AlphaBlendImage(result.dc, 0, 0, approaching, std::clamp(m_alpha, 0, 255), 0);
    result.BlitTo(item->hDC, 0, 0, SRCCOPY);
}

namespace {

// Tests the dialog code rather than the class. NRadioItem answers it with DLGC_RADIOBUTTON, and
// system radio buttons in the group count too.
bool IsRadioItem(HWND window)
{
    return window && (SendMessageW(window, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0;
}

}  // namespace

// GetNextDlgGroupItem wraps round inside the group, so the walk ends on returning to this item.
// The 256 guard stops a walk that never comes back, and items that are not radio items are
// skipped.
std::vector<HWND> NRadioItem::Group() const
{
    std::vector<HWND> group;
    HWND parent = m_hWnd ? GetParent(m_hWnd) : nullptr;
    if (!parent)
        return group;
    group.push_back(m_hWnd);
    // The group's enabled and visible items, round from this one.
    HWND item = m_hWnd;
    for (int guard = 0; guard < 256; ++guard) {
        item = GetNextDlgGroupItem(parent, item, FALSE);
        if (!item || item == m_hWnd)
            break;
        if (IsRadioItem(item))
            group.push_back(item);
    }
    return group;
}

// Focuses the next radio item, or the previous one when backwards. If that item is not yet ticked,
// the parent is sent a BN_CLICKED WM_COMMAND for it, so the dialog reflects the command to that
// item's OnCommandReflect and runs its own handler as for a click.
void NRadioItem::MoveInGroup(bool backwards)
{
    HWND parent = GetParent(m_hWnd);
    HWND item = m_hWnd;
    for (int guard = 0; parent && guard < 256; ++guard) {
        item = GetNextDlgGroupItem(parent, item, backwards ? TRUE : FALSE);
        if (!item || item == m_hWnd)
            return;
        if (!IsRadioItem(item))
            continue;
        SetFocus(item);
        if (SendMessageW(item, BM_GETCHECK, 0, 0) != BST_CHECKED)
            SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(item), BN_CLICKED), reinterpret_cast<LPARAM>(item));
        return;
    }
}

LRESULT NRadioItem::OnCommandReflect(WPARAM wParam, LPARAM)
{
    // A click ticks the item (a ticked one stays ticked) and unticks the rest of its group.
    if (HIWORD(wParam) == BN_CLICKED || HIWORD(wParam) == BN_DOUBLECLICKED) {
        // Index 0 is this item, so only the others are unticked.
        const std::vector<HWND> group = Group();
        for (size_t i = 1; i < group.size(); ++i)
            SendMessageW(group[i], BM_SETCHECK, BST_UNCHECKED, 0);
        checked = true;
        InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    return 0;
}

LRESULT NRadioItem::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_GETDLGCODE:
        // DLGC_WANTARROWS keeps the arrow keys here for MoveInGroup rather than the dialog's own
        // navigation.
        return DLGC_BUTTON | DLGC_RADIOBUTTON | DLGC_WANTARROWS;
    case BM_GETCHECK:
        return checked ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
        // Repaints only when the check actually changes.
        if (checked != (wParam == BST_CHECKED)) {
            checked = wParam == BST_CHECKED;
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_LEFT || wParam == VK_UP || wParam == VK_RIGHT || wParam == VK_DOWN) {
            MoveInGroup(wParam == VK_LEFT || wParam == VK_UP);
            return 0;
        }
        break;
    case WM_LBUTTONDOWN: {
        // The flag is held only while the default handling runs, so the WM_SETFOCUS a click causes
        // does not send the focus on to the ticked item.
        m_pressing = true;
        const LRESULT result = NCheckBox::WndProc(window, message, wParam, lParam);
        m_pressing = false;
        return result;
    }
    case WM_SETFOCUS: {
        const LRESULT result = NCheckBox::WndProc(window, message, wParam, lParam);
        // The keyboard enters the group on its ticked item.
        if (!checked && !m_pressing) {
            const std::vector<HWND> group = Group();
            const auto from = reinterpret_cast<HWND>(wParam);
            HWND ticked = nullptr;
            bool fromGroup = false;
            for (HWND item : group) {
                if (item != window && SendMessageW(item, BM_GETCHECK, 0, 0) == BST_CHECKED)
                    ticked = item;
                fromGroup = fromGroup || (item == from && item != window);
            }
            if (ticked && !fromGroup)
                SetFocus(ticked);
        }
        return result;
    }
    default:
        break;
    }
    return NCheckBox::WndProc(window, message, wParam, lParam);
}
