/*
 * Skinned owner-drawn push button. Once attached to a dialog item, it turns the item to
 * BS_OWNERDRAW, and WM_DRAWITEM reaches DrawItem, which paints through the skin or, once a picture
 * or side image is set, through Paint. Two timers animate it: the fade timer runs on hover changes
 * and the pulse timer on pulsing buttons, and both recompute m_alpha from the tick count and call
 * ShowFrame. UpdateLooks paints the normal and hover looks once per state and size and finds the
 * rectangle where they differ. ComposeFrame blends only that rectangle into m_frame, and ShowFrame
 * copies it to the screen. Anything that can change a look calls ForgetLooks, so the next paint
 * builds the looks again.
 */
#include "ui/NButton.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/GdiOwners.h"
#include "base/WindowPlacement.h"
#include "imaging/ImageDraw.h"
#include "ui/ControlPainters.h"
#include "ui/FocusCue.h"
#include "ui/NWinApp.h"
#include "ui/SkinPainters.h"

namespace {
// Timer interval in milliseconds for both animations; each tick recomputes the blend from elapsed
// time, so a late tick skips ahead rather than slowing the animation down.
constexpr UINT kTimerPeriod = 10;
// Length of one hover fade: FadeAlpha reaches 255 after this many milliseconds.
constexpr DWORD kFadeMs = 250;
// Length of one pulse phase, rising or falling, so a whole pulse cycle takes twice this.
constexpr DWORD kPulseMs = 800;
constexpr int kBlendStep = 4;  // colour levels

// The application's skin, or null when there is no application object; DrawItem and Paint draw
// nothing without it.
NSkin* AppSkin()
{
    NWinApp* app = NGetApp();
    return app ? app->GetSkin() : nullptr;
}
}  // namespace

NButton::NButton()
    : m_swatchColour(0),
      m_animationStart(0),
      m_pulse(false),
      m_pulseRising(true),
      m_flat(false),
      m_ownColours(false),
      m_textColour(0),
      m_hoverTextColour(0),
      m_disabledTextColour(0)
{
    ResetState();
    Superclass(L"Button", L"NButton");
}

NButton::~NButton()
{
    // Fonts and images are released here, and the tool tip window goes too, as it was made for
    // this button.
    DeleteFonts();
    m_toolTip.Destroy();
    m_picture.Destroy();
    m_sideImage.Destroy();
}

// Runs on construction, creation and attach, so a reused object starts with no hover, no icon,
// full alpha, animation on and the skin's painter, and with its cached looks dropped.
void NButton::ResetState()
{
    m_tracking = false;
    m_hover = false;
    m_iconIndex = -1;
    m_alpha = 255;
    m_animated = true;
    m_ownPainting = false;
    m_hoverFrame = false;
    ForgetLooks();
}

HWND NButton::Detach()
{
    // The tip is destroyed before the handle is given up, since it was created for this window.
    m_toolTip.Destroy();
    return NWindow::Detach();
}

LRESULT NButton::OnMessageReflect(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A WM_DRAWITEM is painted here and answered TRUE; the base handler still runs after the
    // drawing, but its result is not returned.
    if (message == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        NWindow::OnMessageReflect(message, wParam, lParam);
        return TRUE;
    }
    return NWindow::OnMessageReflect(message, wParam, lParam);
}

void NButton::PreCreateWindow(CREATESTRUCTW& cs)
{
    NWindow::PreCreateWindow(cs);
    // The creation style kept in m_cs is set after the base has filled it in: a visible child that
    // clips siblings and children, of class NButton.
    m_cs.style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    m_cs.lpszClass = L"NButton";
    ResetState();
    // A button created this way does not pulse until SetPulse is called; only AttachControl turns
    // pulsing on by id.
    m_pulse = false;
}

bool NButton::SetFont(HFONT font)
{
    const bool result = NWindow::SetFont(font);
    // The font copies used by flat buttons are rebuilt from the new font, and the looks are
    // forgotten because the caption's size may change.
    CreateFonts();
    ForgetLooks();
    return result;
}

