// ScanDlg: the scan's progress window, one view of a scan engine (ScanEngine.h) and its session.
//
// Once the window is on screen it prepares the scan (the source opened, the dated folder made and
// writable); when that fails it says why in a box and ends without scanning. Otherwise it starts
// the worker (ScanWorker.h) on its own thread, which runs the engine and posts IDCANCEL when it
// is done. The engine only takes note of its progress here; a timer shows it ten times a
// second, so the scan never waits for the window to paint. Cancel, Enter, the close box and the
// worker's own IDCANCEL all stop the worker and wait for it, then show a failure that stopped the
// scan, and the result window or the "no photos" box, and end the window. A stop during the scan
// shows at once: the Stop button turns into a disabled "Stopping..." before the wait, and the
// window keeps painting while it waits. The window reads the session's KeptFiles and ScanFolder
// only after the worker has ended.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "app/ScanEngine.h"
#include "app/ScanSession.h"
#include "base/NString.h"
#include "base/SystemOwners.h"
#include "ui/NButton.h"
#include "ui/NDialog.h"
#include "ui/NStatic.h"

// A text of the scan window's language section ("Dlg_Scan"), with the reference text where the
// language has none; the built-in English text without a language table.
NString ScanText(const wchar_t* key, const wchar_t* builtIn);

class ScanDlg : public NDialog, private ScanObserver {
public:
    static constexpr int kResourceId = 113;
    static constexpr int kProgressBarId = 1001;
    static constexpr int kPositionTextId = 1002;
    static constexpr int kCounterTextId = 1003;
    // Posted to itself from the initialisation: apply the texts and start the scan.
    static constexpr UINT kStartScan = WM_APP + 0x267;
    // How often the progress is shown.
    static constexpr UINT kProgressMilliseconds = 100;

    explicit ScanDlg(HWND parent = nullptr);
    // Stops and waits for a worker that still runs.
    ~ScanDlg() override;

    LRESULT OnCommand(WPARAM wParam, LPARAM lParam) override;
    INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnInitDialog() override;
    // Stops and waits for the worker, shows what the scan kept, ends with 0.
    int OnCancel() override;
    // Ends with 1 when no scan runs; during a scan it cancels like OnCancel.
    int OnOK() override;
    void OnDlgDestroy() override;
    // The title ("Title" with the drive letter or "TitleFile" with the image's file name) and the
    // Cancel button's text.
    void ApplyLanguage() override;

    // One candidate handed over alone (length bytes from data + start): written into the scan's
    // folder as the next "VSTScan" file with the extension, decoded, cut to the length the decoder
    // consumed, held against the size filters, and kept (appended to the session's KeptFiles) or
    // deleted. True only when it was kept.
    bool SaveAndVerifyCandidate(const uint8_t* data, uint64_t start, uint64_t length, const wchar_t* extension);

    // Starts the worker thread (WorkerThread, WorkerThreadId) on a prepared engine; false when it
    // could not start or one runs already.
    bool StartWorker();
    // Sets CancelRequested and waits for the worker to end, handling this thread's sent messages
    // (and with repaint, the paint messages of its windows) meanwhile; then closes the thread
    // handle. Without a worker it does nothing.
    void StopWorker(bool repaint = false);

    ScanEngine& Engine() { return m_engine; }

    ScanSession Session;                    // folder, kept files, cancel flag and failure
    KernelHandleOwner WorkerThread;         // empty when no worker runs
    unsigned WorkerThreadId = 0;

protected:
    // Runs the result window over this one (the session holds at least one kept file).
    virtual void ShowResults();
    // The box that says that the scan found nothing.
    virtual void ShowNoPhotos();
    // The box that says why the scan could not start or stopped early.
    virtual void ShowFailure(const ScanFailure& failure);

private:
    // What the engine tells; taken note of on its threads, shown by the timer.
    void OnPosition(uint64_t position, uint64_t size) override;
    void OnVerifying(FileType type) override;
    void OnKept(const NString& path, size_t count) override;
    // Shows what the engine told since the last time.
    void ShowProgress();
    // The Stop button becomes a disabled "Stopping...", drawn at once.
    void ShowStopping();

    NStatic m_counterText;
    NButton m_cancelButton;
    ScanEngine m_engine{Session, *this};
    bool m_started = false;     // the scan was started: a second start message does nothing
    bool m_finishing = false;   // OnCancel is showing the outcome: later cancels only wait for it
    bool m_timer = false;

    std::atomic<uint64_t> m_position{0};
    std::atomic<uint64_t> m_size{0};
    std::atomic<size_t> m_kept{0};
    std::atomic<int> m_verifying{-1};       // the type being decided, -1 between hits
    std::atomic<bool> m_changed{false};
    std::atomic<bool> m_positionKnown{false};
};
