/*
 * Binds C++ window objects to Win32 windows and routes each window's messages to its object
 * through the application's handle map. CreateEx registers a class whose procedure is
 * StaticWindowProc. It also installs a thread-local WH_CBT hook that binds the new handle as
 * creation begins, before the window's first messages. Attach instead swaps an existing window's
 * procedure for StaticWindowProc. StaticWindowProc finds the object and calls its virtual WndProc,
 * which runs the On handlers, reflects control messages to the control's object and ends in the
 * previous procedure or DefWindowProcW. Superclasses are remembered by name, so later attaches
 * fall back to the system class.
 */
#include "ui/NWindow.h"

#include <objbase.h>

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <map>
#include <string>

#include "base/Log.h"
#include "base/NString.h"
#include "ui/NWinApp.h"
#include "ui/NWinException.h"
#include "ui/SkinSeam.h"

namespace {

// Units in a generated or copied class name, terminator included; SystemProcedureOf reads one unit
// more.
constexpr int kClassNameUnits = 128;

// The system class's procedure of every superclass this process registered, by class name in
// lower case: a window of such a class already routes through the framework, and an object
// that attaches to it must fall back to the system class, not to DefWindowProcW.
SRWLOCK superclassLock = SRWLOCK_INIT;
// A function-local static, made on first use and shared by every thread; each access goes through
// superclassLock.
std::map<std::wstring, WNDPROC>& SuperclassProcedures()
{
    static std::map<std::wstring, WNDPROC> procedures;
    return procedures;
}

std::wstring ClassKey(const wchar_t* name)
{
    // Window class names compare without regard to case, so "Button" and "BUTTON" give the same
    // key.
    std::wstring key(name);
    for (wchar_t& c : key)
        c = static_cast<wchar_t>(towlower(c));
    return key;
}

void RememberSuperclass(const wchar_t* name, WNDPROC systemProcedure)
{
    AcquireSRWLockExclusive(&superclassLock);
    // emplace keeps the procedure first stored for a name; a second registration of the same name
    // changes nothing.
    SuperclassProcedures().emplace(ClassKey(name), systemProcedure);
    ReleaseSRWLockExclusive(&superclassLock);
}

// The system class's procedure behind the window's class when it is one of our superclasses.
WNDPROC SystemProcedureOf(HWND window)
{
    wchar_t name[kClassNameUnits + 1] = {};
    // GetClassNameW answers 0 on failure, and the window then counts as no superclass.
    if (!GetClassNameW(window, name, kClassNameUnits + 1))
        return nullptr;
    WNDPROC found = nullptr;
    AcquireSRWLockShared(&superclassLock);
    const auto& procedures = SuperclassProcedures();
    const auto it = procedures.find(ClassKey(name));
    if (it != procedures.end())
        found = it->second;
    ReleaseSRWLockShared(&superclassLock);
    return found;
}

// "_NWindow-" and the text form of a new GUID; the caller's class name instead when it has one.
void MakeClassName(wchar_t (&name)[kClassNameUnits], const wchar_t* given)
{
    name[0] = L'\0';
    // A caller's name longer than 127 units is cut to 127 units and terminated.
    if (given && *given) {
        std::wcsncpy(name, given, kClassNameUnits - 1);
        name[kClassNameUnits - 1] = L'\0';
        return;
    }
    GUID guid{};
    wchar_t guidText[64] = {};
    LPOLESTR text = nullptr;
    // StringFromCLSID gives the GUID in braces, 38 units, so the whole name comes to 47 units and
    // fits.
    if (SUCCEEDED(CoCreateGuid(&guid)) && SUCCEEDED(StringFromCLSID(guid, &text)) && text) {
        std::wcsncpy(guidText, text, 63);
        CoTaskMemFree(text);
    } else {
        // No GUID: a counter still keeps the name unique in this process.
        static LONG counter = 0;
        // guidText was zeroed and at most 63 of its 64 units are written, so its last unit stays a
        // terminator.
        _snwprintf(guidText, 63, L"{%08lX-%08lX}", GetCurrentProcessId(), InterlockedIncrement(&counter));
    }
    _snwprintf(name, kClassNameUnits - 1, L"_NWindow-%s", guidText);
    name[kClassNameUnits - 1] = L'\0';
}

bool IsCtlColorMessage(UINT message)
{
    // The range runs from WM_CTLCOLOREDIT to WM_CTLCOLORSTATIC, so it takes WM_CTLCOLORBTN in and
    // leaves WM_CTLCOLORMSGBOX out.
    return message >= WM_CTLCOLOREDIT && message <= WM_CTLCOLORSTATIC;
}

}  // namespace

