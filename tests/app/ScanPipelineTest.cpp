// The pipeline behind the search: hits verified on several threads come back in the order they
// were found, a kept hit hides the next 200 offsets of its chunk, and a stopped scan keeps what
// was verified whole.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "ScanTestSupport.h"
#include "app/CandidateVerify.h"
#include "app/CandidateView.h"
#include "app/ScanPipeline.h"
#include "base/SystemOwners.h"
#include "common/TestFiles.h"
#include "imagefile/NImageFile.h"

namespace {

const Bytes kJpegHead = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};

ScanLoopSettings Settings(uint32_t chunk)
{
    ScanLoopSettings settings;
    settings.chunkSize = chunk;
    settings.groupMask = 1;
    return settings;
}

// Keeps every candidate (or none) as a small file that names the hit's position; waits longer
// for earlier hits so that later ones finish first.
struct FakeVerifier {
    bool keep = true;
    std::atomic<int>* calls = nullptr;
    void operator()(CandidateJob& job, const std::wstring& path) const
    {
        if (calls)
            ++*calls;
        Sleep(static_cast<DWORD>(job.ordinal < 8 ? 8 - job.ordinal : 0));
        if (!keep) {
            job.outcome = CandidateJob::Outcome::LoadFailed;
            return;
        }
        const std::string text = std::to_string(job.hit.position);
        WriteWholeFile(path, text.data(), text.size());
        job.outcome = CandidateJob::Outcome::Kept;
        job.file = path;
    }
};

class ScanPipelineTest : public ::testing::Test {
protected:
    // Scans the data into the pipeline; answers the kept files' contents in file order.
    std::vector<std::string> Scan(const Bytes& data, uint32_t chunk, FakeVerifier verifier, bool cancel = false)
    {
        TestDir folder;
        ScanSession session;
        ScanObserver quiet;
        wcsncpy(session.ScanFolder, folder.Path().c_str(), MAX_PATH - 1);
        MemorySource source(data);
        ScanPipeline pipeline(session, quiet, chunk, 3, verifier);
        session.CancelRequested = cancel;
        const ScanLoopResult result = RunScanLoop(source, Settings(chunk), pipeline);
        pipeline.Finish(result.cancelled);
        hitsTaken_ = pipeline.HitsTaken();
        std::vector<std::string> kept;
        for (const NString& path : session.KeptFiles) {
            Bytes bytes;
            EXPECT_TRUE(ReadWholeFile(path.c_str(), bytes));
            kept.emplace_back(bytes.begin(), bytes.end());
        }
        EXPECT_EQ(kept.size(), ListFiles(folder.Path()).size()) << "no working files stay behind";
        return kept;
    }

    uint64_t hitsTaken_ = 0;
};

TEST_F(ScanPipelineTest, AKeptHitHidesTheNext200OffsetsOfItsChunk)
{
    for (uint64_t second : {150u, 200u, 201u, 300u}) {
        Bytes data(4096, 0);
        Place(data, 0, kJpegHead);
        Place(data, second, kJpegHead);
        std::atomic<int> calls{0};
        const std::vector<std::string> kept = Scan(data, 2048, FakeVerifier{true, &calls});
        const std::vector<std::string> expected =
            second <= 200 ? std::vector<std::string>{"0"} : std::vector<std::string>{"0", std::to_string(second)};
        EXPECT_EQ(expected, kept) << second;
        EXPECT_EQ(expected.size(), hitsTaken_);
        // A hit hidden behind a kept one is never written or decoded, even while the first is.
        EXPECT_EQ(static_cast<int>(expected.size()), calls.load()) << second;
    }
    // Nothing kept: both are tried. Behind the end of a chunk the next one is not hidden.
    Bytes data(4096, 0);
    Place(data, 0, kJpegHead);
    Place(data, 150, kJpegHead);
    std::atomic<int> calls{0};
    EXPECT_TRUE(Scan(data, 2048, FakeVerifier{false, &calls}).empty());
    EXPECT_EQ(2u, hitsTaken_);
    EXPECT_EQ(2, calls.load());
    Bytes across(4096, 0);
    Place(across, 2000, kJpegHead);
    Place(across, 2060, kJpegHead);
    EXPECT_EQ((std::vector<std::string>{"2000", "2060"}), Scan(across, 2048, FakeVerifier{}));
}

