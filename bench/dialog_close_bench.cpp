// How long the start window's small windows take to go away. The program's application object,
// language, skin and internet library are set up as at start and the start window is made as the
// program makes it. A driver thread then opens the about, options and language windows from the
// start window's menu commands, lets each settle, closes it with OK (a click on the button, as
// messages) or Escape (a key pressed with SendInput) and measures from there:
//   hidden    until the window is no longer visible,
//   destroyed until its handle is gone,
//   returned  until the start window's command that opened it has returned,
//   screen    until the screen over the start window and the closed window shows what it shows
//             for good (the last change of a capture of that rectangle from the screen, every
//             few milliseconds, against a capture taken a while later; the Start button's pulse
//             is left out of the comparison).
// The language window also changes the language (to the other of the first two languages listed,
// and back): then "screen" is the time until the start window, drawn again in the new language,
// looks as it does for good, and "window" the same from captures of the start window's own
// device context (what the program has drawn, whether or not the screen shows it yet).
// For comparison, the same is measured on a plain system dialog made without the framework (an
// in-memory template with an OK button, the start window as owner, on the same thread), in the
// same run.
//
// Usage: dialog_close_bench [--runs N] [--settle SECONDS]
// Run it from the program's folder (bench/run_dialog_close_bench.sh copies it there), so that the
// language and the skin are found as the program finds them.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/AppSettings.h"
#include "app/InetHandler.h"
#include "app/LanguageSettingsRes.h"
#include "app/MyApplication.h"
#include "app/StartUpDlg.h"
#include "app/StartUpDlgRes.h"
#include "base/Dpi.h"
#include "base/GdiOwners.h"
#include "base/DpiAwareness.h"
#include "bench/BenchSupport.h"

namespace {

constexpr UINT kOpenPlainDialog = WM_APP + 0x3A1;  // the bench's own message to the start window
constexpr double kTimeout = 8.0;                   // seconds a window may take to go

struct Shared {
    HWND start = nullptr;
    DWORD uiThread = 0;
    int runs = 3;
    double settle = 1.5;
    bool failed = false;
    WNDPROC startProc = nullptr;
};
Shared g;

// ---- The plain dialog ------------------------------------------------------------------------

INT_PTR CALLBACK PlainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        // Centred on its owner, as the framework's dialogs are.
        RECT owner{}, self{};
        GetWindowRect(GetWindow(dialog, GW_OWNER), &owner);
        GetWindowRect(dialog, &self);
        const int x = (owner.left + owner.right - (self.right - self.left)) / 2;
        const int y = (owner.top + owner.bottom - (self.bottom - self.top)) / 2;
        SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// An in-memory template: a captioned modal frame of the about window's size with an OK button.
std::vector<WORD> PlainTemplate()
{
    std::vector<WORD> words;
    auto align = [&words] {
        if (words.size() % 2)
            words.push_back(0);
    };
    auto dword = [&words](DWORD value) {
        words.push_back(LOWORD(value));
        words.push_back(HIWORD(value));
    };
    auto text = [&words](const wchar_t* s) {
        for (; *s; ++s)
            words.push_back(*s);
        words.push_back(0);
    };
    dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
    dword(0);
    words.push_back(1);  // items
    words.push_back(0);
    words.push_back(0);
    words.push_back(252);
    words.push_back(194);
    words.push_back(0);  // no menu
    words.push_back(0);  // the dialog class
    text(L"Plain dialog");
    words.push_back(8);
    text(L"MS Shell Dlg");
    align();  // items start on a DWORD
    dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON);
    dword(0);
    words.push_back(101);
    words.push_back(170);
    words.push_back(50);
    words.push_back(14);
    words.push_back(IDOK);
    words.push_back(0xFFFF);
    words.push_back(0x0080);  // button
    text(L"OK");
    words.push_back(0);  // no creation data
    return words;
}

LRESULT CALLBACK StartSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kOpenPlainDialog) {
        static const std::vector<WORD> plain = PlainTemplate();
        return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(plain.data()),
                                       window, PlainDialogProc, 0);
    }
    return CallWindowProcW(g.startProc, window, message, wParam, lParam);
}

// ---- Captures --------------------------------------------------------------------------------