NWindow::NWindow()
    : m_hWnd(nullptr),
      m_hParent(nullptr),
      m_threadData(nullptr),
      m_prevWndProc(nullptr),
      m_userData(nullptr)
{
    // A zeroed m_cs means Create's defaults apply: style 0 picks the default styles, and a zero cx
    // or cy picks CW_USEDEFAULT.
    std::memset(&m_cs, 0, sizeof(m_cs));
    try {
        NWinApp* app = NGetApp();
        if (!app)
            throw NWinException(L"NGetApp() == nullptr\n");
        NWindowMapLock lock(app);
        const DWORD index = app->GetTlsIndex();
        if (index != TLS_OUT_OF_INDEXES)
            m_threadData = static_cast<NThreadData*>(TlsGetValue(index));
        // The slot is empty on a thread that has not made a record yet, and GetThreadData then
        // makes one. Without an application the error is reported and m_threadData stays null, so
        // SetHook refuses any later creation.
        if (!m_threadData)
            m_threadData = app->GetThreadData();
    } catch (const NWinException& error) {
        ReportWinException(error);
    }
}

NWindow::~NWindow()
{
    // While a destructor runs, virtual calls reach only NWindow's own handlers, so the messages of
    // this DestroyWindow see no derived overrides.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    m_hParent = nullptr;
    m_bigIcon.Reset();
    m_smallIcon.Reset();
    // Any entries that still name this object are removed, so FromHandle cannot hand out the
    // object after it is gone.
    if (NWinApp* app = NGetApp())
        app->UnbindWindow(this);
}

bool NWindow::Attach(HWND window)
{
    if (!window || !IsWindow(window))
        return false;
    try {
        NWinApp* app = NGetApp();
        if (!app)
            throw NWinException(L"NGetApp() == nullptr\n");
        // An object drives one live window at a time; a handle whose window has died no longer
        // counts.
        if (GetHwnd())
            throw NWinException(L"Window already attached to this NWindow object\n");
        // Subclass works on m_hWnd, so the handle is stored first. It is taken back if Subclass
        // leaves no previous procedure, which happens when SetWindowLongPtrW failed.
        m_hWnd = window;
        Subclass();
        if (!m_prevWndProc) {
            m_hWnd = nullptr;
            throw NWinException(L"NWindow::Attach .. Subclass failed\n");
        }
        app->BindWindow(window, this);
        m_hWnd = window;
        // GetParent gives the owner of an owned top-level window, so m_hParent may be the owner.
        m_hParent = ::GetParent(window);
        return true;
    } catch (const NWinException& error) {
        ReportWinException(error);
    } catch (...) {
    }
    return false;
}

bool NWindow::AttachDlgItem(int controlId, NWindow* parent)
{
    HWND parentWindow = parent ? parent->GetHwnd() : nullptr;
    // GetDlgItem answers null for an unknown id, and Attach then answers false.
    return parentWindow && Attach(GetDlgItem(parentWindow, controlId));
}

HWND NWindow::CreateAt(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, const RECT& rect,
                       HWND parent, HMENU menuOrId, void* parameter)
{
    // RECT {10, 20, 110, 70} becomes x 10, y 20, width 100, height 50.
    return CreateEx(exStyle, className, title, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent, menuOrId, parameter);
}

