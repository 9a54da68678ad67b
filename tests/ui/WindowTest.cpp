// The window base class: creation through the hook, class registration, attachment, message
// routing and reflection.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "ui/MyMainWindow.h"
#include "ui/NWinApp.h"
#include "ui/NWindow.h"

namespace {

// Same module handle as the application object in the fixture, used for class lookups and direct
// window creation.
HINSTANCE Instance()
{
    return GetModuleHandleW(nullptr);
}

// Each test gets a fresh registered application object, built before the test body and destroyed
// after it. The object destroys the windows still bound to it, so tests do not leak windows into
// one another.
class WindowTest : public testing::Test {
protected:
    NWinApp app{Instance(), 0, NString(L"WindowTest")};
};

// Records every message it is given and the handler calls.
class RecordingWindow : public NWindow {
public:
    // Every message WndProc received, in arrival order, including those sent while CreateEx is
    // still running.
    std::vector<UINT> messages;
    int created = 0;
    int createdAfter = 0;
    int paints = 0;
    int commands = 0;
    int commandReflections = 0;
    int notifyReflections = 0;
    std::vector<UINT> reflected;
    // When non-zero, OnMessageReflect returns this value and skips the base. When zero, the base
    // colouring through the skin runs.
    LRESULT reflectAnswer = 0;
    // OnNotifyReflect returns this value. The parent passes it back as its WM_NOTIFY result, so a
    // test can trace one value end to end.
    LRESULT notifyAnswer = 0;

    LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        messages.push_back(message);
        return NWindow::WndProc(window, message, wParam, lParam);
    }
    // OnCreate and OnCreated are counted apart. Creation must call each of them exactly once.
    void OnCreate() override { ++created; }
    void OnCreated() override { ++createdAfter; }
    COLORREF paintColour = RGB(255, 0, 0);
    // Fills the whole client area with a brush made for this call and deleted before returning, so
    // the capture test can expect every pixel to have `paintColour`.
    void OnPaint(HDC dc) override
    {
        ++paints;
        RECT client{};
        GetClientRect(m_hWnd, &client);
        HBRUSH brush = CreateSolidBrush(paintColour);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
    }
    LRESULT OnCommand(WPARAM, LPARAM) override
    {
        ++commands;
        return 0;
    }
    LRESULT OnCommandReflect(WPARAM, LPARAM) override
    {
        ++commandReflections;
        return 0;
    }
    LRESULT OnNotifyReflect(WPARAM, NMHDR*) override
    {
        ++notifyReflections;
        return notifyAnswer;
    }
    // Records each reflected message before deciding. The test can then count reflections even
    // when the base produces the answer.
    LRESULT OnMessageReflect(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        reflected.push_back(message);
        return reflectAnswer ? reflectAnswer : NWindow::OnMessageReflect(message, wParam, lParam);
    }
    // A linear scan over `messages`. It is enough for the few hundred messages a test window
    // receives.
    bool Saw(UINT message) const
    {
        for (UINT m : messages)
            if (m == message)
                return true;
        return false;
    }
    // WS_VISIBLE so the window paints at once, and a null class name so each object gets a class
    // of its own.
    HWND MakeTop(const wchar_t* title = L"top")
    {
        return CreateEx(0, nullptr, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 240, 160, nullptr, nullptr,
                        nullptr);
    }
};

// GetClassNameW truncates to the buffer. 300 characters holds every class name registered here,
// the longest being 255.
std::wstring ClassOf(HWND window)
{
    wchar_t name[300] = {};
    GetClassNameW(window, name, 300);
    return name;
}

// For a WS_CHILD window the HMENU argument carries the control id. AttachDlgItem later finds the
// child by that id.
HWND MakeChild(const wchar_t* cls, HWND parent, int id, const wchar_t* text = L"child", DWORD style = 0)
{
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, 10, 120, 24, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance(), nullptr);
}

}  // namespace

