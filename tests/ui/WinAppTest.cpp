// The application object: registration, per-thread records, the window map and the message loop.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "UiTest.h"
#include "UiTestSupport.h"
#include "common/TestFiles.h"
#include "ui/NWinApp.h"
#include "ui/NWindow.h"

namespace {

// Every application object and every direct CreateWindowExW call here uses this module handle, so
// the GetInstance comparison and later class lookups see the same instance.
HINSTANCE Instance()
{
    return GetModuleHandleW(nullptr);
}

// Counts its WM_DESTROY, remembers commands and the last user message.
class CountingWindow : public NWindow {
public:
    // Incremented only by OnDestroy. The teardown test expects exactly 1 per window, so a missing
    // or a doubled WM_DESTROY through the object would fail it.
    int destroyed = 0;
    int commands = 0;
    WPARAM lastCommand = 0;
    // Stays 0 unless a WM_KEYDOWN reaches WndProc. The accelerator case relies on this: 0 there
    // means the key was turned into a command and never dispatched as a key.
    UINT lastKeyDown = 0;
    void OnDestroy(WPARAM, LPARAM) override { ++destroyed; }
    LRESULT OnCommand(WPARAM wParam, LPARAM) override
    {
        ++commands;
        lastCommand = wParam;
        return 0;
    }
    // Records the key before forwarding, so the base routing to OnCommand and OnDestroy still runs
    // for every message.
    LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_KEYDOWN)
            lastKeyDown = static_cast<UINT>(wParam);
        return NWindow::WndProc(window, message, wParam, lParam);
    }
    // Passes a null class name, so the object supplies its own class. Returns the new handle, or
    // nullptr when creation fails, which the callers assert against.
    HWND Make() { return CreateEx(0, nullptr, L"counting", WS_OVERLAPPEDWINDOW, 0, 0, 100, 80, nullptr, nullptr, nullptr); }
};

// Wraps each message of the loop: notes the commands it sees before they are dispatched.
class WatchingApp : public NWinApp {
public:
    using NWinApp::NWinApp;
    // Holds the wParam of each WM_COMMAND in queue order. It is taken before the base call, so it
    // shows what the loop received, not what a handler did.
    std::vector<WPARAM> seenCommands;
    int dispatched = 0;
    // Run hands each message to this hook. The base call does the translating and dispatching, and
    // `dispatched` is counted only after it returns.
    void RunLoopMessage(MSG& msg) override
    {
        if (msg.message == WM_COMMAND)
            seenCommands.push_back(msg.wParam);
        NWinApp::RunLoopMessage(msg);
        ++dispatched;
    }
};

}  // namespace

// Only one application object may be registered at a time. A second one built while the first
// lives must neither replace it nor disturb its windows, and the global must be clear again
// afterwards.
TEST(WinApp, OnlyTheFirstApplicationObjectRegisters)
{
    EXPECT_EQ(NGetApp(), nullptr);
    {
        NWinApp app(Instance(), 0, NString(L"First"));
        ASSERT_EQ(NGetApp(), &app);
        EXPECT_TRUE(app.IsRegistered());
        EXPECT_EQ(std::wstring(app.GetAppName().c_str()), L"First");
        EXPECT_NE(app.GetTlsIndex(), TLS_OUT_OF_INDEXES);
        EXPECT_EQ(app.GetAccelerators(), nullptr);
        EXPECT_EQ(app.GetInstance(), Instance());

        // Made while `app` is registered, so it lands in that app's window map. After the second
        // object is gone, the test checks the binding survived and no WM_DESTROY was sent.
        CountingWindow window;
        ASSERT_NE(window.Make(), nullptr);
        {
            // Scoped to the inner block, so Saw sees only what was logged while `second` was being
            // built.
            LogWatch log;
            NWinApp second(Instance(), 0, NString(L"Second"));
            EXPECT_FALSE(second.IsRegistered());
            EXPECT_EQ(NGetApp(), &app);
            // An unregistered object keeps no name: the one passed in is dropped.
            EXPECT_EQ(std::wstring(second.GetAppName().c_str()), L"");
            EXPECT_TRUE(log.Saw(
                "Text: Error!  An instance of NWinApp (or a class derived from NWinApp) is already running"));
        }
        // The second object's end left the first one and its windows alone.
        EXPECT_EQ(NGetApp(), &app);
        EXPECT_NE(app.GetTlsIndex(), TLS_OUT_OF_INDEXES);
        EXPECT_EQ(app.FindWindowObject(window.GetHwnd()), &window);
        EXPECT_EQ(window.destroyed, 0);
    }
    EXPECT_EQ(NGetApp(), nullptr);
}