HWND NWindow::CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, int x, int y,
                       int width, int height, HWND parent, HMENU menuOrId, void* parameter)
{
    const wchar_t* shownClass = className ? className : L"";
    const wchar_t* shownTitle = title ? title : L"";
    try {
        if (GetHwnd()) {
            NString text;
            text.Format(L"NWindow::CreateEx HWND already exists: %s - %s", shownClass, shownTitle);
            throw NWinException(text.c_str());
        }
        wchar_t name[kClassNameUnits];
        // Without a caller's class name, each creation registers a class of its own under a fresh
        // generated name.
        MakeClassName(name, className);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpszClassName = name;
        // A class that already exists under the name is used as it is; its procedure decides
        // whether messages reach this object.
        RegisterClassEx(windowClass);

        // The hook must be in place before CreateWindowExW, because it binds the handle as
        // creation begins; WM_NCCREATE and WM_CREATE then already find the object.
        SetHook();
        m_hParent = parent;
        HWND created = CreateWindowExW(exStyle, name, title, style, x, y, width, height, parent, menuOrId,
                                       NGetAppInstance(), parameter);
        // The hook bound the window; a failed creation may have destroyed it already.
        m_hWnd = created;
        // The hook normally removed itself on the first HCBT_CREATEWND; this call clears it, and
        // creatingWindow, when no creation reached the hook.
        RemoveHook();
        if (!created) {
            NString text;
            text.Format(L"NWindow::CreateEx Failed to Create Window: %s - %s", shownClass, shownTitle);
            throw NWinException(text.c_str());
        }
        // Runs after CreateWindowExW has returned, when WM_CREATE has already been handled.
        OnCreated();
    } catch (const NWinException& error) {
        RemoveHook();
        m_hParent = nullptr;
        ReportWinException(error);
    } catch (...) {
        RemoveHook();
        m_hParent = nullptr;
        NString text;
        text.Format(L"Unknown Exception NWindow::CreateEx %s - %s", shownClass, shownTitle);
        OutputDebugStringW(text.c_str());
        LogMessage(L"%s", text.c_str());
    }
    return GetHwnd();
}

HWND NWindow::Create(HWND parent, const wchar_t* title, DWORD style, DWORD exStyle)
{
    try {
        // PreCreateWindow gets m_cs itself, so a derived class fills in the parameters in place;
        // the base version only sets hInstance.
        PreCreateWindow(m_cs);
        HWND parentWindow = parent ? parent : m_hParent;
        DWORD windowStyle = m_cs.style;
        // Style 0 gives WS_CHILD with the clip flags under a parent, and the clip flags alone
        // without one; the caller's style bits are added either way.
        if (windowStyle == 0)
            windowStyle = parentWindow ? (WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN) : (WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
        windowStyle |= style;
        const DWORD windowExStyle = m_cs.dwExStyle | exStyle;
        int x = CW_USEDEFAULT, y = CW_USEDEFAULT, cx = CW_USEDEFAULT, cy = CW_USEDEFAULT;
        // Position and size are used only as a set: cx 200 with cy 0 leaves all four at
        // CW_USEDEFAULT, x and y included.
        if (m_cs.cx != 0 && m_cs.cy != 0) {
            x = m_cs.x;
            y = m_cs.y;
            cx = m_cs.cx;
            cy = m_cs.cy;
        }
        const wchar_t* windowTitle = title ? title : m_cs.lpszName;
        // A class name given in the parameters is used; without one CreateEx makes a class.
        if (!CreateEx(windowExStyle, m_cs.lpszClass, windowTitle, windowStyle, x, y, cx, cy, parentWindow, m_cs.hMenu,
                      m_cs.lpCreateParams))
            throw NWinException(L"NWindow::Create ... CreateEx failed\n");
    } catch (const NWinException& error) {
        ReportWinException(error);
    } catch (...) {
    }
    return GetHwnd();
}

HWND NWindow::Detach()
{
    HWND window = m_hWnd;
    // The window's procedure is put back only while the window lives; the handle is handed back to
    // the caller, not destroyed.
    if (m_prevWndProc && window && IsWindow(window))
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_prevWndProc));
    m_prevWndProc = nullptr;
    m_hWnd = nullptr;
    m_hParent = nullptr;
    if (NWinApp* app = NGetApp())
        app->UnbindWindow(this);
    return window;
}

void NWindow::Destroy()
{
    // The icon copies are released before the window goes; the map entry is removed when
    // WM_NCDESTROY passes through StaticWindowProc.
    m_bigIcon.Reset();
    m_smallIcon.Reset();
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    m_hParent = nullptr;
}

HWND NWindow::GetTopParent(HWND window)
{
    HWND current = window;
    for (;;) {
        HWND parent = ::GetParent(current);
        // IsChild is false for an owner, so the walk stops at the first window whose GetParent is
        // an owner or nothing. A control in an owned dialog therefore gives the dialog.
        if (!parent || !IsChild(parent, current))
            return current;
        current = parent;
    }
}

