// ScanPipeline: what the scan does with its hits. It is the search loop's sink (ScanLoop.h):
//   - on the search thread, each hit is handed with the chunks that hold it to a pool of
//     verification threads, which measure, write and decode it (CandidateVerify.h), so that the
//     search goes on meanwhile;
//   - results are taken back in the order the hits were found, on a thread of their own: only
//     there are files numbered (VSTScan0001, ...), log lines written and the observer told, so
//     everything that can be seen comes out as if each hit had been verified in turn. The kept
//     files are renamed to their numbers by the verification threads, ahead of any candidate:
//     a rename costs more the more files the folder holds, and in hit order it would set the pace
//     of the whole scan. Finish waits for every rename; should one fail, the kept files
//     numbered after it move down into the numbers left free, so that the numbers have no gaps.
// A hit within 200 bytes behind a kept one in the same chunk is dropped unseen, as the search of
// old skipped those offsets: a hit is verified only once the verdicts of the hits up to 200 bytes
// before it in its chunk are in, so that nothing is written that a picture kept before it hides.
// A picture that cannot be written (a full disk, a folder gone) stops the scan: the session's
// Failure says why, and every picture kept before it stays.
// A stop (the user's, or a failure) begins nothing more: the candidates being verified are
// finished without reading the source any further, but for a picture verified already, whose
// bytes beyond the chunks its candidate holds are read again to write it (bounded by its length).
// Every candidate whose verification ended on bytes it had whole is taken back in order as its
// verdict says, also when its turn comes after the stop, so what was verified is kept, numbered
// without gaps; a candidate that the stop cut short (a read of the source refused) and those
// never begun are dropped.
// How far the search may run ahead of the taking back is bounded by a number of candidates and
// by the bytes they hold.
#pragma once
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/CandidateVerify.h"
#include "app/ScanLoop.h"
#include "app/ScanSession.h"
#include "base/SystemOwners.h"

class ScanPipeline final : public ScanSink {
public:
    using Verifier = std::function<void(CandidateJob&, const std::wstring&)>;

    // blockLength: the length of a candidate whose end is not known (the chunk size). threads:
    // verification threads (0: as many as the machine has cores, less one for the search).
    ScanPipeline(ScanSession& session, ScanObserver& observer, uint64_t blockLength, unsigned threads = 0,
                 Verifier verifier = VerifyCandidate);
    ~ScanPipeline() override;
    ScanPipeline(const ScanPipeline&) = delete;
    ScanPipeline& operator=(const ScanPipeline&) = delete;

    void OnChunkStart(uint64_t position, uint64_t size) override;
    void OnHit(const ScanHit& hit, CandidateBytes& candidate) override;
    bool IsCancelled() override;
    void Log(const wchar_t* text) override;

    // After the search: takes back every result in order and ends the verification threads. When
    // cancelled, candidates not begun yet are dropped unverified.
    void Finish(bool cancelled);
    uint64_t HitsTaken() const { return m_hitsTaken; }
    const ScanCosts& Costs() const { return m_costs; }

    // Logs the hit and names and keeps (or logs and drops) its verified job, as the pipeline does
    // in hit order. CommitResult is the second half alone, for a candidate handed over outside
    // a scan. A candidate that could not be written fails the session (and so stops the scan).
    // renameLater, when given, takes the kept file's rename (working path, numbered path) and
    // does it later; without it the file is renamed at once.
    using Renamer = std::function<void(const std::wstring& from, const wchar_t* to)>;
    static void Commit(ScanSession& session, ScanObserver& observer, CandidateJob& job,
                       const Renamer& renameLater = {});
    static void CommitResult(ScanSession& session, ScanObserver& observer, CandidateJob& job,
                             const Renamer& renameLater = {});

private:
    struct Job;   // a candidate with what the pipeline knows of it
    struct Event {
        enum class Kind : uint8_t { Chunk, Log, Hit } kind;
        uint64_t position = 0;
        uint64_t size = 0;
        std::wstring text;
        std::shared_ptr<Job> job;
    };

    void Push(Event event);
    // The taking-back thread: handles the events in order, each hit once it is verified.
    void TakeBack();
    // Waits on the search thread until the predicate (checked under m_eventLock) holds. The
    // taking-back thread sets the window's texts, which are sent to the window's thread: when the
    // search runs on that thread, the sends are taken while waiting.
    void WaitForTakingBack(const std::function<bool()>& done);
    void Handle(Event& event);
    void Work();
    // Verifies the job on a verification thread, or drops it (behind a kept picture, or after a
    // stop); lastKept: where the last picture kept before it in its chunk starts, -1 for none.
    void Verify(Job& job, bool drop, int64_t lastKept);
    // A kept file's rename to its number, on a verification thread. A rename that fails drops
    // the file from the kept ones (at Finish) and fails the session, as a failed write does.
    struct Rename {
        std::wstring from;
        std::wstring to;
    };
    void RenameKept(const Rename& rename);
    std::wstring WorkingPath(const CandidateJob& job) const;

    ScanSession& m_session;
    ScanObserver& m_observer;
    std::wstring m_workFolder;          // where candidates are written before they are kept
    bool m_ownWorkFolder = false;       // made for this scan, removed at Finish
    const uint64_t m_blockLength;
    Verifier m_verifier;
    uint64_t m_ordinal = 0;             // search thread only
    // Search thread: the hits of the last offset with hits, and those of the offset before it
    // when that lies within 200 bytes before in the same chunk (the hits of the last offset wait
    // for their verdicts).
    std::vector<std::shared_ptr<Job>> m_offsetHits;
    std::vector<std::shared_ptr<Job>> m_hitsBefore;
    uint64_t m_hitsTaken = 0;           // taking-back thread
    ScanCosts m_costs;                  // taking-back thread, but waitSeconds: search thread

    std::mutex m_eventLock;             // guards what follows up to m_taker
    std::condition_variable m_eventReady;
    KernelHandleOwner m_eventTaken;     // auto-reset event: an event was taken back, or m_taker ends
    std::deque<Event> m_events;         // in the order of the search; taken off by m_taker only
    uint64_t m_heldBytes = 0;           // bytes of the jobs not taken back
    size_t m_heldJobs = 0;
    bool m_eventsClosed = false;        // the search has ended: take back what is left, then stop
    bool m_takerDone = false;           // m_taker has ended
    // The kept hit that hides the next 200 offsets of its chunk.
    bool m_shadow = false;
    uint64_t m_shadowChunk = 0;
    uint32_t m_shadowOffset = 0;
    std::thread m_taker;

    std::mutex m_lock;                  // guards the queue and the done signal
    std::condition_variable m_workReady;
    std::condition_variable m_jobDone;
    std::deque<std::shared_ptr<Job>> m_queue;
    std::deque<Rename> m_renames;       // taken before any job
    std::vector<std::wstring> m_lost;   // numbered paths whose rename failed
    double m_renameSeconds = 0;
    bool m_dropWaiting = false;         // cancelled: what is not begun yet is dropped
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// One candidate handed over alone (length bytes from data + start), not found by a scan: measured,
// written into the session's folder, verified and kept as the next "VSTScan" file with the
// extension, or deleted. True only when it was kept.
bool SaveAndVerifyCandidateAlone(ScanSession& session, ScanObserver& observer, const uint8_t* data, uint64_t start,
                                 uint64_t length, const wchar_t* extension);
