// ScanSession: what one scan shares between the engine that runs it (ScanEngine.h) and whoever
// watches it (the scan window, the benchmark, the tests): the scan's folder, the files kept, the
// requests to stop and the first failure. ScanObserver is how the engine tells its progress.
//
// The engine writes KeptFiles and ScanFolder while it runs; anybody else reads them only after
// it has ended. CancelRequested may be set from any thread at any time.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/NString.h"
#include "imagefile/FormatRegistry.h"

// Why a scan could not start, or why it stopped before the source's end.
struct ScanFailure {
    enum class Kind : uint8_t {
        None,
        ImageFile,       // the image file cannot be scanned (subject: its path)
        OpenDrive,       // the drive cannot be opened (subject: its letter)
        DriveSize,       // the drive tells no size (subject: its letter)
        OutputFolder,    // the scan's folder cannot be made or written (subject: the folder)
        Write,           // writing a picture failed, the disk may be full (subject: the folder)
        Memory,          // the chunk buffers could not be allocated
    };
    Kind kind = Kind::None;
    DWORD error = 0;             // the system's code, 0 when there is none
    std::wstring subject;

    explicit operator bool() const { return kind != Kind::None; }
};

class ScanSession {
public:
    ScanSession() = default;
    ScanSession(const ScanSession&) = delete;
    ScanSession& operator=(const ScanSession&) = delete;

    // The first failure is kept and stops the scan; later ones are dropped. Any thread.
    void Fail(ScanFailure failure);
    ScanFailure Failure() const;
    bool Failed() const { return m_failed.load(std::memory_order_relaxed); }
    // Cancelled by the user, or stopped by a failure.
    bool StopRequested() const { return CancelRequested.load(std::memory_order_relaxed) || m_failed.load(std::memory_order_relaxed); }

    std::vector<NString> KeptFiles;          // full paths of the kept pictures, in the order found
    // Pictures that decoded but were smaller than the scan's minimum sizes, so not kept; one under
    // both minimums counts under each. Written with KeptFiles.
    struct LeftOutCounts {
        size_t pictures = 0;
        size_t belowFileSize = 0;
        size_t belowPictureSize = 0;
    };
    LeftOutCounts LeftOutBySize;
    wchar_t ScanFolder[MAX_PATH] = {};       // the scan's folder, without a trailing backslash
    std::atomic<bool> CancelRequested{false};
    bool ScanStopped = false;                // the scan ended before the source's end

private:
    mutable std::mutex m_lock;
    ScanFailure m_failure;
    std::atomic<bool> m_failed{false};
};

// How a running scan tells its progress. Called on the engine's threads (never on the caller's);
// an implementation only takes note and returns at once: the scan does not wait for a window.
class ScanObserver {
public:
    virtual ~ScanObserver() = default;
    // A chunk starts at the position of a source of the size.
    virtual void OnPosition(uint64_t position, uint64_t size) { (void)position; (void)size; }
    // The hit of the type is being decided (in the order of the hits).
    virtual void OnVerifying(FileType type) { (void)type; }
    // A picture was kept; count is the number kept so far.
    virtual void OnKept(const NString& path, size_t count) { (void)path; (void)count; }
};
