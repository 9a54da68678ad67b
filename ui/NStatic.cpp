/*
 * Implements the skinned static controls. NStatic answers the reflected WM_CTLCOLORSTATIC with
 * transparent text in its own or the skin's colour. When the dialog has a background picture it
 * copies that picture under itself; otherwise it uses the skin's window brush or the system face
 * brush. NHoverStatic sends mouse and key messages through HoverMessage, which arms
 * TrackMouseEvent, swaps in the underlined font on hover and the normal one on leave, and
 * activates on a left-button or space-bar release. NMenuStatic and NHyperLink build their font
 * pair through MakeHoverFonts. NGroupBox hands its owner-draw painting to the skin's DrawGroupBox.
 */
#include "ui/NStatic.h"

#include <shellapi.h>

#include "ui/NWinApp.h"
#include "ui/SkinPainters.h"
#include "ui/SkinSeam.h"

namespace {

// The framework's current skin, or null when there is no application object; callers then fall
// back to system brushes or draw nothing.
NSkin* AppSkin()
{
    NWinApp* app = NGetApp();
    return app ? app->GetSkin() : nullptr;
}

HCURSOR HandCursor()
{
    // Falls back to the arrow cursor when the system hand cursor cannot be loaded.
    HCURSOR cursor = LoadCursorW(nullptr, IDC_HAND);
    return cursor ? cursor : LoadCursorW(nullptr, IDC_ARROW);
}

// Makes the normal font (font as it is) and its underlined hover twin, gives the control the one
// in use when it had fonts before, and only then frees the old ones (the control never holds a
// deleted font).
template <typename SetControlFont>
void RemakeHoverFonts(LOGFONTW font, bool hover, FontOwner& normal, FontOwner& hoverFont,
                      SetControlFont setControlFont)
{
    // The old fonts are moved into locals, so they are freed only when those locals go out of
    // scope at the end of the function.
    const FontOwner oldNormal = std::move(normal);
    const FontOwner oldHover = std::move(hoverFont);
    normal.Reset(CreateFontIndirectW(&font));
    // The underline is set only after the normal font exists, so only the twin is underlined; font
    // is a copy, so the caller's LOGFONTW stays unchanged.
    font.lfUnderline = 1;
    hoverFont.Reset(CreateFontIndirectW(&font));
    // On the first call neither old font exists, so the control keeps the font it already has.
    if (normal && (oldNormal || oldHover))
        setControlFont(hover ? hoverFont.Get() : normal.Get());
}

// The hover behaviour of the menu-title static and the hyperlink. activate: what a left-button
// release or a released space bar does (may be empty). Answers true when the message was handled.
template <typename Activate>
bool HoverMessage(HWND window, UINT message, WPARAM wParam, bool& tracking, bool& hover, HCURSOR& cursor,
                  HFONT hoverFont, HFONT normalFont, Activate activate)
{
    auto setFont = [window](HFONT font) {
        // A font whose creation failed (null) leaves the control's current font in place.
        if (font)
            SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    };
    switch (message) {
    case WM_SETCURSOR:
        SetCursor(cursor ? cursor : HandCursor());
        InvalidateRect(window, nullptr, TRUE);
        return true;
    case WM_MOUSEMOVE:
        if (!tracking) {
            // The hover time is 10 ms: WM_MOUSEHOVER arrives once the pointer rests that long. If
            // TrackMouseEvent fails, tracking stays false and the next move tries again.
            TRACKMOUSEEVENT track{sizeof(track), TME_HOVER | TME_LEAVE, window, 10};
            tracking = TrackMouseEvent(&track) != FALSE;
        }
        return true;
    case WM_MOUSEHOVER:
        setFont(hoverFont);
        SetCursor(cursor ? cursor : HandCursor());
        hover = true;
        InvalidateRect(window, nullptr, TRUE);
        return true;
    case WM_MOUSELEAVE:
        setFont(normalFont);
        // Leave tracking ends with this message, so clearing the flag lets the next WM_MOUSEMOVE
        // arm it again.
        tracking = false;
        hover = false;
        InvalidateRect(window, nullptr, TRUE);
        return true;
    case WM_LBUTTONUP:
        activate();
        return true;
    case WM_KEYUP:
        // Only the space bar activates; other key releases go on to the window procedure.
        if (wParam != VK_SPACE)
            return false;
        activate();
        return true;
    default:
        return false;
    }
}

}  // namespace

// ---- NStatic ----

NStatic::NStatic() : m_ownColour(false), m_textColour(0)
{
    Superclass(L"Static", L"NStatic");
}

NStatic::~NStatic() = default;

void NStatic::ClearFlags()
{
    m_ownColour = false;
    ClearFontStyle();
}

bool NStatic::AttachDlgItem(int controlId, NWindow* parent)
{
    const bool attached = NWindow::AttachDlgItem(controlId, parent);
    // The flags are cleared whether or not the attach succeeded; SS_NOTIFY is added only on
    // success so the static reports clicks.
    ClearFlags();
    if (attached)
        ModifyStyle(0, SS_NOTIFY);
    return attached;
}

