#include "app/ScanDlg.h"

#include <commctrl.h>
#include <process.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <cwchar>

#include "app/AppSettings.h"
#include "app/ResultDlg.h"
#include "app/ScanFailureText.h"
#include "app/ScanOptions.h"
#include "app/ScanPipeline.h"
#include "app/ScanWorker.h"
#include "base/LocaleNumber.h"
#include "imagefile/FormatRegistry.h"
#include "ui/NLanguage.h"
#include "ui/NMessageBox.h"
#include "ui/NWinApp.h"

namespace {

constexpr const wchar_t* kSection = L"Dlg_Scan";
constexpr UINT_PTR kProgressTimer = 1;
constexpr double kGigabyte = 1073741824.0;

// The file-name part of a path.
const wchar_t* FileNamePart(const wchar_t* path)
{
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p; ++p) {
        if (*p == L'\\' || *p == L'/' || *p == L':')
            name = p + 1;
    }
    return name;
}

}  // namespace

NString ScanText(const wchar_t* key, const wchar_t* builtIn)
{
    NString text;
    if (NWinApp* app = NGetApp()) {
        if (NLanguage* language = app->GetLanguage())
            text = language->GetText(kSection, key, true);
    }
    if (text.IsEmpty())
        text = builtIn;
    return text;
}

namespace {

// The texts of the scan's progress: the position text and the counter, in the window's language.
class ScanProgressTexts {
public:
    ScanProgressTexts()
        : m_photosFound(ScanText(L"PhotosFound", L"Photos found")),
          m_deviceSize(ScanText(L"DeviceSize", L"Device size")),
          m_devicePos(ScanText(L"DevicePos", L"Position")),
          m_verifyData(ScanText(L"VerifyData", L"Verifying"))
    {
    }
    // "Device size: ... (Bytes) = ... (GB)\r\nPosition: ... (Bytes) - ...%" and its percentage.
    NString Position(uint64_t position, uint64_t size, double* percent) const
    {
        const double share = size ? static_cast<double>(position) / static_cast<double>(size) * 100.0 : 0.0;
        if (percent)
            *percent = share;
        // The figures are written with the decimal separator of the user's locale.
        const NString gigabytes = FormatLocaleNumber(static_cast<double>(size) / kGigabyte, 2);
        const NString shareText = FormatLocaleNumber(share, 2);
        NString text;
        text.Format(L"%s: %I64d (Bytes) = %s (GB)\r\n%s: %I64d (Bytes) - %s%%", m_deviceSize.c_str(),
                    static_cast<long long>(size), gigabytes.c_str(), m_devicePos.c_str(),
                    static_cast<long long>(position), shareText.c_str());
        return text;
    }
    // "Photos found: n"
    NString Counter(size_t kept) const
    {
        NString text;
        text.Format(L"%s: %d", m_photosFound.c_str(), static_cast<int>(kept));
        return text;
    }
    // "Photos found: n -> [Verifying: description]"
    NString Verifying(size_t kept, const wchar_t* description) const
    {
        NString text;
        text.Format(L"%s: %d -> [%s: %s]", m_photosFound.c_str(), static_cast<int>(kept), m_verifyData.c_str(),
                    description);
        return text;
    }

private:
    NString m_photosFound;
    NString m_deviceSize;
    NString m_devicePos;
    NString m_verifyData;
};

}  // namespace

ScanDlg::ScanDlg(HWND parent) : NDialog(kResourceId, parent) {}

ScanDlg::~ScanDlg()
{
    StopWorker();
}

LRESULT ScanDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    return NDialog::OnCommand(wParam, lParam);
}

INT_PTR ScanDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kStartScan && !m_started && !m_finishing) {
        m_started = true;
        ApplyLanguage();
        RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW);
        if (!m_engine.Prepare()) {
            // Nothing was scanned: say why and go back, without a "no photos" box.
            m_finishing = true;
            ShowFailure(Session.Failure());
            EndDialog(0);
            return TRUE;
        }
        if (HWND bar = GetDlgItem(window, kProgressBarId)) {
            SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
            SendMessageW(bar, PBM_SETSTEP, 1, 0);
        }
        m_timer = SetTimer(window, kProgressTimer, kProgressMilliseconds, nullptr) != 0;
        if (!StartWorker())
            LogLine(L"Failed: Starting the scan.");
    } else if (message == WM_TIMER && wParam == kProgressTimer) {
        ShowProgress();
        return TRUE;
    }
    return NDialog::DialogProc(window, message, wParam, lParam);
}

