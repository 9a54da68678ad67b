/*
 * Turns the window menu's top-level items into drop-down buttons of a superclassed tool bar,
 * builds its fonts and icon strips from the skin, wraps the menu's item state calls, and routes
 * the bar's window messages. The constructor records the bar in the thread data, where the
 * message-filter hooks and FindIn look for it. WndProc takes the menu-mode keys, the owner-drawn
 * popups' messages and the posted open requests, and passes the rest to NToolBar.
 */
#include "ui/NMenuBar.h"

#include "ui/NWinApp.h"
#include "ui/NWinException.h"

namespace {

// Null when there is no application, and then LoadPictures loads nothing.
NSkin* AppSkin()
{
    NWinApp* app = NGetApp();
    return app ? app->GetSkin() : nullptr;
}

// Buffer size in UTF-16 units with the terminator: a longer title is cut to 31 characters.
constexpr int kTitleUnits = 32;

}  // namespace

NMenuBar::NMenuBar()
    : m_itemIcon(nullptr),
      m_exitEndsMode(0),
      m_keyboardMode(0),
      m_popupOpen(0),
      m_submenuSelected(0),
      m_currentPopup(nullptr),
      m_selectedMenu(nullptr),
      m_menu(nullptr),
      m_savedFocus(nullptr),
      m_hotIndex(-1),
      m_itemCount(0),
      m_cursor{},
      m_contextPopup(false)
{
    // A bar created later on the same thread takes this place.
    if (m_threadData)
        m_threadData->menuBar = this;
    Superclass(TOOLBARCLASSNAMEW, L"NMenuBar");
}

NMenuBar::~NMenuBar()
{
    // Cleared only while the record still names this bar, so destroying an older bar leaves a
    // newer one registered.
    if (m_threadData && m_threadData->menuBar == this)
        m_threadData->menuBar = nullptr;
    RemoveFilterHook();
    DeleteFonts();
    m_cornerPicture.Destroy();
    FreePictures();
}

void NMenuBar::PreCreateWindow(CREATESTRUCTW& cs)
{
    NWindow::PreCreateWindow(cs);
    m_cs.style = 0x54000944;
    m_cs.lpszClass = L"NMenuBar";
}

void NMenuBar::OnCreate()
{
    // The tool bar needs the button structure size before SetMenu adds buttons.
    Send(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON));
    CreateFonts();
    LoadPictures();
}

bool NMenuBar::CreateFonts()
{
    DeleteFonts();
    m_itemFont.Reset(MakeFont(L"MenuFontSize", L"MenuFontBold", L"MenuFontItalic", L"MenuFontUnderline"));
    m_selectedItemFont.Reset(
        MakeFont(L"MenuFontSize", L"MenuFontSelectedBold", L"MenuFontSelectedItalic", L"MenuFontSelectedUnderline"));
    m_titleFont.Reset(
        MakeFont(L"MenuFontSize", L"MenuTitleFontBold", L"MenuTitleFontItalic", L"MenuTitleFontUnderline"));
    m_selectedTitleFont.Reset(MakeFont(L"MenuFontSize", L"MenuTitleFontSelectedBold", L"MenuTitleFontSelectedItalic",
                                       L"MenuTitleFontSelectedUnderline"));
    // The buttons are auto-sized with the window font, so it is the selected title font; when that
    // font could not be made the earlier font stays.
    if (m_selectedTitleFont)
        NWindow::SetFont(m_selectedTitleFont.Get());
    return true;
}

bool NMenuBar::DeleteFonts()
{
    m_itemFont.Reset();
    m_selectedItemFont.Reset();
    m_titleFont.Reset();
    m_selectedTitleFont.Reset();
    return true;
}

bool NMenuBar::LoadPictures()
{
    if (NSkin* skin = AppSkin()) {
        // Premultiplied once, and only when the strip loaded.
        if (skin->LoadPng(m_coldIcons, L"MenuCold", false))
            m_coldIcons.PremultiplyAlpha();
        if (skin->LoadPng(m_hotIcons, L"MenuHot", false))
            m_hotIcons.PremultiplyAlpha();
    }
    return true;
}

bool NMenuBar::FreePictures()
{
    m_hotIcons.Destroy();
    m_coldIcons.Destroy();
    return true;
}

void NMenuBar::SetCornerPicture(const NImageBuffer& picture)
{
    m_cornerPicture.Copy(picture);
}

void NMenuBar::OnPostPaint(HDC) {}

HMENU NMenuBar::GetMenu() { return m_menu; }
void NMenuBar::SetMenuHandle(HMENU menu) { m_menu = menu; }

void NMenuBar::SetMenu()
{
    try {
        // GetMenuItemCount gives -1 for a bad handle: no button is added, and OnHostMessage
        // ignores a count of 0 or below.
        m_itemCount = GetMenuItemCount(m_menu);
        // The delete result also ends the loop, so a refused delete cannot spin forever.
        while (GetButtonCount() > 0 && Send(TB_DELETEBUTTON, 0)) {
        }
        Send(TB_SETBITMAPSIZE, 0, MAKELPARAM(0, 0));
        for (int i = 0; i < m_itemCount; ++i) {
            TBBUTTON button{};
            button.iBitmap = I_IMAGENONE;
            // The command id is the title's position, so TB_MAPACCELERATORW and TBN_HOTITEMCHANGE
            // yield indices that GetSubMenu takes directly.
            button.idCommand = i;
            button.fsState = TBSTATE_ENABLED;
            button.fsStyle = BTNS_AUTOSIZE | BTNS_DROPDOWN;
            // Placeholder text; SetButtonText then sets the title, whose '&' marks the accelerator
            // TB_MAPACCELERATORW finds.
            button.iString = reinterpret_cast<INT_PTR>(L" ");
            if (!Send(TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&button)))
                throw NWinException(L"Menubar::SetMenu  TB_ADDBUTTONS failed");
            wchar_t title[kTitleUnits] = {};
            // A zero length stops the build at that item: the buttons already added stay, and the
            // error is reported, not passed on.
            if (GetMenuStringW(m_menu, i, title, kTitleUnits, MF_BYPOSITION) == 0)
                throw NWinException(L"Menubar::SetMenu  GetMenuString failed");
            SetButtonText(i, title);
        }
    } catch (const NWinException& error) {
        ReportWinException(error);
    }
}