void NButton::OnCreate()
{
    NWindow::OnCreate();
    // Builds the normal and hover fonts once the base has handled creation.
    CreateFonts();
}

DWORD NButton::Now()
{
    // Milliseconds since system start; the count wraps, but the animations only use differences,
    // which unsigned subtraction keeps right across the wrap.
    return GetTickCount();
}

int NButton::FadeAlpha(DWORD elapsed)
{
    // Linear over kFadeMs and capped: 125 ms gives 125*255/250 = 127, and 250 ms or more gives
    // 255.
    const DWORD value = elapsed * 255u / kFadeMs;
    return static_cast<int>(std::min<DWORD>(value, 255));
}

int NButton::PulseAlpha(DWORD elapsed, bool rising)
{
    // Linear over kPulseMs: after 400 ms the step is 400*255/800 = 127, so a rising phase gives
    // 127 and a falling one 255-127 = 128. At 800 ms or more the result is 255 rising or 0
    // falling, which the pulse timer takes as the end of a phase.
    const DWORD step = elapsed * 255u / kPulseMs;
    if (rising)
        return static_cast<int>(std::min<DWORD>(step, 255));
    return step >= 255 ? 0 : static_cast<int>(255 - step);
}

void NButton::StartPulse(bool rising)
{
    // Restarts the clock and the blend from 0; SetTimer with a running timer's id replaces that
    // timer.
    m_animationStart = Now();
    m_alpha = 0;
    m_pulseRising = rising;
    SetTimer(m_hWnd, kPulseTimer, kTimerPeriod, nullptr);
}

bool NButton::AttachControl(int id, NWindow* parent, int iconIndex)
{
    // ResetState below runs whether or not the attach succeeded.
    const bool attached = NWindow::AttachDlgItem(id, parent);
    ResetState();
    if (!attached)
        return false;
    // Owner-draw makes the parent send WM_DRAWITEM, which reaches DrawItem through
    // OnMessageReflect.
    SetButtonStyle(BS_OWNERDRAW);
    // -1 keeps the index ResetState set, so a button given no icon shows none.
    if (iconIndex != -1)
        m_iconIndex = iconIndex;
    // Only items with the ids of OK and Yes pulse; the pulse starts rising from 0 unless animation
    // is off.
    if (id == IDOK || id == IDYES) {
        m_pulse = true;
        if (m_animated)
            StartPulse(true);
    } else {
        m_pulse = false;
    }
    // Builds the fonts for the attached window, as creation would for a window made here.
    OnCreate();
    return attached;
}

