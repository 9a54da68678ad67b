// The whole scan as the user runs it, through the program's windows, against the scan engine
// alone on the same image. The program's application object, language and skin are set up as
// at start; the start window gets file mode, the image's path and the thorough preset, Start is
// clicked, and the time runs until the result window is on screen (its OK then closes it and
// the start window is left through its menu). The engine then scans the same image with the
// options the start window left, with no window. Each pass runs --runs times, alternating, and
// the best time of each is printed with the pictures kept, the phases of the windows' scan and
// the engine's bytes written for bytes kept, the CPU time of the windows' thread while the scan
// window was up and the messages it handled meanwhile, by number. The scan folders are deleted
// after each run.
//
// With --stop-after SECONDS, Stop is clicked that long after the scan window appeared, and the
// run reports how long the windows took from there: until the Stop button showed that the scan
// is stopping (drawn disabled), until the worker had ended, and until the result window was on
// screen (or the scan window gave way to the start window when nothing was kept), and how many
// candidates had been verified as whole pictures when Stop came and how many of them were kept.
// The engine alone is not run then. With --chunk-index N the start window's chunk-size list is set to its
// entry N (0: 5 MB ... 10: 150 MB) after the preset; the larger the chunks, the longer one read.
//
// With --profile FILE, one more run of each is sampled (every thread's call stack about every
// millisecond) and each distinct call stack is written to FILE with its count, by thread kind:
// "ui" (the windows' thread), "search" (the thread that runs the engine's search) and "pool" (the
// reader and verification threads and the rest), each frame as module and offset of its
// function; bench/run_window_scan_bench.sh names the functions and sums the stacks.
//
// Usage: window_scan_bench --image IMAGE --output FOLDER [--runs N] [--stop-after SECONDS] [--chunk-index N]
//                          [--profile FILE]
// Run it from the program's folder (bench/run_window_bench.sh copies it there), so that the
// language and the skin are found as the program finds them.
#include <windows.h>
#include <objbase.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "app/AppSettings.h"
#include "app/MyApplication.h"
#include "app/ResultDlg.h"
#include "app/ScanDlg.h"
#include "app/ScanEngine.h"
#include "app/ScanOptions.h"
#include "app/StartUpDlg.h"
#include "app/StartUpDlgRes.h"
#include "app/resource.h"
#include "base/SystemOwners.h"
#include "bench/BenchSupport.h"
#include "ui/NWindow.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

double Now()
{
    return BenchSeconds();
}