TEST_F(WindowTest, CreatedWindowGetsItsFirstMessagesThroughItsObject)
{
    RecordingWindow window;
    HWND handle = window.MakeTop();
    ASSERT_NE(handle, nullptr);
    // At least three messages must have arrived: the two checked by position, plus WM_CREATE
    // somewhere later.
    ASSERT_GE(window.messages.size(), 3u);
    // WM_GETMINMAXINFO comes even before WM_NCCREATE. Routing must therefore be live before the
    // first message, not only once CreateWindowEx returns.
    EXPECT_EQ(window.messages[0], static_cast<UINT>(WM_GETMINMAXINFO));
    EXPECT_EQ(window.messages[1], static_cast<UINT>(WM_NCCREATE));
    EXPECT_TRUE(window.Saw(WM_CREATE));
    EXPECT_EQ(window.created, 1);
    EXPECT_EQ(window.createdAfter, 1);
    EXPECT_EQ(window.GetHwnd(), handle);
    EXPECT_EQ(NWindow::FromHandle(handle), &window);

    // Without a class name each window gets a class of its own: "_NWindow-" and a GUID in braces.
    const std::wstring cls = ClassOf(handle);
    // rfind with a start position of 0 matches only at the front, so this is a prefix test.
    EXPECT_EQ(cls.rfind(L"_NWindow-{", 0), 0u);
    // "_NWindow-" is 9 characters. A braced GUID is 38: 32 hex digits, 4 hyphens and 2 braces.
    EXPECT_EQ(cls.size(), 9u + 38u);
    RecordingWindow other;
    ASSERT_NE(other.MakeTop(), nullptr);
    // A second object without a class name gets a different GUID, and therefore a different class.
    EXPECT_NE(ClassOf(other.GetHwnd()), cls);
}

TEST_F(WindowTest, OwnWindowPaintsInOnPaint)
{
    RecordingWindow window;
    window.paintColour = RGB(0, 160, 80);
    ASSERT_NE(window.MakeTop(), nullptr);
    Capture capture;
    ASSERT_TRUE(CaptureClient(window.GetHwnd(), capture));
    EXPECT_GE(window.paints, 1);
    EXPECT_EQ(capture.At(0, 0), RGB(0, 160, 80));
    // Count equals width times height only when every captured pixel has the fill colour, so
    // nothing else drew over the client area.
    EXPECT_EQ(capture.Count(RGB(0, 160, 80)), capture.width * capture.height);
}

// A second CreateEx on an object that already has a window makes no new window. It returns the
// existing handle and logs the class name and the new title.
TEST_F(WindowTest, CreatingTwiceKeepsTheFirstWindow)
{
    RecordingWindow window;
    HWND first = window.CreateEx(0, L"NTestTwice", L"Twice", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ClassOf(first), L"NTestTwice");
    LogWatch log;
    EXPECT_EQ(window.CreateEx(0, L"NTestTwice", L"Again", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr), first);
    EXPECT_TRUE(log.Saw("NWindow::CreateEx HWND already exists: NTestTwice - Again"));
}