// Thin wrappers over the button messages; each returns what the control answers.
LRESULT NButton::Click() { return SendMessageW(m_hWnd, BM_CLICK, 0, 0); }
LRESULT NButton::GetCheck() { return SendMessageW(m_hWnd, BM_GETCHECK, 0, 0); }
LRESULT NButton::SetCheck(int state) { return SendMessageW(m_hWnd, BM_SETCHECK, state, 0); }
HICON NButton::GetIcon() { return reinterpret_cast<HICON>(SendMessageW(m_hWnd, BM_GETIMAGE, IMAGE_ICON, 0)); }
HICON NButton::SetIcon(HICON icon)
{
    return reinterpret_cast<HICON>(SendMessageW(m_hWnd, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)));
}
HBITMAP NButton::GetBitmap()
{
    return reinterpret_cast<HBITMAP>(SendMessageW(m_hWnd, BM_GETIMAGE, IMAGE_BITMAP, 0));
}
HBITMAP NButton::SetBitmap(HBITMAP bitmap)
{
    return reinterpret_cast<HBITMAP>(
        SendMessageW(m_hWnd, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
}
LRESULT NButton::GetState() { return SendMessageW(m_hWnd, BM_GETSTATE, 0, 0); }
LRESULT NButton::SetState(int state) { return SendMessageW(m_hWnd, BM_SETSTATE, state, 0); }
// The redraw flag is FALSE, so changing the style does not repaint the control here.
LRESULT NButton::SetButtonStyle(DWORD style) { return SendMessageW(m_hWnd, BM_SETSTYLE, style, FALSE); }
void NButton::SetIconIndex(int index)
{
    // The icon is part of both cached looks, so they are forgotten.
    m_iconIndex = index;
    ForgetLooks();
}
void NButton::SetAnimated(bool animated) { m_animated = animated; }

void NButton::SetSwatchColor(COLORREF colour)
{
    // Index -2 selects the swatch branch in Paint, which fills the icon cell with this colour.
    m_iconIndex = -2;
    m_swatchColour = colour;
    ForgetLooks();
    // A visible button is repainted at once; a hidden one picks up the colour at its next paint.
    if (m_hWnd && IsWindowVisible(m_hWnd)) {
        InvalidateRect(m_hWnd, nullptr, TRUE);
        UpdateWindow(m_hWnd);
    }
}

COLORREF NButton::GetSwatchColor() const { return m_swatchColour; }

void NButton::SetPicture(const NImageBuffer& picture)
{
    m_picture.Copy(picture);
    // The own painter blends 32-bit frames with per-pixel alpha, which takes premultiplied pixels;
    // the frames come straight from a picture file, as the skin's pictures do before it prepares them.
    if (m_picture.valid && m_picture.bpp == 32)
        m_picture.PremultiplyAlpha();
    // PaintLook now uses Paint instead of the skin's painter. Because AttachControl and
    // PreCreateWindow call ResetState, which clears this flag, a picture set before them would be
    // painted by the skin again.
    m_ownPainting = true;
    ForgetLooks();
}

void NButton::SetSideImage(const NImageBuffer& picture)
{
    m_sideImage.Copy(picture);
    // Like SetPicture, this switches to Paint, the only painter that draws the side image.
    m_ownPainting = true;
    ForgetLooks();
}

void NButton::SetPulse(bool on)
{
    m_pulse = on;
    ForgetLooks();  // the normal look of a pulsing button is its default look
    if (!on || !m_animated) {
        KillTimer(m_hWnd, kPulseTimer);
    } else if (m_hWnd && (GetFocus() == m_hWnd || m_hover)) {
        // The pulse rests while the button has the focus or the mouse; losing them starts it.
        KillTimer(m_hWnd, kPulseTimer);
        m_alpha = 255;
    } else {
        StartPulse(true);
    }
}

void NButton::EnableToolTip(bool on)
{
    // Any earlier tip goes first, so calling this again recreates the tip with the current
    // caption; turning it off, or calling before the window exists, leaves no tip.
    m_toolTip.Destroy();
    if (!on || !m_hWnd)
        return;
    if (m_toolTip.Create(m_hWnd, L"la", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_TOPMOST)) {
        // GetWindowTextW copies at most 127 characters into this buffer, so a longer caption is
        // cut.
        wchar_t text[129] = {};
        GetWindowTextW(m_hWnd, text, 128);
        m_toolTip.SetText(text);
    }
}

void NButton::SetToolTipText(const wchar_t* text)
{
    // Does nothing when the tip was never created or the text is null.
    if (text && m_toolTip.GetHwnd())
        m_toolTip.SetText(text);
}

void NButton::SetFlat(bool flat)
{
    // Flat buttons skip the picture frame in Paint and swap fonts on hover.
    m_flat = flat;
    ForgetLooks();
}

void NButton::SetTextColors(COLORREF normal, COLORREF hover, COLORREF disabled)
{
    m_textColour = normal;
    m_hoverTextColour = hover;
    m_disabledTextColour = disabled;
    // From now on Paint uses these three colours in place of the skin's caption colours.
    m_ownColours = true;
    ForgetLooks();
}

void NButton::SetHoverFrame(bool on)
{
    // The outline is drawn only on flat buttons, in the hover text colour.
    m_hoverFrame = on;
    ForgetLooks();
}

void NButton::CreateFonts()
{
    // Old fonts are released first; when no current font is found, none is made and the hover swap
    // in WndProc is skipped.
    DeleteFonts();
    LOGFONTW font{};
    if (!CurrentLogFont(font))
        return;
    font.lfQuality = CLEARTYPE_QUALITY;
    m_normalFont.Reset(CreateFontIndirectW(&font));
    font.lfUnderline = 0;
    m_hoverFont.Reset(CreateFontIndirectW(&font));
}

void NButton::DeleteFonts()
{
    m_hoverFont.Reset();
    m_normalFont.Reset();
}

LRESULT NButton::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        // Both timers and the tip are stopped before the base handles the destruction.
        KillTimer(window, kPulseTimer);
        KillTimer(window, kFadeTimer);
        m_toolTip.Destroy();
        break;
    case WM_SETFOCUS:
        // Focus stops the pulse and shows the full-weight look at once; a running fade goes on.
        KillTimer(window, kPulseTimer);
        m_alpha = 255;
        InvalidateRect(window, nullptr, TRUE);
        break;
    case WM_KILLFOCUS:
        // Losing focus restarts a pulse, falling, unless the mouse is over the button, in which
        // case the end of the fade restarts it.
        if (m_pulse && !m_hover && m_animated)
            StartPulse(false);
        break;
    case WM_ERASEBKGND:
        // No erase: every paint covers the whole item.
        return 0;
    // Anything that can change how a look is painted drops the cached looks, so the next paint
    // builds them afresh.
    case WM_SETTEXT:
    case WM_SETFONT:
    case WM_ENABLE:
    case WM_WINDOWPOSCHANGED:
    case WM_STYLECHANGED:
    case WM_SETTINGCHANGE:
    case WM_SYSCOLORCHANGE:
    case WM_THEMECHANGED:
    case WM_UPDATEUISTATE:
        ForgetLooks();
        break;
    case WM_SHOWWINDOW:
        // Hiding the button hides its tip too.
        if (!wParam && m_toolTip.GetHwnd())
            ShowWindow(m_toolTip.GetHwnd(), SW_HIDE);
        break;
    case WM_MOUSEMOVE:
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        // One TrackMouseEvent per entry asks for WM_MOUSEHOVER after 10 ms at rest and for
        // WM_MOUSELEAVE; m_tracking is cleared on leave, so the next entry asks again.
        if (!m_tracking) {
            TRACKMOUSEEVENT track{sizeof(track), TME_HOVER | TME_LEAVE, window, 10};
            m_tracking = TrackMouseEvent(&track) != FALSE;
        }
        break;
    case WM_MOUSEHOVER: {
        m_hover = true;
        RECT own{};
        GetWindowRect(window, &own);
        // The tip shows only when its text is wider than the button, under the button, at least
        // 100 by 30 pixels, and moved into the work area.
        if (HWND tip = m_toolTip.GetHwnd(); tip && m_toolTip.GetTextWidth() > own.right - own.left) {
            SetWindowPos(tip, HWND_TOPMOST, own.left, own.bottom, std::max(100, m_toolTip.GetTextWidth()),
                         std::max(30, m_toolTip.GetTextHeight()), SWP_NOACTIVATE | SWP_SHOWWINDOW);
            MoveWindowIntoWorkArea(tip, own.left, own.bottom);
        }
        // Flat buttons switch to the hover font while hovered.
        if (m_flat && m_hoverFont)
            NWindow::SetFont(m_hoverFont.Get());
        // The pulse stops while hovered, and the fade runs from the normal look to the hover look;
        // without animation the button is simply repainted.
        if (m_animated) {
            KillTimer(window, kPulseTimer);
            m_animationStart = Now();
            m_alpha = 0;  // the fade starts from the look being left
            KillTimer(window, kFadeTimer);
            SetTimer(window, kFadeTimer, kTimerPeriod, nullptr);
        } else {
            InvalidateRect(window, nullptr, TRUE);
        }
        break;
    }
    case WM_MOUSELEAVE:
        // m_hover is cleared before the fade starts, so ComposeFrame now fades from the hover look
        // back to the normal one.
        m_tracking = false;
        m_hover = false;
        if (m_toolTip.GetHwnd())
            ShowWindow(m_toolTip.GetHwnd(), SW_HIDE);
        if (m_flat && m_normalFont)
            NWindow::SetFont(m_normalFont.Get());
        if (m_animated) {
            m_animationStart = Now();
            m_alpha = 0;
            KillTimer(window, kFadeTimer);
            SetTimer(window, kFadeTimer, kTimerPeriod, nullptr);
        } else {
            InvalidateRect(window, nullptr, TRUE);
        }
        break;
    case WM_TIMER:
        if (wParam == kFadeTimer) {
            // A frame is shown only when the alpha moves. At 255 the fade ends, and a pulsing
            // button not under the mouse goes on pulsing, falling away from the look just reached.
            const int previous = m_alpha;
            m_alpha = FadeAlpha(Now() - m_animationStart);
            if (m_alpha != previous)
                ShowFrame();
            if (m_alpha >= 255) {
                KillTimer(window, kFadeTimer);
                if (m_pulse && !m_hover && m_animated)
                    StartPulse(false);
            }
            return 0;
        }
        if (wParam == kPulseTimer) {
            // At either end the direction flips and the clock restarts, so alpha swings from 0 to
            // 255 and back every 2*kPulseMs. With m_hover false, rising moves toward the normal
            // look, which carries ODS_DEFAULT, and falling moves toward the hover look.
            const int previous = m_alpha;
            m_alpha = PulseAlpha(Now() - m_animationStart, m_pulseRising);
            if (m_alpha != previous)
                ShowFrame();
            if (m_alpha == 0 || m_alpha == 255) {
                m_pulseRising = !m_pulseRising;
                m_animationStart = Now();
            }
            return 0;
        }
        break;
    default:
        break;
    }
    // Every message except an erase and the two timers' ticks also reaches the base window
    // procedure.
    return NWindow::WndProc(window, message, wParam, lParam);
}

