#include "ui/NMenuBar.h"

#include <algorithm>

#include "ui/NWinApp.h"

namespace {

NThreadData* ThreadRecord()
{
    NWinApp* app = NGetApp();
    if (!app || app->GetTlsIndex() == TLS_OUT_OF_INDEXES)
        return nullptr;
    return static_cast<NThreadData*>(TlsGetValue(app->GetTlsIndex()));
}

}  // namespace

void NMenuBar::OnMenuChar(wchar_t key)
{
    if (!m_popupOpen)
        OpenByMnemonic(key);
}

void NMenuBar::OnSysCommand(UINT command, wchar_t key)
{
    if ((command & 0xFFF0) != SC_KEYMENU)
        return;
    if (key) {
        OpenByMnemonic(key);
    } else {
        EnterMenuMode();
        m_keyboardMode = 1;
        SetHotItem(0);
    }
}

bool NMenuBar::OnHostMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (!m_hWnd || !IsWindowVisible(m_hWnd) || !IsWindowEnabled(m_hWnd) || m_itemCount <= 0)
        return false;
    switch (message) {
    case WM_SYSCOMMAND: {
        if ((wParam & 0xFFF0) != SC_KEYMENU || m_popupOpen)
            return false;
        const auto key = static_cast<wchar_t>(lParam);
        if (key == L' ')
            return false;  // Alt+Space: the window's system menu
        if (key == 0) {
            if (m_keyboardMode)
                EndMenuMode();  // Alt again leaves the bar
            else
                OnSysCommand(static_cast<UINT>(wParam), 0);
            return true;
        }
        UINT command = 0;
        if (!Send(TB_MAPACCELERATORW, key, reinterpret_cast<LPARAM>(&command)))
            return false;
        OpenByMnemonic(key);
        return true;
    }
    case WM_MENUCHAR: {
        // Alt and a key in a window without a menu of its own: the system asks about its window
        // menu. A title's access key closes that loop and opens the title once it has ended.
        if (!(HIWORD(wParam) & MF_SYSMENU) || m_popupOpen)
            return false;
        const auto key = static_cast<wchar_t>(LOWORD(wParam));
        UINT command = 0;
        if (key == L' ' || !Send(TB_MAPACCELERATORW, key, reinterpret_cast<LPARAM>(&command)))
            return false;
        PostMessageW(m_hWnd, kOpenByMnemonicMessage, key, 0);
        if (result)
            *result = MAKELRESULT(0, MNC_CLOSE);
        return true;
    }
    default:
        return false;
    }
}

NMenuBar* NMenuBar::FindIn(HWND window)
{
    NThreadData* record = ThreadRecord();
    NMenuBar* bar = record ? record->menuBar : nullptr;
    if (!bar || !bar->m_hWnd || !window || GetParent(bar->m_hWnd) != window)
        return nullptr;
    return bar;
}

int NMenuBar::FindItemByAccessKey(HMENU popup, wchar_t key)
{
    if (!popup || !key)
        return -1;
    const auto upper = [](wchar_t c) { return static_cast<wchar_t>(reinterpret_cast<UINT_PTR>(CharUpperW(
                                           reinterpret_cast<wchar_t*>(static_cast<UINT_PTR>(c))))); };
    const int count = GetMenuItemCount(popup);
    for (int i = 0; i < count; ++i) {
        wchar_t text[260] = {};
        if (GetMenuStringW(popup, i, text, 260, MF_BYPOSITION) <= 0)
            continue;
        const UINT state = GetMenuState(popup, i, MF_BYPOSITION);
        if (state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED)))
            continue;
        for (const wchar_t* p = text; *p; ++p) {
            if (*p != L'&')
                continue;
            if (p[1] == L'&') {
                ++p;  // "&&" is an ampersand shown as it is
                continue;
            }
            if (p[1] && upper(p[1]) == upper(key))
                return i;
            break;
        }
    }
    return -1;
}

void NMenuBar::InstallFilterHook()
{
    RemoveFilterHook();
    if (!m_threadData)
        return;
    m_threadData->menuFilterHook = SetWindowsHookExW(WH_MSGFILTER, MsgFilterProc, nullptr, GetCurrentThreadId());
}

void NMenuBar::RemoveFilterHook()
{
    if (m_threadData && m_threadData->menuFilterHook) {
        UnhookWindowsHookEx(m_threadData->menuFilterHook);
        m_threadData->menuFilterHook = nullptr;
    }
}