NWindow* NWindow::FromHandle(HWND window)
{
    NWinApp* app = NGetApp();
    return app ? app->FindWindowObject(window) : nullptr;
}

HWND NWindow::GetHwnd() const
{
    // m_hWnd can keep the value of a destroyed window; callers get null for it.
    return (m_hWnd && IsWindow(m_hWnd)) ? m_hWnd : nullptr;
}

LRESULT NWindow::ReflectMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND control = nullptr;
    // Finds the control each message is about, as that message defines it: the DRAWITEMSTRUCT's
    // hwndItem, a control id in wParam, or a control handle in lParam.
    switch (message) {
    case WM_DRAWITEM:
        if (lParam)
            control = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem;
        break;
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
        // wParam is the control id here; an id with no matching child gives null, and nothing is
        // reflected.
        control = GetDlgItem(window, static_cast<int>(wParam));
        break;
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        // A scroll message from the window's own scroll bars carries null in lParam, so it is not
        // reflected.
        control = reinterpret_cast<HWND>(lParam);
        break;
    case WM_PARENTNOTIFY:
        // Only child creation and child destruction put the child's handle in lParam; for mouse
        // events lParam holds coordinates.
        if (LOWORD(wParam) == WM_CREATE || LOWORD(wParam) == WM_DESTROY)
            control = reinterpret_cast<HWND>(lParam);
        break;
    default:
        break;  // WM_CTLCOLORBTN and all others are not reflected
    }
    NWindow* object = control ? FromHandle(control) : nullptr;
    // An answer of 0 tells WndProc the message was not handled, and WndProc falls through to the
    // default procedure.
    return object ? object->OnMessageReflect(message, wParam, lParam) : 0;
}

LRESULT NWindow::OnMessageReflect(UINT message, WPARAM wParam, LPARAM)
{
    // Other reflected messages get 0, so the parent's default processing answers them.
    if (!IsCtlColorMessage(message))
        return 0;
    // The control's colours come from the skin. It is given the parent, the device context from
    // wParam and the control itself, with the static text colour.
    HBRUSH brush = CurrentSkin().OnCtlColor(::GetParent(m_hWnd), message, reinterpret_cast<HDC>(wParam), m_hWnd,
                                            nullptr, kSkinStaticTextColour);
    return reinterpret_cast<LRESULT>(brush);
}

LRESULT NWindow::OnNotifyReflect(WPARAM, NMHDR*)
{
    return 0;
}

void NWindow::PreCreateWindow(CREATESTRUCTW& cs)
{
    if (&cs != &m_cs)
        m_cs = cs;
    m_cs.hInstance = NGetAppInstance();
}

bool NWindow::RegisterClassEx(WNDCLASSEXW& windowClass)
{
    return RegisterWindowClass(windowClass, false, L"Wnd::RegisterClassEx   Invalid class name");
}

bool NWindow::RegisterWindowClass(WNDCLASSEXW& windowClass, bool bare, const wchar_t* invalidNameText)
{
    try {
        const wchar_t* name = windowClass.lpszClassName;
        // wcsnlen stops at 261, just enough to tell a name over 260 units from one of exactly 260.
        const size_t length = name ? wcsnlen(name, 261) : 0;
        if (length < 1 || length > 260)
            throw NWinException(invalidNameText);
        WNDCLASSEXW existing{};
        existing.cbSize = sizeof(existing);
        // An existing class of the name is left as it is and counts as success; windowClass is
        // then not filled in.
        if (GetClassInfoExW(NGetAppInstance(), name, &existing))
            return true;
        windowClass.cbSize = sizeof(WNDCLASSEXW);
        windowClass.hInstance = NGetAppInstance();
        // Every class registered here routes its messages through StaticWindowProc.
        windowClass.lpfnWndProc = StaticWindowProc;
        if (bare) {
            // A bare class has no class styles, background brush or cursor, whatever the caller
            // set; only the icons get defaults.
            windowClass.style = 0;
            windowClass.hbrBackground = nullptr;
            windowClass.hCursor = nullptr;
            windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
            windowClass.hIconSm = LoadIconW(nullptr, IDI_APPLICATION);
        } else {
            // Otherwise the caller's values stand, and only missing ones are filled in.
            if (!windowClass.hbrBackground)
                windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
            if (!windowClass.hCursor)
                windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            if (!windowClass.hIcon)
                windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
            if (!windowClass.hIconSm)
                windowClass.hIconSm = LoadIconW(nullptr, IDI_APPLICATION);
        }
        if (!::RegisterClassExW(&windowClass))
            throw NWinException(L"Failed to register Window Class");
        return true;
    } catch (const NWinException& error) {
        ReportWinException(error);
    } catch (...) {
    }
    return false;
}

