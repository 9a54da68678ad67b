// Verification of one scan candidate, apart from its naming and keeping (ScanPipeline.h), so that
// candidates can be verified on several threads at once while the search goes on.
//
// A candidate is measured first (CandidateBytes + the format's structure walk): one whose
// structure cannot hold a picture is refused without writing anything; one whose end is known is
// that long; any other has the length of one read block, or of what the source holds from its
// start when that is less. It is decoded as the result window would decode it, cut to the length
// the decoder consumed and, when cut, decoded again as it will lie on disk (a loader may judge a
// file by its length), held against the size filters of the scan options and, when kept, written.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/CandidateBytes.h"
#include "app/ScanLoop.h"
#include "imagefile/PictureExtent.h"

struct CandidateJob {
    enum class Outcome : uint8_t { Kept, SaveFailed, LoadFailed, Filtered };

    // Filled when the candidate is found.
    uint64_t ordinal = 0;            // hits counted from 0
    ScanHit hit;
    const wchar_t* extension = L"";
    PictureExtent extent;
    uint64_t length = 0;             // bytes the candidate is written with
    std::vector<uint8_t> head;       // its first bytes, copied (a candidate handed over alone)
    std::shared_ptr<const ScanChunk> chunks[2];   // or the scan's chunks that hold its start
    ScanSource* source = nullptr;    // the rest comes from here
    // False while the candidate lies in the chunks above and is still to be measured: the
    // verification thread measures it (MeasureHeldCandidate) before anything else.
    bool measured = true;

    // Filled by the verification.
    Outcome outcome = Outcome::LoadFailed;
    DWORD saveError = 0;             // SaveFailed: the system's error when writing failed
    std::wstring file;               // the written file while it is kept
    uint64_t keptLength = 0;
    bool belowFileSize = false;      // Filtered: by which of the size filters
    bool belowPictureSize = false;
    uint64_t bytesWritten = 0;
    double measureSeconds = 0;
    double writeSeconds = 0;
    double decodeSeconds = 0;
    std::atomic<bool> done{false};
    // Called by the verification once the candidate is proven a picture to keep, before a
    // candidate decoded from memory is written (empty: nobody needs to know).
    std::function<void()> onVerified;
};

// Measures the candidate and fills the job's extent, length and bytes. blockLength: the length a
// candidate of unknown end gets (the chunk size), cut where the source ends. A
// candidate over the scan's chunks keeps those chunks until it is written; any other has up to
// memoryLimit bytes copied. The rest is read from the source when the file is written.
void PrepareCandidate(CandidateJob& job, CandidateBytes& candidate, uint64_t blockLength, uint64_t memoryLimit);

// A job that holds its chunks and its source but is not measured yet: measures it there, as
// PrepareCandidate does, on whatever thread verifies it. Does nothing to a measured job.
void MeasureHeldCandidate(CandidateJob& job, uint64_t blockLength, uint64_t memoryLimit);

// Decodes the candidate, applies the size filters of ScanOptions and sets the outcome; a kept one
// is written to `path` at its consumed length and stays there (as job.file). A candidate cut to
// its consumed length is kept only when the cut bytes decode too, and the filters judge that
// decode. Candidates of the formats that decode from memory (every format the scan finds) are
// decoded from their bytes under the name `path` and written only when kept; the others (a
// candidate handed over alone with another extension) are written whole first, decoded from the
// file and cut (or deleted). Safe to run on any thread that has initialised COM.
void VerifyCandidate(CandidateJob& job, const std::wstring& path);

// Whether candidates of the type are decoded from memory (their readers read stand-ins). Camera
// raw data has no reader of its own: it is read as the format its head shows (TIFF for the
// TIFF-based raws) or by the JPEG it holds, and those readers read stand-ins.
bool DecodesFromMemory(FileType type);

// For tests: writing candidate files fails with ERROR_DISK_FULL once this many bytes have been
// written in all (counted from the call); UINT64_MAX, the default, writes everything.
void SetCandidateWriteLimitForTests(uint64_t bytes);