// A 32-bit capture of a screen rectangle (from the screen) or of a window's device context,
// hashed with the rectangle `hole` (screen coordinates) left out.
struct Capturer {
    RECT area{};
    bool fromWindow = false;
    HWND window = nullptr;
    RECT hole{};
    BitmapOwner bitmap;
    MemoryDcOwner memory;
    std::optional<ObjectSelection> selection;   // the bitmap in the memory DC, undone first
    uint32_t* bits = nullptr;
    int width = 0, height = 0;

    Capturer(const RECT& rect, const RECT& leftOut, HWND ofWindow = nullptr)
        : area(rect), fromWindow(ofWindow != nullptr), window(ofWindow), hole(leftOut)
    {
        width = rect.right - rect.left;
        height = rect.bottom - rect.top;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* pixels = nullptr;
        memory.Reset(CreateCompatibleDC(nullptr));
        bitmap.Reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0));
        bits = static_cast<uint32_t*>(pixels);
        selection.emplace(memory.Get(), bitmap.Get());
    }
    Capturer(const Capturer&) = delete;
    Capturer& operator=(const Capturer&) = delete;

    uint64_t Take()
    {
        {
            const WindowDc source(fromWindow ? window : nullptr, fromWindow);
            if (!source || !bits)
                return 0;
            BitBlt(memory.Get(), 0, 0, width, height, source.Get(), fromWindow ? 0 : area.left,
                   fromWindow ? 0 : area.top, SRCCOPY);
        }
        GdiFlush();
        uint64_t hash = 1469598103934665603ull;
        for (int y = 0; y < height; ++y) {
            const int screenY = area.top + y;
            const bool holeRow = screenY >= hole.top && screenY < hole.bottom;
            const uint32_t* row = bits + static_cast<size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                const int screenX = area.left + x;
                if (holeRow && screenX >= hole.left && screenX < hole.right)
                    continue;
                hash = (hash ^ (row[x] & 0xFFFFFF)) * 1099511628211ull;
            }
        }
        return hash;
    }
};

struct Sample {
    double time;
    uint64_t screen;
    uint64_t window;
};

// The time (from t0) of the first sample from which on every sample equals the final one; -1
// when even the last sample differs.
double SettledAt(const std::vector<Sample>& samples, uint64_t Sample::*which, uint64_t final, double t0)
{
    if (samples.empty() || samples.back().*which != final)
        return -1;
    size_t first = samples.size() - 1;
    while (first > 0 && samples[first - 1].*which == final)
        --first;
    return samples[first].time - t0;
}

// ---- The runs --------------------------------------------------------------------------------

enum class Close { kOkClick, kEscapeKey };

struct Figures {
    double hidden = -1, destroyed = -1, returned = -1, screen = -1, window = -1;
};

struct Row {
    std::wstring label;
    std::vector<Figures> runs;
};