BOOL NMenuBar::TrackPopup(HMENU popup, int x, int y, UINT flags)
{
    // An empty menu shows nothing, so it starts no menu loop either: a loop without a menu on the
    // screen would take the next keys unseen.
    if (!popup || GetMenuItemCount(popup) <= 0)
        return FALSE;
    HMENU saved = m_menu;
    m_menu = popup;
    m_submenuSelected = 1;
    m_selectedMenu = nullptr;
    m_popupOpen = 1;
    m_contextPopup = true;
    InstallFilterHook();
    const BOOL result = TrackPopupMenuEx(popup, flags, x, y, m_hWnd, nullptr);
    RemoveFilterHook();
    m_menu = saved;
    m_contextPopup = false;
    m_popupOpen = 0;
    return result;
}

int NMenuBar::OpenByMnemonic(wchar_t key)
{
    UINT command = 0;
    if (!Send(TB_MAPACCELERATORW, key, reinterpret_cast<LPARAM>(&command)))
        return 0;
    EnterMenuMode();
    m_keyboardMode = 1;
    SetHotItem(static_cast<int>(command));
    m_popupOpen = 1;
    PostMessageW(m_hWnd, kOpenPopupMessage, 0, 0);
    return 1;
}

void NMenuBar::OpenPopup()
{
    const bool switched = m_switchedByKey;
    const bool byKey = m_keyboardMode || switched;
    m_switchedByKey = false;
    m_menuDropped = false;
    HMENU popup = m_menu && m_hotIndex >= 0 ? GetSubMenu(m_menu, m_hotIndex) : nullptr;
    if (popup && GetMenuItemCount(popup) <= 0) {
        // An empty menu opens nothing and starts no menu loop. Reached by the keyboard, the bar
        // stays in its keyboard mode on that title; by the mouse, the bar returns to rest.
        Send(TB_PRESSBUTTON, m_hotIndex, FALSE);
        m_popupOpen = 0;
        if (byKey) {
            const int title = m_hotIndex;
            EnterMenuMode();
            m_keyboardMode = 1;
            SetHotItem(title);
            // Reached by Left or Right from an open menu, the bar stays dropped as a system menu
            // bar does: the next Left or Right opens its title's menu.
            m_menuDropped = switched;
        } else {
            EndMenuMode();
        }
        return;
    }
    // Opened from the keyboard, the menu shows with its first item selected. The key is posted
    // here, once the arrow that switched titles has left the queue: the loop of the menu being
    // left removes the key it has seen by its message number, and takes a posted key before one
    // typed, so a key posted meanwhile would go in its place and the arrow would reach the next
    // menu as well.
    if (byKey)
        PostMessageW(m_hWnd, WM_KEYDOWN, VK_DOWN, 0);
    m_exitEndsMode = 0;
    m_keyboardMode = 0;
    GetCursorPos(&m_cursor);
    RECT rect{};
    Send(TB_GETITEMRECT, m_hotIndex, reinterpret_cast<LPARAM>(&rect));
    MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    m_currentPopup = GetSubMenu(m_menu, m_hotIndex);
    if (!m_currentPopup)
        return;
    const int opened = m_hotIndex;
    Send(TB_SETHOTITEM, m_hotIndex);
    Send(TB_PRESSBUTTON, m_hotIndex, TRUE);
    m_popupOpen = 1;
    m_submenuSelected = 0;
    m_selectedMenu = nullptr;
    InstallFilterHook();
    TPMPARAMS params{};
    params.cbSize = sizeof(params);
    params.rcExclude = rect;
    TrackPopupMenuEx(m_currentPopup, TPM_VERTICAL, rect.left, rect.bottom, m_hWnd, &params);
    m_popupOpen = 0;
    RemoveFilterHook();
    // The popup is closed, so its title no longer looks pressed (a switch to a neighbouring title
    // presses that one when its popup opens).
    Send(TB_PRESSBUTTON, opened, FALSE);
    if (m_keyboardMode)
        EnterMenuMode();
}