TEST(WinApp, ThreadRecordsAreMadeOncePerThread)
{
    NWinApp app(Instance(), 0, NString(L"Threads"));
    NThreadData* first = app.GetThreadData();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->creatingWindow, nullptr);
    EXPECT_EQ(first->creationHook, nullptr);
    EXPECT_EQ(first->menuBar, nullptr);
    EXPECT_EQ(first->menuFilterHook, nullptr);
    EXPECT_EQ(app.GetThreadData(), first);

    NThreadData* other = nullptr;
    NThreadData* otherAgain = nullptr;
    // The first call on the worker thread creates that thread's record. The second call must find
    // the same one rather than make another.
    std::thread worker([&] {
        other = app.GetThreadData();
        otherAgain = app.GetThreadData();
    });
    // Joined before `other` and `otherAgain` are read, because the lambda writes them by
    // reference.
    worker.join();
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(otherAgain, other);

    // A window object takes the record of the thread that made it.
    NWindow window;
    // Constructed on the test thread, so it must pick up `first` and not the worker's record.
    EXPECT_EQ(window.GetThreadRecord(), first);
}

TEST(WinApp, DestroyingTheApplicationDestroysBoundWindows)
{
    // Held through unique_ptr so the application can be destroyed at a chosen point while both
    // window objects are still alive.
    auto app = std::make_unique<NWinApp>(Instance(), 0, NString(L"Owner"));
    CountingWindow a;
    CountingWindow b;
    HWND ha = a.Make();
    HWND hb = b.Make();
    ASSERT_TRUE(ha && hb);
    // The destructor must destroy every window still bound in its map, send each one WM_DESTROY
    // through its object, and clear the object's handle.
    app.reset();
    EXPECT_FALSE(IsWindow(ha));
    EXPECT_FALSE(IsWindow(hb));
    EXPECT_EQ(a.destroyed, 1);
    EXPECT_EQ(b.destroyed, 1);
    EXPECT_EQ(a.GetHwnd(), nullptr);
    EXPECT_EQ(NGetApp(), nullptr);
}

TEST(WinApp, FindWindowObjectAnswersOnlyForLiveBoundWindows)
{
    NWinApp app(Instance(), 0, NString(L"Find"));
    // A null handle is rejected up front and gives nullptr, not a map hit.
    EXPECT_EQ(app.FindWindowObject(nullptr), nullptr);

    // A system STATIC made directly, never through an object. It has no map entry, so the lookup
    // must miss.
    HWND unbound = CreateWindowExW(0, L"STATIC", L"plain", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, Instance(), nullptr);
    ASSERT_NE(unbound, nullptr);
    EXPECT_EQ(app.FindWindowObject(unbound), nullptr);
    DestroyWindow(unbound);

    CountingWindow window;
    HWND handle = window.Make();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(app.FindWindowObject(handle), &window);
    EXPECT_EQ(NWindow::FromHandle(handle), &window);
    DestroyWindow(handle);
    // Once the window is destroyed, the lookup must miss even though the object still exists.
    EXPECT_EQ(app.FindWindowObject(handle), nullptr);
    // The dead window's entry is gone, not just hidden behind IsWindow.
    app.LockMap();
    EXPECT_EQ(app.GetWindowMap().count(handle), 0u);
    app.UnlockMap();
}