void NButton::PaintLook(HDC dc, UINT flags, const RECT* rect)
{
    // The own painter draws once a picture or side image is set; otherwise the skin draws, and
    // with no skin nothing is drawn.
    if (m_ownPainting) {
        Paint(m_hWnd, dc, flags, rect, m_iconIndex);
    } else if (NSkin* skin = AppSkin()) {
        skin->DrawButton(m_hWnd, dc, flags, rect, m_iconIndex, false);
    }
}

void NButton::ComposeFrame()
{
    // The look being left with the look approached blended over it, where the two differ
    // (elsewhere the frame keeps what both show).
    const int step = (std::clamp(m_alpha, 0, 255) * m_blendSteps + 127) / 255;
    const int alpha = (step * 255 + m_blendSteps / 2) / m_blendSteps;
    const RECT& differ = m_looksDiffer;
    // The frame is reblended only when the snapped alpha or the direction has changed, and never
    // when the looks are identical; copying the leaving look first gives each blend a fresh base.
    if ((alpha != m_frameAlpha || m_hover != m_frameHover) && !IsRectEmpty(&differ)) {
        const NImageBuffer& leaving = m_hover ? m_normalLook : m_hoverLook;
        const NImageBuffer& approaching = m_hover ? m_hoverLook : m_normalLook;
        const int w = differ.right - differ.left;
        const int h = differ.bottom - differ.top;
        BitBlt(m_frame.dc, differ.left, differ.top, w, h, leaving.dc, differ.left, differ.top, SRCCOPY);
        AlphaBlendDC(m_frame.dc, differ.left, differ.top, w, h, approaching.dc, differ.left, differ.top, w, h, alpha,
                     0);
    }
    // Recorded even when nothing was blended, so ShowFrame can tell whether this call changed the
    // frame.
    m_frameAlpha = alpha;
    m_frameHover = m_hover;
}

