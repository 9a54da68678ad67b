#include "app/ScanPipeline.h"

#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "app/AppSettings.h"
#include "app/CrashReport.h"
#include "base/ComApartment.h"
#include "base/TimeUtils.h"
#include "imagefile/FormatRegistry.h"

namespace {

constexpr uint32_t kSkipAfterKept = 200;
// How far the search may run ahead of the taking back.
constexpr size_t kMaxHeldJobs = 4096;
constexpr uint64_t kMaxHeldBytes = uint64_t{384} << 20;
// The most bytes of one candidate taken from memory; the rest is read again when it is written.
constexpr uint64_t kMaxJobMemory = uint64_t{64} << 20;

// A candidate that could not be written: the scan stops there, as every later one would fail
// the same way (a full disk, a folder that went away).
void FailWriting(ScanSession& session, DWORD error)
{
    if (error == 0)
        return;
    LogLine(L"Failed: Writing into %s (error %lu); the scan stops.", session.ScanFolder, static_cast<unsigned long>(error));
    session.Fail({ScanFailure::Kind::Write, error, session.ScanFolder});
}

// A scan's source as one candidate reads it: nothing once the scan is stopped (a read then fails
// at once, as if the bytes could not be read), and whether a read was refused so. Once the
// candidate is verified as a picture to keep, what it reads is its own bytes again to write them,
// bounded by its length: a stop lets that finish, as a stop keeps what was verified.
class StopAwareSource final : public ScanSource {
public:
    StopAwareSource(ScanSource& source, const ScanSession& session) : m_source(source), m_session(session) {}
    uint64_t Size() const override { return m_source.Size(); }
    uint32_t SectorSize() const override { return m_source.SectorSize(); }
    bool ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t& bytesRead, DWORD& error) override
    {
        if (m_refused.load(std::memory_order_relaxed) ||
            (!m_verified.load(std::memory_order_relaxed) && m_session.StopRequested())) {
            m_refused.store(true, std::memory_order_relaxed);
            bytesRead = 0;
            error = ERROR_OPERATION_ABORTED;
            return false;
        }
        return m_source.ReadAt(position, buffer, count, bytesRead, error);
    }
    bool Refused() const { return m_refused.load(std::memory_order_relaxed); }
    // The candidate is a picture to keep: from now on a stop refuses none of its reads (unless one
    // was refused already, which drops it anyway).
    void Verified() { m_verified.store(true, std::memory_order_relaxed); }

private:
    ScanSource& m_source;
    const ScanSession& m_session;
    std::atomic<bool> m_refused{false};
    std::atomic<bool> m_verified{false};
};

// The name of the kept file of the number: "<folder>\VSTScan0001.jpg". False when it would not fit
// (then the path holds the cut name).
bool KeptName(const wchar_t* folder, int number, const wchar_t* extension, wchar_t (&path)[MAX_PATH + 1])
{
    const int written = _snwprintf(path, MAX_PATH + 1, L"%s\\VSTScan%4.4d.%s", folder, number, extension);
    path[MAX_PATH] = 0;
    return written >= 0 && written < MAX_PATH;
}

// Takes the lost files (whose rename to their numbers failed) out of the kept ones, numbered from
// 1 in the order of the list, and moves each kept file behind a lost one down to the number after
// the one before it. A move that cannot be done (its name is taken) leaves the file at its
// number, and those after it close up behind it.
void DropLostAndCloseGaps(ScanSession& session, const std::vector<std::wstring>& lost)
{
    std::vector<NString> kept;
    int next = 1;   // the number the next kept file takes
    for (size_t i = 0; i < session.KeptFiles.size(); ++i) {
        const NString& file = session.KeptFiles[i];
        if (std::find(lost.begin(), lost.end(), file.c_str()) != lost.end())
            continue;
        const int number = static_cast<int>(i) + 1;
        if (number != next) {
            const wchar_t* dot = wcsrchr(file.c_str(), L'.');
            wchar_t named[MAX_PATH + 1];
            wchar_t path[MAX_PATH + 1];
            if (dot && KeptName(session.ScanFolder, number, dot + 1, named) && wcscmp(file.c_str(), named) == 0 &&
                KeptName(session.ScanFolder, next, dot + 1, path) && MoveFileExW(file.c_str(), path, 0)) {
                kept.push_back(NString(path));
                ++next;
                continue;
            }
            next = number;
        }
        kept.push_back(file);
        ++next;
    }
    session.KeptFiles = std::move(kept);
}