// The visible top-level window of the user-interface thread that the start window owns.
HWND FindOwnedDialog()
{
    struct Search {
        HWND found = nullptr;
    } search;
    EnumThreadWindows(
        g.uiThread,
        [](HWND window, LPARAM data) -> BOOL {
            if (IsWindowVisible(window) && GetWindow(window, GW_OWNER) == g.start) {
                reinterpret_cast<Search*>(data)->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void PressEscape()
{
    INPUT keys[2] = {};
    keys[0].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = VK_ESCAPE;
    keys[1] = keys[0];
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof(INPUT));
}

void ClickOk(HWND dialog)
{
    HWND ok = GetDlgItem(dialog, IDOK);
    if (!ok) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return;
    }
    RECT rect{};
    GetClientRect(ok, &rect);
    const LPARAM centre = MAKELPARAM(rect.right / 2, rect.bottom / 2);
    PostMessageW(ok, WM_LBUTTONDOWN, MK_LBUTTON, centre);
    PostMessageW(ok, WM_LBUTTONUP, 0, centre);
}

// Selects (and focuses) the language window's row whose code is not the current one.
bool SelectOtherLanguage(HWND dialog)
{
    HWND list = GetDlgItem(dialog, IDC_LANGUAGE_LIST);
    const int count = list ? static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
    for (int row = 0; row < count; ++row) {
        wchar_t code[64] = {};
        LVITEMW item{};
        item.iSubItem = 2;
        item.pszText = code;
        item.cchTextMax = 64;
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        if (_wcsicmp(code, GeneralLanguageFile) == 0)
            continue;
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
        return true;
    }
    return false;
}

// Opens a window through the start window (a menu command, or the plain dialog), closes it once
// it has settled, and measures. With changeLanguage the language window's other language is
// chosen before OK.
bool MeasureOne(UINT command, Close how, bool changeLanguage, Figures& out)
{
    std::atomic<double> returnedAt{-1};
    std::thread commander([command, &returnedAt] {
        if (command == kOpenPlainDialog)
            SendMessageW(g.start, kOpenPlainDialog, 0, 0);
        else
            SendMessageW(g.start, WM_COMMAND, MAKEWPARAM(command, 0), 0);
        returnedAt = BenchSeconds();
    });
    HWND dialog = nullptr;
    const double opened = BenchSeconds();
    while (!(dialog = FindOwnedDialog()) && BenchSeconds() - opened < kTimeout)
        Sleep(5);
    if (!dialog) {
        commander.join();
        return false;
    }
    Sleep(static_cast<DWORD>(g.settle * 1000));
    if (changeLanguage && !SelectOtherLanguage(dialog)) {
        std::fwprintf(stderr, L"no other language to choose\n");
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        commander.join();
        return false;
    }

    RECT startRect{}, dialogRect{}, area{}, pulse{};
    GetWindowRect(g.start, &startRect);
    GetWindowRect(dialog, &dialogRect);
    UnionRect(&area, &startRect, &dialogRect);
    GetWindowRect(GetDlgItem(g.start, IDC_START_SCAN), &pulse);
    Capturer screen(area, pulse);
    Capturer window(startRect, pulse, g.start);

    if (how == Close::kEscapeKey && GetForegroundWindow() != dialog)
        std::fwprintf(stderr, L"the window is not in the foreground: Escape goes elsewhere\n");
    std::vector<Sample> samples;
    samples.reserve(4096);
    const double t0 = BenchSeconds();
    if (how == Close::kOkClick)
        ClickOk(dialog);
    else
        PressEscape();
    // Sample for the timeout's length or until everything has happened and 2 s more have passed.
    double lastEvent = t0;
    while (BenchSeconds() - t0 < kTimeout) {
        const double now = BenchSeconds();
        if (out.hidden < 0 && !IsWindowVisible(dialog))
            out.hidden = now - t0, lastEvent = now;
        if (out.destroyed < 0 && !IsWindow(dialog))
            out.destroyed = now - t0, lastEvent = now;
        if (out.returned < 0 && returnedAt.load() >= 0)
            out.returned = returnedAt.load() - t0, lastEvent = now;
        Sample sample{now, screen.Take(), window.Take()};
        if (samples.empty() || sample.screen != samples.back().screen || sample.window != samples.back().window)
            lastEvent = std::max(lastEvent, now);
        samples.push_back(sample);
        if (out.hidden >= 0 && out.destroyed >= 0 && out.returned >= 0 && now - lastEvent > 2.0)
            break;
        Sleep(2);
    }
    commander.join();
    const uint64_t finalScreen = screen.Take();
    const uint64_t finalWindow = window.Take();
    samples.push_back({BenchSeconds(), finalScreen, finalWindow});
    out.screen = SettledAt(samples, &Sample::screen, finalScreen, t0);
    out.window = SettledAt(samples, &Sample::window, finalWindow, t0);
    Sleep(300);
    return out.hidden >= 0 && out.destroyed >= 0 && out.returned >= 0;
}

void Driver(std::vector<Row>& rows)
{
    const double begun = BenchSeconds();
    while (!(g.start && IsWindowVisible(g.start)) && BenchSeconds() - begun < 30)
        Sleep(10);
    if (!g.start || !IsWindowVisible(g.start)) {
        g.failed = true;
        return;
    }
    Sleep(static_cast<DWORD>(g.settle * 1000));
    g.startProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(g.start, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(StartSubclass)));

    struct Case {
        const wchar_t* label;
        UINT command;
        Close how;
        bool changeLanguage;
    };
    const Case cases[] = {
        {L"about window, OK", ID_MENU_ABOUT, Close::kOkClick, false},
        {L"about window, Escape", ID_MENU_ABOUT, Close::kEscapeKey, false},
        {L"options window, OK", ID_MENU_OPTIONS, Close::kOkClick, false},
        {L"options window, Escape", ID_MENU_OPTIONS, Close::kEscapeKey, false},
        {L"language window, Escape", ID_MENU_LANGUAGE, Close::kEscapeKey, false},
        {L"language window, OK (no change)", ID_MENU_LANGUAGE, Close::kOkClick, false},
        {L"language window, OK, language changed", ID_MENU_LANGUAGE, Close::kOkClick, true},
        {L"plain system dialog, OK", kOpenPlainDialog, Close::kOkClick, false},
        {L"plain system dialog, Escape", kOpenPlainDialog, Close::kEscapeKey, false},
    };
    for (const Case& c : cases) {
        Row row{c.label, {}};
        // A language change runs twice per run: there and back.
        const int times = c.changeLanguage ? 2 * g.runs : g.runs;
        for (int i = 0; i < times; ++i) {
            Figures figures;
            if (!MeasureOne(c.command, c.how, c.changeLanguage, figures)) {
                std::fwprintf(stderr, L"%ls: the window did not open or close in time\n", c.label);
                g.failed = true;
            }
            row.runs.push_back(figures);
        }
        rows.push_back(std::move(row));
    }
    SetWindowLongPtrW(g.start, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g.startProc));
    PostMessageW(g.start, WM_COMMAND, ID_MENU_EXIT, 0);
}