void NButton::ShowFrame()
{
    if (m_looksValid && IsRectEmpty(&m_looksDiffer))
        return;  // both looks are the same: every frame shows what is there
    // Without looks the system's paint makes them and shows the frame. (A paint that is due
    // makes them afresh anyway: a frame shown before it is soon painted over.)
    if (!m_looksValid) {
        InvalidateRect(m_hWnd, nullptr, FALSE);
        return;
    }
    // Otherwise only the part the frame changes goes to the screen, blended from the looks made
    // at the last paint: an animation frame costs one small blend and one copy.
    RECT client{};
    GetClientRect(m_hWnd, &client);
    // A client size that differs from the looks' size means they no longer fit, so a full paint
    // rebuilds them.
    if (client.right != m_frame.width || client.bottom != m_frame.height) {
        InvalidateRect(m_hWnd, nullptr, FALSE);
        return;
    }
    const int previous = m_frameAlpha;
    const bool previousHover = m_frameHover;
    ComposeFrame();
    // An alpha change too small to reach the next step leaves the frame as it was, and nothing is
    // copied.
    if (m_frameAlpha == previous && m_frameHover == previousHover)
        return;
    // Only the differing rectangle is copied, straight to a window DC, outside WM_PAINT.
    if (HDC dc = GetDC(m_hWnd)) {
        const RECT& d = m_looksDiffer;
        BitBlt(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, m_frame.dc, d.left, d.top, SRCCOPY);
        ReleaseDC(m_hWnd, dc);
    }
}