unsigned DefaultThreads()
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 16u);
}

}  // namespace

struct ScanPipeline::Job : CandidateJob {
    Job(ScanSource& scanSource, const ScanSession& session) : reader(scanSource, session)
    {
        source = &reader;
        onVerified = [this, &session] {
            verifiedBeforeStop = !session.StopRequested();
            reader.Verified();
        };
    }

    StopAwareSource reader;     // the scan's source, as this candidate reads it
    // The hits of the nearest offset before this one in its chunk, when it lies within 200 bytes:
    // this one is verified only once their verdicts are in (cleared then).
    std::vector<std::shared_ptr<Job>> before;
    // Jobs that wait for this one's verdict, set aside by a verification thread instead of
    // waiting for it (kept under the pipeline's lock).
    std::vector<std::shared_ptr<Job>> deferred;
    // Set before `done`: where the last picture kept in its chunk up to this hit starts, as far as
    // the hits before it tell (-1: none within reach).
    int64_t lastKept = -1;
    bool hidden = false;            // behind a picture kept before it: never verified
    bool dropped = false;           // stopped before it began, or cut short by the stop
    bool verifiedBeforeStop = false;   // found a picture to keep before the scan was stopped
};

ScanPipeline::ScanPipeline(ScanSession& session, ScanObserver& observer, uint64_t blockLength, unsigned threads,
                           Verifier verifier)
    : m_session(session), m_observer(observer), m_blockLength(blockLength), m_verifier(std::move(verifier))
{
    // Candidates are written into a folder of their own beside the kept pictures: making a file
    // costs more the more files its folder holds (under Wine every new name is looked for in the
    // whole folder), and the scan's folder fills with thousands of pictures.
    m_workFolder = session.ScanFolder;
    if (!m_workFolder.empty() && m_workFolder.size() + 40 < MAX_PATH) {
        const std::wstring work = m_workFolder + L"\\~VSTScanWork";
        if (CreateDirectoryW(work.c_str(), nullptr)) {
            SetFileAttributesW(work.c_str(), FILE_ATTRIBUTE_HIDDEN);
            m_workFolder = work;
            m_ownWorkFolder = true;
        }
    }
    if (threads == 0)
        threads = DefaultThreads();
    for (unsigned i = 0; i < threads; ++i)
        m_threads.emplace_back(&ScanPipeline::Work, this);
    m_eventTaken.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    m_taker = std::thread(&ScanPipeline::TakeBack, this);
}

ScanPipeline::~ScanPipeline()
{
    Finish(true);
}

void ScanPipeline::OnChunkStart(uint64_t position, uint64_t size)
{
    Event event{Event::Kind::Chunk};
    event.position = position;
    event.size = size;
    Push(std::move(event));
}

void ScanPipeline::Log(const wchar_t* text)
{
    Event event{Event::Kind::Log};
    event.text = text ? text : L"";
    Push(std::move(event));
}

bool ScanPipeline::IsCancelled()
{
    return m_session.StopRequested();
}