void NMenuBar::EnableItem(UINT id, bool enable)
{
    EnableMenuItem(m_menu, id, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

void NMenuBar::CheckItem(UINT id, bool check)
{
    CheckMenuItem(m_menu, id, MF_BYCOMMAND | (check ? MF_CHECKED : MF_UNCHECKED));
}

bool NMenuBar::IsItemGrayed(UINT id)
{
    const UINT state = GetMenuState(m_menu, id, MF_BYCOMMAND);
    // -1 means no such item, which counts as not grayed.
    return state != static_cast<UINT>(-1) && (state & MF_GRAYED) != 0;
}

bool NMenuBar::HasItem(UINT id)
{
    return GetMenuState(m_menu, id, MF_BYCOMMAND) != static_cast<UINT>(-1);
}

void NMenuBar::OnMouseMove() {}
void NMenuBar::OnWindowPosChanged() {}
void NMenuBar::OnInitMenuPopup() {}

LRESULT NMenuBar::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KILLFOCUS:
        EndMenuMode();
        return 0;
    case WM_CHAR:
        // Swallowed so that typed characters in menu mode do not reach the tool bar; mnemonics
        // come through WM_KEYDOWN.
        return 0;
    case WM_GETDLGCODE:
        // While the bar has the focus (menu mode) every key is its own: Esc must not reach the
        // window as Cancel, nor arrows and Tab move between its controls.
        return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTTAB;
    case WM_MENUCHAR: {
        // The popups' items are owner-drawn: the system leaves their access keys to the owner.
        const int item = FindItemByAccessKey(reinterpret_cast<HMENU>(lParam), static_cast<wchar_t>(LOWORD(wParam)));
        if (item >= 0)
            return MAKELRESULT(item, MNC_EXECUTE);
        break;
    }
    case kOpenByMnemonicMessage:
        // Ignored while a popup is open, since OpenByMnemonic would start a second one.
        if (!m_popupOpen)
            OpenByMnemonic(static_cast<wchar_t>(wParam));
        return 0;
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        // For a menu item, hwndItem holds the menu handle.
        if (item)
            OnDrawItem(item, reinterpret_cast<HMENU>(item->hwndItem));
        return TRUE;
    }
    case WM_MEASUREITEM:
        OnMeasureItem(window, reinterpret_cast<MEASUREITEMSTRUCT*>(lParam), GetMenu());
        return TRUE;
    case WM_WINDOWPOSCHANGED:
        OnWindowPosChanged();
        break;
    case WM_KEYDOWN:
        OnKeyDown(static_cast<UINT>(wParam));
        return 0;
    case WM_SYSKEYDOWN:
        // Alt and F10 are eaten going down; going up they end menu mode.
        if (wParam == VK_MENU || wParam == VK_F10)
            return 0;
        break;
    case WM_SYSKEYUP:
        if (wParam == VK_MENU || wParam == VK_F10) {
            EndMenuMode();
            return 0;
        }
        break;
    case WM_INITMENUPOPUP:
        OnInitMenuPopup();
        break;
    case WM_MOUSEMOVE: {
        // In keyboard mode the title follows the mouse only when the mouse moves: the system
        // also reports a resting cursor when a menu closes over it, which would take the title
        // the keys have reached.
        POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        // Screen coordinates, as m_cursor is kept. Example: the cursor rests at (100,20) when a
        // menu closes and the report matches m_cursor, so it is dropped.
        ClientToScreen(window, &point);
        if (m_keyboardMode && point.x == m_cursor.x && point.y == m_cursor.y)
            return 0;
        m_cursor = point;
        OnMouseMove();
        break;
    }
    case WM_LBUTTONDOWN:
        // The tool bar first handles the press itself, and only then does EnterMenuMode take the
        // capture.
        CallPrevWndProc(window, message, wParam, lParam);
        OnLButtonDown();
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp();
        break;
    case WM_EXITMENULOOP:
        // FilterMenuMessage sets m_exitEndsMode on Return, a character or a click, so a chosen
        // item ends menu mode, while Esc or an arrow leaves it running.
        if (m_exitEndsMode)
            EndMenuMode();
        break;
    case WM_MENUSELECT:
        // The popups' selection reaches their owner as a sent message, never through the message
        // filter: Left and Right need it to tell a submenu item from a plain one.
        if (m_popupOpen) {
            FilterMenuMessage(message, wParam, lParam);
            return 0;
        }
        break;
    case kOpenPopupMessage:
        // Posted rather than called, so the popup opens only after the previous menu loop has
        // returned.
        OpenPopup();
        return 0;
    default:
        break;
    }
    return NToolBar::WndProc(window, message, wParam, lParam);
}