bool NMenuBar::FilterMenuMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KEYDOWN: {
        m_exitEndsMode = 0;
        const bool insideSubmenu = m_selectedMenu && m_selectedMenu != m_currentPopup;
        const int count = std::max(m_itemCount, 1);
        switch (wParam) {
        case VK_RETURN:
            m_exitEndsMode = 1;
            break;
        case VK_ESCAPE:
            if (m_contextPopup)
                break;  // a menu opened on its own closes, and nothing else happens
            if (insideSubmenu) {
                // The menu closes the submenu and its opener stays selected without a new
                // WM_MENUSELECT: the next Esc is one in the popup itself.
                m_selectedMenu = m_currentPopup;
                m_submenuSelected = 1;
                break;
            }
            m_keyboardMode = 1;
            m_popupOpen = 0;
            SendMessageW(m_hWnd, WM_CANCELMODE, 0, 0);
            Send(TB_PRESSBUTTON, m_hotIndex, FALSE);
            Send(TB_SETHOTITEM, m_hotIndex);
            break;
        case VK_LEFT:
        case VK_RIGHT:
            if (wParam == VK_LEFT && insideSubmenu) {
                m_selectedMenu = m_currentPopup;  // as for Esc: back on the submenu's opener
                m_submenuSelected = 1;
                break;
            }
            if (wParam == VK_RIGHT && m_submenuSelected)
                break;
            Send(TB_PRESSBUTTON, m_hotIndex, FALSE);
            if (wParam == VK_LEFT)
                m_hotIndex = m_hotIndex <= 0 ? count - 1 : m_hotIndex - 1;
            else
                m_hotIndex = m_hotIndex >= count - 1 ? 0 : m_hotIndex + 1;
            SendMessageW(m_hWnd, WM_CANCELMODE, 0, 0);
            m_switchedByKey = true;
            PostMessageW(m_hWnd, kOpenPopupMessage, 0, 0);
            break;
        default:
            break;
        }
        return false;
    }
    case WM_CHAR:
        m_exitEndsMode = 1;
        return false;
    case WM_MENUSELECT:
        m_selectedMenu = reinterpret_cast<HMENU>(lParam);
        m_submenuSelected = (HIWORD(wParam) & MF_POPUP) ? 1 : 0;
        SendMessageW(GetTopParent(m_hWnd), WM_MENUSELECT, wParam, lParam);
        return true;
    case WM_MOUSEMOVE: {
        const DWORD position = GetMessagePos();
        POINT point = {static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
        if (point.x != m_cursor.x || point.y != m_cursor.y) {
            m_cursor = point;
            ScreenToClient(m_hWnd, &point);
            SendMessageW(m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(point.x, point.y));
        }
        return false;
    }
    case WM_LBUTTONDOWN:
        m_exitEndsMode = 1;
        if (HitTestCursor() >= 0) {
            SendMessageW(m_hWnd, WM_CANCELMODE, 0, 0);
            return true;
        }
        return false;
    default:
        return false;
    }
}

LRESULT CALLBACK NMenuBar::MsgFilterProc(int code, WPARAM wParam, LPARAM lParam)
{
    NThreadData* record = ThreadRecord();
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    if (msg && record && record->menuBar && code == MSGF_MENU &&
        record->menuBar->FilterMenuMessage(msg->message, msg->wParam, msg->lParam))
        return 1;
    return CallNextHookEx(record ? record->menuFilterHook : nullptr, code, wParam, lParam);
}

LRESULT CALLBACK NMenuBar::DoubleClickFilterProc(int code, WPARAM wParam, LPARAM lParam)
{
    NThreadData* record = ThreadRecord();
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    if (msg && record && record->menuBar && code == MSGF_MENU && msg->message == WM_LBUTTONDBLCLK) {
        NWinApp* app = NGetApp();
        NWindow* main = app ? app->GetMainWindow() : nullptr;
        HWND mainWindow = main ? main->GetHwnd() : nullptr;
        if (HMENU systemMenu = mainWindow ? GetSystemMenu(mainWindow, FALSE) : nullptr) {
            const UINT command = GetMenuDefaultItem(systemMenu, FALSE, 0);
            if (command != static_cast<UINT>(-1))
                PostMessageW(mainWindow, WM_SYSCOMMAND, command, 0);
        }
    }
    return CallNextHookEx(record ? record->menuFilterHook : nullptr, code, wParam, lParam);
}

void NMenuBar::EnterMenuMode()
{
    if (GetFocus() != m_hWnd) {
        HWND previous = SetFocus(m_hWnd);
        if (!m_savedFocus)
            m_savedFocus = previous;
    }
    SetCapture(m_hWnd);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    GetCursorPos(&m_cursor);
}