TEST_F(ScanPipelineTest, AHitWaitingForTheVerdictBeforeItHoldsNoThread)
{
    // Two threads: one verifies the hit at 0, which answers only once the hits at 1000 and 2000
    // are verified; the hit at 150 waits for that verdict beside it, not on the other thread.
    Bytes data(4096, 0);
    for (size_t offset : {0u, 150u, 1000u, 2000u})
        Place(data, offset, kJpegHead);
    std::atomic<int> laterDone{0};
    const KernelHandleOwner bothLaterDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<bool> waitedInVain{false};
    auto verifier = [&](CandidateJob& job, const std::wstring& path) {
        if (job.hit.position == 0) {
            // Only a fault keeps the others from coming: then the guard ends the wait.
            waitedInVain = WaitForSingleObject(bothLaterDone.Get(), 60000) != WAIT_OBJECT_0;
        } else if (job.hit.position >= 1000) {
            if (++laterDone == 2)
                SetEvent(bothLaterDone.Get());
        }
        const std::string text = std::to_string(job.hit.position);
        WriteWholeFile(path, text.data(), text.size());
        job.outcome = CandidateJob::Outcome::Kept;
        job.file = path;
    };
    TestDir folder;
    ScanSession session;
    ScanObserver quiet;
    wcsncpy(session.ScanFolder, folder.Path().c_str(), MAX_PATH - 1);
    MemorySource source(data);
    ScanPipeline pipeline(session, quiet, 4096, 2, verifier);
    const ScanLoopResult result = RunScanLoop(source, Settings(4096), pipeline);
    pipeline.Finish(result.cancelled);
    EXPECT_FALSE(waitedInVain);
    ASSERT_EQ(3u, session.KeptFiles.size()) << "the hit at 150 lies behind the kept one at 0";
    EXPECT_EQ(3u, pipeline.HitsTaken());
}

TEST_F(ScanPipelineTest, ResultsAreKeptInTheOrderOfTheHits)
{
    Bytes data(64 * 1024, 0);
    std::vector<std::string> expected;
    for (size_t offset = 333; offset + 16 < data.size(); offset += 1111) {
        Place(data, offset, kJpegHead);
        expected.push_back(std::to_string(offset));
    }
    EXPECT_EQ(expected, Scan(data, 8192, FakeVerifier{}));
}

TEST_F(ScanPipelineTest, ACancelledScanKeepsNothingItDidNotTakeBack)
{
    Bytes data(64 * 1024, 0);
    for (size_t offset = 0; offset + 16 < data.size(); offset += 1000)
        Place(data, offset, kJpegHead);
    std::atomic<int> calls{0};
    EXPECT_TRUE(Scan(data, 16 * 1024, FakeVerifier{true, &calls}, true).empty());
    EXPECT_EQ(0u, hitsTaken_);
}

