// ScanEngine: one whole scan, apart from any window. It opens the source that ScanOptions name
// (an image file, or a drive read raw), makes the scan's dated folder below the output folder,
// reads and searches the source to its end (ScanLoop.h) and hands every hit to the pipeline that
// verifies it and keeps or drops it (ScanPipeline.h). What it keeps goes into the session's
// KeptFiles; its progress goes to the observer; a failure that prevents or stops the scan is the
// session's Failure, told to the user by whoever runs the engine (the scan window does).
//
//     ScanSession session;
//     ScanObserver quiet;
//     ScanEngine engine(session, quiet);
//     if (engine.Prepare())        // source open, folder made and writable
//         engine.Run();            // on any thread
//
// A scan that keeps nothing leaves no folder behind.
#pragma once
#include <windows.h>

#include <atomic>

#include "app/ScanLoop.h"
#include "app/ScanSession.h"
#include "app/ScanSource.h"

class ScanEngine {
public:
    ScanEngine(ScanSession& session, ScanObserver& observer);
    ScanEngine(const ScanEngine&) = delete;
    ScanEngine& operator=(const ScanEngine&) = delete;

    // Opens the source and makes the scan's folder, checking that a file can be written there.
    // False, with the session's Failure set, when either cannot be done; nothing is left behind.
    bool Prepare();
    // The scan to the source's end, or until the session is cancelled or a failure stops it.
    // Prepares first when Prepare was not called. Answers what the search did.
    ScanLoopResult Run();

    // Whether Run has come to its end: true from then until the next Prepare. Any thread.
    bool Finished() const { return m_finished.load(std::memory_order_acquire); }
    // What the last Run answered; read it once Run has ended.
    const ScanLoopResult& Result() const { return m_result; }

    // Verification threads (0: as many as the machine has cores, less one).
    unsigned verificationThreads = 0;

private:
    ScanSession& m_session;
    ScanObserver& m_observer;
    ScanSourceHandle m_source;
    bool m_prepared = false;
    ScanLoopResult m_result;
    std::atomic<bool> m_finished{false};
};

// The scan folder for a scan that starts at the local time:
// "<output>\Delvarin Vastrel 2\YYYY MM DD - HHhMMm", each level created; when the dated folder
// exists already (a scan in the same minute), the first free "... (n)" beside it. 0, or the
// error of the first level that could not be made (ERROR_FILENAME_EXCED_RANGE when the path would
// not fit MAX_PATH); `folder` is then empty.
DWORD MakeScanFolder(const wchar_t* outputFolder, const SYSTEMTIME& localTime, wchar_t (&folder)[MAX_PATH]);

// Whether the image file can be scanned: it exists, is a file and opens for reading. Otherwise
// the failure names the path and the system's error (ERROR_DIRECTORY for a folder,
// ERROR_INVALID_NAME for no path at all).
ScanFailure CheckImageFileAccess(const wchar_t* path);
