// Saving and verifying candidates: names, cutting to the decoded length, the size filters, and
// the error texts and placeholders of files that do not decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <tuple>
#include <vector>

#include "ScanTestSupport.h"
#include "app/AppSettings.h"
#include "app/CandidateBytes.h"
#include "app/CandidateVerify.h"
#include "app/CandidateView.h"
#include "app/ImageErrorText.h"
#include "app/ScanChecks.h"
#include "app/ScanLoop.h"
#include "app/ScanPipeline.h"
#include "app/ScanSession.h"
#include "common/TestFiles.h"
#include "docobjects/NObjectDocument.h"
#include "imagefile/ImageFactory.h"
#include "imagefile/PlugInTestSupport.h"
#include "imaging/DecodeBudget.h"

namespace {

constexpr uint64_t kCandidateLength = 256 * 1024;

class CandidateTest : public ::testing::Test {
protected:
    CandidateTest() : settings_(dir_.Path())
    {
        wcsncpy(session_.ScanFolder, dir_.Path().c_str(), MAX_PATH - 1);
    }

    // The picture followed by noise, as the scan hands it over.
    Bytes Candidate(const Bytes& picture, uint64_t length = kCandidateLength)
    {
        Bytes data = Noise(static_cast<size_t>(length), 7);
        Place(data, 0, picture);
        return data;
    }

    bool Save(const Bytes& data, const wchar_t* extension)
    {
        return SaveAndVerifyCandidateAlone(session_, quiet_, data.data(), 0, data.size(), extension);
    }

    uint64_t SizeOf(const std::wstring& name)
    {
        Bytes bytes;
        ReadWholeFile(dir_.File(name), bytes);
        return bytes.size();
    }