void NMenuBar::ReleaseMenuCapture()
{
    HWND saved = m_savedFocus;
    m_savedFocus = nullptr;  // forgotten first: the focus change comes back here as WM_KILLFOCUS
    if (saved && IsWindow(saved))
        SetFocus(saved);
    if (GetCapture() == m_hWnd)
        ReleaseCapture();
}

void NMenuBar::EndMenuMode()
{
    ReleaseMenuCapture();
    m_keyboardMode = 0;
    m_menuDropped = false;
    m_popupOpen = 0;
    if (m_hotIndex >= 0)
        Send(TB_PRESSBUTTON, m_hotIndex, FALSE);
    SetHotItem(-1);
    POINT cursor{};
    GetCursorPos(&cursor);
    ScreenToClient(m_hWnd, &cursor);
    SendMessageW(m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(cursor.x, cursor.y));
}

void NMenuBar::Beep()
{
    MessageBeep(0);
}

void NMenuBar::OnKeyDown(UINT key)
{
    const int count = m_itemCount;
    switch (key) {
    case VK_ESCAPE:
        if (m_menuDropped)
            m_menuDropped = false;  // back to the bar, as Esc in a menu
        else
            EndMenuMode();
        break;
    case VK_SPACE:
        EndMenuMode();
        SendMessageW(GetTopParent(m_hWnd), WM_SYSCOMMAND, SC_KEYMENU, L' ');
        break;
    case VK_LEFT:
    case VK_RIGHT:
        SetHotItem(key == VK_LEFT ? (m_hotIndex < 1 ? count - 1 : m_hotIndex - 1)
                                  : (m_hotIndex >= count - 1 ? 0 : m_hotIndex + 1));
        if (m_menuDropped) {
            m_switchedByKey = true;
            PostMessageW(m_hWnd, kOpenPopupMessage, 0, 0);
        }
        break;
    case VK_RETURN:
    case VK_UP:
    case VK_DOWN:
        PostMessageW(m_hWnd, kOpenPopupMessage, 0, 0);
        break;
    default:
        if (m_keyboardMode) {
            UINT command = 0;
            if (Send(TB_MAPACCELERATORW, key, reinterpret_cast<LPARAM>(&command))) {
                m_hotIndex = static_cast<int>(command);
                PostMessageW(m_hWnd, kOpenPopupMessage, 0, 0);
            } else {
                Beep();
            }
        }
        break;
    }
}

void NMenuBar::OnLButtonDown() { EnterMenuMode(); }
void NMenuBar::OnLButtonUp() { EndMenuMode(); }

void NMenuBar::SetHotItem(int index)
{
    m_hotIndex = index;
    Send(TB_SETHOTITEM, index);
}

LRESULT NMenuBar::OnNotifyReflect(WPARAM, NMHDR* header)
{
    if (!header)
        return 0;
    switch (static_cast<int>(header->code)) {
    case static_cast<int>(TBN_HOTITEMCHANGE): {
        const auto* hot = reinterpret_cast<const NMTBHOTITEM*>(header);
        if (hot->dwFlags & (HICF_MOUSE | HICF_ENTERING | HICF_LEAVING)) {
            if (!(hot->dwFlags & HICF_LEAVING) && hot->idNew >= 0) {
                if (!m_contextPopup && m_popupOpen && hot->idNew != m_hotIndex) {
                    Send(TB_PRESSBUTTON, m_hotIndex, FALSE);
                    m_hotIndex = hot->idNew;
                    SendMessageW(m_hWnd, WM_CANCELMODE, 0, 0);
                    PostMessageW(m_hWnd, kOpenPopupMessage, 0, 0);
                }
                m_hotIndex = hot->idNew;
            }
            if ((hot->dwFlags & HICF_LEAVING) && m_keyboardMode) {
                m_hotIndex = hot->idOld;
                PostMessageW(m_hWnd, TB_SETHOTITEM, hot->idOld, 0);
                return -1;
            }
            if (hot->dwFlags == HICF_MOUSE) {
                PostMessageW(m_hWnd, TB_SETHOTITEM, m_hotIndex, 0);
                return -1;
            }
        }
        return 0;
    }
    case static_cast<int>(TBN_DROPDOWN):
        PostMessageW(m_hWnd, kOpenPopupMessage, 0, 0);
        return 0;
    case static_cast<int>(NM_CUSTOMDRAW): {
        LRESULT result = 0;
        CustomDraw(reinterpret_cast<NMCUSTOMDRAW*>(header), &result);
        return result;
    }
    default:
        return 0;
    }
}