void NStatic::PreCreateWindow(CREATESTRUCTW& cs)
{
    NWindow::PreCreateWindow(cs);
    m_cs.style = 0x56000100;
    m_cs.lpszClass = L"NStatic";
    ClearFlags();
}

COLORREF NStatic::TextColour()
{
    // After SetTextColor the control's own colour wins until ClearFlags runs again on attach or
    // create.
    return m_ownColour ? m_textColour : CurrentSkin().GetColor(L"AppStaticTextColor");
}

LRESULT NStatic::OnMessageReflect(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CTLCOLORSTATIC) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, TextColour());
        // Paints the part of the dialog picture under the control and returns the null brush, so
        // the background is not erased over it.
        if (const NImageBuffer* background = DialogBackgroundOf(m_hWnd)) {
            RECT client{};
            GetClientRect(m_hWnd, &client);
            CopyBackgroundUnder(m_hWnd, dc, *background, client.right, client.bottom);
            return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        }
        NSkin* skin = AppSkin();
        HBRUSH brush = skin ? skin->GetWindowBrush() : nullptr;
        return reinterpret_cast<LRESULT>(brush ? brush : GetSysColorBrush(COLOR_3DFACE));
    }
    if (message == WM_DRAWITEM)
        DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
    return NWindow::OnMessageReflect(message, wParam, lParam);
}

void NStatic::DrawItem(DRAWITEMSTRUCT*) {}

void NStatic::SetTextColor(COLORREF colour)
{
    m_ownColour = true;
    m_textColour = colour;
}

