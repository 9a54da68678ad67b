#include "app/CandidateVerify.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "app/AppSettings.h"
#include "app/CandidateView.h"
#include "app/ScanChecks.h"
#include "app/ScanOptions.h"
#include "base/InputFile.h"
#include "base/ReadTarget.h"
#include "base/SystemOwners.h"
#include "base/TimeUtils.h"
#include "imagefile/NImageFile.h"

namespace {

constexpr uint32_t kWritePiece = 1u << 20;
constexpr int kMemoryAttempts = 3;
constexpr DWORD kMemoryRetryMs = 500;

std::atomic<uint64_t> g_writeAllowance{UINT64_MAX};

// A short write sets no error of its own: a disk that took less than asked is full.
bool WriteAll(HANDLE file, const uint8_t* data, size_t count)
{
    while (count > 0) {
        const DWORD part = static_cast<DWORD>(std::min<size_t>(count, kWritePiece));
        if (g_writeAllowance.load(std::memory_order_relaxed) != UINT64_MAX) {
            uint64_t left = g_writeAllowance.load();
            do {
                if (left < part) {
                    SetLastError(ERROR_DISK_FULL);
                    return false;
                }
            } while (!g_writeAllowance.compare_exchange_weak(left, left - part));
        }
        DWORD written = 0;
        SetLastError(0);
        if (!WriteFile(file, data, part, &written, nullptr) || written != part) {
            if (GetLastError() == 0)
                SetLastError(ERROR_DISK_FULL);
            return false;
        }
        data += part;
        count -= part;
    }
    return true;
}

// The candidate's first `length` bytes (all of them by default): its head from memory, the scan's
// chunks that hold its start, then the source.
class JobBytes final : public ByteSource {
public:
    explicit JobBytes(const CandidateJob& job) : m_job(job), m_length(job.length) {}
    JobBytes(const CandidateJob& job, uint64_t length) : m_job(job), m_length(std::min(length, job.length)) {}
    uint64_t Size() const override { return m_length; }
    bool ReadAt(uint64_t position, void* buffer, size_t count) override
    {
        if (!Holds(position, count))
            return false;
        auto* out = static_cast<uint8_t*>(buffer);
        const std::vector<uint8_t>& head = m_job.head;
        if (position < head.size()) {
            const size_t part = static_cast<size_t>(std::min<uint64_t>(count, head.size() - position));
            std::memcpy(out, head.data() + position, part);
            out += part;
            position += part;
            count -= part;
        }
        while (count > 0) {
            const uint64_t at = m_job.hit.position + position;
            const ScanChunk* chunk = nullptr;
            for (const auto& held : m_job.chunks) {
                if (held && at >= held->start && at < held->start + held->bytes)
                    chunk = held.get();
            }
            size_t part;
            if (chunk) {
                part = static_cast<size_t>(std::min<uint64_t>(count, chunk->start + chunk->bytes - at));
                std::memcpy(out, chunk->data.get() + (at - chunk->start), part);
            } else {
                // Past the chunks held: from the source (zeros where it has ended).
                if (!m_job.source)
                    return false;
                part = count;
                ReadRange(*m_job.source, at, out, part);
            }
            out += part;
            position += part;
            count -= part;
        }
        return true;
    }

    // The count bytes from the position where they already lie in one piece of memory (the head
    // or one chunk), or null.
    const uint8_t* Direct(uint64_t position, size_t count) const
    {
        if (!Holds(position, count))
            return nullptr;
        const std::vector<uint8_t>& head = m_job.head;
        if (position < head.size())
            return count <= head.size() - position ? head.data() + position : nullptr;
        const uint64_t at = m_job.hit.position + position;
        for (const auto& held : m_job.chunks) {
            if (held && at >= held->start && count <= held->bytes && at - held->start <= held->bytes - count)
                return held->data.get() + (at - held->start);
        }
        return nullptr;
    }

private:
    const CandidateJob& m_job;
    const uint64_t m_length;
};

// The first `length` bytes of the candidate into a new file. On failure the file is gone and
// error holds the system's reason.
bool WriteCandidate(JobBytes& bytes, const std::wstring& path, uint64_t length, DWORD& error)
{
    error = 0;
    KernelHandleOwner file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        error = GetLastError() ? GetLastError() : ERROR_ACCESS_DENIED;
        return false;
    }
    // Bytes held in one piece of memory go to the file as they lie; the rest through a buffer.
    std::unique_ptr<uint8_t[]> piece;
    const size_t pieceSize = static_cast<size_t>(std::min<uint64_t>(kWritePiece, length));
    bool ok = true;
    for (uint64_t at = 0; ok && at < length;) {
        const size_t part = static_cast<size_t>(std::min<uint64_t>(kWritePiece, length - at));
        const uint8_t* data = bytes.Direct(at, part);
        if (!data) {
            if (!piece) {
                piece.reset(new (std::nothrow) uint8_t[pieceSize]);
                if (!piece) {
                    ok = false;
                    error = ERROR_NOT_ENOUGH_MEMORY;
                    break;
                }
                PrepareReadTarget(piece.get(), pieceSize);
            }
            if (!bytes.ReadAt(at, piece.get(), part)) {
                ok = false;
                error = ERROR_READ_FAULT;
                break;
            }
            data = piece.get();
        }
        ok = WriteAll(file.Get(), data, part);
        if (!ok)
            error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        at += part;
    }
    if (!file.Close() && ok) {
        ok = false;
        error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    }
    if (!ok)
        DeleteFileW(path.c_str());
    return ok;
}