TEST(WinApp, WindowMapKeepsTheFirstBindingAndRemovesAllEntriesOfAnObject)
{
    NWinApp app(Instance(), 0, NString(L"Map"));
    CountingWindow first;
    CountingWindow second;
    HWND a = first.Make();
    HWND b = second.Make();
    ASSERT_TRUE(a && b);
    // This binding is refused because `a` already maps to `first`.
    app.BindWindow(a, &second);  // a is bound already: the first binding wins
    EXPECT_EQ(app.FindWindowObject(a), &first);
    // This value is never a created window. It only gives `second` a second map entry, so the next
    // call can show that unbinding removes every entry of `second` (this one and `b`) while `a`
    // stays with `first`.
    app.BindWindow(reinterpret_cast<HWND>(0x12340), &second);
    app.UnbindWindow(&second);
    app.LockMap();
    EXPECT_EQ(app.GetWindowMap().count(b), 0u);
    EXPECT_EQ(app.GetWindowMap().count(reinterpret_cast<HWND>(0x12340)), 0u);
    EXPECT_EQ(app.GetWindowMap().count(a), 1u);
    app.UnlockMap();
}

TEST(WinApp, ModuleDirIsTheProgramFolder)
{
    NWinApp app(Instance(), 0, NString(L"Dir"));
    // ProgramFolder comes from the shared test helpers, so GetModuleDir must match the folder of
    // the running test program.
    EXPECT_EQ(std::wstring(app.GetModuleDir().c_str()), ProgramFolder());
}

TEST(WinApp, MessageLoopDispatchesAndTranslatesAcceleratorsOfTheMainWindow)
{
    {
        NWinApp app(Instance(), 0, NString(L"Loop"));
        CountingWindow window;
        HWND handle = window.Make();
        ASSERT_NE(handle, nullptr);
        // Posted before the quit message, so Run handles both before it sees WM_QUIT.
        PostMessageW(handle, WM_KEYDOWN, VK_F5, 0);
        PostMessageW(handle, WM_COMMAND, 77, 0);
        // 0x10005 & 0xFFFF = 5. Run answers only the low word of the code, so the 1 in the high
        // word is lost.
        PostQuitMessage(0x10005);
        EXPECT_EQ(app.Run(), 5);  // the low 16 bits of the exit code
        EXPECT_EQ(window.lastKeyDown, static_cast<UINT>(VK_F5));
        EXPECT_EQ(window.commands, 1);
    }
    {
        // A non-zero accelerator resource id makes the object load a table, which is why
        // GetAccelerators must not be null.
        NWinApp app(Instance(), IDA_TEST, NString(L"Accelerators"));
        ASSERT_NE(app.GetAccelerators(), nullptr);
        CountingWindow window;
        HWND handle = window.Make();
        ASSERT_NE(handle, nullptr);
        // Set before the loop runs, because accelerators are translated for the main window.
        // Without it, F5 would reach WndProc as a plain key.
        app.SetMainWindow(&window);
        EXPECT_EQ(app.GetMainWindow(), &window);
        PostMessageW(handle, WM_KEYDOWN, VK_F5, 0);
        PostQuitMessage(0);
        EXPECT_EQ(app.Run(), 0);
        EXPECT_EQ(window.lastKeyDown, 0u);  // translated, not dispatched
        EXPECT_EQ(window.commands, 1);
        EXPECT_EQ(LOWORD(window.lastCommand), ID_TEST_COMMAND);
    }
    {
        // An application's own step sees every message of the loop and leaves the dispatching to
        // the base.
        WatchingApp app(Instance(), 0, NString(L"Watching"));
        CountingWindow window;
        HWND handle = window.Make();
        ASSERT_NE(handle, nullptr);
        // Two commands are posted, so the order kept in seenCommands can be checked.
        PostMessageW(handle, WM_COMMAND, 41, 0);
        PostMessageW(handle, WM_COMMAND, 42, 0);
        PostQuitMessage(3);
        EXPECT_EQ(app.Run(), 3);
        EXPECT_EQ(app.seenCommands, (std::vector<WPARAM>{41, 42}));
        EXPECT_EQ(window.commands, 2);
        // At least 2 and not exactly 2, since the loop may also handle messages the test did not
        // post.
        EXPECT_GE(app.dispatched, 2);
    }
}