void NWindow::SetParent(HWND parent)
{
    try {
        if (!parent || !IsWindow(parent))
            throw NWinException(L"NWindow::SetParent ... Failed to set parent");
        // The parent is stored even without a window, so a later Create uses it; a null or dead
        // parent is refused.
        m_hParent = parent;
        if (GetHwnd())
            ::SetParent(m_hWnd, parent);
    } catch (const NWinException& error) {
        ReportWinException(error);
    }
}

bool NWindow::SetFont(HFONT font)
{
    // lParam FALSE asks for no redraw, so the new font shows at the next paint.
    return SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE) == 1;
}

HFONT NWindow::GetFont() const
{
    return reinterpret_cast<HFONT>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
}

bool NWindow::CurrentLogFont(LOGFONTW& font) const
{
    // The base GetFont is called by name, so an override cannot change what is read. With no font
    // set, WM_GETFONT answers null and the answer is false.
    HFONT current = NWindow::GetFont();
    return current && GetObjectW(current, sizeof(font), &font) != 0;
}

bool NWindow::SetStyle(DWORD style)
{
    SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(style));
    // SWP_FRAMECHANGED makes the system apply the new style to the frame; the answer is
    // SetWindowPos's, not that of the style change.
    return SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                        SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED) != FALSE;
}

DWORD NWindow::GetStyle() const
{
    return static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_STYLE));
}

bool NWindow::SetExStyle(DWORD exStyle)
{
    SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(exStyle));
    return SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                        SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED) != FALSE;
}

DWORD NWindow::GetExStyle() const
{
    return static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE));
}

bool NWindow::ModifyStyle(DWORD remove, DWORD add)
{
    DWORD style = GetStyle();
    // Bits are removed before bits are added, so a bit in both ends up set. Example: 0x50000000
    // less WS_VISIBLE plus WS_BORDER gives 0x40800000.
    if (remove)
        style &= ~remove;
    return SetStyle(style | add);
}

bool NWindow::ModifyExStyle(DWORD remove, DWORD add)
{
    DWORD style = GetExStyle();
    if (remove)
        style &= ~remove;
    return SetExStyle(style | add);
}

bool NWindow::EnableWindow(bool enable)
{
    // ::EnableWindow answers whether the window was disabled before the call, and that, not
    // success, is what this answers.
    return ::EnableWindow(GetHwnd(), enable ? TRUE : FALSE) != FALSE;
}

void NWindow::SetBigIcon(HICON icon)
{
    // The object keeps its own copy, so the caller may free its icon; a null icon clears the
    // window's icon.
    m_bigIcon.Reset(icon ? CopyIcon(icon) : nullptr);
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_bigIcon.Get()));
}

HICON NWindow::LoadBigIcon(int resourceId)
{
    // The object keeps a copy of its own.
    const IconOwner icon(static_cast<HICON>(LoadImageW(NGetAppInstance(), MAKEINTRESOURCEW(resourceId), IMAGE_ICON,
                                                       GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0)));
    // A failed load gives null, and the big icon is then cleared.
    SetBigIcon(icon.Get());
    return m_bigIcon.Get();
}

void NWindow::SetSmallIcon(HICON icon)
{
    m_smallIcon.Reset(icon ? CopyIcon(icon) : nullptr);
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon.Get()));
}

HICON NWindow::LoadSmallIcon(int resourceId)
{
    const IconOwner icon(static_cast<HICON>(LoadImageW(NGetAppInstance(), MAKEINTRESOURCEW(resourceId), IMAGE_ICON,
                                                       GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                       0)));
    SetSmallIcon(icon.Get());
    return m_smallIcon.Get();
}