// Cuts the file to its first length bytes; false (and the file whole) when that fails.
bool CutFile(const std::wstring& path, uint64_t length)
{
    KernelHandleOwner file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(length);
    return SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.Get());
}

// One decode of a candidate as the result window would decode its file: the first `length` bytes
// from memory under the file's name, or the written file itself.
struct Decode {
    std::unique_ptr<NImageFile> file;
    NRESULT result = NR_OK;
    bool decoded = false;
};

Decode DecodeCandidate(const CandidateJob& job, const std::wstring& path, bool fromMemory, uint64_t length)
{
    // Decoding shares one memory budget with the other verifications and the result window: a
    // candidate that found no room is tried again after the others have given memory back.
    Decode answer;
    for (int attempt = 0; attempt < kMemoryAttempts; ++attempt) {
        if (attempt > 0)
            Sleep(kMemoryRetryMs * attempt);
        answer.file.reset();
        if (fromMemory) {
            // The loaders read the candidate's bytes under the file's name: nothing is written.
            JobBytes bytes(job, length);
            const InputStandIn standIn(path.c_str(), bytes);
            answer.decoded = LoadImageForView(answer.file, path.c_str(), false, true, &answer.result, true);
        } else {
            answer.decoded = LoadImageForView(answer.file, path.c_str(), false, true, &answer.result, true);
        }
        if (answer.result != NR_NOT_ENOUGH_MEMORY)
            break;
    }
    answer.decoded = answer.decoded && answer.file;
    return answer;
}

// A decoder the system lacks (the Imaging Component without a HEIF codec, say): the picture
// cannot be shown here, but its structure says it is one.
bool DecoderMissing(const CandidateJob& job, NRESULT result)
{
    return job.hit.type == FT_HEIC && job.extent.IsComplete() &&
           (result == NR_COMPRESSION_NOT_SUPPORTED || result == NR_FORMAT_INIT_FAILED);
}

}  // namespace

void PrepareCandidate(CandidateJob& job, CandidateBytes& candidate, uint64_t blockLength, uint64_t memoryLimit)
{
    candidate.SetLimit(kLargestPicture);
    const ScanExtentFunction walk = ScanExtentOf(job.hit.type);
    PictureExtent extent = walk ? walk(candidate) : PictureExtent::Unknown();
    // An end found only because the walk was stopped by the limit is no end.
    if (extent.IsComplete() && (extent.end == 0 || (extent.end == candidate.Size() && !candidate.EndIsFinal())))
        extent = PictureExtent::Unknown();
    job.extent = extent;
    job.source = &candidate.Source();
    job.head.clear();
    if (extent.IsBroken()) {
        job.length = 0;
        return;
    }
    // A candidate of unknown end is one read block long, or as long as the source goes on from
    // its start when that is less: nothing past the source's end is made up.
    job.length = extent.IsComplete() ? extent.end : std::min(blockLength, candidate.Size());
    if (candidate.Chunk()) {
        job.chunks[0] = candidate.Chunk();
        job.chunks[1] = candidate.Ahead();
        return;
    }
    const uint64_t fromMemory = std::min({job.length, candidate.InMemory(), memoryLimit});
    job.head.resize(static_cast<size_t>(fromMemory));
    if (fromMemory > 0 && !candidate.ReadAt(0, job.head.data(), job.head.size()))
        job.head.clear();
}

void MeasureHeldCandidate(CandidateJob& job, uint64_t blockLength, uint64_t memoryLimit)
{
    if (job.measured || !job.source || !job.chunks[0])
        return;
    const double start = MonotonicSeconds();
    CandidateBytes candidate(*job.source, job.hit.position, job.chunks[0], job.chunks[1]);
    PrepareCandidate(job, candidate, blockLength, memoryLimit);
    job.measured = true;
    job.measureSeconds += MonotonicSeconds() - start;
}

bool DecodesFromMemory(FileType type)
{
    switch (type) {
    case FT_BMP:
    case FT_DCX:
    case FT_FLT:
    case FT_GIF:
    case FT_HDR:
    case FT_HEIC:
    case FT_ICO:
    case FT_IFF:
    case FT_JNG:
    case FT_JP2:
    case FT_JPG:
    case FT_JXR:
    case FT_LMC:
    case FT_MNG:
    case FT_PCD:
    case FT_PDF:
    case FT_PNG:
    case FT_PSD:
    case FT_RAW:
    case FT_TIF:
    case FT_WEBP:
        return true;
    default:
        return false;
    }
}