// CPU seconds (user and kernel) of the whole process, or of the calling thread.
double CpuSeconds(bool thisThreadOnly)
{
    FILETIME created, ended, kernel, user;
    const BOOL ok = thisThreadOnly ? GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)
                                   : GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    if (!ok)
        return 0;
    const auto seconds = [](const FILETIME& t) {
        return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

// ---- Sampling profiler -------------------------------------------------------------------------

// Where a code address lies: the loaded modules with their unwind tables, read once at start.
struct Module {
    uintptr_t base = 0;
    uintptr_t end = 0;
    const RUNTIME_FUNCTION* functions = nullptr;
    size_t count = 0;
    std::wstring name;
};

std::vector<Module> LoadedModules()
{
    std::vector<Module> modules;
    HMODULE handles[1024];
    DWORD needed = 0;
    if (!EnumProcessModules(GetCurrentProcess(), handles, sizeof handles, &needed))
        return modules;
    const size_t count = std::min<size_t>(needed / sizeof(HMODULE), 1024);
    for (size_t i = 0; i < count; ++i) {
        MODULEINFO info{};
        if (!GetModuleInformation(GetCurrentProcess(), handles[i], &info, sizeof info))
            continue;
        Module m;
        m.base = reinterpret_cast<uintptr_t>(info.lpBaseOfDll);
        m.end = m.base + info.SizeOfImage;
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(m.base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(m.base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& pdata = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXCEPTION];
        if (pdata.VirtualAddress && pdata.Size) {
            m.functions = reinterpret_cast<const RUNTIME_FUNCTION*>(m.base + pdata.VirtualAddress);
            m.count = pdata.Size / sizeof(RUNTIME_FUNCTION);
        }
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(handles[i], path, MAX_PATH);
        const wchar_t* slash = wcsrchr(path, L'\\');
        m.name = slash ? slash + 1 : path;
        modules.push_back(std::move(m));
    }
    return modules;
}

// The unwind entry of the function holding pc (no lock taken: the sampled thread may hold any).
const RUNTIME_FUNCTION* FindFunction(const std::vector<Module>& modules, uintptr_t pc, const Module** owner)
{
    *owner = nullptr;
    for (const Module& m : modules) {
        if (pc < m.base || pc >= m.end)
            continue;
        *owner = &m;
        const DWORD rva = static_cast<DWORD>(pc - m.base);
        size_t low = 0, high = m.count;
        while (low < high) {
            const size_t mid = (low + high) / 2;
            if (rva < m.functions[mid].BeginAddress)
                high = mid;
            else if (rva >= m.functions[mid].EndAddress)
                low = mid + 1;
            else
                return &m.functions[mid];
        }
        return nullptr;
    }
    return nullptr;
}

class Sampler {
public:
    static constexpr int kDepth = 64;

    explicit Sampler(DWORD uiThread) : m_uiThread(uiThread), m_modules(LoadedModules()) {}
    ~Sampler() { Stop(); }

    void Start(const wchar_t* phase, DWORD searchThread)
    {
        m_phase = phase;
        m_searchThread = searchThread;
        m_running = true;
        m_thread = std::thread([this] { Loop(); });
    }
    void SetSearchThread(DWORD id) { m_searchThread = id; }
    void Stop()
    {
        if (!m_thread.joinable())
            return;
        m_running = false;
        m_thread.join();
    }

    // One line per distinct call stack: "phase kind samples module+rva ...", innermost first.
    void Write(FILE* out) const
    {
        for (const auto& [key, samples] : m_stacks) {
            std::fwprintf(out, L"%ls %ls %llu", std::get<0>(key).c_str(), std::get<1>(key).c_str(),
                          static_cast<unsigned long long>(samples));
            for (const auto& [module, address] : std::get<2>(key))
                std::fwprintf(out, L" %ls+0x%llx", module ? module->name.c_str() : L"?",
                              static_cast<unsigned long long>(module ? address - module->base : address));
            std::fwprintf(out, L"\n");
        }
    }

private:
    // The frames of a suspended thread, innermost first: each frame's function start (or its pc
    // where no unwind entry is known) and module. Nothing is allocated meanwhile.
    int Walk(HANDLE thread, uintptr_t (&frames)[kDepth], const Module* (&owners)[kDepth]) const
    {
        CONTEXT context{};
        context.ContextFlags = CONTEXT_FULL;
        if (!GetThreadContext(thread, &context))
            return 0;
        int depth = 0;
        while (depth < kDepth && context.Rip) {
            const Module* owner = nullptr;
            const RUNTIME_FUNCTION* function = FindFunction(m_modules, context.Rip, &owner);
            frames[depth] = function ? owner->base + function->BeginAddress : context.Rip;
            owners[depth] = owner;
            ++depth;
            if (!owner)
                break;
            if (function) {
                void* handlerData = nullptr;
                DWORD64 establisher = 0;
                RtlVirtualUnwind(UNW_FLAG_NHANDLER, owner->base, context.Rip, const_cast<RUNTIME_FUNCTION*>(function),
                                 &context, &handlerData, &establisher, nullptr);
            } else {
                // A leaf without an entry: the return address is on top of the stack.
                DWORD64 returnAddress = 0;
                SIZE_T got = 0;
                if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<void*>(context.Rsp), &returnAddress,
                                       sizeof returnAddress, &got) ||
                    got != sizeof returnAddress)
                    break;
                context.Rip = returnAddress;
                context.Rsp += 8;
            }
        }
        return depth;
    }

    void Loop()
    {
        const DWORD self = GetCurrentThreadId();
        const DWORD process = GetCurrentProcessId();
        std::vector<DWORD> threads;
        double listed = -1;
        while (m_running) {
            if (Now() - listed > 0.05) {
                threads.clear();
                const KernelHandleOwner snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
                THREADENTRY32 entry{};
                entry.dwSize = sizeof entry;
                if (snapshot.Get() != INVALID_HANDLE_VALUE && Thread32First(snapshot.Get(), &entry)) {
                    do {
                        if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self)
                            threads.push_back(entry.th32ThreadID);
                    } while (Thread32Next(snapshot.Get(), &entry));
                }
                listed = Now();
            }
            for (DWORD id : threads) {
                const KernelHandleOwner thread(OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, id));
                if (!thread)
                    continue;
                if (SuspendThread(thread.Get()) == static_cast<DWORD>(-1))
                    continue;
                uintptr_t frames[kDepth];
                const Module* owners[kDepth];
                const int depth = Walk(thread.Get(), frames, owners);
                ResumeThread(thread.Get());
                if (depth == 0)
                    continue;
                // A thread waiting in the system shows as its waiting call: counted like the rest.
                const wchar_t* kind = id == m_uiThread ? (m_searchThread == m_uiThread ? L"search" : L"ui")
                                      : id == m_searchThread ? L"search"
                                                             : L"pool";
                std::vector<std::pair<const Module*, uintptr_t>> stack;
                for (int i = 0; i < depth; ++i)
                    stack.push_back({owners[i], frames[i]});
                ++m_stacks[{m_phase, kind, std::move(stack)}];
            }
            Sleep(1);
        }
    }

    DWORD m_uiThread;
    std::atomic<DWORD> m_searchThread{0};
    std::vector<Module> m_modules;
    std::wstring m_phase;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    std::map<std::tuple<std::wstring, std::wstring, std::vector<std::pair<const Module*, uintptr_t>>>, uint64_t> m_stacks;
};