// A stop begins nothing more and reads no more of the source, but every candidate verified on
// bytes it had whole is kept: those verified before the stop whose turn came after it (behind one
// still being verified), and those being verified that needed nothing more. One that the stop cut
// short (its read of the source refused) is dropped with its file. The kept pictures are numbered
// in hit order without gaps.
TEST_F(ScanPipelineTest, AStopKeepsWhatWasVerifiedWholeAndDropsWhatItCutShort)
{
    Bytes data(64 * 1024, 0);
    for (size_t offset = 0; offset + 16 < data.size(); offset += 1000)
        Place(data, offset, kJpegHead);
    TestDir folder;
    ScanSession session;
    ScanObserver quiet;
    wcsncpy(session.ScanFolder, folder.Path().c_str(), MAX_PATH - 1);
    MemorySource source(data);
    // Three threads: one takes hit 0 and holds it until the stop; the others verify hits 1 to 4,
    // then take hits 5 and 6 and hold them too. Once stopped, hit 5 reads on in the source; hits 0
    // and 6 need nothing more.
    constexpr uint64_t kCutShort = 5;
    constexpr DWORD kGuard = 60000;   // a fault, not a slow machine
    const KernelHandleOwner allBusy(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const KernelHandleOwner stopped(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::mutex lock;
    int arrived = 0;
    const auto arrive = [&] {
        std::lock_guard<std::mutex> hold(lock);
        if (++arrived == 7)
            SetEvent(allBusy.Get());
    };
    std::atomic<int> startedAfterStop{0};
    std::atomic<bool> readAfterStop{false};
    std::atomic<bool> cutShortRead{false};
    auto verifier = [&](CandidateJob& job, const std::wstring& path) {
        if (session.CancelRequested)
            ++startedAfterStop;
        const std::string text = std::to_string(job.hit.position);
        WriteWholeFile(path, text.data(), text.size());
        job.outcome = CandidateJob::Outcome::Kept;
        job.file = path;
        if (job.ordinal != 0 && job.ordinal != kCutShort && job.ordinal != kCutShort + 1) {
            arrive();
            return;
        }
        arrive();
        WaitForSingleObject(stopped.Get(), kGuard);
        if (job.ordinal == kCutShort && job.source) {
            uint8_t rest[16];
            uint32_t got = 0;
            DWORD error = 0;
            cutShortRead = true;
            readAfterStop = job.source->ReadAt(job.hit.position, rest, sizeof rest, got, error) || got != 0;
        }
    };
    ScanPipeline pipeline(session, quiet, 64 * 1024, 3, verifier);
    const ScanLoopResult result = RunScanLoop(source, Settings(64 * 1024), pipeline);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(allBusy.Get(), kGuard));
    session.CancelRequested = true;
    SetEvent(stopped.Get());
    pipeline.Finish(result.cancelled || session.StopRequested());

    EXPECT_EQ(0, startedAfterStop.load()) << "a candidate not begun was verified after the stop";
    EXPECT_TRUE(cutShortRead);
    EXPECT_FALSE(readAfterStop) << "the stopped scan read on";
    const std::vector<uint64_t> expected = {0, 1000, 2000, 3000, 4000, 6000};
    ASSERT_EQ(expected.size(), session.KeptFiles.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(folder.Path() + L"\\VSTScan000" + std::to_wstring(i + 1) + L".jpg", session.KeptFiles[i].c_str());
        Bytes kept;
        ASSERT_TRUE(ReadWholeFile(session.KeptFiles[i].c_str(), kept));
        EXPECT_EQ(std::to_string(expected[i]), std::string(kept.begin(), kept.end()));
    }
    EXPECT_EQ(expected.size(), ListFiles(folder.Path()).size()) << "the cut-short candidate's file is gone";
    EXPECT_EQ(expected.size(), pipeline.HitsTaken());
    EXPECT_EQ(pipeline.Costs().verifiedBeforeStop, pipeline.Costs().keptOfVerifiedBeforeStop);
}

TEST_F(ScanPipelineTest, AFailedWriteStopsTheScanAndKeepsWhatWasKeptBefore)
{
    Bytes data(64 * 1024, 0);
    for (size_t offset = 0; offset + 16 < data.size(); offset += 1000)
        Place(data, offset, kJpegHead);
    // The fifth candidate finds the disk full.
    auto verifier = [](CandidateJob& job, const std::wstring& path) {
        if (job.hit.position >= 4000) {
            job.outcome = CandidateJob::Outcome::SaveFailed;
            job.saveError = ERROR_DISK_FULL;
            return;
        }
        const std::string text = std::to_string(job.hit.position);
        WriteWholeFile(path, text.data(), text.size());
        job.outcome = CandidateJob::Outcome::Kept;
        job.file = path;
    };
    TestDir folder;
    ScanSession session;
    ScanObserver quiet;
    wcsncpy(session.ScanFolder, folder.Path().c_str(), MAX_PATH - 1);
    MemorySource source(data);
    ScanPipeline pipeline(session, quiet, 8192, 3, verifier);
    const ScanLoopResult result = RunScanLoop(source, Settings(8192), pipeline);
    pipeline.Finish(result.cancelled || session.StopRequested());
    // The candidates verified meanwhile are taken back too: they failed the same way.
    EXPECT_GE(pipeline.HitsTaken(), 5u);
    const ScanFailure failure = session.Failure();
    EXPECT_EQ(ScanFailure::Kind::Write, failure.kind);
    EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), failure.error);
    EXPECT_EQ(folder.Path(), failure.subject);
    ASSERT_EQ(4u, session.KeptFiles.size());
    EXPECT_EQ(4u, ListFiles(folder.Path()).size()) << "what was kept stays, nothing else";
    EXPECT_FALSE(session.CancelRequested) << "a failure is no cancel by the user";
}