void ScanPipeline::OnHit(const ScanHit& hit, CandidateBytes& candidate)
{
    // A hit hidden behind a kept picture whose verdict is in already costs nothing more.
    {
        std::lock_guard<std::mutex> hold(m_eventLock);
        if (m_shadow && hit.chunkIndex == m_shadowChunk && hit.offsetInChunk > m_shadowOffset &&
            hit.offsetInChunk - m_shadowOffset <= kSkipAfterKept)
            return;
    }
    auto job = std::make_shared<Job>(candidate.Source(), m_session);
    job->ordinal = m_ordinal++;
    job->hit = hit;
    job->extension = FileTypeToExtension(hit.type);
    if (candidate.Chunk()) {
        // Measured by the verification thread: the chunks stay with the job until then.
        job->chunks[0] = candidate.Chunk();
        job->chunks[1] = candidate.Ahead();
        job->measured = false;
    } else {
        PrepareCandidate(*job, candidate, m_blockLength, kMaxJobMemory);
        job->source = &job->reader;
    }
    // Verified only once it is known whether a hit up to 200 bytes before it was kept. Hits come
    // in offset order: those of the offset before wait for theirs, and so on back, so the
    // verdicts of that offset's hits tell about every hit within reach.
    const ScanHit* last = m_offsetHits.empty() ? nullptr : &m_offsetHits.front()->hit;
    if (!last || last->chunkIndex != hit.chunkIndex || last->offsetInChunk != hit.offsetInChunk) {
        if (last && last->chunkIndex == hit.chunkIndex && hit.offsetInChunk - last->offsetInChunk <= kSkipAfterKept)
            m_hitsBefore = std::move(m_offsetHits);
        else
            m_hitsBefore.clear();
        m_offsetHits.clear();
    }
    job->before = m_hitsBefore;
    m_offsetHits.push_back(job);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_queue.push_back(job);
    }
    m_workReady.notify_one();
    Event event{Event::Kind::Hit};
    event.job = std::move(job);
    Push(std::move(event));
    const double waited = MonotonicSeconds();
    bool waiting = false;
    WaitForTakingBack([&] {
        waiting = waiting || m_heldJobs > kMaxHeldJobs || m_heldBytes > kMaxHeldBytes;
        return (m_heldJobs <= kMaxHeldJobs && m_heldBytes <= kMaxHeldBytes) || m_takerDone;
    });
    if (waiting)
        m_costs.waitSeconds += MonotonicSeconds() - waited;
}

void ScanPipeline::WaitForTakingBack(const std::function<bool()>& done)
{
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(m_eventLock);
            if (done())
                return;
        }
        HANDLE taken = m_eventTaken.Get();
        if (!taken) {
            Sleep(1);
            continue;
        }
        if (MsgWaitForMultipleObjects(1, &taken, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    }
}

void ScanPipeline::Push(Event event)
{
    {
        std::lock_guard<std::mutex> hold(m_eventLock);
        if (event.kind == Event::Kind::Hit) {
            m_heldBytes += event.job->head.size();
            ++m_heldJobs;
        }
        m_events.push_back(std::move(event));
    }
    m_eventReady.notify_one();
}

void ScanPipeline::TakeBack()
{
    InstallCrashReportingForThread();
    for (;;) {
        Event* front = nullptr;
        {
            std::unique_lock<std::mutex> hold(m_eventLock);
            m_eventReady.wait(hold, [this] { return !m_events.empty() || m_eventsClosed; });
            if (m_events.empty())
                break;
            // Only this thread takes events off the front, and adding at the back leaves the
            // front where it is.
            front = &m_events.front();
        }
        if (front->kind == Event::Kind::Hit) {
            // Every job comes to its end, also after a stop: verified, or dropped unbegun.
            std::unique_lock<std::mutex> hold(m_lock);
            m_jobDone.wait(hold, [&] { return front->job->done.load(std::memory_order_acquire); });
        }
        Handle(*front);
        {
            std::lock_guard<std::mutex> hold(m_eventLock);
            if (front->kind == Event::Kind::Hit) {
                m_heldBytes -= front->job->head.size();
                --m_heldJobs;
            }
            m_events.pop_front();
        }
        SetEvent(m_eventTaken.Get());
    }
    {
        std::lock_guard<std::mutex> hold(m_eventLock);
        m_takerDone = true;
    }
    SetEvent(m_eventTaken.Get());
    UninstallCrashReportingForThread();
}