// Under Wine: whether its X11 driver hands top-level windows to a window manager (its default).
// Without a manager to answer, Wine waits 2 s for one each time a managed window is hidden.
void PrintWindowManagement()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll || !GetProcAddress(ntdll, "wine_get_version"))
        return;
    wchar_t value[16] = {};
    DWORD bytes = sizeof(value);
    const bool set = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", L"Managed", RRF_RT_REG_SZ,
                                  nullptr, value, &bytes) == ERROR_SUCCESS;
    const bool managed = !set || value[0] == L'Y' || value[0] == L'y' || value[0] == L'T' || value[0] == L't' ||
                         value[0] == L'1';
    std::wprintf(L"Wine's X11 driver: Managed=%ls (top-level windows %ls)\n", set ? value : L"not set",
                 managed ? L"managed: each hide waits for a window manager's answer, 2 s without one"
                         : L"unmanaged");
}

void PrintFigure(double seconds)
{
    if (seconds < 0)
        std::wprintf(L"  %9ls", L"-");
    else
        std::wprintf(L"  %7.3f s", seconds);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--runs" && i + 1 < argc)
            g.runs = std::max(1, _wtoi(argv[++i]));
        else if (arg == L"--settle" && i + 1 < argc)
            g.settle = std::max(0.2, _wtof(argv[++i]));
        else {
            std::fwprintf(stderr, L"usage: dialog_close_bench [--runs N] [--settle SECONDS]\n");
            return 2;
        }
    }

    // As the program starts (Main.cpp), less the crash reporter.
    const bool oleReady = SUCCEEDED(OleInitialize(nullptr));
    MakeProcessDpiAware();
    SetDpi(GetDesktopDpi());
    LoadSettings();
    g_DlvInetHandler.Init();
    const std::wstring firstLanguage = GeneralLanguageFile;
    std::vector<Row> rows;
    {
        MyApplication application(GetModuleHandleW(nullptr));
        StartUpDlg start(GetDesktopWindow());
        g.uiThread = GetCurrentThreadId();
        std::thread driver([&rows, &start] {
            while (!start.GetHwnd())
                Sleep(5);
            g.start = start.GetHwnd();
            Driver(rows);
        });
        start.DoModal(true);
        driver.join();
        g_DlvInetHandler.OnAppShutDown();
    }
    if (oleReady)
        OleUninitialize();

    PrintWindowManagement();
    std::wprintf(L"From OK or Escape until the window is hidden, destroyed, its command returned, and the screen "
                 L"(and, on a language change, the start window's own drawing) settled; each run:\n");
    std::wprintf(L"%-40ls  %9ls  %9ls  %9ls  %9ls  %9ls\n", L"", L"hidden", L"destroyed", L"returned", L"screen",
                 L"window");
    for (const Row& row : rows) {
        for (const Figures& f : row.runs) {
            std::wprintf(L"%-40ls", row.label.c_str());
            PrintFigure(f.hidden);
            PrintFigure(f.destroyed);
            PrintFigure(f.returned);
            PrintFigure(f.screen);
            PrintFigure(f.window);
            std::wprintf(L"\n");
        }
    }
    if (_wcsicmp(firstLanguage.c_str(), GeneralLanguageFile) != 0)
        std::wprintf(L"the language did not come back to %ls\n", firstLanguage.c_str());
    return g.failed ? 1 : 0;
}