void VerifyCandidate(CandidateJob& job, const std::wstring& path)
{
    job.file.clear();
    job.keptLength = 0;
    auto release = [&job]() {
        job.chunks[0].reset();
        job.chunks[1].reset();
    };
    if (job.extent.IsBroken() || job.length == 0) {
        release();
        job.outcome = CandidateJob::Outcome::LoadFailed;
        return;
    }
    JobBytes bytes(job);
    const bool fromMemory = DecodesFromMemory(job.hit.type);
    const double start = MonotonicSeconds();
    if (!fromMemory) {
        // Written whole first and decoded from the file.
        const bool saved = WriteCandidate(bytes, path, job.length, job.saveError);
        release();
        job.writeSeconds += MonotonicSeconds() - start;
        if (!saved) {
            job.outcome = CandidateJob::Outcome::SaveFailed;
            return;
        }
        job.bytesWritten = job.length;
    }
    auto drop = [&](CandidateJob::Outcome outcome) {
        if (!fromMemory)
            DeleteFileW(path.c_str());
        release();
        job.outcome = outcome;
    };
    // A picture that cannot be decoded here is not proven broken: kept at the length its
    // structure gives it, never at a whole block of whatever follows it.
    auto keptUndecoded = [&job](const Decode& tried) {
        return DecoderMissing(job, tried.result) || (tried.result == NR_NOT_ENOUGH_MEMORY && job.extent.IsComplete());
    };
    auto noMemory = [&job]() {
        LogLine(L"Not enough memory to decode the candidate at %I64u; its end is not known, so it is dropped.",
                static_cast<unsigned long long>(job.hit.position));
    };

    double decoding = MonotonicSeconds();
    Decode tried = DecodeCandidate(job, path, fromMemory, job.length);
    job.decodeSeconds += MonotonicSeconds() - decoding;
    uint64_t consumed = 0;
    bool sizeKnown = true;
    uint64_t keptLength = job.length;
    if (tried.decoded) {
        consumed = tried.file->GetConsumedSize();
        if (consumed > 0 && consumed < job.length) {
            // Kept at the length the decoder used. What is kept must load as it will lie on disk,
            // and a loader may judge the file by its length (how large a picture its bytes can
            // hold): the cut file is decoded again, and its answer is the verification's.
            keptLength = consumed;
            if (!fromMemory && !CutFile(path, keptLength))
                keptLength = job.length;   // the file stays whole, as it was decoded
            if (keptLength < job.length) {
                decoding = MonotonicSeconds();
                tried = DecodeCandidate(job, path, fromMemory, keptLength);
                job.decodeSeconds += MonotonicSeconds() - decoding;
                if (tried.decoded) {
                    consumed = tried.file->GetConsumedSize();
                } else if (tried.result == NR_NOT_ENOUGH_MEMORY && job.extent.IsComplete()) {
                    // Whole, the picture loaded: it stays at its structure's length.
                    keptLength = job.length;
                    sizeKnown = false;
                    if (!fromMemory) {
                        drop(CandidateJob::Outcome::LoadFailed);
                        return;
                    }
                } else {
                    if (tried.result == NR_NOT_ENOUGH_MEMORY)
                        noMemory();
                    drop(CandidateJob::Outcome::LoadFailed);
                    return;
                }
            }
        }
    } else if (keptUndecoded(tried)) {
        consumed = job.length;
        sizeKnown = false;
    } else {
        if (tried.result == NR_NOT_ENOUGH_MEMORY)
            noMemory();
        drop(CandidateJob::Outcome::LoadFailed);
        return;
    }

    if (ScanOptions.FileSizeOn && static_cast<unsigned>(ScanOptions.FileSizeIndex) <= 6)
        job.belowFileSize = consumed < MinimumFileSize(ScanOptions.FileSizeIndex);
    if (ScanOptions.PhotoSizeOn && sizeKnown) {
        const uint32_t side = MinimumPictureSide(ScanOptions.PhotoSizeIndex);
        // The decoded picture's size; readers that decoded it smaller for the verification tell
        // the full size.
        const NImageFile& file = *tried.file;
        const bool scaled = file.verifiedSmaller != 0;
        const auto width = static_cast<uint32_t>(scaled ? file.fullWidth : file.picture.width);
        const auto height = static_cast<uint32_t>(scaled ? file.fullHeight : file.picture.height);
        job.belowPictureSize = width < side && height < side;
    }
    if (job.belowFileSize || job.belowPictureSize) {
        drop(CandidateJob::Outcome::Filtered);
        return;
    }
    if (job.onVerified)
        job.onVerified();
    if (fromMemory) {
        // Kept: written once, at the length it keeps.
        const double writing = MonotonicSeconds();
        const bool saved = WriteCandidate(bytes, path, keptLength, job.saveError);
        job.writeSeconds += MonotonicSeconds() - writing;
        release();
        if (!saved) {
            job.outcome = CandidateJob::Outcome::SaveFailed;
            return;
        }
        job.bytesWritten = keptLength;
    }
    job.outcome = CandidateJob::Outcome::Kept;
    job.file = path;
    job.keptLength = keptLength;
}

void SetCandidateWriteLimitForTests(uint64_t bytes)
{
    g_writeAllowance.store(bytes);
}