Sampler* g_sampler = nullptr;

// ---- The windows -------------------------------------------------------------------------------

// The messages the windows' thread handles while the scan window is up: sent ones (window
// procedures called) and posted ones (taken from the queue), counted by message number.
std::map<UINT, uint64_t> g_sentMessages, g_postedMessages;
bool g_countMessages = false;

// A hook of this thread, removed when the scope ends.
class HookScope {
public:
    explicit HookScope(HHOOK hook) : m_hook(hook) {}
    ~HookScope()
    {
        if (m_hook)
            UnhookWindowsHookEx(m_hook);
    }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

private:
    HHOOK m_hook;
};

void NoteStopping(const CWPSTRUCT& message);

LRESULT CALLBACK CountSent(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && g_countMessages)
        ++g_sentMessages[reinterpret_cast<const CWPSTRUCT*>(lParam)->message];
    if (code == HC_ACTION)
        NoteStopping(*reinterpret_cast<const CWPSTRUCT*>(lParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK CountPosted(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && wParam == PM_REMOVE && g_countMessages)
        ++g_postedMessages[reinterpret_cast<const MSG*>(lParam)->message];
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

std::wstring BusiestMessages(const std::map<UINT, uint64_t>& counts)
{
    std::vector<std::pair<uint64_t, UINT>> sorted;
    for (const auto& [message, n] : counts)
        sorted.push_back({n, message});
    std::sort(sorted.rbegin(), sorted.rend());
    std::wstring text;
    for (size_t i = 0; i < sorted.size() && i < 12; ++i) {
        wchar_t item[48];
        _snwprintf(item, 47, L" 0x%04x %llu;", sorted[i].second, static_cast<unsigned long long>(sorted[i].first));
        item[47] = 0;
        text += item;
    }
    return text;
}

// What one run through the windows saw, in seconds from the click on Start.
struct WindowRun {
    double click = 0;
    double scanWindow = -1;    // the scan window's initialisation
    double scanEnded = -1;     // the worker's end reached the window
    double resultsShown = -1;  // the result window on screen
    size_t kept = 0;
    double scanUiCpu = 0;      // CPU seconds of the windows' thread while the scan window was up
    std::wstring folder;
    std::wstring failure;
    bool noPhotos = false;
    bool timedOut = false;
    // With a stop: when Stop was clicked, when the button first showed the stop (drawn
    // disabled), when the worker was found ended and the outcome was about to be shown, and when
    // the scan window had gone (nothing kept: the start window is back).
    double stopClicked = -1;
    double stoppingShown = -1;
    double workerEnded = -1;
    double scanWindowGone = -1;
    double cpu = 0;            // CPU seconds of the process from Start to the result window
    double uiCpu = 0;          // of them on the windows' thread
    // With a stop: the candidates verified as whole pictures before it, and of them those kept.
    uint64_t verifiedBeforeStop = 0;
    uint64_t keptOfVerified = 0;
};
WindowRun* g_run = nullptr;
double g_stopAfter = -1;   // --stop-after: seconds after the scan window appeared
int g_chunkIndex = -1;     // --chunk-index: the chunk-size list's entry, or the preset's

void NoteStopping(const CWPSTRUCT& message)
{
    if (!g_run || g_run->stopClicked < 0 || g_run->stoppingShown >= 0 || message.message != WM_DRAWITEM)
        return;
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(message.lParam);
    if (item && item->CtlID == IDCANCEL && (item->itemState & ODS_DISABLED))
        g_run->stoppingShown = Now();
}

class QuietResultDlg : public ResultDlg {
public:
    using ResultDlg::ResultDlg;

    // The result window is on screen when it first paints.
    INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_PAINT && g_run && g_run->resultsShown < 0) {
            g_run->resultsShown = Now();
            g_run->cpu = CpuSeconds(false) - g_run->cpu;
            g_run->uiCpu = CpuSeconds(true) - g_run->uiCpu;
        }
        return ResultDlg::DialogProc(window, message, wParam, lParam);
    }

protected:
    // The kept pictures are not opened in another program.
    void ShellOpen(const wchar_t*, const wchar_t*, const wchar_t*) override {}
};