TEST_F(WindowTest, ClassNamesMustHaveOneTo260Characters)
{
    NWindow window;
    struct Case {
        size_t length;
        bool registers;
    } cases[] = {{0, false}, {261, false}, {255, true}};  // an atom holds at most 255
    for (const Case& c : cases) {
        // A name of exactly c.length characters, so the case checks only the length rule.
        std::wstring name(c.length, L'n');
        WNDCLASSEXW windowClass{};
        windowClass.lpszClassName = name.c_str();
        LogWatch log;
        // Streaming the length names the failing case in the test output.
        EXPECT_EQ(window.RegisterClassEx(windowClass), c.registers) << c.length;
        EXPECT_EQ(log.Saw("Wnd::RegisterClassEx   Invalid class name"), !c.registers) << c.length;
    }
    // A null lpszClassName is rejected like an empty one.
    WNDCLASSEXW noName{};
    EXPECT_FALSE(window.RegisterClassEx(noName));

    // A registered class routes through the framework, with the defaults filled in.
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    // The 255-character class registered in the loop is still there, and its stored fields can be
    // read back.
    ASSERT_TRUE(GetClassInfoExW(Instance(), std::wstring(255, L'n').c_str(), &info));
    // Every framework class points at StaticWindowProc, which finds the object that owns the
    // window.
    EXPECT_EQ(info.lpfnWndProc, &NWindow::StaticWindowProc);
    EXPECT_NE(info.hCursor, nullptr);
    EXPECT_EQ(info.hbrBackground, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

TEST_F(WindowTest, MainWindowClassesAreRegisteredBare)
{
    MyMainWindow window;
    LogWatch log;
    WNDCLASSEXW unnamed{};
    EXPECT_FALSE(window.RegisterClassEx(unnamed));
    EXPECT_TRUE(log.Saw("MyMainWindow::RegisterClassEx   Invalid class name"));
    const std::wstring tooLong(261, L'm');
    WNDCLASSEXW longName{};
    longName.lpszClassName = tooLong.c_str();
    EXPECT_FALSE(window.RegisterClassEx(longName));

    // Whatever the caller sets: style 0, no brush, no cursor, the application icon.
    WNDCLASSEXW given{};
    given.lpszClassName = L"NTestMainWindow";
    given.style = CS_HREDRAW | CS_DBLCLKS;
    given.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    given.hCursor = LoadCursorW(nullptr, IDC_CROSS);
    given.hIcon = LoadIconW(nullptr, IDI_WARNING);
    ASSERT_TRUE(window.RegisterClassEx(given));
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetClassInfoExW(Instance(), L"NTestMainWindow", &info));
    EXPECT_EQ(info.lpfnWndProc, &NWindow::StaticWindowProc);
    EXPECT_EQ(info.style, 0u);
    EXPECT_EQ(info.hbrBackground, nullptr);
    EXPECT_EQ(info.hCursor, nullptr);
    EXPECT_EQ(info.hIcon, LoadIconW(nullptr, IDI_APPLICATION));

    // An existing class is used as it is, and a window of it routes through its object.
    WNDCLASSEXW again{};
    again.lpszClassName = L"NTestMainWindow";
    again.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    EXPECT_TRUE(window.RegisterClassEx(again));
    ASSERT_TRUE(GetClassInfoExW(Instance(), L"NTestMainWindow", &info));
    EXPECT_EQ(info.hbrBackground, nullptr);
    HWND handle = window.CreateEx(0, L"NTestMainWindow", L"main", WS_POPUP, 0, 0, 40, 40, nullptr, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    // A window of this class still reaches its object through the shared StaticWindowProc.
    EXPECT_EQ(NWindow::FromHandle(handle), &window);
}

TEST_F(WindowTest, CreateUsesTheParametersOfPreCreateWindow)
{
    class Configured : public RecordingWindow {
    public:
        // The base call runs first, so the fields set after it win. Create() with no arguments
        // then builds the window from `m_cs`.
        void PreCreateWindow(CREATESTRUCTW& cs) override
        {
            RecordingWindow::PreCreateWindow(cs);
            m_cs.lpszClass = L"NTestConfigured";
            m_cs.lpszName = L"stored title";
            m_cs.x = 20;
            m_cs.y = 30;
            m_cs.cx = 150;
            m_cs.cy = 90;
            m_cs.style = WS_POPUP;
        }
    };
    Configured window;
    // No arguments: class, title, position, size and style all come from what PreCreateWindow left
    // in `m_cs`.
    HWND handle = window.Create();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ClassOf(handle), L"NTestConfigured");
    wchar_t title[64] = {};
    GetWindowTextW(handle, title, 64);
    EXPECT_STREQ(title, L"stored title");
    RECT rect{};
    GetWindowRect(handle, &rect);
    EXPECT_EQ(rect.left, 20);
    EXPECT_EQ(rect.right - rect.left, 150);
    EXPECT_TRUE(window.GetStyle() & WS_POPUP);
}

TEST_F(WindowTest, AttachSubclassesAndDetachRestores)
{
    RecordingWindow parent;
    ASSERT_NE(parent.MakeTop(), nullptr);
    HWND edit = MakeChild(L"EDIT", parent.GetHwnd(), 101, L"hello");
    ASSERT_NE(edit, nullptr);
    // Saved so the test can check that Detach puts back exactly the edit's own procedure.
    const LONG_PTR original = GetWindowLongPtrW(edit, GWLP_WNDPROC);

    RecordingWindow control;
    ASSERT_TRUE(control.AttachDlgItem(101, &parent));
    EXPECT_EQ(control.GetHwnd(), edit);
    EXPECT_EQ(control.GetParentHwnd(), parent.GetHwnd());
    // Attaching subclasses the edit: its procedure becomes StaticWindowProc, and messages reach
    // the object first.
    EXPECT_EQ(GetWindowLongPtrW(edit, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&NWindow::StaticWindowProc));
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"routed"));
    EXPECT_TRUE(control.Saw(WM_SETTEXT));
    wchar_t text[32] = {};
    GetWindowTextW(edit, text, 32);
    EXPECT_STREQ(text, L"routed");  // the edit's own procedure still does the work

    LogWatch log;
    // An object holds at most one window, so attaching again fails and logs.
    EXPECT_FALSE(control.Attach(edit));
    EXPECT_TRUE(log.Saw("Window already attached to this NWindow object"));
    EXPECT_FALSE(control.Attach(nullptr));

    // Detach returns the handle it held, restores the saved procedure and removes the map entry.
    // Later messages go straight to the edit.
    EXPECT_EQ(control.Detach(), edit);
    EXPECT_EQ(GetWindowLongPtrW(edit, GWLP_WNDPROC), original);
    EXPECT_EQ(NWindow::FromHandle(edit), nullptr);
    control.messages.clear();
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"own"));
    GetWindowTextW(edit, text, 32);
    EXPECT_STREQ(text, L"own");
    EXPECT_TRUE(control.messages.empty());

    // After Detach the object is empty again and can attach once more.
    EXPECT_TRUE(control.Attach(edit));
    EXPECT_EQ(NWindow::FromHandle(edit), &control);
}