HICON NWindow::GetSmallIcon() const
{
    // Asks the window itself, so an icon set elsewhere is seen too.
    return reinterpret_cast<HICON>(SendMessageW(m_hWnd, WM_GETICON, ICON_SMALL, 0));
}

HICON NWindow::GetBigIcon() const
{
    return reinterpret_cast<HICON>(SendMessageW(m_hWnd, WM_GETICON, ICON_BIG, 0));
}

void NWindow::SetUserData(void* data)
{
    m_userData = data;
}

void* NWindow::GetUserData() const
{
    return m_userData;
}

bool NWindow::HasBackgroundImage() const
{
    return false;
}

LRESULT NWindow::OnCommand(WPARAM, LPARAM)
{
    return 0;
}

LRESULT NWindow::OnCommandReflect(WPARAM, LPARAM)
{
    return 0;
}

LRESULT NWindow::OnNotify(WPARAM wParam, NMHDR* header)
{
    // The notification goes to the object of the sending control; without one the answer is 0, and
    // WndProc falls through to the default procedure.
    NWindow* source = header ? FromHandle(header->hwndFrom) : nullptr;
    return source ? source->OnNotifyReflect(wParam, header) : 0;
}

void NWindow::OnCreate() {}

void NWindow::OnCreated() {}

void NWindow::OnPaint(HDC) {}

void NWindow::OnSize(WPARAM, LPARAM) {}

void NWindow::OnDestroy(WPARAM, LPARAM) {}

void NWindow::OnGetMinMaxInfo(MINMAXINFO*) {}

void NWindow::RemoveHook()
{
    // Only a pending hook is removed; creatingWindow is cleared with it, so no later creation
    // binds a stale object.
    if (m_threadData && m_threadData->creationHook) {
        UnhookWindowsHookEx(m_threadData->creationHook);
        m_threadData->creationHook = nullptr;
        m_threadData->creatingWindow = nullptr;
    }
}

void NWindow::SetHook()
{
    // Without a thread record no creation can be bound, so creation is refused.
    if (!m_threadData)
        throw NWinException(L"NWindow::SetHook ... SetWindowsHookEx Failed");
    RemoveHook();  // a hook left from a creation that never happened
    // The hook is thread-local (no module, this thread's id), so only windows made on this thread
    // are seen.
    HHOOK hook = SetWindowsHookExW(WH_CBT, StaticCBTProc, nullptr, GetCurrentThreadId());
    if (!hook)
        throw NWinException(L"NWindow::SetHook ... SetWindowsHookEx Failed");
    m_threadData->creationHook = hook;
    m_threadData->creatingWindow = this;
}

void NWindow::Subclass()
{
    const auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC));
    // Chaining to StaticWindowProc would send each message back in here without end, so another
    // procedure is picked.
    if (current == StaticWindowProc) {
        // Already routed through the framework: a superclass falls back to its system class,
        // any other framework class to the system's default.
        const WNDPROC system = SystemProcedureOf(m_hWnd);
        m_prevWndProc = system ? system : DefWindowProcW;
        return;
    }
    // SetWindowLongPtrW answers the previous procedure, or 0 on failure, which Attach reads as
    // failure.
    m_prevWndProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(StaticWindowProc)));
}

void NWindow::Superclass(const wchar_t* systemClass, const wchar_t* newClass)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    // GetClassInfoExW with a null instance looks up the system's classes.
    if (!systemClass || !newClass || !GetClassInfoExW(nullptr, systemClass, &windowClass))
        return;
    // This object keeps the system procedure, so its messages end in the system control's
    // handling.
    m_prevWndProc = windowClass.lpfnWndProc;
    windowClass.hInstance = NGetAppInstance();
    windowClass.lpszClassName = newClass;
    windowClass.lpfnWndProc = StaticWindowProc;
    // RegisterClassEx also answers true when the name already exists; the first procedure stored
    // for that name is kept.
    if (RegisterClassEx(windowClass))
        RememberSuperclass(newClass, m_prevWndProc);
}