int ScanDlg::OnInitDialog()
{
    LoadBackgroundImage(L"DlgBackground", true, false);
    m_cancelButton.AttachControl(IDCANCEL, this, 1);
    if (m_counterText.AttachDlgItem(kCounterTextId, this))
        m_counterText.SetBold(true);
    PostMessageW(m_hWnd, kStartScan, 0, 0);
    return 1;
}

int ScanDlg::OnCancel()
{
    // A cancel that arrives while the outcome is on screen (the worker's own IDCANCEL, taken by
    // the result window's message loop) leaves the ending to the call that shows it.
    if (m_finishing)
        return 1;
    m_finishing = true;
    if (WorkerThread) {
        // Stopped by the user while the scan still runs (not the worker's own end): say so before
        // waiting for the pictures being verified.
        if (!m_engine.Finished())
            ShowStopping();
        StopWorker(true);
        m_verifying = -1;
        m_changed = true;
        ShowProgress();
        if (const ScanFailure failure = Session.Failure())
            ShowFailure(failure);
        if (!Session.KeptFiles.empty())
            ShowResults();
        else if (!Session.Failure())
            ShowNoPhotos();
    }
    EndDialog(0);
    return 1;
}

int ScanDlg::OnOK()
{
    // The window and KeptFiles must outlive the worker: during a scan Enter cancels it.
    if (WorkerThread || m_finishing)
        return OnCancel();
    m_finishing = true;
    EndDialog(1);
    return 1;
}

void ScanDlg::OnDlgDestroy()
{
    // However the window goes, the worker is stopped first.
    StopWorker();
    if (m_timer && m_hWnd)
        KillTimer(m_hWnd, kProgressTimer);
    m_timer = false;
    NDialog::OnDlgDestroy();
}

void ScanDlg::ApplyLanguage()
{
    if (!m_hWnd)
        return;
    // The title texts come from the language file: they are used as formats only when their
    // conversions take one string.
    NString format;
    NWinApp* app = NGetApp();
    wchar_t title[MAX_PATH + 1];
    if (ScanOptions.ScanFromFile) {
        format = app ? app->GetLanguage()->GetFormatText(kSection, L"TitleFile", L"s", L"Scanning %s")
                     : NString(L"Scanning %s");
        _snwprintf(title, MAX_PATH, format.c_str(), FileNamePart(ScanOptions.ImageFilePath.c_str()));
    } else {
        format = app ? app->GetLanguage()->GetFormatText(kSection, L"Title", L"s", L"Scanning drive %s:")
                     : NString(L"Scanning drive %s:");
        _snwprintf(title, MAX_PATH, format.c_str(), ScanOptions.DriveLetter);
    }
    title[MAX_PATH] = 0;
    SetWindowTextW(m_hWnd, title);
    SetItemText(IDCANCEL, ScanText(L"Cancel", L"Stop"));
}

void ScanDlg::ShowResults()
{
    ResultDlg results(this);
    results.DoModal(true);
}

void ScanDlg::ShowFailure(const ScanFailure& failure)
{
    const NString text = DescribeScanFailure(failure, Session.KeptFiles.size(), Session.ScanFolder);
    LogLine(L"%s", text.c_str());
    NMessageBox box(NMessageBox::typeOk, kAppTitle, text.c_str(), m_hWnd);
    box.Show();
}

void ScanDlg::ShowNoPhotos()
{
    // Pictures found but left out by the size filters are told as such, with how to keep them.
    NString text = DescribeLeftOutBySize(Session.LeftOutBySize, true);
    if (text.IsEmpty())
        text = Session.ScanStopped ? ScanText(L"StoppedNoPhotos", L"The scan was stopped. No photos were found before it stopped.")
                                   : ScanText(L"NoPhotosFound", L"No photos were found.");
    NMessageBox box(NMessageBox::typeOk, kAppTitle, text.c_str(), m_hWnd);
    box.Show();
}