class BenchScanDlg : public ScanDlg {
public:
    using ScanDlg::ScanDlg;

    int OnInitDialog() override
    {
        if (g_run) {
            g_run->scanWindow = Now();
            g_run->scanUiCpu = CpuSeconds(true);
        }
        g_countMessages = true;
        return ScanDlg::OnInitDialog();
    }
    INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        const bool starting = message == kStartScan;
        const INT_PTR result = ScanDlg::DialogProc(window, message, wParam, lParam);
        if (starting && g_sampler && WorkerThreadId)
            g_sampler->SetSearchThread(WorkerThreadId);
        return result;
    }
    int OnCancel() override
    {
        if (g_run && g_run->scanEnded < 0) {
            g_run->scanEnded = Now();
            g_run->scanUiCpu = CpuSeconds(true) - g_run->scanUiCpu;
        }
        g_countMessages = false;
        return ScanDlg::OnCancel();
    }

protected:
    void ShowResults() override
    {
        if (g_run && g_run->workerEnded < 0)
            g_run->workerEnded = Now();
        QuietResultDlg results(this);
        results.DoModal(true);
    }
    void ShowNoPhotos() override
    {
        if (g_run) {
            g_run->noPhotos = true;
            if (g_run->workerEnded < 0)
                g_run->workerEnded = Now();
        }
    }
    void ShowFailure(const ScanFailure& failure) override
    {
        if (g_run)
            g_run->failure = L"kind " + std::to_wstring(static_cast<int>(failure.kind)) + L", error " +
                             std::to_wstring(failure.error) + L", " + failure.subject;
    }
};