LRESULT NStatic::SetBitmap(HBITMAP bitmap)
{
    return SendMessageW(m_hWnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
}
HBITMAP NStatic::GetBitmap()
{
    return reinterpret_cast<HBITMAP>(SendMessageW(m_hWnd, STM_GETIMAGE, IMAGE_BITMAP, 0));
}
LRESULT NStatic::SetIcon(HICON icon)
{
    return SendMessageW(m_hWnd, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
}
HICON NStatic::GetIcon()
{
    return reinterpret_cast<HICON>(SendMessageW(m_hWnd, STM_GETIMAGE, IMAGE_ICON, 0));
}
LRESULT NStatic::SetCursorImage(HCURSOR cursor)
{
    return SendMessageW(m_hWnd, STM_SETIMAGE, IMAGE_CURSOR, reinterpret_cast<LPARAM>(cursor));
}
HCURSOR NStatic::GetCursorImage()
{
    return reinterpret_cast<HCURSOR>(SendMessageW(m_hWnd, STM_GETIMAGE, IMAGE_CURSOR, 0));
}
LRESULT NStatic::SetMetafile(HENHMETAFILE metafile)
{
    return SendMessageW(m_hWnd, STM_SETIMAGE, IMAGE_ENHMETAFILE, reinterpret_cast<LPARAM>(metafile));
}
HENHMETAFILE NStatic::GetMetafile()
{
    return reinterpret_cast<HENHMETAFILE>(SendMessageW(m_hWnd, STM_GETIMAGE, IMAGE_ENHMETAFILE, 0));
}

// ---- NHoverStatic ----

NHoverStatic::NHoverStatic() : m_tracking(false), m_hover(false), m_cursor(nullptr) {}

bool NHoverStatic::AttachDlgItem(int controlId, NWindow* parent)
{
    const bool attached = NWindow::AttachDlgItem(controlId, parent);
    ClearFlags();
    if (attached) {
        // OnCreate runs after ClearFlags, so the fonts are built from the cleared style.
        OnCreate();
        ModifyStyle(0, SS_NOTIFY);
    }
    return attached;
}

void NHoverStatic::OnCreate()
{
    m_tracking = m_hover = false;
    // With a null cursor HoverMessage uses HandCursor until MakeHoverFonts stores one.
    m_cursor = nullptr;
    CreateFont();
}

void NHoverStatic::DeleteFont()
{
    m_hoverFont.Reset();
    m_normalFont.Reset();
}

void NHoverStatic::MakeHoverFonts(const LOGFONTW& font)
{
    RemakeHoverFonts(font, m_hover, m_normalFont, m_hoverFont, [this](HFONT f) { NWindow::SetFont(f); });
    m_cursor = HandCursor();
}

LRESULT NHoverStatic::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (HoverMessage(window, message, wParam, m_tracking, m_hover, m_cursor, m_hoverFont.Get(), m_normalFont.Get(),
                     [this] { OnActivate(); }))
        return (message == WM_LBUTTONUP || message == WM_KEYUP) ? 0 : 1;
    return NStatic::WndProc(window, message, wParam, lParam);
}

// ---- NMenuStatic ----

NMenuStatic::NMenuStatic()
{
    Superclass(L"Static", L"NMenuStatic");
}

void NMenuStatic::PreCreateWindow(CREATESTRUCTW& cs)
{
    NStatic::PreCreateWindow(cs);
    m_cs.lpszClass = L"NMenuStatic";
}

COLORREF NMenuStatic::TextColour()
{
    return m_ownColour ? m_textColour : CurrentSkin().GetColor(L"MenuTitleTextColor");
}

void NMenuStatic::CreateFont()
{
    LOGFONTW font{};
    // Without a current font nothing is rebuilt and the previous pair stays in use.
    if (!CurrentLogFont(font))
        return;
    font.lfWeight = m_bold ? FW_BOLD : FW_NORMAL;
    font.lfItalic = m_italic ? 1 : 0;
    // The underline is forced off so the normal font is plain even if the control's font was
    // underlined.
    font.lfUnderline = 0;
    MakeHoverFonts(font);
}

void NMenuStatic::ApplyFontStyle()
{
    CreateFont();
    // Shows the normal font even while hovered; the next WM_MOUSEHOVER switches to the twin again.
    if (m_normalFont)
        NWindow::SetFont(m_normalFont.Get());
}

// ---- NHyperLink ----

NHyperLink::NHyperLink() : m_visited(false)
{
    Superclass(L"Static", L"NHyperLink");
}

void NHyperLink::PreCreateWindow(CREATESTRUCTW& cs)
{
    NStatic::PreCreateWindow(cs);
    m_cs.lpszClass = L"NHyperLink";
}

void NHyperLink::OnCreate()
{
    m_visited = false;
    wchar_t text[261] = {};
    // At most 260 characters are read into the 261-character buffer, so the text is always
    // terminated; longer text is cut.
    GetWindowTextW(m_hWnd, text, 260);
    m_target = text;
    // The target is taken before the base OnCreate builds the fonts and resets the hover state.
    NHoverStatic::OnCreate();
}

void NHyperLink::CreateFont()
{
    // The link's normal font is the control's font as it stands (bold and italic do not change
    // it). While the pointer rests on the link the control shows the underlined hover twin: the
    // fonts are then made again from the normal one, so the underline does not stay.
    LOGFONTW font{};
    const bool showingHover = m_hoverFont && m_normalFont && NWindow::GetFont() == m_hoverFont.Get();
    if (showingHover ? GetObjectW(m_normalFont.Get(), sizeof(font), &font) == 0 : !CurrentLogFont(font))
        return;
    font.lfQuality = CLEARTYPE_QUALITY;
    MakeHoverFonts(font);
}

COLORREF NHyperLink::TextColour()
{
    return CurrentSkin().GetColor(m_visited ? L"AppHyperLinkVisitedTextColor" : L"AppHyperLinkTextColor");
}

void NHyperLink::SetUrl(const wchar_t* target)
{
    m_target = target ? target : L"";
}

bool NHyperLink::ShellOpen(const wchar_t* target)
{
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.lpVerb = L"";
    info.lpFile = target;
    info.nShow = SW_SHOWNORMAL;
    // The result is only whether the shell reported success.
    return ShellExecuteExW(&info) != FALSE;
}

bool NHyperLink::Open()
{
    const bool opened = ShellOpen(m_target.c_str());
    // A failed open leaves the link in its unvisited colour.
    if (opened)
        m_visited = true;
    return opened;
}

void NHyperLink::OnActivate()
{
    Open();
    // Repaints the control so that a change to the visited colour shows at once.
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

// ---- NGroupBox ----

NGroupBox::NGroupBox()
{
    Superclass(L"Button", L"NGroupBox");
}

bool NGroupBox::AttachDlgItem(int controlId, NWindow* parent)
{
    const bool attached = NWindow::AttachDlgItem(controlId, parent);
    if (attached) {
        // The same style PreCreateWindow uses. The transparent extended style and the bottom
        // z-order let sibling controls inside the frame paint over it.
        SetStyle(0x5E00000B);
        SetExStyle(GetExStyle() | WS_EX_TRANSPARENT);
        SetWindowPos(m_hWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    }
    return attached;
}

void NGroupBox::PreCreateWindow(CREATESTRUCTW& cs)
{
    NWindow::PreCreateWindow(cs);
    m_cs.style = 0x5E00000B;
    m_cs.dwExStyle = WS_EX_TRANSPARENT;
    m_cs.lpszClass = L"NGroupBox";
}

LRESULT NGroupBox::OnMessageReflect(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        // Answers 1 without passing the message on to NWindow.
        return 1;
    }
    return NWindow::OnMessageReflect(message, wParam, lParam);
}

LRESULT NGroupBox::OnCommand(WPARAM, LPARAM)
{
    // Commands from the underlying button are swallowed.
    return 0;
}

LRESULT NGroupBox::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ERASEBKGND)
        return 0;
    return NWindow::WndProc(window, message, wParam, lParam);
}

void NGroupBox::DrawItem(DRAWITEMSTRUCT* item)
{
    NSkin* skin = AppSkin();
    // Nothing is drawn for a null item or when no skin is loaded.
    if (item && skin)
        skin->DrawGroupBox(m_hWnd, item->hDC, &item->rcItem);
}