// A picture verified before a stop is kept whole, also one longer than the chunks its candidate
// holds, whose bytes beyond them are read from the source again when it is written: here the stop
// comes right after its verdict, before it is written.
TEST_F(ScanPipelineTest, APictureLongerThanItsChunksVerifiedBeforeAStopIsKeptWhole)
{
    constexpr uint32_t kChunk = 8192;
    constexpr size_t kAt = 1000;
    const Bytes jpeg = MakeJpeg(1600, 1200);
    ASSERT_GT(kAt + jpeg.size(), 3 * kChunk) << "the picture reaches past the two chunks its candidate holds";
    Bytes data(kAt + jpeg.size() + kChunk, 0);
    Place(data, kAt, jpeg);
    TestDir folder;
    ScanSettingsScope settingsScope(folder.Path());
    ScanSession session;
    ScanObserver quiet;
    wcsncpy(session.ScanFolder, folder.Path().c_str(), MAX_PATH - 1);
    MemorySource source(data);
    auto verifier = [&session](CandidateJob& job, const std::wstring& path) {
        job.onVerified = [&session, verified = job.onVerified] {
            if (verified)
                verified();
            session.CancelRequested = true;
        };
        VerifyCandidate(job, path);
    };
    ScanPipeline pipeline(session, quiet, kChunk, 3, verifier);
    const ScanLoopResult result = RunScanLoop(source, Settings(kChunk), pipeline);
    pipeline.Finish(result.cancelled || session.StopRequested());

    ASSERT_TRUE(session.CancelRequested) << "the picture was never verified";
    ASSERT_EQ(1u, session.KeptFiles.size());
    EXPECT_EQ(folder.Path() + L"\\VSTScan0001.jpg", session.KeptFiles[0].c_str());
    Bytes kept;
    ASSERT_TRUE(ReadWholeFile(session.KeptFiles[0].c_str(), kept));
    // Whole, and the image's own bytes up to the end of the block that holds its end.
    ASSERT_GE(kept.size(), jpeg.size());
    ASSERT_LE(kAt + kept.size(), data.size());
    EXPECT_EQ(Bytes(data.begin() + kAt, data.begin() + kAt + kept.size()), kept);
    EXPECT_EQ(1u, ListFiles(folder.Path()).size());
    EXPECT_EQ(1u, pipeline.Costs().verifiedBeforeStop);
    EXPECT_EQ(1u, pipeline.Costs().keptOfVerifiedBeforeStop);
}

