// The start window left alone: the processor time its thread takes while nothing happens. The
// program's application object, language, skin and internet library are set up as at start and
// the start window is made as the program makes it; once it has been on screen for a second, a
// watcher thread reads the window thread's processor time (user and kernel, GetThreadTimes) over
// the measuring time and prints it as a share of one core. With --image, a scan of that image is
// then started from the window (Start clicked with the mouse, so the button keeps the focus),
// stopped after --scan-seconds, its box closed, and the untouched window is measured again.
// Last the window is closed through its menu.
//
// Usage: idle_window_bench [--seconds S] [--image IMAGE --output FOLDER [--scan-seconds S]]
// Run it from the program's folder (bench/run_idle_window_bench.sh copies it there), so that the
// language and the skin are found as the program finds them.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/AppSettings.h"
#include "app/InetHandler.h"
#include "app/MyApplication.h"
#include "app/ScanDlg.h"
#include "app/StartUpDlg.h"
#include "app/StartUpDlgRes.h"
#include "app/resource.h"
#include "base/Dpi.h"
#include "base/DpiAwareness.h"
#include "bench/BenchSupport.h"
#include "ui/NMessageBox.h"
#include "ui/NWindow.h"

namespace {

double ThreadCpuSeconds(HANDLE thread)
{
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(thread, &created, &ended, &kernel, &user))
        return 0;
    const auto seconds = [](const FILETIME& t) {
        return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

struct Measure {
    const wchar_t* label = L"";
    double cpu = 0;      // processor seconds of the window's thread
    double seconds = 0;  // wall-clock seconds measured
};

// The benchmark's steps, run from a slow thread timer of the window's thread (4 a second: too few
// to weigh in the figures); the measuring itself is done by a watcher thread that only waits.
struct Driver {
    StartUpDlg* start = nullptr;
    HANDLE uiThread = nullptr;
    double measureSeconds = 10;
    double scanSeconds = 2;
    std::wstring image;
    int step = 0;
    double stepStart = 0;
    std::thread watcher;
    std::atomic<bool> measuring{false};
    Measure idle, afterScan;
    bool scanDone = false;
    bool failed = false;
};
Driver* g_driver = nullptr;

// A visible top-level window of this thread that belongs to a framework object of the given
// class (the scan window, a message box).
template <typename Window>
HWND FindVisible()
{
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            if (IsWindowVisible(window) && dynamic_cast<Window*>(NWindow::FromHandle(window))) {
                *reinterpret_cast<HWND*>(data) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

void StartMeasuring(Driver& d, Measure& into)
{
    if (d.watcher.joinable())
        d.watcher.join();
    d.measuring = true;
    d.watcher = std::thread([&d, &into] {
        Sleep(1000);  // the window settles: painting after a show or a closed box
        const double cpu = ThreadCpuSeconds(d.uiThread);
        const double start = BenchSeconds();
        Sleep(static_cast<DWORD>(d.measureSeconds * 1000));
        into.cpu = ThreadCpuSeconds(d.uiThread) - cpu;
        into.seconds = BenchSeconds() - start;
        d.measuring = false;
    });
}

// A click on the button with the mouse, as messages: it takes the focus, as a click does.
void ClickWithMouse(HWND button)
{
    RECT rect{};
    GetClientRect(button, &rect);
    const LPARAM centre = MAKELPARAM((rect.right - rect.left) / 2, (rect.bottom - rect.top) / 2);
    PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, centre);
    PostMessageW(button, WM_LBUTTONUP, 0, centre);
}

void DriveStep(Driver& d)
{
    HWND start = d.start->GetHwnd();
    if (!start || !IsWindow(start) || d.measuring)
        return;
    const double now = BenchSeconds();
    if ((d.step == 2 || d.step == 3) && now - d.stepStart > 600) {
        d.failed = true;
        if (HWND box = FindVisible<NMessageBox>())
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        if (HWND scan = FindVisible<ScanDlg>())
            PostMessageW(scan, WM_COMMAND, IDCANCEL, 0);
        d.step = 5;
        return;
    }
    switch (d.step) {
    case 0:  // shown: measure the untouched window
        if (!IsWindowVisible(start))
            return;
        d.idle.label = L"untouched start window";
        StartMeasuring(d, d.idle);
        d.step = d.image.empty() ? 5 : 1;
        return;
    case 1:  // file mode with the image, then Start
        SendMessageW(start, WM_COMMAND, MAKEWPARAM(IDC_START_SOURCE_FILE, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(start, IDC_START_SOURCE_FILE)));
        SetDlgItemTextW(start, IDC_START_FILE_PATH, d.image.c_str());
        ClickWithMouse(GetDlgItem(start, IDC_START_SCAN));
        d.step = 2;
        d.stepStart = now;
        return;
    case 2:  // the scan runs for a while; then Stop
        if (HWND scan = FindVisible<ScanDlg>()) {
            if (now - d.stepStart >= d.scanSeconds) {
                PostMessageW(scan, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                d.step = 3;
                d.stepStart = now;
            }
        }
        return;
    case 3:  // the box that says how the scan ended is answered; back on the start window
        if (HWND box = FindVisible<NMessageBox>()) {
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return;
        }
        if (FindVisible<ScanDlg>() || !IsWindowEnabled(start))
            return;
        d.scanDone = true;
        d.afterScan.label = L"start window after a stopped scan";
        StartMeasuring(d, d.afterScan);
        d.step = 5;
        return;
    case 5:
        PostMessageW(start, WM_COMMAND, ID_MENU_EXIT, 0);
        d.step = 6;
        return;
    default:
        return;
    }
}

void CALLBACK OnDriverTimer(HWND, UINT, UINT_PTR, DWORD)
{
    static bool busy = false;
    if (!g_driver || busy)
        return;
    busy = true;
    DriveStep(*g_driver);
    busy = false;
}

void Print(const Measure& m)
{
    if (m.seconds <= 0)
        return;
    std::wprintf(L"%-34ls %6.2f %% of a core  (%.3f s of processor time in %.1f s)\n", m.label,
                 100.0 * m.cpu / m.seconds, m.cpu, m.seconds);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    Driver driver;
    std::wstring output;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--seconds" && i + 1 < argc)
            driver.measureSeconds = std::max(1.0, _wtof(argv[++i]));
        else if (arg == L"--image" && i + 1 < argc)
            driver.image = argv[++i];
        else if (arg == L"--output" && i + 1 < argc)
            output = argv[++i];
        else if (arg == L"--scan-seconds" && i + 1 < argc)
            driver.scanSeconds = std::max(0.0, _wtof(argv[++i]));
        else {
            std::fwprintf(stderr, L"usage: idle_window_bench [--seconds S] [--image IMAGE --output FOLDER "
                                  L"[--scan-seconds S]]\n");
            return 2;
        }
    }
    if (!driver.image.empty() && output.empty()) {
        std::fwprintf(stderr, L"idle_window_bench: --image needs --output\n");
        return 2;
    }

    // As the program starts (Main.cpp), less the crash reporter.
    const bool oleReady = SUCCEEDED(OleInitialize(nullptr));
    MakeProcessDpiAware();
    SetDpi(GetDesktopDpi());
    LoadSettings();
    if (!output.empty()) {
        wcsncpy(GeneralOutputFolder, output.c_str(), kOutputFolderUnits - 1);
        GeneralOutputFolder[kOutputFolderUnits - 1] = 0;
    }
    g_DlvInetHandler.Init();
    {
        MyApplication application(GetModuleHandleW(nullptr));
        StartUpDlg start(GetDesktopWindow());
        driver.start = &start;
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &driver.uiThread,
                        THREAD_QUERY_INFORMATION, FALSE, 0);
        g_driver = &driver;
        const UINT_PTR timer = SetTimer(nullptr, 0, 250, OnDriverTimer);
        start.DoModal(true);
        KillTimer(nullptr, timer);
        g_driver = nullptr;
        if (driver.watcher.joinable())
            driver.watcher.join();
        g_DlvInetHandler.OnAppShutDown();
    }
    if (oleReady)
        OleUninitialize();
    CloseHandle(driver.uiThread);

    std::wprintf(L"The start window's thread, %.0f s each (goal: under 3 %% of a core)\n", driver.measureSeconds);
    Print(driver.idle);
    Print(driver.afterScan);
    if (!driver.image.empty() && !driver.scanDone)
        std::wprintf(L"the scan did not end as planned%ls\n", driver.failed ? L" (timed out)" : L"");
    return driver.failed ? 1 : 0;
}