bool ScanDlg::SaveAndVerifyCandidate(const uint8_t* data, uint64_t start, uint64_t length, const wchar_t* extension)
{
    return SaveAndVerifyCandidateAlone(Session, *this, data, start, length, extension);
}

bool ScanDlg::StartWorker()
{
    if (WorkerThread)
        return false;
    Session.CancelRequested = false;
    unsigned id = 0;
    const uintptr_t thread = _beginthreadex(nullptr, 0, &ScanWorker, this, 0, &id);
    if (!thread)
        return false;
    WorkerThread.Reset(reinterpret_cast<HANDLE>(thread));
    WorkerThreadId = id;
    SetThreadPriority(WorkerThread.Get(), THREAD_PRIORITY_NORMAL);
    return true;
}

void ScanDlg::StopWorker(bool repaint)
{
    if (!WorkerThread)
        return;
    Session.CancelRequested = true;
    // The worker's control updates are sent to this thread: keep taking them while waiting. Paint
    // messages are handled too when asked, so that the window does not look hung; nothing else is
    // taken off the queue (the worker's own IDCANCEL stays there).
    const DWORD wake = QS_SENDMESSAGE | (repaint ? QS_PAINT : 0);
    for (;;) {
        const HANDLE worker = WorkerThread.Get();
        const DWORD wait = MsgWaitForMultipleObjects(1, &worker, FALSE, INFINITE, wake);
        if (wait != WAIT_OBJECT_0 + 1)
            break;
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        // A window that leaves itself invalid must not keep this loop busy: a few at a time.
        for (int painted = 0; repaint && painted < 32 && PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE);
             ++painted)
            DispatchMessageW(&message);
    }
    WorkerThread.Reset();
}

void ScanDlg::ShowStopping()
{
    HWND window = GetHwnd();
    if (!window || !IsWindow(window))
        return;
    SetItemText(IDCANCEL, ScanText(L"Stopping", L"Stopping\u2026"));
    if (HWND button = GetDlgItem(window, IDCANCEL))
        ::EnableWindow(button, FALSE);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void ScanDlg::OnPosition(uint64_t position, uint64_t size)
{
    m_position.store(position, std::memory_order_relaxed);
    m_size.store(size, std::memory_order_relaxed);
    m_positionKnown.store(true, std::memory_order_relaxed);
    m_changed.store(true, std::memory_order_release);
}

void ScanDlg::OnVerifying(FileType type)
{
    m_verifying.store(type, std::memory_order_relaxed);
    m_changed.store(true, std::memory_order_release);
}

void ScanDlg::OnKept(const NString&, size_t count)
{
    m_kept.store(count, std::memory_order_relaxed);
    m_changed.store(true, std::memory_order_release);
}

void ScanDlg::ShowProgress()
{
    HWND window = GetHwnd();
    if (!window || !IsWindow(window) || !m_changed.exchange(false, std::memory_order_acquire))
        return;
    // Looked up at every showing: a language change during the scan shows at once.
    const ScanProgressTexts texts;
    const size_t kept = m_kept.load(std::memory_order_relaxed);
    if (m_positionKnown.load(std::memory_order_relaxed)) {
        double percent = 0;
        SetDlgItemTextW(window, kPositionTextId,
                        texts.Position(m_position.load(std::memory_order_relaxed), m_size.load(std::memory_order_relaxed), &percent).c_str());
        if (HWND bar = GetDlgItem(window, kProgressBarId))
            SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    }
    const int type = m_verifying.load(std::memory_order_relaxed);
    if (type >= 0) {
        wchar_t description[128] = {};
        CopyFileTypeDescription(description, 128, type);
        SetDlgItemTextW(window, kCounterTextId, texts.Verifying(kept, description).c_str());
    } else {
        SetDlgItemTextW(window, kCounterTextId, texts.Counter(kept).c_str());
    }
}