// The kept files are renamed to their numbers beside the taking back: a rename that fails stops
// the scan as a failed write does and that picture is no longer counted. Every other kept picture
// is there, those numbered after it (verified before the failure) too, and they move down into
// its number, so that the numbers have no gaps; where its name is taken (a folder stands there),
// they keep theirs.
TEST_F(ScanPipelineTest, AFailedRenameStopsTheScanAndLeavesEveryOtherKeptPictureNumberedWithoutGaps)
{
    Bytes data(64 * 1024, 0);
    for (size_t offset = 0; offset + 16 < data.size(); offset += 1000)
        Place(data, offset, kJpegHead);
    const struct {
        const char* name;
        bool folderInTheWay;   // else the third picture's working file is gone before its rename
    } cases[] = {
        {"the third picture's file is gone", false},
        {"a folder stands where the third picture's name goes", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir folder;
        const std::wstring blocked = folder.Path() + L"\\VSTScan0003.jpg";
        if (c.folderInTheWay) {
            ASSERT_TRUE(CreateDirectoryW(blocked.c_str(), nullptr));
        }
        ScanSession session;
        ScanObserver quiet;
        wcsncpy(session.ScanFolder, folder.Path().c_str(), MAX_PATH - 1);
        MemorySource source(data);
        // The first hit is verified only once the fourth has begun: the fourth is verified
        // before the third's rename can fail, and is numbered after it.
        const KernelHandleOwner fourthBegun(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        auto verifier = [&](CandidateJob& job, const std::wstring& path) {
            if (job.ordinal == 3)
                SetEvent(fourthBegun.Get());
            if (job.ordinal == 0)
                WaitForSingleObject(fourthBegun.Get(), 60000);
            const std::string text = std::to_string(job.hit.position);
            WriteWholeFile(path, text.data(), text.size());
            job.outcome = CandidateJob::Outcome::Kept;
            job.file = path;
            if (job.ordinal == 2 && !c.folderInTheWay)
                DeleteFileW(path.c_str());
        };
        ScanPipeline pipeline(session, quiet, 8192, 3, verifier);
        const ScanLoopResult result = RunScanLoop(source, Settings(8192), pipeline);
        pipeline.Finish(result.cancelled || session.StopRequested());

        EXPECT_EQ(ScanFailure::Kind::Write, session.Failure().kind);
        ASSERT_GE(session.KeptFiles.size(), 3u);
        // The hits in their order but the third, under the numbers from 1 (but the taken one).
        for (size_t i = 0; i < session.KeptFiles.size(); ++i) {
            wchar_t name[32];
            _snwprintf(name, 32, L"\\VSTScan%4.4u.jpg", static_cast<unsigned>(c.folderInTheWay && i >= 2 ? i + 2 : i + 1));
            EXPECT_EQ(folder.Path() + name, session.KeptFiles[i].c_str());
            Bytes kept;
            EXPECT_TRUE(ReadWholeFile(session.KeptFiles[i].c_str(), kept)) << session.KeptFiles[i].c_str();
            EXPECT_EQ(std::to_string((i < 2 ? i : i + 1) * 1000), std::string(kept.begin(), kept.end()));
        }
        // Nothing else stays: no working file, and the folder that blocked the name is untouched.
        EXPECT_EQ(session.KeptFiles.size(), ListFiles(folder.Path()).size());
        if (c.folderInTheWay) {
            EXPECT_TRUE(GetFileAttributesW(blocked.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
        }
    }
}

// Camera raws and TIFF data are measured by their structures before anything is written: a raw
// file is kept at its own length, not a whole block, and EXIF data (a TIFF whose first directory
// holds no picture, as every camera JPEG carries) is refused without a byte written.
TEST_F(ScanPipelineTest, RawsAreWrittenAtTheirOwnLengthAndTiffDataOfNoPictureNever)
{
    // A Canon CRW heap from byte 26 that holds a JPEG preview, its root table after it and the
    // table's offset in the heap's last four bytes.
    const Bytes jpeg = Fixture(L"jpeg\\grey.jpg");
    Bytes crw = {'I', 'I', 0x1A, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R', 2, 0, 1, 0};
    crw.resize(26, 0);
    crw.insert(crw.end(), jpeg.begin(), jpeg.end());
    const auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            crw.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const auto size = static_cast<uint32_t>(jpeg.size());
    crw.insert(crw.end(), {1, 0, 0x07, 0x20});   // one entry: the JPEG preview (0x2007)
    put32(size);
    put32(0);
    put32(size);
    const Bytes exif = {'M', 'M', 0, 0x2A, 0, 0, 0, 8, 0, 2,
                        0x01, 0x0F, 0, 2, 0, 0, 0, 4, 'A', 'B', 'C', 0,   // Make
                        0x87, 0x69, 0, 4, 0, 0, 0, 1, 0, 0, 0, 38,        // EXIF directory
                        0, 0, 0, 0, 0, 0};

    for (const unsigned groups : {1u | 2u, 2u}) {
        SCOPED_TRACE(groups);
        Bytes image = Noise(2 << 20, 5);
        Place(image, 100000, crw);
        Place(image, 600000, exif);
        Place(image, 1500000, exif);
        TestDir folder;
        ScanSettingsScope settingsScope(folder.Path());
        ScanSession session;
        ScanObserver quiet;
        wcsncpy(session.ScanFolder, folder.Path().c_str(), MAX_PATH - 1);
        MemorySource source(image);
        constexpr uint32_t kChunk = 512 * 1024;
        // Writing more than the raw file's bytes fails the scan.
        SetCandidateWriteLimitForTests(crw.size());
        ScanPipeline pipeline(session, quiet, kChunk, 3);
        ScanLoopSettings settings = Settings(kChunk);
        settings.groupMask = groups;
        const ScanLoopResult result = RunScanLoop(source, settings, pipeline);
        pipeline.Finish(result.cancelled || session.StopRequested());
        SetCandidateWriteLimitForTests(UINT64_MAX);
        EXPECT_FALSE(session.Failure()) << "more was written than the raw file";
        ASSERT_EQ(1u, session.KeptFiles.size());
        Bytes kept;
        ASSERT_TRUE(ReadWholeFile(session.KeptFiles[0].c_str(), kept));
        EXPECT_EQ(crw, kept);
    }
}

// What garbage makes the scan write and keep: a hit is written only once it is verified (camera
// raws included) and never when a picture kept before it hides it, no candidate runs past the
// source's end, and a kept file is one that loads as it lies on disk, even where a loader judges
// a file by its length.
TEST_F(ScanPipelineTest, OnlyVerifiedBytesOfTheSourceAreWrittenAndEveryKeptFileLoads)
{
    const auto put16 = [](Bytes& b, uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    const auto put32 = [&](Bytes& b, uint32_t v) {
        put16(b, static_cast<uint16_t>(v));
        put16(b, static_cast<uint16_t>(v >> 16));
    };
    constexpr size_t kSource = 256 * 1024;

    // Camera raw headers no walk can bound: Panasonic-style ones whose first directory lies past
    // the data, and Canon CRW heaps whose end is nowhere.
    Bytes raws(kSource, 0);
    for (size_t at = 4096; at + 64 < kSource; at += 4096) {
        if ((at / 4096) % 2)
            Place(raws, at, {'I', 'I', 0x55, 0, 0xF0, 0xFF, 0xFF, 0x0F});
        else
            Place(raws, at, {'I', 'I', 0x1A, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R'});
    }

    // A JPEG without its end marker, running to the source's end.
    Bytes jpeg = MakeJpeg(16, 16);
    jpeg.resize(jpeg.size() - 2);
    Bytes jpegAtEnd(66 * 1024 - jpeg.size(), 0);
    jpegAtEnd.insert(jpegAtEnd.end(), jpeg.begin(), jpeg.end());

    // A GIF of a 2 x 2 screen with one 4000 x 4000 frame of a few LZW bytes, then stray bytes
    // and a trailer: the whole source's length could code such a frame, the GIF's own cannot.
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0};
    put16(gif, 4000);
    put16(gif, 4000);
    gif.insert(gif.end(), {0, 2, 2, 0x4C, 0x01, 0});
    gif.insert(gif.end(), 16, 0x00);
    gif.push_back(0x3B);
    Bytes gifs(kSource, 0);
    Place(gifs, 1000, gif);

    // A 4000 x 4000 run-length bitmap holding only its end code: the source could hold the
    // runs of such a picture, the bitmap's own 1080 bytes cannot.
    Bytes bmp = {'B', 'M'};
    put32(bmp, 1080);
    put32(bmp, 0);
    put32(bmp, 1078);
    put32(bmp, 40);
    put32(bmp, 4000);
    put32(bmp, 4000);
    put16(bmp, 1);
    put16(bmp, 8);
    put32(bmp, 1);   // BI_RLE8
    put32(bmp, 0);
    put32(bmp, 0);
    put32(bmp, 0);
    put32(bmp, 256);
    put32(bmp, 0);
    bmp.resize(1078, 0x40);
    bmp.insert(bmp.end(), {0, 1});
    Bytes bmps(kSource, 0);
    Place(bmps, 1000, bmp);

    // A JPEG header that is refused, a GIF 150 bytes behind it and a PNG 150 bytes behind the GIF:
    // the GIF is tried (the hit before it was not kept) and kept, and it hides the PNG, which is
    // not written either.
    const Bytes tinyGif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0,
                           0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
    Bytes behindKept(kSource, 0);
    Place(behindKept, 0, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00});
    Place(behindKept, 150, tinyGif);
    Place(behindKept, 300, Fixture(L"png\\rgb.png"));

    const struct {
        const char* name;
        const Bytes& source;
        std::vector<Bytes> kept;
    } cases[] = {
        {"camera raw headers", raws, {}},
        {"JPEG without its end at the source's end", jpegAtEnd, {jpeg}},
        {"GIF of a frame larger than its bytes", gifs, {}},
        {"RLE bitmap larger than its bytes", bmps, {}},
        {"a picture behind one kept after a refused hit", behindKept, {tinyGif}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir folder;
        const WholeScan scan = ScanWhole(folder.Path(), c.source, 512 * 1024);   // longer than the source
        EXPECT_GT(scan.hits, 0u);
        EXPECT_FALSE(scan.failed);

        uint64_t keptBytes = 0;
        EXPECT_EQ(c.kept.size(), scan.kept.size());
        for (size_t i = 0; i < scan.kept.size(); ++i) {
            Bytes kept;
            ASSERT_TRUE(ReadWholeFile(scan.kept[i].c_str(), kept));
            if (i < c.kept.size()) {
                EXPECT_EQ(c.kept[i], kept);
            }
            keptBytes += kept.size();
            ExpectLoadsEveryWay(scan.kept[i]);
        }
        EXPECT_EQ(keptBytes, scan.bytesKept);
        EXPECT_EQ(keptBytes, scan.bytesWritten) << "only what is kept is written";
    }
}

}  // namespace