void ScanPipeline::Handle(Event& event)
{
    switch (event.kind) {
    case Event::Kind::Chunk:
        m_observer.OnPosition(event.position, event.size);
        break;
    case Event::Kind::Log:
        LogLine(L"%s", event.text.c_str());
        break;
    case Event::Kind::Hit: {
        Job& job = *event.job;
        m_costs.measureSeconds += job.measureSeconds;
        m_costs.refused += job.measured && job.extent.IsBroken() ? 1 : 0;
        m_costs.writeSeconds += job.writeSeconds;
        m_costs.decodeSeconds += job.decodeSeconds;
        if (job.hit.type >= 0 && job.hit.type < ScanCosts::kTypes && job.bytesWritten) {
            m_costs.decodeSecondsOf[job.hit.type] += job.decodeSeconds;
            ++m_costs.decodedOf[job.hit.type];
        }
        if (job.bytesWritten)
            m_costs.NoteCandidate({job.writeSeconds + job.decodeSeconds, job.hit.position, job.bytesWritten,
                                   job.hit.type, job.outcome == CandidateJob::Outcome::Kept});
        m_costs.bytesWritten += job.bytesWritten;
        m_costs.written += job.bytesWritten ? 1 : 0;
        const ScanHit& hit = job.hit;
        // A picture verified whole before the scan was stopped (kept as any other).
        const bool verifiedBeforeStop = job.verifiedBeforeStop;
        m_costs.verifiedBeforeStop += verifiedBeforeStop ? 1 : 0;
        // Hidden behind a kept picture, or dropped at a stop before its verification began or
        // because the stop cut it short: nothing to tell.
        if (job.hidden || job.dropped ||
            (m_shadow && hit.chunkIndex == m_shadowChunk && hit.offsetInChunk > m_shadowOffset &&
             hit.offsetInChunk - m_shadowOffset <= kSkipAfterKept)) {
            if (!job.file.empty())
                DeleteFileW(job.file.c_str());
            job.file.clear();
            break;
        }
        ++m_hitsTaken;
        const double committing = MonotonicSeconds();
        Commit(m_session, m_observer, job, [this](const std::wstring& from, const wchar_t* to) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_renames.push_back({from, to});
            }
            m_workReady.notify_one();
        });
        m_costs.commitSeconds += MonotonicSeconds() - committing;
        if (job.outcome == CandidateJob::Outcome::Kept && !job.file.empty()) {
            m_costs.keptOfVerifiedBeforeStop += verifiedBeforeStop ? 1 : 0;
            m_costs.bytesKept += job.keptLength;
            std::lock_guard<std::mutex> hold(m_eventLock);
            m_shadow = true;
            m_shadowChunk = hit.chunkIndex;
            m_shadowOffset = hit.offsetInChunk;
        }
        break;
    }
    }
}

void ScanPipeline::Commit(ScanSession& session, ScanObserver& observer, CandidateJob& job, const Renamer& renameLater)
{
    wchar_t description[128] = {};
    CopyFileTypeDescription(description, 128, job.hit.type);
    LogLine(L"Found: %s", description);
    observer.OnVerifying(job.hit.type);
    CommitResult(session, observer, job, renameLater);
}