    TestDir dir_;
    ScanSettingsScope settings_;
    ScanSession session_;
    ScanObserver quiet_;
};

TEST_F(CandidateTest, KeptFilesAreNumberedAndCutToTheDecodedLength)
{
    // JPEG counts whole 4096-byte blocks of its reader.
    const Bytes jpeg = Fixture(L"jpeg\\rgb-gradient.jpg");
    ASSERT_TRUE(Save(Candidate(jpeg), L"jpg"));
    ASSERT_EQ(1u, session_.KeptFiles.size());
    EXPECT_EQ(dir_.File(L"VSTScan0001.jpg"), session_.KeptFiles[0].c_str());
    EXPECT_EQ(4096u, SizeOf(L"VSTScan0001.jpg"));

    // A candidate that does not decode is deleted and its number given to the next one.
    EXPECT_FALSE(Save(Noise(4096, 3), L"png"));
    EXPECT_NE(std::wstring::npos, ReadAppLog().find(L"Failed: Loading. File: " + dir_.File(L"VSTScan0002.png")));
    const Bytes png = Fixture(L"png\\rgb.png");
    ASSERT_TRUE(Save(Candidate(png), L"png"));
    EXPECT_EQ(png.size(), SizeOf(L"VSTScan0002.png"));

    // TIFF ends where its directories and strips end.
    const Bytes tiff = Fixture(L"tiff\\rgb-le.tif");
    ASSERT_TRUE(Save(Candidate(tiff), L"tif"));
    EXPECT_EQ(tiff.size(), SizeOf(L"VSTScan0003.tif"));

    EXPECT_EQ((std::vector<std::wstring>{L"VSTScan0001.jpg", L"VSTScan0002.png", L"VSTScan0003.tif"}),
              ListFiles(dir_.Path()));
    EXPECT_FALSE(SaveAndVerifyCandidateAlone(session_, quiet_, nullptr, 0, 10, L"jpg"));
    EXPECT_FALSE(SaveAndVerifyCandidateAlone(session_, quiet_, jpeg.data(), 0, 0, L"jpg"));
}

TEST_F(CandidateTest, MinimumFileSizeBoundary)
{
    // PNG reports the end of its last chunk as consumed.
    const Bytes png = Fixture(L"png\\rgb.png");
    ScanOptions.FileSizeOn = 1;
    ScanOptions.FileSizeIndex = 2;  // 10240 bytes
    EXPECT_FALSE(Save(Candidate(PadPng(png, 10239)), L"png"));
    EXPECT_NE(std::wstring::npos,
              ReadAppLog().find(L"Delete due to Ignore Options. File: " + dir_.File(L"VSTScan0001.png")));
    EXPECT_TRUE(Save(Candidate(PadPng(png, 10240)), L"png"));
    EXPECT_EQ((std::vector<std::wstring>{L"VSTScan0001.png"}), ListFiles(dir_.Path()));
    EXPECT_EQ(10240u, SizeOf(L"VSTScan0001.png"));

    ScanOptions.FileSizeIndex = 7;  // outside the table: everything passes
    EXPECT_TRUE(Save(Candidate(png), L"png"));
}

TEST_F(CandidateTest, MinimumPictureSideBoundary)
{
    ScanOptions.PhotoSizeOn = 1;
    ScanOptions.PhotoSizeIndex = 1;  // 300 pixels
    EXPECT_FALSE(Save(Candidate(MakeJpeg(299, 299)), L"jpg"));
    EXPECT_TRUE(Save(Candidate(MakeJpeg(200, 400)), L"jpg"));
    EXPECT_TRUE(Save(Candidate(MakeJpeg(300, 10)), L"jpg"));
    EXPECT_EQ(2u, session_.KeptFiles.size());
}

TEST_F(CandidateTest, NoConsumedLengthFailsAnActiveSizeFilter)
{
    // Raw data has no format class: the JPEG inside is decoded as a last resort, which reports no
    // consumed length.
    Bytes raw(4096, 0x11);
    const Bytes jpeg = Fixture(L"jpeg\\grey.jpg");
    Place(raw, 1000, jpeg);
    const Bytes data = Candidate(raw, 64 * 1024);
    EXPECT_TRUE(Save(data, L"raw"));
    EXPECT_EQ(data.size(), SizeOf(L"VSTScan0001.raw"));  // kept whole

    ScanOptions.FileSizeOn = 1;
    ScanOptions.FileSizeIndex = 0;
    EXPECT_FALSE(Save(data, L"raw"));
    EXPECT_EQ(1u, ListFiles(dir_.Path()).size());
}

TEST_F(CandidateTest, AFolderThatCannotBeWrittenSavesNothing)
{
    wcscpy(session_.ScanFolder, (dir_.Path() + L"\\missing\\deeper").c_str());
    EXPECT_FALSE(Save(Candidate(Fixture(L"jpeg\\grey.jpg")), L"jpg"));
    EXPECT_NE(std::wstring::npos, ReadAppLog().find(L"Failed: Saving. File: " + dir_.Path() + L"\\missing"));
    EXPECT_TRUE(session_.KeptFiles.empty());
    // The scan this belongs to stops there, and says why.
    EXPECT_EQ(ScanFailure::Kind::Write, session_.Failure().kind);
    EXPECT_NE(0u, session_.Failure().error);
}

// A candidate measured as the scan measures it: the picture at `at` of a source of noise (up to
// `sourceBytes`), over one chunk that holds it all.
struct Measured {
    PictureExtent extent;
    uint64_t length = 0;
    size_t head = 0;
};

Measured Measure(FileType type, const Bytes& picture, size_t at = 3000, size_t sourceBytes = 200000)
{
    Bytes data = Noise(std::max(sourceBytes, at + picture.size()), 17);
    Place(data, at, picture);
    data.resize(std::min(data.size(), sourceBytes));
    MemorySource source(data);
    CandidateBytes candidate(source, at, 0, data.data(), static_cast<uint32_t>(data.size()), nullptr, 0);
    CandidateJob job;
    job.hit.type = type;
    job.hit.position = at;
    PrepareCandidate(job, candidate, kCandidateLength, kCandidateLength);
    return {job.extent, job.length, job.head.size()};
}

// A document as the program writes it, with a preview and two objects.
Bytes WrittenDocument()
{
    TestDir dir;
    NImageBuffer base;
    base.Create(30, 20, 24, RGB(40, 90, 200));
    NObjectDocument doc;
    for (int32_t id = 1; id <= 2; ++id) {
        DocObject object;
        object.id = id;
        object.rect = RECT{0, 0, 20, 10};
        RectanglePayload payload;
        doc.AddRectangle(object, &payload);
    }
    const std::wstring path = dir.File(L"written.lmcdoc");
    Bytes bytes;
    EXPECT_EQ(NR_OK, doc.Save(base, path.c_str(), true, &base, "<x:xmpmeta/>", std::string()));
    EXPECT_TRUE(ReadWholeFile(path, bytes));
    return bytes;
}

TEST(CandidateMeasure, EveryStructuredFormatIsWrittenAtItsOwnSize)
{
    // Candidates of every format whose structure tells its end are written at exactly that end,
    // not at a whole block, however much noise follows.
    const struct {
        FileType type;
        Bytes picture;
    } cases[] = {
        {FT_BMP, Fixture(L"bmp\\v3-24.bmp")}, {FT_BMP, Fixture(L"bmp\\rle8.bmp")},
        {FT_PSD, Fixture(L"psd\\rgb-rle.psd")}, {FT_JNG, Fixture(L"detect\\sample.jng")},
        {FT_MNG, Fixture(L"mng\\anim3.mng")}, {FT_IFF, Fixture(L"iff\\rgb24.iff")},
        {FT_HDR, Fixture(L"hdr\\small.hdr")}, {FT_DCX, Fixture(L"dcx\\three.dcx")},
        {FT_ICO, Fixture(L"ico\\multi.ico")}, {FT_ICO, Fixture(L"ico\\arrow.cur")},
        {FT_LMC, WrittenDocument()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_FALSE(c.picture.empty());
        const Measured m = Measure(c.type, c.picture);
        EXPECT_TRUE(m.extent.IsComplete());
        EXPECT_EQ(c.picture.size(), m.length);
        EXPECT_EQ(c.picture.size(), m.head);

        // Cut short by the source's end: its end is not known, and it keeps what the source
        // holds from it, never a whole block of made-up bytes.
        const Measured cut = Measure(c.type, c.picture, 3000, 3000 + c.picture.size() - 1);
        EXPECT_FALSE(cut.extent.IsComplete());
        EXPECT_FALSE(cut.extent.IsBroken());
        EXPECT_EQ(c.picture.size() - 1, cut.length);
    }

    // An FLT picture: header, a four-byte extension, 13 x 5 samples of 8 bits.
    Bytes flt = {'I', 'M', 'A', 'G', 'E', '1', '1', 0, 2, 0, 6, 0, 0, 0, 13, 0, 0, 0, 5, 0, 0, 0, 8, 0};
    flt.resize(flt.size() + 4 + 13 * 5, 0x5A);
    const Measured m = Measure(FT_FLT, flt);
    EXPECT_TRUE(m.extent.IsComplete());
    EXPECT_EQ(flt.size(), m.length);
}

TEST(CandidateMeasure, AHeaderTheLoaderRefusesIsNeverWritten)
{
    // A bitmap header claiming 60000 x 60000 pixels of 24 bits, more than any bitmap the loader
    // believes: a false hit, dropped before anything is written.
    Bytes bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 0x60, 0xEA, 0, 0, 0x60, 0xEA, 0, 0, 1, 0, 24, 0};
    bmp.resize(54, 0);
    const Measured m = Measure(FT_BMP, bmp);
    EXPECT_TRUE(m.extent.IsBroken());
    EXPECT_EQ(0u, m.length);

    TestDir dir;
    CandidateJob job;
    job.hit.type = FT_BMP;
    job.extent = PictureExtent::Broken();
    const std::wstring path = dir.File(L"false.bmp");
    VerifyCandidate(job, path);
    EXPECT_EQ(CandidateJob::Outcome::LoadFailed, job.outcome);
    EXPECT_EQ(0u, job.bytesWritten);
    EXPECT_FALSE(FileExists(path));

    // A PhotoCD pack ends with Base, whatever follows it.
    Bytes pcd(0x1000, 0x80);
    std::memcpy(pcd.data() + 2048, "PCD_IPI", 7);
    const Measured photoCd = Measure(FT_PCD, pcd, 3000, 0x100000);
    EXPECT_TRUE(photoCd.extent.IsComplete());
    EXPECT_EQ(0xC0000u, photoCd.length);
}

// A candidate of a format decoded from memory is written once, at the length it keeps, and a
// refused one is never written at all.
TEST(CandidateMemory, OnlyKeptPicturesAreWrittenAndOnlyOnce)
{
    ASSERT_TRUE(DecodesFromMemory(FT_PNG));
    const Bytes png = Fixture(L"png\\rgb.png");
    Bytes spoilt = png;
    spoilt[png.size() / 2] ^= 0xFF;   // a CRC that does not match
    for (const auto& [bytes, kept] : {std::pair<Bytes, bool>{png, true}, {spoilt, false}}) {
        SCOPED_TRACE(kept);
        TestDir dir;
        Bytes data = Noise(200000, 5);
        Place(data, 1000, bytes);
        MemorySource source(data);
        CandidateBytes candidate(source, 1000, 0, data.data(), static_cast<uint32_t>(data.size()), nullptr, 0);
        CandidateJob job;
        job.hit.type = FT_PNG;
        job.hit.position = 1000;
        PrepareCandidate(job, candidate, kCandidateLength, kCandidateLength);
        const std::wstring path = dir.File(L"candidate.png");
        VerifyCandidate(job, path);
        if (kept) {
            EXPECT_EQ(CandidateJob::Outcome::Kept, job.outcome);
            EXPECT_EQ(png.size(), job.keptLength);
            EXPECT_EQ(png.size(), job.bytesWritten) << "written once, at the kept length";
            Bytes written;
            ASSERT_TRUE(ReadWholeFile(path, written));
            EXPECT_EQ(png, written);
        } else {
            EXPECT_NE(CandidateJob::Outcome::Kept, job.outcome);
            EXPECT_EQ(0u, job.bytesWritten);
            EXPECT_TRUE(ListFiles(dir.Path()).empty()) << "nothing was written";
        }
    }
}

// A candidate whose decode never gets memory is not proven broken: it is kept at the length its
// structure gives it; one whose end is not known is dropped rather than kept as a whole block.
TEST(CandidateMemory, APictureThatGetsNoMemoryIsKeptOnlyAtItsStructuralLength)
{
    const Bytes iff = Fixture(L"iff\\rgb24.iff");
    const uint64_t saved = DecodeBudget::Capacity();
    // Smaller than any picture: a request fails at once rather than waiting for memory.
    DecodeBudget::SetCapacity(64);
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole);
        TestDir dir;
        // Cut by the source's end, the picture's end is not known.
        Bytes data = Noise(whole ? 200000 : 1000 + iff.size() - 1, 5);
        Place(data, 1000, Bytes(iff.begin(), whole ? iff.end() : iff.end() - 1));
        MemorySource source(data);
        CandidateBytes candidate(source, 1000, 0, data.data(), static_cast<uint32_t>(data.size()), nullptr, 0);
        CandidateJob job;
        job.hit.type = FT_IFF;
        job.hit.position = 1000;
        PrepareCandidate(job, candidate, kCandidateLength, kCandidateLength);
        ASSERT_EQ(whole, job.extent.IsComplete());
        VerifyCandidate(job, dir.File(L"candidate.iff"));
        if (whole) {
            EXPECT_EQ(CandidateJob::Outcome::Kept, job.outcome);
            EXPECT_EQ(iff.size(), job.keptLength);
        } else {
            EXPECT_EQ(CandidateJob::Outcome::LoadFailed, job.outcome);
            EXPECT_TRUE(ListFiles(dir.Path()).empty());
        }
    }
    DecodeBudget::SetCapacity(saved);
}