class BenchStartUpDlg : public StartUpDlg {
public:
    using StartUpDlg::StartUpDlg;

protected:
    void RunScan() override
    {
        BenchScanDlg scan(GetHwnd());
        scan.DoModal(true);
        if (g_run && g_run->scanWindowGone < 0)
            g_run->scanWindowGone = Now();
        if (g_run) {
            g_run->kept = scan.Session.KeptFiles.size();
            g_run->folder = scan.Session.ScanFolder;
            const ScanCosts& costs = scan.Engine().Result().costs;
            g_run->verifiedBeforeStop = costs.verifiedBeforeStop;
            g_run->keptOfVerified = costs.keptOfVerifiedBeforeStop;
        }
    }
};

template <typename Dialog>
Dialog* FindVisibleDialog()
{
    Dialog* found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            if (auto* dialog = dynamic_cast<Dialog*>(NWindow::FromHandle(window))) {
                if (IsWindowVisible(window)) {
                    *reinterpret_cast<Dialog**>(data) = dialog;
                    return FALSE;
                }
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

struct Driver {
    StartUpDlg* start = nullptr;
    std::wstring image;
    int step = 0;
    double deadline = 0;
    bool busy = false;
};
Driver* g_driver = nullptr;

void DriveStep(Driver& d)
{
    HWND start = d.start->GetHwnd();
    if (!start || !IsWindow(start))
        return;
    if (Now() > d.deadline && d.step < 3) {
        g_run->timedOut = true;
        if (ResultDlg* results = FindVisibleDialog<ResultDlg>())
            PostMessageW(results->GetHwnd(), WM_COMMAND, IDCANCEL, 0);
        if (ScanDlg* scan = FindVisibleDialog<ScanDlg>())
            PostMessageW(scan->GetHwnd(), WM_COMMAND, IDCANCEL, 0);
        PostMessageW(start, WM_COMMAND, ID_MENU_EXIT, 0);
        d.step = 3;
        return;
    }
    switch (d.step) {
    case 0: {
        if (!IsWindowVisible(start))
            return;
        SendMessageW(start, WM_COMMAND, MAKEWPARAM(IDC_START_SOURCE_FILE, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(start, IDC_START_SOURCE_FILE)));
        SetDlgItemTextW(start, IDC_START_FILE_PATH, d.image.c_str());
        HWND presets = GetDlgItem(start, IDC_START_PRESET_LIST);
        SendMessageW(presets, CB_SETCURSEL, 4, 0);  // thorough: every format group
        SendMessageW(start, WM_COMMAND, MAKEWPARAM(IDC_START_PRESET_LIST, CBN_SELCHANGE), reinterpret_cast<LPARAM>(presets));
        if (g_chunkIndex >= 0) {
            // The thorough preset has switched the chunk size on.
            HWND chunks = GetDlgItem(start, IDC_START_CHUNK_SIZE_LIST);
            SendMessageW(chunks, CB_SETCURSEL, g_chunkIndex, 0);
            SendMessageW(start, WM_COMMAND, MAKEWPARAM(IDC_START_CHUNK_SIZE_LIST, CBN_SELCHANGE), reinterpret_cast<LPARAM>(chunks));
        }
        RedrawWindow(start, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        g_run->click = Now();
        g_run->cpu = CpuSeconds(false);
        g_run->uiCpu = CpuSeconds(true);
        PostMessageW(start, WM_COMMAND, MAKEWPARAM(IDC_START_SCAN, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(start, IDC_START_SCAN)));
        d.step = 1;
        return;
    }
    case 1: {
        if (g_stopAfter >= 0 && g_run->stopClicked < 0 && g_run->scanWindow >= 0 && g_run->scanEnded < 0 &&
            Now() - g_run->scanWindow >= g_stopAfter) {
            if (ScanDlg* scan = FindVisibleDialog<ScanDlg>()) {
                HWND window = scan->GetHwnd();
                g_run->stopClicked = Now();
                PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(window, IDCANCEL)));
            }
            return;
        }
        if (ResultDlg* results = FindVisibleDialog<ResultDlg>(); results && g_run->resultsShown >= 0) {
            PostMessageW(results->GetHwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            d.step = 2;
        } else if (g_run->scanEnded >= 0 && (g_run->noPhotos || !g_run->failure.empty())) {
            d.step = 2;
        }
        return;
    }
    case 2:
        if (FindVisibleDialog<ResultDlg>() || FindVisibleDialog<ScanDlg>() || !IsWindowEnabled(start))
            return;
        PostMessageW(start, WM_COMMAND, ID_MENU_EXIT, 0);
        d.step = 3;
        return;
    default:
        return;
    }
}

void CALLBACK OnDriverTimer(HWND, UINT, UINT_PTR, DWORD)
{
    if (!g_driver || g_driver->busy)
        return;
    g_driver->busy = true;
    DriveStep(*g_driver);
    g_driver->busy = false;
}

WindowRun RunThroughWindows(const std::wstring& image)
{
    WindowRun run;
    g_run = &run;
    BenchStartUpDlg start(GetDesktopWindow());
    Driver driver;
    driver.start = &start;
    driver.image = image;
    driver.deadline = Now() + 3600;
    g_driver = &driver;
    // The times are taken by the windows themselves: the driver only needs to look now and then,
    // and looks seldom so that it costs the windows' thread nothing worth measuring.
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, OnDriverTimer);
    g_sentMessages.clear();
    g_postedMessages.clear();
    const HookScope sent(SetWindowsHookExW(WH_CALLWNDPROC, CountSent, nullptr, GetCurrentThreadId()));
    const HookScope posted(SetWindowsHookExW(WH_GETMESSAGE, CountPosted, nullptr, GetCurrentThreadId()));
    start.DoModal(true);
    KillTimer(nullptr, timer);
    g_driver = nullptr;
    g_run = nullptr;
    return run;
}

// ---- The engine alone --------------------------------------------------------------------------

struct EngineRun {
    double seconds = 0;
    double cpu = 0;  // CPU seconds of the process
    size_t kept = 0;
    std::wstring folder;
    ScanLoopResult result;
};

EngineRun RunEngine()
{
    ScanSession session;
    ScanObserver quiet;
    ScanEngine engine(session, quiet);
    EngineRun run;
    const double start = Now();
    const double cpu = CpuSeconds(false);
    run.result = engine.Run();
    run.seconds = Now() - start;
    run.cpu = CpuSeconds(false) - cpu;
    run.kept = session.KeptFiles.size();
    run.folder = session.ScanFolder;
    if (const ScanFailure failure = session.Failure())
        std::fwprintf(stderr, L"the engine's scan failed: kind %d, error %lu, %ls\n", static_cast<int>(failure.kind),
                      static_cast<unsigned long>(failure.error), failure.subject.c_str());
    return run;
}

uint64_t FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Stop clicked during the scan, `runs` times: how long each step took from the click. Answers
// the exit status.
int RunStops(const std::wstring& image, int runs, double sizeMiB)
{
    int status = 0;
    double worst = 0;
    double worstShown = 0;
    uint64_t verified = 0;
    uint64_t keptOfVerified = 0;
    for (int r = 0; r < runs; ++r) {
        WindowRun w = RunThroughWindows(image);
        RemoveScanFolder(w.folder);
        const double outcome = w.resultsShown >= 0 ? w.resultsShown : w.scanWindowGone;
        if (w.timedOut || w.stopClicked < 0 || outcome < 0 || !w.failure.empty()) {
            std::fwprintf(stderr, L"run %d: %ls\n", r + 1,
                          w.stopClicked < 0 ? L"the scan ended before Stop was clicked" : L"no outcome after Stop");
            status = 1;
            continue;
        }
        const double total = outcome - w.stopClicked;
        const double shown = w.stoppingShown >= 0 ? w.stoppingShown - w.stopClicked : total;
        worst = std::max(worst, total);
        worstShown = std::max(worstShown, shown);
        verified += w.verifiedBeforeStop;
        keptOfVerified += w.keptOfVerified;
        std::wprintf(L"  run %d: Stop clicked %.2f s into the scan; from the click: taken %.3f s, stopping shown %.3f s%ls, "
                     L"worker ended %.3f s, %ls %.3f s; %zu kept; verified whole before the stop %llu, of them kept %llu\n",
                     r + 1, w.stopClicked - w.scanWindow, w.scanEnded - w.stopClicked, shown,
                     w.stoppingShown >= 0 ? L"" : L" (never before the outcome)", w.workerEnded - w.stopClicked,
                     w.resultsShown >= 0 ? L"result window shown" : L"start window back", total, w.kept,
                     static_cast<unsigned long long>(w.verifiedBeforeStop), static_cast<unsigned long long>(w.keptOfVerified));
        std::fflush(stdout);
    }
    std::wprintf(L"  image %.1f MiB, %d run(s), Stop after %.1f s: worst from the click to the stop shown %.3f s, to the outcome %.3f s; "
                 L"verified whole before the stop %llu, of them kept %llu (all runs)\n",
                 sizeMiB, runs, g_stopAfter, worstShown, worst, static_cast<unsigned long long>(verified),
                 static_cast<unsigned long long>(keptOfVerified));
    std::wprintf(L"STOP %.3f %.3f %llu %llu\n", worstShown, worst, static_cast<unsigned long long>(verified),
                 static_cast<unsigned long long>(keptOfVerified));
    std::fflush(stdout);
    return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring image, output, profile;
    int runs = 1;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--image" && i + 1 < argc)
            image = argv[++i];
        else if (arg == L"--output" && i + 1 < argc)
            output = argv[++i];
        else if (arg == L"--runs" && i + 1 < argc)
            runs = std::max(1, _wtoi(argv[++i]));
        else if (arg == L"--profile" && i + 1 < argc)
            profile = argv[++i];
        else if (arg == L"--stop-after" && i + 1 < argc)
            g_stopAfter = std::max(0.0, _wtof(argv[++i]));
        else if (arg == L"--chunk-index" && i + 1 < argc)
            g_chunkIndex = std::clamp(_wtoi(argv[++i]), 0, 10);
        else {
            std::fwprintf(stderr, L"usage: window_scan_bench --image IMAGE --output FOLDER [--runs N] [--stop-after SECONDS] [--chunk-index N] [--profile FILE]\n");
            return 2;
        }
    }
    if (image.empty() || output.empty()) {
        std::fwprintf(stderr, L"usage: window_scan_bench --image IMAGE --output FOLDER [--runs N] [--stop-after SECONDS] [--chunk-index N] [--profile FILE]\n");
        return 2;
    }

    // As the program starts (Main.cpp), less the crash reporter and the internet library.
    const bool oleReady = SUCCEEDED(OleInitialize(nullptr));
    LoadSettings();
    wcsncpy(GeneralOutputFolder, output.c_str(), kOutputFolderUnits - 1);
    GeneralOutputFolder[kOutputFolderUnits - 1] = 0;
    int status = 0;
    {
        MyApplication application(GetModuleHandleW(nullptr));
        const double size = double(FileSize(image)) / kMiB;
        if (g_stopAfter >= 0) {
            status = RunStops(image, runs, size);
            runs = 0;
        }
        WindowRun bestWindows, lastWindows;
        EngineRun bestEngine;
        bool haveWindows = false, haveEngine = false;
        for (int r = 0; r < runs; ++r) {
            WindowRun w = RunThroughWindows(image);
            lastWindows = w;
            RemoveScanFolder(w.folder);
            if (w.timedOut || !w.failure.empty() || w.resultsShown < 0) {
                std::fwprintf(stderr, L"the windows' scan did not reach the result window%ls%ls%ls\n",
                              w.timedOut ? L" (timed out)" : L"", w.failure.empty() ? L"" : L": ",
                              w.failure.c_str());
                status = 1;
            }
            if (!haveWindows || (w.resultsShown - w.click) < (bestWindows.resultsShown - bestWindows.click))
                bestWindows = w;
            haveWindows = true;
            // The engine with the options the start window left.
            EngineRun e = RunEngine();
            RemoveScanFolder(e.folder);
            if (!haveEngine || e.seconds < bestEngine.seconds)
                bestEngine = e;
            haveEngine = true;
            std::wprintf(L"  run %d: windows %.2f s (%zu kept; CPU %.1f s, of it %.2f s on the windows' thread), "
                         L"engine %.2f s (%zu kept; CPU %.1f s)\n",
                         r + 1, w.resultsShown - w.click, w.kept, w.cpu, w.uiCpu, e.seconds, e.kept, e.cpu);
            std::fflush(stdout);
        }
        if (runs == 0) {
            ClearMyApplication();
            if (oleReady)
                OleUninitialize();
            return status;
        }
        const WindowRun& w = bestWindows;
        const ScanCosts& c = bestEngine.result.costs;
        const double ratio = c.bytesKept ? double(c.bytesWritten) / double(c.bytesKept) : 0.0;
        std::wprintf(L"  image %.1f MiB, best of %d\n", size, runs);
        std::wprintf(L"  windows: %.2f s from Start to the result window (start to scan window %.2f s, scan %.2f s, "
                     L"scan's end to results shown %.2f s), %zu kept\n",
                     w.resultsShown - w.click, w.scanWindow - w.click, w.scanEnded - w.scanWindow,
                     w.resultsShown - w.scanEnded, w.kept);
        std::wprintf(L"  windows' thread while the scan window was up (last run): CPU %.2f s of %.2f s; messages sent to its windows:%ls\n"
                     L"    posted to its queue:%ls\n",
                     lastWindows.scanUiCpu, lastWindows.scanEnded - lastWindows.scanWindow, BusiestMessages(g_sentMessages).c_str(),
                     BusiestMessages(g_postedMessages).c_str());
        std::wprintf(L"  engine:  %.2f s, %zu kept, %llu hits; written %.1f MiB into %llu candidate files for %.1f MiB kept "
                     L"(%.2fx), %llu refused unwritten\n",
                     bestEngine.seconds, bestEngine.kept, static_cast<unsigned long long>(bestEngine.result.hits),
                     double(c.bytesWritten) / kMiB, static_cast<unsigned long long>(c.written), double(c.bytesKept) / kMiB,
                     ratio, static_cast<unsigned long long>(c.refused));
        std::wprintf(L"  engine time: checks %.2f s, waiting for chunks %.2f s, taking back %.2f s and waiting %.2f s on "
                     L"the search thread, %.2f s after it; measuring %.2f s, writing %.2f s, renaming %.2f s and decoding %.2f s summed "
                     L"over the verification threads\n",
                     bestEngine.result.checkSeconds, bestEngine.result.readWaitSeconds, c.commitSeconds, c.waitSeconds,
                     c.finishSeconds, c.measureSeconds, c.writeSeconds, c.renameSeconds, c.decodeSeconds);
        // One line for the script's table.
        std::wprintf(L"RESULT %.3f %zu %.3f %zu %.3f %.1f %.1f\n", w.resultsShown - w.click, w.kept, bestEngine.seconds,
                     bestEngine.kept, ratio, double(c.bytesWritten) / kMiB, double(c.bytesKept) / kMiB);
        std::fflush(stdout);

        if (!profile.empty()) {
            Sampler sampler(GetCurrentThreadId());
            g_sampler = &sampler;
            sampler.Start(L"windows", 0);
            const WindowRun pw = RunThroughWindows(image);
            sampler.Stop();
            RemoveScanFolder(pw.folder);
            sampler.Start(L"engine", GetCurrentThreadId());
            const EngineRun pe = RunEngine();
            sampler.Stop();
            RemoveScanFolder(pe.folder);
            g_sampler = nullptr;
            std::wprintf(L"  sampled runs: windows %.2f s, engine %.2f s\n", pw.resultsShown - pw.click, pe.seconds);
            FILE* out = _wfopen(profile.c_str(), L"w");
            if (out) {
                sampler.Write(out);
                std::fclose(out);
            } else {
                std::fwprintf(stderr, L"cannot write %ls\n", profile.c_str());
                status = 1;
            }
        }
        ClearMyApplication();
    }
    if (oleReady)
        OleUninitialize();
    return status;
}