void ScanPipeline::CommitResult(ScanSession& session, ScanObserver& observer, CandidateJob& job,
                                const Renamer& renameLater)
{
    auto drop = [&job]() {
        if (!job.file.empty())
            DeleteFileW(job.file.c_str());
        job.file.clear();
    };
    const int number = static_cast<int>(session.KeptFiles.size()) + 1;
    wchar_t path[MAX_PATH + 1];
    if (!KeptName(session.ScanFolder, number, job.extension, path)) {
        // A cut name would point somewhere else.
        LogLine(L"Failed: Saving. File: %s", path);
        drop();
        return;
    }
    if (job.outcome == CandidateJob::Outcome::SaveFailed) {
        LogLine(L"Failed: Saving. File: %s", path);
        drop();
        FailWriting(session, job.saveError);
        return;
    }
    LogLine(L"Verifying: File: %s", path);
    switch (job.outcome) {
    case CandidateJob::Outcome::LoadFailed:
        LogLine(L"Failed: Loading. File: %s", path);
        drop();
        return;
    case CandidateJob::Outcome::Filtered:
        LogLine(L"Delete due to Ignore Options. File: %s", path);
        drop();
        ++session.LeftOutBySize.pictures;
        session.LeftOutBySize.belowFileSize += job.belowFileSize ? 1 : 0;
        session.LeftOutBySize.belowPictureSize += job.belowPictureSize ? 1 : 0;
        return;
    default:
        break;
    }
    if (job.file != path && renameLater) {
        renameLater(job.file, path);
    } else if (job.file != path && !MoveFileExW(job.file.c_str(), path, MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = GetLastError();
        LogLine(L"Failed: Saving. File: %s", path);
        drop();
        job.outcome = CandidateJob::Outcome::SaveFailed;
        FailWriting(session, error ? error : ERROR_WRITE_FAULT);
        return;
    }
    job.file = path;
    session.KeptFiles.push_back(NString(path));
    observer.OnKept(session.KeptFiles.back(), session.KeptFiles.size());
}

void ScanPipeline::Finish(bool cancelled)
{
    if (cancelled) {
        // The verification threads drop the jobs not begun as they come to them (fast: nothing
        // is read or decoded), so that the taking back meets each one's end.
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_dropWaiting = true;
        }
        m_workReady.notify_all();
    }
    // Everything that was found is taken back.
    const double finishing = MonotonicSeconds();
    {
        std::lock_guard<std::mutex> hold(m_eventLock);
        m_eventsClosed = true;
    }
    m_eventReady.notify_all();
    if (m_taker.joinable()) {
        WaitForTakingBack([this] { return m_takerDone; });
        m_taker.join();
    }
    if (!cancelled)
        m_costs.finishSeconds += MonotonicSeconds() - finishing;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
    }
    m_workReady.notify_all();
    for (std::thread& thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
    m_threads.clear();
    // Kept files whose rename failed are gone: they are no longer counted as kept, and their
    // numbers go to the kept files after them.
    if (!m_lost.empty())
        DropLostAndCloseGaps(m_session, m_lost);
    m_lost.clear();
    m_costs.renameSeconds = m_renameSeconds;
    // Nothing is left untaken once the taking back has ended; should it have failed to start, what
    // was not taken back goes, with the files made for it.
    for (Event& event : m_events) {
        if (event.kind == Event::Kind::Hit && !event.job->file.empty())
            DeleteFileW(event.job->file.c_str());
    }
    m_events.clear();
    m_heldBytes = 0;
    m_heldJobs = 0;
    if (m_ownWorkFolder && RemoveDirectoryW(m_workFolder.c_str()))
        m_ownWorkFolder = false;
}

std::wstring ScanPipeline::WorkingPath(const CandidateJob& job) const
{
    wchar_t path[MAX_PATH + 1];
    const int written = _snwprintf(path, MAX_PATH + 1, L"%s\\~VSTScan%08I64u.%s", m_workFolder.c_str(),
                                   static_cast<unsigned long long>(job.ordinal), job.extension);
    if (written < 0 || written >= MAX_PATH)
        return std::wstring();
    return path;
}

void ScanPipeline::Work()
{
    const ComApartment com;
    InstallCrashReportingForThread();
    for (;;) {
        std::shared_ptr<Job> job;
        Rename rename;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_workReady.wait(hold, [this] { return !m_queue.empty() || !m_renames.empty() || m_stopping; });
            if (!m_renames.empty()) {
                rename = std::move(m_renames.front());
                m_renames.pop_front();
            } else if (m_queue.empty()) {
                break;
            } else {
                job = m_queue.front();
                m_queue.pop_front();
            }
        }
        if (!job) {
            RenameKept(rename);
            continue;
        }
        // After a stop or a failure nothing more is begun: what waits is dropped as it comes.
        bool drop = m_session.StopRequested();
        int64_t lastKept = -1;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            drop = drop || m_dropWaiting;
            // Jobs are taken in hit order: those before it are being verified or done already.
            // While one is being verified, this one waits beside it and the thread goes on.
            bool waiting = false;
            for (size_t i = 0; !drop && i < job->before.size(); ++i) {
                Job& earlier = *job->before[i];
                if (!earlier.done.load(std::memory_order_acquire)) {
                    earlier.deferred.push_back(std::move(job));
                    waiting = true;
                    break;
                }
                lastKept = std::max(lastKept, earlier.lastKept);
            }
            if (waiting)
                continue;
            job->before.clear();
        }
        Verify(*job, drop, lastKept);
        bool requeued = false;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            job->done.store(true, std::memory_order_release);
            // The jobs set aside behind this one go first, in their order.
            for (auto waiting = job->deferred.rbegin(); waiting != job->deferred.rend(); ++waiting)
                m_queue.push_front(std::move(*waiting));
            requeued = !job->deferred.empty();
            job->deferred.clear();
        }
        m_jobDone.notify_all();
        if (requeued)
            m_workReady.notify_all();
    }
    UninstallCrashReportingForThread();
}

