/*
 * Keeps the one registered application object and the Win32 state it shares with every window. The
 * constructor registers only when no object is registered yet, allocates the TLS slot that leads
 * each thread to its NThreadData record, and loads the accelerators. Failures are reported, not
 * thrown, and leave the object unregistered. Window objects are found through the handle map under
 * a critical section. The destructor undoes registration in reverse order: windows, thread
 * records, TLS slot, then the global pointer.
 */
#include "ui/NWinApp.h"

#include <atomic>

#include "imagefile/LibraryTexts.h"
#include "ui/NWinException.h"
#include "ui/NWindow.h"

namespace {
// Atomic so that NGetApp and GetTlsIndex read a whole value from any thread; null and
// TLS_OUT_OF_INDEXES mean no registered application.
std::atomic<NWinApp*> g_app{nullptr};
std::atomic<DWORD> g_tlsIndex{TLS_OUT_OF_INDEXES};
}  // namespace

NWinApp* NGetApp()
{
    return g_app.load();
}

HINSTANCE NGetAppInstance()
{
    NWinApp* app = NGetApp();
    return app ? app->GetInstance() : GetModuleHandleW(nullptr);
}

NWinApp::NWinApp(HINSTANCE instance, WORD accelerators, NString name)
    : m_accelerators(nullptr), m_instance(instance), m_registered(false), m_mainWindow(nullptr)
{
    // Made before the try block so that the destructor's DeleteCriticalSection always has a
    // section to delete, whether the object registered or not.
    InitializeCriticalSection(&m_mapLock);
    try {
        if (g_app.load())
            throw NWinException(L"Error!  An instance of NWinApp (or a class derived from NWinApp) is already running");
        const DWORD index = TlsAlloc();
        if (index == TLS_OUT_OF_INDEXES)
            throw NWinException(L"NWinApp::NWinApp  Failed to allocate TLS Index");
        // The slot and the pointer are published only after TlsAlloc succeeded; a throw before
        // this leaves m_registered false, and the destructor then skips the release steps.
        g_tlsIndex = index;
        g_app = this;
        m_registered = true;
        m_appName = name;
        // The image library takes its display texts from the application's table.
        SetLibraryTextSource(&m_language);
        if (accelerators != 0)
            m_accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(accelerators));
    } catch (const NWinException& error) {
        ReportWinException(error);
    }
}

NWinApp::~NWinApp()
{
    if (m_registered) {
        // Handlers of the windows destroyed here are still found through the map; a window's entry
        // leaves the map when the window dies, so the walk goes over a copy of the handles.
        std::vector<HWND> handles;
        handles.reserve(m_windowMap.size());
        for (const auto& entry : m_windowMap)
            handles.push_back(entry.first);
        for (HWND window : handles) {
            if (IsWindow(window))
                DestroyWindow(window);
        }
        m_windowMap.clear();
    }
    // Records are freed once no handler can ask for them any more.
    for (NThreadData* record : m_threadRecords)
        delete record;
    m_threadRecords.clear();
    if (m_registered) {
        const DWORD index = g_tlsIndex.load();
        if (index != TLS_OUT_OF_INDEXES) {
            // Clears the slot on this thread only; the records of other threads were freed above
            // through m_threadRecords.
            TlsSetValue(index, nullptr);
            TlsFree(index);
            g_tlsIndex = TLS_OUT_OF_INDEXES;
        }
        // The library's source is cleared only while it still points at this object's table.
        if (GetLibraryTextSource() == &m_language)
            SetLibraryTextSource(nullptr);
        g_app = nullptr;
    }
    DeleteCriticalSection(&m_mapLock);
}

NWindow* NWinApp::GetMainWindow()
{
    return m_mainWindow;
}

void NWinApp::SetMainWindow(NWindow* window)
{
    m_mainWindow = window;
}

HINSTANCE NWinApp::GetInstance()
{
    return m_instance;
}

NLanguage* NWinApp::GetLanguage()
{
    return &m_language;
}

NString NWinApp::GetAppName()
{
    return m_appName;
}

HACCEL NWinApp::GetAccelerators()
{
    return m_accelerators;
}

NString NWinApp::GetModuleDir()
{
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A result of MAX_PATH or more means the name was cut short, so no folder is given. Example: a
    // program at C:\Tools\run.exe gives slash 8 and the folder C:\Tools.
    if (length == 0 || length >= MAX_PATH)
        return NString(L"");
    NString folder(path);
    const int slash = folder.ReverseFind(L'\\');
    return slash >= 0 ? folder.Left(slash) : NString(L"");
}

NSkin* NWinApp::GetSkin()
{
    return &m_skin;
}

NWindowMap& NWinApp::GetWindowMap()
{
    return m_windowMap;
}

DWORD NWinApp::GetTlsIndex()
{
    return g_tlsIndex.load();
}

int NWinApp::Run()
{
    MSG msg;
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // GetMessageW answers 0 for WM_QUIT, and only the low word of its wParam is kept, so
        // PostQuitMessage(0x10002) ends the loop with 2.
        if (got == 0)
            return LOWORD(msg.wParam);
        if (got == -1)
            return -1;
        RunLoopMessage(msg);
    }
}

void NWinApp::RunLoopMessage(MSG& msg)
{
    DispatchAppMessage(msg);
}

void NWinApp::DispatchAppMessage(MSG& msg)
{
    NWindow* main = GetMainWindow();
    HWND mainWindow = main ? main->GetHwnd() : nullptr;
    HACCEL accelerators = GetAccelerators();
    // TranslateAcceleratorW answers nonzero when it turned the key into a command and sent it; the
    // message then goes no further.
    if (mainWindow && accelerators && TranslateAcceleratorW(mainWindow, accelerators, &msg))
        return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

NThreadData* NWinApp::GetThreadData()
{
    const DWORD index = g_tlsIndex.load();
    if (!m_registered || index == TLS_OUT_OF_INDEXES)
        return nullptr;
    // A record already stored in this thread's slot is reused, so each thread gets one.
    if (auto* record = static_cast<NThreadData*>(TlsGetValue(index)))
        return record;
    auto* record = new NThreadData{};
    TlsSetValue(index, record);
    // Several threads can add records, so the list is changed under the map lock; the records live
    // until the application object is destroyed.
    LockMap();
    m_threadRecords.push_back(record);
    UnlockMap();
    return record;
}

NWindow* NWinApp::FindWindowObject(HWND window)
{
    if (!window || !IsWindow(window))
        return nullptr;
    NWindowMapLock lock(this);
    auto it = m_windowMap.find(window);
    return it != m_windowMap.end() ? it->second : nullptr;
}

void NWinApp::BindWindow(HWND window, NWindow* object)
{
    if (!window || !object)
        return;
    NWindowMapLock lock(this);
    m_windowMap.emplace(window, object);
}

void NWinApp::UnbindWindow(NWindow* object)
{
    NWindowMapLock lock(this);
    // One object can be bound to more than one handle, so the whole map is walked instead of
    // stopping at the first match.
    for (auto it = m_windowMap.begin(); it != m_windowMap.end();) {
        if (it->second == object)
            it = m_windowMap.erase(it);
        else
            ++it;
    }
}

void NWinApp::UnbindHandle(HWND window)
{
    NWindowMapLock lock(this);
    m_windowMap.erase(window);
}