// A scan of small images built around the cases where a kept file once failed to open or was kept
// far past its picture: every file kept loads whole in the three ways the program loads it (the
// verification, the result window's thumbnail, a viewer's full load), at the length its decoder
// used, and only what is kept is written.
TEST(CandidateScan, EveryKeptFileLoadsWholeAtTheLengthItsDecoderUsed)
{
    const auto put32 = [](Bytes& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // A bitmap as the scan meets it: 14-byte file header, 40-byte info header, palette, rows.
    const auto bitmap = [&](int32_t width, int32_t height, uint16_t bits, const Bytes& palette, uint8_t fill) {
        const uint32_t stride = ((static_cast<uint32_t>(width) * bits + 31) / 32) * 4;
        const uint32_t offset = 54 + static_cast<uint32_t>(palette.size());
        Bytes b(offset + stride * static_cast<uint32_t>(height), fill);
        b[0] = 'B';
        b[1] = 'M';
        put32(b, 2, static_cast<uint32_t>(b.size()));
        put32(b, 6, 0);
        put32(b, 10, offset);
        put32(b, 14, 40);
        put32(b, 18, static_cast<uint32_t>(width));
        put32(b, 22, static_cast<uint32_t>(height));
        put32(b, 26, 1u | uint32_t{bits} << 16);
        for (size_t at = 30; at < 54; at += 4)
            put32(b, at, 0);
        std::copy(palette.begin(), palette.end(), b.begin() + 54);
        return b;
    };

    // An 8-bit bitmap of grey levels whose first two bytes were lost: 24 bytes in, its header
    // reads as an icon of 8 entries whose first is garbage and whose second points 0x010101 bytes
    // on (into the palette), where a second bitmap's info header lies. That entry decodes; entry
    // 0, which a viewer shows, does not.
    Bytes greys(1024);
    for (int i = 0; i < 256; ++i)
        greys[i * 4] = greys[i * 4 + 1] = greys[i * 4 + 2] = static_cast<uint8_t>(i);
    const Bytes grey = bitmap(64, 64, 8, greys, 0x40);
    const Bytes colour = bitmap(40, 30, 24, {}, 0x80);
    Bytes iconInBitmap = Noise(256 * 1024, 11);
    Place(iconInBitmap, 1000, grey);
    Place(iconInBitmap, 1000, {0, 0});
    Place(iconInBitmap, 1000 + 24 + 0x010101 - 14, colour);

    // An icon whose directory gives its one entry 15 MB: it ends where the entry's bitmap ends.
    const Bytes icon = Fixture(L"ico\\pal8.ico");
    Bytes bigSizes = icon;
    put32(bigSizes, 6 + 8, 0x00F00000);
    Bytes icons = Noise(256 * 1024, 12);
    Place(icons, 3000, bigSizes);
    Place(icons, 100000, Fixture(L"ico\\multi.ico"));

    // A three-frame GIF whose logical screen is 0 high.
    Bytes flatGif = Fixture(L"gif\\anim3.gif");
    flatGif[8] = flatGif[9] = 0;
    Bytes gifs = Noise(256 * 1024, 13);
    Place(gifs, 5000, flatGif);
    Place(gifs, 100000, Fixture(L"gif\\single.gif"));

    // The PhotoCD signature alone in noise: Base ends 0xC0000 bytes from the pack's start.
    Bytes photoCd = Noise(1024 * 1024, 14);
    Place(photoCd, 20000 + 2048, {'P', 'C', 'D', '_', 'I', 'P', 'I'});

    // A PDF made by img2pdf, then a PDF header followed by noise to the source's end, with a JPEG
    // 30000 bytes on.
    const Bytes pdf = Fixture(L"pdf\\jpeg1.pdf");
    Bytes pdfs = Noise(512 * 1024, 15);
    Place(pdfs, 4096, pdf);
    Place(pdfs, 100000, {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n'});
    Place(pdfs, 100000 + 30000, MakeJpeg(64, 48));

    struct Kept {
        const wchar_t* extension;
        uint64_t length;
    };
    const struct {
        const char* name;
        const Bytes& source;
        std::vector<Kept> kept;   // in the order of the hits
    } cases[] = {
        {"icon by chance in a bitmap's header", iconInBitmap, {{L"bmp", colour.size()}}},
        {"icons", icons, {{L"ico", icon.size()}, {L"ico", Fixture(L"ico\\multi.ico").size()}}},
        {"GIF of a screen 0 high", gifs, {{L"gif", Fixture(L"gif\\single.gif").size()}}},
        {"PhotoCD signature in noise", photoCd, {{L"pcd", 0xC0000}}},
        {"PDF header followed by noise", pdfs, {{L"pdf", pdf.size()}, {L"jpg", 0}, {L"pdf", 0}, {L"jpg", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir folder;
        const WholeScan scan = ScanWhole(folder.Path(), c.source, 2 * 1024 * 1024);   // longer than the source
        EXPECT_FALSE(scan.failed);

        uint64_t keptBytes = 0;
        std::vector<uint64_t> lengths;
        EXPECT_EQ(c.kept.size(), scan.kept.size());
        for (size_t i = 0; i < std::min(c.kept.size(), scan.kept.size()); ++i) {
            const std::wstring& path = scan.kept[i];
            SCOPED_TRACE(testing::Message() << "kept file " << i);
            Bytes kept;
            ASSERT_TRUE(ReadWholeFile(path.c_str(), kept));
            EXPECT_EQ(c.kept[i].extension, path.substr(path.size() - wcslen(c.kept[i].extension)));
            if (c.kept[i].length != 0) {
                EXPECT_EQ(c.kept[i].length, kept.size());
            }
            lengths.push_back(kept.size());
            keptBytes += kept.size();
            ExpectLoadsEveryWay(path);
        }
        EXPECT_EQ(keptBytes, scan.bytesKept);
        EXPECT_EQ(keptBytes, scan.bytesWritten) << "only what is kept is written";
        if (&c.source == &pdfs && lengths.size() == 4) {
            // The PDF that does not walk as one ends where the JPEG it shows was read to.
            EXPECT_EQ(30000 + lengths[3], lengths[2]);
        }
    }
}

TEST(CandidateView, LoadImageForView)
{
    TestDir dir;
    // Audio, video and slide shows get a holder of their type without a picture.
    std::unique_ptr<NImageFile> file;
    const std::wstring wav = dir.File(L"sound.wav");
    WriteWholeFile(wav, "RIFF", 4);
    EXPECT_FALSE(LoadImageForView(file, wav.c_str(), false, true));
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(FT_AUDIO, file->GetFormatId());
    EXPECT_FALSE(file->picture.valid);
    EXPECT_STREQ(wav.c_str(), file->GetFileName());

    // A file that does not decode gets the error placeholder.
    const std::wstring broken = dir.File(L"broken.png");
    const Bytes noise = Noise(2000, 9);
    WriteWholeFile(broken, noise);
    EXPECT_FALSE(LoadImageForView(file, broken.c_str(), true, true));
    ASSERT_NE(nullptr, file);
    EXPECT_TRUE(file->picture.valid);
    EXPECT_EQ(500, file->picture.width);
    EXPECT_EQ(200, file->picture.height);
    EXPECT_EQ(24, file->picture.bpp);
    // A verification needs no placeholder.
    NRESULT answer = NR_OK;
    EXPECT_FALSE(LoadImageForView(file, broken.c_str(), false, true, &answer, true));
    EXPECT_NE(NR_OK, answer);
    ASSERT_NE(nullptr, file);
    EXPECT_FALSE(file->picture.valid);

    const std::wstring good = dir.File(L"good.jpg");
    WriteWholeFile(good, Fixture(L"jpeg\\grey.jpg"));
    EXPECT_TRUE(LoadImageForView(file, good.c_str(), false, true));
    ASSERT_NE(nullptr, file);
    EXPECT_TRUE(file->picture.valid);

    EXPECT_FALSE(DrawErrorPlaceholder(nullptr, L"%s", L"x"));
}

// Plug-ins are handed 9 as their first load value, which the Radiance and PFM readers also take as
// their exposure: such a picture is shown as stored (2^9 times as bright is white), under its own
// name or found by its content under another, while a plug-in still gets 9.
TEST(CandidateView, HighDynamicRangePicturesAreShownAsStoredAndPlugInsGetNine)
{
    TestDir dir;
    const Bytes expected = Fixture(L"hdr\\small.rgb");   // 33 x 21, top row first, R G B
    for (const wchar_t* name : {L"VSTScan0001.hdr", L"picture.pic"}) {
        const std::wstring path = dir.File(name);
        ASSERT_TRUE(WriteWholeFile(path, Fixture(L"hdr\\small.hdr")));
        for (const bool preview : {true, false}) {
            SCOPED_TRACE(testing::PrintToString(std::wstring(name)) + (preview ? " thumbnail" : " full view"));
            std::unique_ptr<NImageFile> file;
            ASSERT_TRUE(LoadImageForView(file, path.c_str(), preview, preview));
            const NImageBuffer& picture = file->picture;
            ASSERT_EQ(FT_HDR, file->GetFormatId());
            ASSERT_EQ(24, picture.bpp);
            ASSERT_EQ(expected.size(), static_cast<size_t>(picture.width) * picture.height * 3);
            int differing = 0;
            for (int y = 0; y < picture.height; ++y) {
                const uint8_t* row = picture.bits + static_cast<size_t>(picture.height - 1 - y) * picture.stride;
                for (int x = 0; x < picture.width; ++x) {
                    const uint8_t* e = expected.data() + (static_cast<size_t>(y) * picture.width + x) * 3;
                    differing += row[3 * x + 2] != e[0] || row[3 * x + 1] != e[1] || row[3 * x] != e[2];
                }
            }
            EXPECT_EQ(0, differing);
        }
    }

    // A PFM picture is shown at exposure 0 too, also one under another name: as its reader gives
    // it with the load options' defaults.
    const std::wstring reference = dir.File(L"reference.pfm");
    ASSERT_TRUE(WriteWholeFile(reference, Fixture(L"pfm\\p_le.pfm")));
    std::unique_ptr<NImageFile> stored;
    ImageLoadOptions defaults;
    ASSERT_EQ(NR_OK, LoadImageFile(stored, reference.c_str(), 0, 0, &defaults, FT_UNKNOWN));
    for (const wchar_t* name : {L"VSTScan0002.pfm", L"picture.dat"}) {
        const std::wstring path = dir.File(name);
        ASSERT_TRUE(WriteWholeFile(path, Fixture(L"pfm\\p_le.pfm")));
        for (const bool preview : {true, false}) {
            SCOPED_TRACE(testing::PrintToString(std::wstring(name)) + (preview ? " thumbnail" : " full view"));
            std::unique_ptr<NImageFile> file;
            ASSERT_TRUE(LoadImageForView(file, path.c_str(), preview, preview));
            ASSERT_EQ(FT_PFM, file->GetFormatId());
            const NImageBuffer& a = file->picture;
            const NImageBuffer& b = stored->picture;
            ASSERT_EQ(b.width, a.width);
            ASSERT_EQ(b.height, a.height);
            ASSERT_EQ(b.bpp, a.bpp);
            ASSERT_EQ(b.stride, a.stride);
            EXPECT_EQ(0, memcmp(a.bits, b.bits, static_cast<size_t>(a.stride) * a.height));
        }
    }

    // The test plug-in adds its first value to every grey level.
    UninitializePlugIns();
    ASSERT_EQ(NR_OK, InitializePlugIns(PlugInFolder().c_str()));
    const std::wstring grey = dir.File(L"picture.rgy");
    ASSERT_TRUE(WriteWholeFile(grey, RawGreyBytes(4, 2, {0, 10, 20, 30, 40, 50, 60, 70})));
    std::unique_ptr<NImageFile> file;
    EXPECT_TRUE(LoadImageForView(file, grey.c_str(), false, false));
    ASSERT_NE(nullptr, file);
    ASSERT_TRUE(file->picture.valid);
    ASSERT_EQ(8, file->picture.bpp);
    EXPECT_EQ(9, PixelAt(file->picture.bits, file->picture.stride, file->picture.height, 0, 0));
    EXPECT_EQ(79, PixelAt(file->picture.bits, file->picture.stride, file->picture.height, 3, 1));
    file.reset();
    UninitializePlugIns();
}

// The placeholder of a picture this system cannot decode (HEIC has no codec here): every line of
// its text is there, none of it over the symbol, and the file's own size is told.
TEST(CandidateView, ThePlaceholderShowsEveryLineBesideItsSymbol)
{
    TestDir dir;
    const std::wstring path = dir.File(L"IMG_0001.heic");
    ASSERT_TRUE(WriteWholeFile(path, Fixture(L"heic\\gradient-1280x960.heic")));
    std::unique_ptr<NImageFile> file;
    EXPECT_FALSE(LoadImageForView(file, path.c_str(), true, true));
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(1280, file->fullWidth);
    EXPECT_EQ(960, file->fullHeight);
    const NImageBuffer& picture = file->picture;
    ASSERT_TRUE(picture.valid);
    ASSERT_EQ(500, picture.width);
    ASSERT_EQ(200, picture.height);
    ASSERT_EQ(24, picture.bpp);

    // Text is far from the window's colour; the symbol, drawn faintly, is near it.
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    auto difference = [&](int x, int y) {
        const uint8_t* p = picture.bits + static_cast<size_t>(picture.height - 1 - y) * picture.stride + 3 * x;
        return std::abs(p[2] - GetRValue(window)) + std::abs(p[1] - GetGValue(window)) +
               std::abs(p[0] - GetBValue(window));
    };
    int symbolPixels = 0, textBesideSymbol = 0;
    std::vector<bool> textRow(picture.height, false);
    for (int y = 7; y < picture.height - 7; ++y) {
        for (int x = 7; x < picture.width - 7; ++x) {
            const int d = difference(x, y);
            const bool text = d > 200;
            if (text)
                textRow[y] = true;
            if (x >= 12 && x < 86) {
                symbolPixels += d > 20 && !text;
                textBesideSymbol += text;
            }
        }
    }
    EXPECT_GT(symbolPixels, 200);
    EXPECT_EQ(0, textBesideSymbol);
    // The name, "Format:", the format's description, "Error:", the error and "Execution stopped.",
    // each a band of rows of its own.
    int bands = 0;
    for (int y = 1; y < picture.height; ++y)
        bands += textRow[y] && !textRow[y - 1];
    EXPECT_GE(bands, 6);
}

TEST(CandidateView, ImageErrorTexts)
{
    const struct {
        int code;
        const wchar_t* text;
    } cases[] = {
        {0, L"No Error"},           {2, L"Not implemented"},         {103, L"File failed open read"},
        {200, L"Format wrong ID"},  {206, L"Format subfeature not supported"},
        {303, L"Memory insufficient"}, {405, L"Image encode failed"}, {501, L"Resource load failed"},
        {603, L"PlugIn initialize"}, {1, L"Unknown Error"},           {-5, L"Unknown Error"},
        {999, L"Unknown Error"},
    };
    for (const auto& entry : cases)
        EXPECT_STREQ(entry.text, ImageErrorText(entry.code)) << entry.code;
}

}  // namespace