bool NButton::UpdateLooks(UINT state, int width, int height)
{
    // Cache hit: the same item state and size as the looks already made.
    if (m_looksValid && state == m_looksState && m_normalLook.width == width && m_normalLook.height == height)
        return true;
    m_looksValid = false;
    // -1 matches no snapped alpha, so the first ComposeFrame after this always blends.
    m_frameAlpha = -1;
    // The hover look is made as a copy of the normal one, which gives it a buffer of the same size
    // and depth.
    if (width <= 0 || height <= 0 || !m_normalLook.Create(width, height, 24, 0) || !m_hoverLook.Copy(m_normalLook))
        return false;
    const RECT rect = {0, 0, width, height};
    // On top of the item's state, the normal look takes ODS_DEFAULT when the button pulses, and
    // the hover look takes ODS_HOTLIGHT.
    PaintLook(m_normalLook.dc, state | (m_pulse ? ODS_DEFAULT : 0), &rect);
    PaintLook(m_hoverLook.dc, state | ODS_HOTLIGHT, &rect);
    // GDI may batch drawing; flushing makes the painted pixels visible in the bits read below.
    GdiFlush();
    // Where the looks differ: the only part of the button a fade or pulse frame changes.
    RECT differ = {width, height, 0, 0};
    // The largest difference of any colour byte between the looks; a delta of 40 gives (40+3)/4 =
    // 10 blend steps, and identical looks give 0 and 1 step.
    int delta = 0;
    const int rowBytes = width * 3;
    for (int row = 0; row < height; ++row) {
        const uint8_t* a = m_normalLook.bits + static_cast<size_t>(row) * m_normalLook.stride;
        const uint8_t* b = m_hoverLook.bits + static_cast<size_t>(row) * m_hoverLook.stride;
        // Compares width*3 bytes, leaving out any row padding up to the stride.
        if (std::memcmp(a, b, rowBytes) == 0)
            continue;
        int first = 0, last = rowBytes - 1;
        // These scans stop inside the row because memcmp found a differing byte. Bytes become
        // pixels by dividing by 3: first 7 and last 20 give columns 2 to 6, so right becomes 7.
        while (a[first] == b[first])
            ++first;
        while (a[last] == b[last])
            --last;
        for (int i = first; i <= last; ++i)
            delta = std::max(delta, std::abs(int(a[i]) - int(b[i])));
        const int y = height - 1 - row;  // rows are stored bottom-up
        differ.left = std::min<LONG>(differ.left, first / 3);
        differ.right = std::max<LONG>(differ.right, last / 3 + 1);
        differ.top = std::min<LONG>(differ.top, y);
        differ.bottom = std::max<LONG>(differ.bottom, y + 1);
    }
    // With no differing row, left stays at width and right at 0, and the rect becomes empty;
    // ShowFrame then shows nothing and ComposeFrame blends nothing.
    if (differ.left >= differ.right)
        differ = RECT{};
    // The frame starts as the normal look; ComposeFrame overwrites only the differing part.
    if (!m_frame.Copy(m_normalLook))
        return false;
    m_looksDiffer = differ;
    // The blend is shown in steps that move no colour by more than kBlendStep levels: finer
    // steps would repaint the button at every tick for changes no one sees.
    m_blendSteps = std::max(1, (delta + kBlendStep - 1) / kBlendStep);
    m_looksState = state;
    m_looksValid = true;
    return true;
}