void ScanPipeline::Verify(Job& job, bool drop, int64_t lastKept)
{
    job.hidden = !drop && lastKept >= 0 && job.hit.offsetInChunk - lastKept <= kSkipAfterKept;
    if (drop || job.hidden) {
        // Its chunks go back to the reader now.
        job.dropped = drop;
        job.chunks[0].reset();
        job.chunks[1].reset();
        job.outcome = CandidateJob::Outcome::LoadFailed;
        job.lastKept = lastKept;
        return;
    }
    MeasureHeldCandidate(job, m_blockLength, kMaxJobMemory);
    const std::wstring path = WorkingPath(job);
    if (path.empty())
        job.outcome = CandidateJob::Outcome::SaveFailed;
    else
        m_verifier(job, path);
    job.chunks[0].reset();
    job.chunks[1].reset();
    if (job.reader.Refused()) {
        // Cut short by the stop: its verdict rests on bytes it never read.
        if (!job.file.empty())
            DeleteFileW(job.file.c_str());
        job.file.clear();
        job.outcome = CandidateJob::Outcome::LoadFailed;
        job.dropped = true;
    } else if (job.outcome == CandidateJob::Outcome::Kept && !m_session.StopRequested()) {
        // Kept before the stop (also by a verifier that tells no verdict on its own).
        job.verifiedBeforeStop = true;
    }
    job.lastKept = job.outcome == CandidateJob::Outcome::Kept ? job.hit.offsetInChunk : lastKept;
}

void ScanPipeline::RenameKept(const Rename& rename)
{
    const double start = MonotonicSeconds();
    if (!MoveFileExW(rename.from.c_str(), rename.to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = GetLastError();
        LogLine(L"Failed: Saving. File: %s", rename.to.c_str());
        DeleteFileW(rename.from.c_str());
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_lost.push_back(rename.to);
        }
        FailWriting(m_session, error ? error : ERROR_WRITE_FAULT);
    }
    const double took = MonotonicSeconds() - start;
    std::lock_guard<std::mutex> hold(m_lock);
    m_renameSeconds += took;
}

namespace {

// A candidate handed over in memory, read as a source of its own.
class BufferSource final : public ScanSource {
public:
    BufferSource(const uint8_t* data, uint64_t size) : m_data(data), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    uint32_t SectorSize() const override { return 1; }
    bool ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t& bytesRead, DWORD& error) override
    {
        error = 0;
        bytesRead = position < m_size ? static_cast<uint32_t>(std::min<uint64_t>(count, m_size - position)) : 0;
        if (bytesRead)
            std::memcpy(buffer, m_data + position, bytesRead);
        return true;
    }

private:
    const uint8_t* m_data;
    uint64_t m_size;
};

}  // namespace

bool SaveAndVerifyCandidateAlone(ScanSession& session, ScanObserver& observer, const uint8_t* data, uint64_t start,
                                 uint64_t length, const wchar_t* extension)
{
    if (!data || length == 0)
        return false;
    const wchar_t* type = extension ? extension : L"";
    CandidateJob job;
    job.extension = type;
    job.hit.type = FormatFromExtension((std::wstring(L"candidate.") + type).c_str());
    BufferSource source(data + start, length);
    CandidateBytes candidate(source, 0, 0, data + start, static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX)),
                             nullptr, 0);
    PrepareCandidate(job, candidate, length, length);

    wchar_t working[MAX_PATH + 1];
    const int written = _snwprintf(working, MAX_PATH + 1, L"%s\\~VSTScan.%s", session.ScanFolder, type);
    if (written < 0 || written >= MAX_PATH)
        job.outcome = CandidateJob::Outcome::SaveFailed;
    else
        VerifyCandidate(job, working);
    ScanPipeline::CommitResult(session, observer, job);
    return job.outcome == CandidateJob::Outcome::Kept && !job.file.empty();
}