TEST_F(WindowTest, ParentMessagesAreReflectedToTheControlTheyConcern)
{
    RecordingWindow parent;
    ASSERT_NE(parent.MakeTop(), nullptr);
    HWND staticItem = MakeChild(L"STATIC", parent.GetHwnd(), 201);
    HWND button = MakeChild(L"BUTTON", parent.GetHwnd(), 202);
    RecordingWindow staticControl;
    RecordingWindow buttonControl;
    ASSERT_TRUE(staticControl.Attach(staticItem));
    ASSERT_TRUE(buttonControl.Attach(button));
    HBRUSH brush = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    // Both answers are set, so any reflection that does happen returns the grey brush without
    // reaching the base.
    staticControl.reflectAnswer = reinterpret_cast<LRESULT>(brush);
    buttonControl.reflectAnswer = reinterpret_cast<LRESULT>(brush);

    HDC dc = GetDC(staticItem);
    // The parent looks up the object of the control named in lParam and returns that object's
    // answer as its own.
    EXPECT_EQ(SendMessageW(parent.GetHwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                           reinterpret_cast<LPARAM>(staticItem)),
              reinterpret_cast<LRESULT>(brush));
    ASSERT_EQ(staticControl.reflected.size(), 1u);
    // Sent to the parent with the button as source. No entry appears for the button, so this
    // message is not reflected.
    SendMessageW(parent.GetHwnd(), WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(button));
    EXPECT_TRUE(buttonControl.reflected.empty());  // never reflected
    ReleaseDC(staticItem, dc);

    // WM_PARENTNOTIFY: a child's creation is reflected to it, a click is not.
    SendMessageW(parent.GetHwnd(), WM_PARENTNOTIFY, MAKEWPARAM(WM_LBUTTONDOWN, 0), MAKELPARAM(5, 5));
    // With WM_CREATE in the low word, lParam is the new child's handle, and that handle picks the
    // object to reflect to.
    SendMessageW(parent.GetHwnd(), WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, 201), reinterpret_cast<LPARAM>(staticItem));
    // Two entries: the earlier WM_CTLCOLORSTATIC and this WM_PARENTNOTIFY. The click message added
    // none.
    ASSERT_EQ(staticControl.reflected.size(), 2u);
    EXPECT_EQ(staticControl.reflected[1], static_cast<UINT>(WM_PARENTNOTIFY));

    // WM_COMMAND from a control: its reflection first, then the parent's own handler.
    SendMessageW(parent.GetHwnd(), WM_COMMAND, MAKEWPARAM(202, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    EXPECT_EQ(buttonControl.commandReflections, 1);
    EXPECT_EQ(parent.commands, 1);

    // WM_NOTIFY goes to the source's OnNotifyReflect, whose answer the parent returns.
    NMHDR header{staticItem, 201, static_cast<UINT>(NM_CLICK)};
    staticControl.notifyAnswer = 42;
    EXPECT_EQ(SendMessageW(parent.GetHwnd(), WM_NOTIFY, 201, reinterpret_cast<LPARAM>(&header)), 42);
    EXPECT_EQ(staticControl.notifyReflections, 1);
}

TEST_F(WindowTest, BaseReflectionColoursControlsThroughTheSkin)
{
    // Records the arguments of each colouring call made through the skin. It must exist before the
    // message is sent.
    TestSkin skin;
    RecordingWindow parent;
    ASSERT_NE(parent.MakeTop(), nullptr);
    HWND edit = MakeChild(L"EDIT", parent.GetHwnd(), 301);
    NWindow control;
    ASSERT_TRUE(control.Attach(edit));
    HDC dc = GetDC(edit);
    SendMessageW(parent.GetHwnd(), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(edit));
    EXPECT_EQ(skin.ctlColorCalls, 1);
    EXPECT_EQ(skin.lastMessage, static_cast<UINT>(WM_CTLCOLOREDIT));
    EXPECT_EQ(skin.lastControl, edit);
    // The parent has no background image, so the skin is given none.
    EXPECT_EQ(skin.lastBackground, nullptr);
    EXPECT_EQ(skin.lastStaticColour, static_cast<COLORREF>(0xFF00FF));
    // Other reflected messages get 0 from the base.
    EXPECT_EQ(control.OnMessageReflect(WM_DRAWITEM, 0, 0), 0);
    ReleaseDC(edit, dc);
}

TEST_F(WindowTest, SubclassedControlPaintsBeforeOnPaint)
{
    RecordingWindow parent;
    ASSERT_NE(parent.MakeTop(), nullptr);
    HWND label = CreateWindowExW(0, L"STATIC", L"MMMMMMMM", WS_CHILD | WS_VISIBLE, 10, 10, 150, 40, parent.GetHwnd(),
                                 nullptr, Instance(), nullptr);
    class PaintOrder : public NWindow {
    public:
        std::vector<int> order;  // 1: the static's own painting seen, 2: OnPaint
        // Intercepts the hand-off to the static's original procedure, to note when the system
        // painting runs.
        LRESULT CallPrevWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
        {
            if (message == WM_PAINT)
                order.push_back(1);
            return NWindow::CallPrevWndProc(window, message, wParam, lParam);
        }
        void OnPaint(HDC dc) override { order.push_back(dc ? 2 : 0); }
    };
    PaintOrder control;
    ASSERT_TRUE(control.Attach(label));
    Capture capture;
    ASSERT_TRUE(CaptureClient(label, capture));
    ASSERT_GE(control.order.size(), 2u);
    EXPECT_EQ(control.order[0], 1);
    EXPECT_EQ(control.order[1], 2);
    // The static's own painting reached the screen: its text is there.
    const COLORREF background = capture.At(capture.width - 2, capture.height - 2);
    int other = 0;
    for (int y = 0; y < capture.height; ++y)
        for (int x = 0; x < capture.width; ++x)
            other += capture.At(x, y) != background ? 1 : 0;
    // More than 10 pixels differing from the background means the static's text really was drawn.
    EXPECT_GT(other, 10);
}

TEST_F(WindowTest, DeadWindowsLeaveTheMapAndUnboundWindowsAreReported)
{
    RecordingWindow window;
    HWND first = window.MakeTop();
    ASSERT_NE(first, nullptr);
    DestroyWindow(first);
    // Destroying the window clears the object's handle and its map entry. Without that, the next
    // MakeTop would count as a second creation.
    EXPECT_EQ(window.GetHwnd(), nullptr);
    app.LockMap();
    EXPECT_EQ(app.GetWindowMap().count(first), 0u);
    app.UnlockMap();
    // The object can make a new window at once.
    LogWatch log;
    HWND second = window.MakeTop();
    ASSERT_NE(second, nullptr);
    // No "already exists" log, because the handle was cleared at destruction.
    EXPECT_FALSE(log.Saw("already exists"));

    // A detached window of a framework class has no object: its messages are reported and get
    // the system's default handling.
    EXPECT_EQ(window.Detach(), second);
    // The class still uses StaticWindowProc, but no object is bound to it. The message gets
    // default handling, which answers 0 here.
    EXPECT_EQ(SendMessageW(second, WM_USER + 5, 0, 0), 0);
    EXPECT_TRUE(log.Saw("NWindow::StaticWindowProc .. Failed to route message"));
    DestroyWindow(second);
}

TEST_F(WindowTest, SuperclassRoutesThroughTheObjectToTheSystemClass)
{
    RecordingWindow parent;
    ASSERT_NE(parent.MakeTop(), nullptr);
    RecordingWindow button;
    // Registers NTestButton based on the system Button class and keeps Button's procedure as the
    // one to pass messages on to.
    button.Superclass(L"Button", L"NTestButton");
    ASSERT_NE(button.GetPrevWndProc(), nullptr);
    HWND handle = button.CreateEx(0, L"NTestButton", L"Press", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 5, 5, 100, 20,
                                  parent.GetHwnd(), reinterpret_cast<HMENU>(7), nullptr);
    ASSERT_NE(handle, nullptr);
    SendMessageW(handle, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendMessageW(handle, BM_GETCHECK, 0, 0), BST_CHECKED);  // the button's own procedure
    EXPECT_TRUE(button.Saw(BM_SETCHECK));
}

TEST_F(WindowTest, AttachingToAWindowOfASuperclassFallsBackToTheSystemClass)
{
    // A window of a framework superclass that no object holds any longer still routes through
    // the framework; an object that attaches to it must hand on to the button's own procedure.
    class Creator : public RecordingWindow {
    public:
        // Unbinds and drops the handle without restoring the procedure. The window keeps
        // StaticWindowProc but has no object behind it.
        void LetGo()
        {
            NGetApp()->UnbindWindow(this);
            m_hWnd = nullptr;
        }
    };
    RecordingWindow parent;
    ASSERT_NE(parent.MakeTop(), nullptr);
    Creator creator;
    creator.Superclass(L"Button", L"NTestRoutedButton");
    const WNDPROC buttonProcedure = creator.GetPrevWndProc();
    ASSERT_NE(buttonProcedure, nullptr);
    HWND handle = creator.CreateEx(0, L"NTestRoutedButton", L"Press", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 5, 5,
                                   100, 20, parent.GetHwnd(), reinterpret_cast<HMENU>(8), nullptr);
    ASSERT_NE(handle, nullptr);
    creator.LetGo();
    ASSERT_EQ(GetWindowLongPtrW(handle, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&NWindow::StaticWindowProc));

    RecordingWindow attached;
    ASSERT_TRUE(attached.Attach(handle));
    // The window's current procedure is StaticWindowProc, so Attach must store the Button
    // procedure kept by the superclass instead.
    EXPECT_EQ(attached.GetPrevWndProc(), buttonProcedure);
    SendMessageW(handle, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendMessageW(handle, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_TRUE(attached.Saw(BM_SETCHECK));
    // Detached, the window keeps working as a button.
    EXPECT_EQ(attached.Detach(), handle);
    // After Detach the window still behaves as a checkbox, so the procedure left in place still
    // reaches Button's.
    SendMessageW(handle, BM_SETCHECK, BST_UNCHECKED, 0);
    EXPECT_EQ(SendMessageW(handle, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    DestroyWindow(handle);
}

TEST_F(WindowTest, ParentsStylesIconsAndEnabling)
{
    RecordingWindow top;
    ASSERT_NE(top.MakeTop(), nullptr);
    HWND child = MakeChild(L"STATIC", top.GetHwnd(), 1);
    HWND grandchild = MakeChild(L"STATIC", child, 2);
    // Walks up through the parents, so a grandchild resolves to the top-level window. A top-level
    // window resolves to itself.
    EXPECT_EQ(NWindow::GetTopParent(grandchild), top.GetHwnd());
    EXPECT_EQ(NWindow::GetTopParent(top.GetHwnd()), top.GetHwnd());

    RecordingWindow other;
    ASSERT_NE(other.MakeTop(L"other"), nullptr);
    NWindow control;
    ASSERT_TRUE(control.Attach(grandchild));
    LogWatch log;
    control.SetParent(reinterpret_cast<HWND>(0x7FFF0));
    EXPECT_TRUE(log.Saw("NWindow::SetParent ... Failed to set parent"));
    EXPECT_EQ(GetParent(grandchild), child);
    control.SetParent(other.GetHwnd());
    EXPECT_EQ(GetParent(grandchild), other.GetHwnd());

    // The first argument is the style removed and the second the style added: WS_MAXIMIZEBOX goes
    // and WS_BORDER comes in.
    EXPECT_TRUE(top.ModifyStyle(WS_MAXIMIZEBOX, WS_BORDER));
    EXPECT_FALSE(top.GetStyle() & WS_MAXIMIZEBOX);
    EXPECT_TRUE(top.ModifyExStyle(0, WS_EX_TOOLWINDOW));
    EXPECT_TRUE(top.GetExStyle() & WS_EX_TOOLWINDOW);

    EXPECT_FALSE(top.EnableWindow(false));  // it was enabled
    EXPECT_TRUE(top.EnableWindow(true));    // it was disabled

    HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
    top.SetSmallIcon(icon);
    top.SetBigIcon(icon);
    EXPECT_NE(top.GetSmallIcon(), nullptr);
    EXPECT_NE(top.GetSmallIcon(), icon);  // the object's own copy
    EXPECT_NE(top.GetBigIcon(), nullptr);

    int data = 5;
    // Only the pointer is stored. The same address comes back, so `data` must outlive its use.
    top.SetUserData(&data);
    EXPECT_EQ(top.GetUserData(), &data);
    EXPECT_FALSE(top.HasBackgroundImage());
}

TEST(WindowWithoutApp, CannotCreateWindows)
{
    ASSERT_EQ(NGetApp(), nullptr);
    LogWatch log;
    NWindow window;
    // Constructing a window object with no application logs at once and leaves it with no thread
    // record.
    EXPECT_TRUE(log.Saw("NGetApp() == nullptr"));
    EXPECT_EQ(window.GetThreadRecord(), nullptr);
    EXPECT_EQ(window.CreateEx(0, nullptr, L"none", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr), nullptr);
    // Without an application, CreateEx cannot install its creation hook. It logs and returns
    // nullptr, and no window is made.
    EXPECT_TRUE(log.Saw("NWindow::SetHook ... SetWindowsHookEx Failed"));
}