LRESULT NWindow::DefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_prevWndProc)
        return CallPrevWndProc(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT NWindow::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        OnCreate();
        break;
    case WM_DESTROY:
        OnDestroy(wParam, lParam);
        // A system control frees what it holds on WM_DESTROY.
        if (m_prevWndProc)
            CallPrevWndProc(window, message, wParam, lParam);
        // WM_DESTROY answers 0 and never reaches DefWindowProcW; without a previous procedure only
        // OnDestroy runs.
        return 0;
    case WM_SIZE:
        OnSize(wParam, lParam);
        break;
    case WM_PAINT: {
        // The previous procedure paints first, so OnPaint draws over what a system control drew.
        if (m_prevWndProc)
            CallPrevWndProc(window, message, wParam, lParam);
        PAINTSTRUCT paint;
        if (HDC dc = BeginPaint(window, &paint)) {
            OnPaint(dc);
            EndPaint(window, &paint);
        }
        return 0;
    }
    case WM_GETMINMAXINFO:
        OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
        // 0 is returned without default processing, so the limits OnGetMinMaxInfo wrote stand.
        return 0;
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_COMPAREITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_PARENTNOTIFY:
        // A nonzero answer from the control's object is final, and 0 falls through to the default
        // procedure. WM_CTLCOLORBTN reaches ReflectMessage but is not reflected there.
        if (LRESULT result = ReflectMessage(window, message, wParam, lParam))
            return result;
        break;
    case WM_NOTIFY:
        if (LRESULT result = OnNotify(wParam, reinterpret_cast<NMHDR*>(lParam)))
            return result;
        break;
    case WM_COMMAND: {
        HWND control = reinterpret_cast<HWND>(lParam);
        // A menu or accelerator command carries lParam 0 and is not reflected. The control's
        // answer is dropped, and OnCommand and the default procedure run in every case.
        if (NWindow* object = control ? FromHandle(control) : nullptr)
            object->OnCommandReflect(wParam, lParam);
        OnCommand(wParam, lParam);
        break;
    }
    default:
        break;
    }
    return DefaultProc(window, message, wParam, lParam);
}

LRESULT NWindow::CallPrevWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // CallWindowProcW is needed because a procedure got from GetWindowLongPtrW may not be callable
    // directly.
    return CallWindowProcW(m_prevWndProc, window, message, wParam, lParam);
}

void NWindow::ForgetHandle(HWND window)
{
    if (NWinApp* app = NGetApp())
        app->UnbindHandle(window);
    // m_hWnd is cleared only while it still names the dying window, not a later one.
    if (m_hWnd == window)
        m_hWnd = nullptr;
}

LRESULT CALLBACK NWindow::StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    NWindow* object = FromHandle(window);
    // A handle whose object is not in the map gets the system's default handling.
    if (!object) {
        ReportWinException(NWinException(L"NWindow::StaticWindowProc .. Failed to route message\n"));
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // The handle dies with this message; a later window may be given the same value.
    if (message == WM_NCDESTROY)
        object->ForgetHandle(window);
    // ForgetHandle ran first, so WndProc still handles WM_NCDESTROY through the window parameter
    // while the map and m_hWnd no longer hold the handle.
    return object->WndProc(window, message, wParam, lParam);
}

LRESULT CALLBACK NWindow::StaticCBTProc(int code, WPARAM wParam, LPARAM lParam)
{
    NWinApp* app = NGetApp();
    NThreadData* record = nullptr;
    if (app && app->GetTlsIndex() != TLS_OUT_OF_INDEXES)
        record = static_cast<NThreadData*>(TlsGetValue(app->GetTlsIndex()));
    // Returning 0 lets the creation go on, unbound.
    if (!record) {
        ReportWinException(NWinException(L"NWindow::StaticCBTProc ... Unable to get TLS"));
        return 0;
    }
    if (code != HCBT_CREATEWND)
        return CallNextHookEx(record->creationHook, code, wParam, lParam);

    // The hook is removed on the first window made after SetHook, so only that window is bound;
    // windows made during its WM_CREATE are not.
    if (record->creationHook) {
        UnhookWindowsHookEx(record->creationHook);
        record->creationHook = nullptr;
    }
    NWindow* object = record->creatingWindow;
    record->creatingWindow = nullptr;
    if (object) {
        HWND window = reinterpret_cast<HWND>(wParam);
        app->BindWindow(window, object);
        object->m_hWnd = window;
    }
    return 0;
}