void NButton::DrawItem(DRAWITEMSTRUCT* item)
{
    // Without a skin, even a button with its own picture draws nothing, as Paint needs the skin's
    // icon cell and colours.
    if (!item || !AppSkin())
        return;
    // Animated and enabled: the looks are rebuilt for this item state, and the frame for the
    // current alpha is composed and copied whole to the item DC.
    if (m_animated && IsWindowEnabled(m_hWnd)) {
        // A paint asked by the system (a change of state, text or place, or a window moved away)
        // makes the looks afresh; the animation's frames between two such paints use them again.
        ForgetLooks();
        const int width = item->rcItem.right - item->rcItem.left;
        const int height = item->rcItem.bottom - item->rcItem.top;
        if (!UpdateLooks(item->itemState, width, height))
            return;
        ComposeFrame();
        m_frame.BlitTo(item->hDC, item->rcItem.left, item->rcItem.top, SRCCOPY);
        return;
    }
    ForgetLooks();  // a disabled or still button has its frames painted whole
    item->itemState |= PointerStateFlags(m_hWnd);
    PaintLook(item->hDC, item->itemState, &item->rcItem);
}

void NButton::Paint(HWND window, HDC dc, UINT flags, const RECT* rect, int iconIndex)
{
    // Everything is drawn on a 24-bit canvas of the rect's size and copied to dc in one blit at
    // the end.
    NSkin* skin = AppSkin();
    if (!skin || !rect)
        return;
    const int width = rect->right - rect->left;
    const int height = rect->bottom - rect->top;
    NImageBuffer canvas;
    if (width <= 0 || height <= 0 || !canvas.Create(width, height, 24, 0))
        return;
    // COLORONCOLOR stretches the frame pieces by dropping or repeating pixels.
    SetStretchBltMode(canvas.dc, COLORONCOLOR);
    // The picture holds five frames stacked vertically, each a fifth of its height: in a 150-pixel
    // picture, frame index 2 starts at y 60.
    const int frameHeight = m_picture.valid ? m_picture.height / 5 : 0;
    const int frameTop = ButtonFrameIndex(flags) * frameHeight;
    const NImageBuffer* background = DialogBackgroundOf(window);
    // Flat buttons have no frame, only the dialog background under them and, when asked, a
    // one-pixel hover outline.
    if (m_flat) {
        if (background)
            CopyBackgroundUnder(window, canvas.dc, *background, width, height);
        if (m_hoverFrame && (flags & ODS_HOTLIGHT))
            DrawRectOutline(canvas.dc, 0, 0, width, height, 1, m_hoverTextColour);
    } else if (m_picture.valid && frameHeight > 0) {
        // Nine pieces of the frame: 8-pixel corners and edges, corners taken from the frame's corners.
        const int fw = m_picture.width;
        const bool blend = m_picture.bpp == 32;
        // A 32-bit picture is alpha-blended, so the dialog background goes under it first; a
        // 24-bit one is copied over the canvas.
        if (blend && background)
            CopyBackgroundUnder(window, canvas.dc, *background, width, height);
        struct Piece {
            int x, y, w, h, sx, sy;
        } pieces[] = {
            {0, 0, 8, 8, 0, 0},
            {width - 8, 0, 8, 8, fw - 8, 0},
            {width - 8, height - 8, 8, 8, fw - 8, frameHeight - 8},
            {0, height - 8, 8, 8, 0, frameHeight - 8},
            {8, 0, width - 16, 8, 8, 0},
            {8, height - 8, width - 16, 8, 8, frameHeight - 8},
            {0, 8, 8, height - 16, 0, 8},
            {width - 8, 8, 8, height - 16, fw - 8, 8},
            {8, 8, width - 16, height - 16, 8, 8},
        };
        // Each 8-by-8 source piece is stretched to its place: on a 100-by-30 button the top edge
        // covers x 8 to 92 and the side edges 14 rows. Pieces with no width or height, as on a
        // button narrower than 16 pixels, are skipped.
        for (const Piece& p : pieces) {
            if (p.w <= 0 || p.h <= 0)
                continue;
            if (blend)
                AlphaBlendDC(canvas.dc, p.x, p.y, p.w, p.h, m_picture.dc, p.sx, frameTop + p.sy, 8, 8, 255,
                             AC_SRC_ALPHA);
            else
                StretchBlt(canvas.dc, p.x, p.y, p.w, p.h, m_picture.dc, p.sx, frameTop + p.sy, 8, 8, SRCCOPY);
        }
    }

    // Pressing shifts the icon and caption one pixel to the right and down.
    const int pressed = (flags & ODS_SELECTED) ? 1 : 0;
    const int iconWidth = skin->iconCellWidth;
    const int iconHeight = skin->iconCellHeight;
    const int y = (height - iconHeight) / 2 + pressed;
    // The icon sits 5 pixels from the left when the rect reaches past the icon width plus 6;
    // otherwise it is centred.
    const int x = rect->right > iconWidth + 6 ? 5 + pressed : (width - iconWidth) / 2 + pressed;
    int textLeft = iconWidth + 9;
    UINT centre = 0;
    // -2 draws a swatch of m_swatchColour with a black one-pixel outline, -1 draws no icon and
    // centres the caption from x 2, and any other index draws an icon from the skin.
    if (iconIndex == -2) {
        FillRectSolid(canvas.dc, x + 2, y, x + 2 + iconWidth, y + iconHeight - 1, m_swatchColour);
        DrawRectOutline(canvas.dc, x + 2, y, x + 2 + iconWidth, y + iconHeight - 1, 1, RGB(0, 0, 0));
    } else if (iconIndex == -1) {
        textLeft = 2;
        centre = DT_CENTER;
    } else {
        skin->DrawButtonIcon(iconIndex, flags, canvas.dc, x, y);
    }
    RECT text = {textLeft, 0, width - 4, height};
    // The caption stops before the side image, which is drawn last at the right edge.
    if (m_sideImage.valid)
        text.right -= m_sideImage.width;
    wchar_t caption[260] = {};
    GetWindowTextW(window, caption, 260);
    // The caption is drawn only with more than 4 pixels of room and non-empty text, in the
    // window's own font.
    if (text.right - text.left > 4 && caption[0]) {
        SetBkMode(canvas.dc, TRANSPARENT);
        const ObjectSelection font(canvas.dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
        COLORREF colour;
        // The hot-light colour wins over the disabled one when both flags are set, for own colours
        // and skin colours alike.
        if (m_ownColours)
            colour = (flags & ODS_HOTLIGHT) ? m_hoverTextColour : (flags & ODS_DISABLED) ? m_disabledTextColour
                                                                                          : m_textColour;
        else
            colour = skin->GetColor((flags & ODS_HOTLIGHT)   ? L"ButtonTextColorHilight"
                                    : (flags & ODS_DISABLED) ? L"ButtonTextColorDisabled"
                                                             : L"ButtonTextColorDefault");
        SetTextColor(canvas.dc, colour);
        DrawButtonCaption(window, canvas.dc, flags, caption, text, height, width - 2, pressed, centre,
                          (GetWindowLongPtrW(window, GWL_STYLE) & BS_MULTILINE) != 0, {0, 0, width, height});
    }
    // Centred vertically at the right edge, at half weight (128) when disabled.
    if (m_sideImage.valid)
        AlphaBlendImage(canvas.dc, width - m_sideImage.width, (height - m_sideImage.height) / 2, m_sideImage,
                        (flags & ODS_DISABLED) ? 128 : 255, AC_SRC_ALPHA);
    canvas.BlitTo(dc, rect->left, rect->top, SRCCOPY);
}
