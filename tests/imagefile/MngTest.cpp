// The MNG format class: ImageMagick's MNG files (one picture, an endlessly repeated animation),
// frame strips, the frame limit from MHDR, loops that never end, the consumed size of carved and
// truncated candidates, and the writers: GIF animations to MNG (FRAM modes, changed rectangles,
// global palette and transparency) read back through the reader, page-by-page writing, and
// single pictures written as PNG.
#include "imagefile/formats/NImageFileMNG.h"
#include "imagefile/formats/MngStreamWalk.h"

#include "imagefile/ImageFactory.h"
#include "imagefile/formats/NImageFileGIF.h"
#include "PngTestSupport.h"
#include "common/ThreeWayLoad.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

using pngtest::Bytes;
using pngtest::Chunk;
using pngtest::PutU32;
using pngtest::Row;

namespace {

Bytes Fixture(const std::wstring& name)
{
    return pngtest::ReadFixture(L"mng\\" + name);
}

std::wstring FixturePath(const std::wstring& name)
{
    return TestDataPath(L"mng\\" + name);
}

const Bytes& MngSignature()
{
    static const Bytes s = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return s;
}

// The file with the MHDR frame count replaced (CRC recomputed).
Bytes WithFrameCount(const Bytes& mng, uint32_t frames)
{
    const auto chunks = pngtest::Chunks(mng);
    Bytes data(chunks[0].data, chunks[0].data + chunks[0].length);
    data[16] = static_cast<uint8_t>(frames >> 24);
    data[17] = static_cast<uint8_t>(frames >> 16);
    data[18] = static_cast<uint8_t>(frames >> 8);
    data[19] = static_cast<uint8_t>(frames);
    Bytes out = MngSignature();
    const Bytes header = Chunk("MHDR", data);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), mng.begin() + 8 + 12 + chunks[0].length, mng.end());
    return out;
}

Bytes Mhdr(uint32_t w, uint32_t h, uint32_t ticks, uint32_t frames)
{
    Bytes d;
    for (uint32_t v : {w, h, ticks, 0u, frames, 0u, 1u})
        PutU32(d, v);
    return Chunk("MHDR", d);
}

// A w x h RGB image of one colour as IHDR, IDAT, IEND.
Bytes SolidImage(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b)
{
    Bytes rows;
    for (uint32_t i = 0; i < w * h; ++i)
        rows.insert(rows.end(), {r, g, b});
    Bytes out = pngtest::Ihdr(w, h, 8, 2);
    const Bytes idat = Chunk("IDAT", pngtest::Deflated(rows, w * 3));
    const Bytes iend = Chunk("IEND", {});
    out.insert(out.end(), idat.begin(), idat.end());
    out.insert(out.end(), iend.begin(), iend.end());
    return out;
}

Bytes Fram(uint8_t mode, uint32_t delay)
{
    Bytes d = {mode, 0, 2, 0, 0, 0};   // mode, empty name, change delay for the rest of the stream
    PutU32(d, delay);
    return Chunk("FRAM", d);
}

void Append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

std::vector<std::string> ChunkTypes(const Bytes& file)
{
    std::vector<std::string> types;
    for (const auto& chunk : pngtest::Chunks(file))
        types.push_back(chunk.type);
    return types;
}

// Compares frame k of a 24-bit strip with a red, green, blue reference.
void ExpectFrame(const NImageBuffer& strip, int frame, const Bytes& rgb)
{
    for (int y = 0; y < strip.height; ++y) {
        for (int x = 0; x < strip.width; ++x) {
            const uint8_t* p = Row(strip, y, frame) + x * 3;
            const uint8_t* r = &rgb[(static_cast<size_t>(y) * strip.width + x) * 3];
            ASSERT_TRUE(p[2] == r[0] && p[1] == r[1] && p[0] == r[2])
                << "frame " << frame << " at " << x << "," << y;
        }
    }
}

class MngTest : public ::testing::Test {
protected:
    std::wstring Write(const Bytes& bytes, const wchar_t* name = L"test.mng")
    {
        const std::wstring path = dir.File(name);
        WriteWholeFile(path, bytes);
        return path;
    }

    TestDir dir;
};

TEST_F(MngTest, SinglePictureLoadsAsItsFirstFrame)
{
    NImageFileMNG mng;
    ASSERT_EQ(mng.Load(FixturePath(L"single.mng").c_str(), 0, 0, nullptr), NR_OK);
    EXPECT_EQ(mng.picture.bpp, 24);
    EXPECT_EQ(mng.picture.width, 24);
    EXPECT_EQ(mng.picture.height, 16);
    EXPECT_EQ(mng.GetPageCount(), 1);
    EXPECT_FALSE(mng.IsMultiImage());
    EXPECT_FALSE(mng.IsAnimated());
    EXPECT_EQ(mng.GetFormatId(), 23);
    EXPECT_EQ(mng.GetConsumedSize(), Fixture(L"single.mng").size());
    ExpectFrame(mng.picture, 0, Fixture(L"frame0.rgb"));
}

TEST_F(MngTest, EndlessAnimationWithoutFrameCountGivesFrameZero)
{
    // ImageMagick writes MHDR frame count 0 and a TERM chunk that repeats for ever.
    for (uint8_t flags = 0; flags < 2; ++flags) {
        NImageFileMNG mng;
        ASSERT_EQ(mng.Load(FixturePath(L"anim3.mng").c_str(), flags, 0, nullptr), NR_OK);
        EXPECT_EQ(mng.GetPageCount(), 1);
        EXPECT_FALSE(mng.IsMultiImage());
        EXPECT_EQ(mng.picture.height, 16);
        EXPECT_EQ(mng.GetConsumedSize(), Fixture(L"anim3.mng").size());
        ExpectFrame(mng.picture, 0, Fixture(L"frame0.rgb"));
    }
}

TEST_F(MngTest, FramesFormAStrip)
{
    const std::wstring path = Write(WithFrameCount(Fixture(L"anim3.mng"), 3));
    NImageFileMNG mng;
    ASSERT_EQ(mng.Load(path.c_str(), 0, 0, nullptr), NR_OK);
    EXPECT_EQ(mng.GetPageCount(), 3);
    EXPECT_TRUE(mng.IsMultiImage());
    EXPECT_TRUE(mng.IsAnimated());
    EXPECT_EQ(mng.picture.height, 16);
    EXPECT_EQ(mng.fullHeight, 48);
    EXPECT_EQ(mng.fullWidth, 24);
    ExpectFrame(mng.picture, 0, Fixture(L"frame0.rgb"));
    ExpectFrame(mng.picture, 1, Fixture(L"frame1.rgb"));
    ExpectFrame(mng.picture, 2, Fixture(L"frame2.rgb"));
    ASSERT_GE(mng.frameDelays.size(), 2u);
    EXPECT_EQ(mng.frameDelays[0], 200);   // one tick at 5 ticks a second

    // Either flag: frame 0 only, but the candidate still keeps every frame.
    for (int flag = 0; flag < 2; ++flag) {
        NImageFileMNG quick;
        ASSERT_EQ(quick.Load(path.c_str(), flag == 0, flag == 1, nullptr), NR_OK);
        EXPECT_EQ(quick.GetPageCount(), 1);
        EXPECT_EQ(quick.picture.height, 16);
        EXPECT_EQ(quick.fullHeight, 16);
        EXPECT_EQ(quick.GetConsumedSize(), Fixture(L"anim3.mng").size() + 0);
        ExpectFrame(quick.picture, 0, Fixture(L"frame0.rgb"));
    }
}

TEST_F(MngTest, HeaderClaimingMoreFramesThanTheFileHolds)
{
    // The strip holds the frames that exist, not blank ones; a huge claim allocates nothing more.
    for (uint32_t claim : {5u, 0x7FFFFFFFu}) {
        NImageFileMNG mng;
        ASSERT_EQ(mng.Load(Write(WithFrameCount(Fixture(L"anim3.mng"), claim)).c_str(), 0, 0, nullptr), NR_OK);
        EXPECT_EQ(mng.GetPageCount(), 3) << claim;
        EXPECT_EQ(mng.fullHeight, 48) << claim;
        ExpectFrame(mng.picture, 2, Fixture(L"frame2.rgb"));
    }
}

TEST_F(MngTest, LoopsThatNeverEndDoNotHangALoad)
{
    // An endless LOOP around frames without delay, and an endless empty LOOP nested in another.
    Bytes looped = MngSignature();
    Append(looped, Mhdr(8, 8, 1000, 2));
    Append(looped, Chunk("LOOP", {0, 0x7F, 0xFF, 0xFF, 0xFF}));
    Append(looped, Fram(1, 0));
    Append(looped, SolidImage(8, 8, 255, 0, 0));
    Append(looped, SolidImage(8, 8, 0, 0, 255));
    Append(looped, Chunk("ENDL", {0}));
    Append(looped, Chunk("MEND", {}));

    Bytes nested = MngSignature();
    Append(nested, Mhdr(8, 8, 1000, 0));
    Append(nested, SolidImage(8, 8, 0, 255, 0));
    Append(nested, Chunk("LOOP", {0, 0x7F, 0xFF, 0xFF, 0xFF}));
    Append(nested, Chunk("LOOP", {1, 0x7F, 0xFF, 0xFF, 0xFE}));
    Append(nested, Chunk("ENDL", {1}));
    Append(nested, Chunk("ENDL", {0}));
    Append(nested, Chunk("TERM", {3, 0, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF}));
    Append(nested, Chunk("MEND", {}));

    for (const Bytes* file : {&looped, &nested}) {
        for (uint8_t quick = 0; quick < 2; ++quick) {
            NImageFileMNG mng;
            const DWORD start = GetTickCount();
            const NRESULT result = mng.Load(Write(*file).c_str(), 0, quick, nullptr);
            EXPECT_LT(GetTickCount() - start, 10000u);
            EXPECT_NE(result, NR_NOT_THIS_FORMAT);
            EXPECT_TRUE(mng.picture.valid);
            EXPECT_EQ(mng.GetConsumedSize(), file->size());
        }
    }
}

// Chunks libmng alone loops on for ever (object ids its 16-bit counters never pass, a PAST of an
// object that does not exist) or crashes on (a DISC of the current object before a picture is
// stored in it, a MAGN factor of 0 or one that makes an object of 4 GiB), most of them placed
// before the first picture so that the scan's verification reaches them too: every way of
// loading gives the picture, and the whole file is consumed. Streams whose object searches would
// keep libmng busy for seconds (ranges of ids played by a loop) are refused by every way alike.
TEST_F(MngTest, ChunksLibmngCouldNotEndOrSurviveLoadTheThreeWays)
{
    const struct {
        const wchar_t* name;
        int frames;   // in a full load
        NRESULT result = NR_OK;
    } cases[] = {
        {L"move-last-ffff.mng", 1}, {L"clip-last-ffff.mng", 1}, {L"magn-last-ffff.mng", 1},
        {L"show-last-7fff.mng", 1}, {L"show-after-no-chunk-name.mng", 1}, {L"disc-current.mng", 1},
        {L"disc-current-anim.mng", 2}, {L"past-missing-source.mng", 1}, {L"magn-mx0.mng", 1},
        {L"magn-wraps.mng", 1},
        {L"moves-of-every-id-looped-broken.mng", 0, NR_INVALID_DATA},
        {L"shows-over-objects-looped-broken.mng", 0, NR_INVALID_DATA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        const size_t size = Fixture(c.name).size();
        const std::string answers = ThreeAnswers(
            FixturePath(c.name),
            [&](const LoadWay& way, NImageFile& mng, NRESULT result) {
                SCOPED_TRACE(way.name);
                if (result != NR_OK) {
                    EXPECT_FALSE(mng.picture.valid);
                    return;
                }
                EXPECT_TRUE(mng.picture.valid);
                EXPECT_EQ(size, mng.GetConsumedSize());
                if (!way.IsFullLoad())
                    return;
                ASSERT_EQ(c.frames, mng.GetPageCount());
                for (int k = 0; k < c.frames; ++k) {
                    const uint8_t* p = Row(mng.picture, 4, k) + 4 * 3;
                    EXPECT_EQ(k == 0 ? 255 : 0, p[2]) << "frame " << k;   // red, then green
                    EXPECT_EQ(k == 0 ? 0 : 255, p[1]) << "frame " << k;
                }
            },
            LoadThroughClass<NImageFileMNG>);
        EXPECT_EQ(SameAnswers(c.result), answers);
    }
}

TEST_F(MngTest, CarvedCandidatesKeepEveryFrame)
{
    for (const wchar_t* name : {L"single.mng", L"anim3.mng"}) {
        const size_t size = Fixture(name).size();
        const std::wstring carved =
            std::wstring(L"carved-") + std::wstring(name).substr(0, std::wstring(name).size() - 4) + L".mng.bin";
        for (int flags = 0; flags < 3; ++flags) {
            NImageFileMNG mng;
            ASSERT_EQ(mng.Load(FixturePath(carved).c_str(), flags == 1, flags == 2, nullptr), NR_OK) << carved;
            EXPECT_EQ(mng.GetConsumedSize(), size) << carved << " flags " << flags;
        }
    }
}

TEST_F(MngTest, ScanPathFindsTheFormatByContent)
{
    // The scan loads a candidate with the quick flag through the factory; the content decides.
    for (const wchar_t* name : {L"carved-anim3.mng.bin", L"carved-alpha.jng.bin"}) {
        std::unique_ptr<NImageFile> out;
        EXPECT_EQ(LoadImageFile(out, FixturePath(name).c_str(), 0, 1, nullptr, 0), NR_OK) << name;
        ASSERT_NE(out, nullptr);
        EXPECT_TRUE(out->picture.valid);
        const std::wstring original = std::wstring(name).substr(7, std::wstring(name).size() - 11);
        EXPECT_EQ(out->GetConsumedSize(), Fixture(original).size()) << name;
    }
}

TEST_F(MngTest, TruncatedAndDamagedCopiesNeverCrash)
{
    const Bytes original = WithFrameCount(Fixture(L"anim3.mng"), 3);
    for (size_t cut = 0; cut < original.size(); cut += (cut < 64 ? 1 : 5)) {
        const Bytes part(original.begin(), original.begin() + cut);
        NImageFileMNG mng;
        const NRESULT result = mng.Load(Write(part, L"cut.mng").c_str(), 0, 0, nullptr);
        EXPECT_LE(mng.GetConsumedSize(), cut);
        if (cut > 8) {
            EXPECT_EQ(mng.GetConsumedSize(), cut);
        }
        if (result == NR_OK) {
            EXPECT_TRUE(mng.picture.valid);
        }
    }
    // A chunk header that is no chunk ends the stream there.
    Bytes broken = original;
    const size_t mend = broken.size() - 12;
    broken[mend + 4] = '#';
    NImageFileMNG mng;
    mng.Load(Write(broken).c_str(), 0, 0, nullptr);
    EXPECT_GE(mng.GetConsumedSize(), mend);
    EXPECT_LE(mng.GetConsumedSize(), broken.size());

    EXPECT_EQ(mng.Load(FixturePath(L"colour.jng").c_str(), 0, 0, nullptr), NR_NOT_THIS_FORMAT);
    EXPECT_EQ(mng.Load(dir.File(L"missing.mng").c_str(), 0, 0, nullptr), NR_FILE_OPEN_READ);

    // A first chunk that is no header (libmng would pass over it as an unknown ancillary chunk
    // and read the picture after it), or a header whose CRC is wrong: refused, as the scan's walk
    // refuses such a candidate.
    for (size_t at : {size_t{12}, size_t{20}}) {
        Bytes spoilt = Fixture(L"single.mng");
        spoilt[at] ^= at == 12 ? 0xB3 : 0x01;   // "MHDR" -> "\xFEHDR"; the frame width
        NImageFileMNG refused;
        EXPECT_EQ(NR_DECODE_FAILED, refused.Load(Write(spoilt, L"spoilt.mng").c_str(), 0, 1, nullptr)) << at;
    }
}

TEST_F(MngTest, SignatureWindow)
{
    const uint8_t ten[10] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0};
    EXPECT_TRUE(NImageFileMNG::IsFormat(ten, 0, 10));
    EXPECT_FALSE(NImageFileMNG::IsFormat(ten, 6, 10));
    for (uint64_t length = 0; length < 5; ++length)
        EXPECT_FALSE(NImageFileMNG::IsFormat(ten, 0, length)) << length;
    EXPECT_FALSE(NImageFileMNG::IsFormat(nullptr, 0, 10));
}

TEST_F(MngTest, PixelIndexesAndChangedRectangles)
{
    uint8_t row[4] = {};
    NImageFileMNG::SetPixelIndex(row, 9, 1, 1);
    EXPECT_EQ(row[1], 0x40);
    EXPECT_EQ(NImageFileMNG::GetPixelIndex(row, 9, 1), 1);
    NImageFileMNG::SetPixelIndex(row, 9, 1, 0);
    EXPECT_EQ(row[1], 0x00);
    NImageFileMNG::SetPixelIndex(row, 2, 4, 0xA);
    NImageFileMNG::SetPixelIndex(row, 3, 4, 0x5);
    EXPECT_EQ(row[1], 0xA5);
    EXPECT_EQ(NImageFileMNG::GetPixelIndex(row, 3, 4), 0x5);
    NImageFileMNG::SetPixelIndex(row, 3, 8, 7);
    EXPECT_EQ(NImageFileMNG::GetPixelIndex(row, 3, 8), 7);
    EXPECT_EQ(NImageFileMNG::GetPixelIndex(row, 0, 2), 0);

    uint8_t a[4 * 6] = {};
    uint8_t b[4 * 6] = {};
    NImageRect same = NImageFileMNG::FindChangedRect(a, b, 4, 6, 6, 4);
    EXPECT_EQ(same.width, 6);
    EXPECT_EQ(same.height, 6);
    NImageFileMNG::SetPixelIndex(b + 4 * 2, 1, 4, 3);
    NImageFileMNG::SetPixelIndex(b + 4 * 4, 4, 4, 3);
    const NImageRect changed = NImageFileMNG::FindChangedRect(a, b, 4, 6, 6, 4);
    EXPECT_EQ(changed.x, 1);
    EXPECT_EQ(changed.y, 2);
    EXPECT_EQ(changed.width, 4);
    EXPECT_EQ(changed.height, 3);
}

// Chunk views of one type.
std::vector<pngtest::ChunkView> ChunksOf(const Bytes& file, const char* type)
{
    std::vector<pngtest::ChunkView> out;
    for (const auto& chunk : pngtest::Chunks(file))
        if (chunk.type == type)
            out.push_back(chunk);
    return out;
}

TEST_F(MngTest, GifAnimationBecomesAnMngThatReadsBack)
{
    NImageFileGIF gif;
    ASSERT_EQ(gif.Load(TestDataPath(L"gif\\anim3.gif").c_str(), 0, 0, nullptr), NR_OK);
    ASSERT_EQ(gif.GetPageCount(), 3);
    ASSERT_EQ(gif.picture.bpp, 8);
    const Bytes gifBefore(gif.picture.bits, gif.picture.bits + static_cast<size_t>(gif.picture.stride) * 48);
    gif.frameDisposals = {0, 2, 1};

    NImageFileMNG writer;
    const std::wstring path = dir.File(L"anim.mng");
    ASSERT_EQ(writer.SaveFrom(path.c_str(), &gif), NR_OK);
    EXPECT_EQ(Bytes(gif.picture.bits, gif.picture.bits + gifBefore.size()), gifBefore) << "the source is unchanged";
    EXPECT_EQ(gif.picture.height, 16);

    Bytes bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    const auto types = ChunkTypes(bytes);
    ASSERT_GE(types.size(), 4u);
    EXPECT_EQ(types[0], "MHDR");
    EXPECT_EQ(types[1], "TERM");
    EXPECT_EQ(types.back(), "MEND");
    const auto mhdr = ChunksOf(bytes, "MHDR");
    EXPECT_EQ(pngtest::GetU32(mhdr[0].data + 8), 100u);   // ticks
    EXPECT_EQ(pngtest::GetU32(mhdr[0].data + 16), 3u);    // frames
    const auto frams = ChunksOf(bytes, "FRAM");
    ASSERT_EQ(frams.size(), 3u);
    EXPECT_EQ(frams[0].data[0], 1);
    EXPECT_EQ(frams[1].data[0], 3);
    EXPECT_EQ(frams[2].data[0], 1);
    const auto trns = ChunksOf(bytes, "tRNS");
    ASSERT_EQ(trns.size(), 1u);
    EXPECT_EQ(trns[0].length, 1u);
    EXPECT_EQ(trns[0].data[0], 255);
    // Frames 0 and 1 (disposal 2) whole, frame 2 only where it differs from frame 1.
    const auto ihdrs = ChunksOf(bytes, "IHDR");
    ASSERT_EQ(ihdrs.size(), 3u);
    EXPECT_EQ(pngtest::GetU32(ihdrs[0].data), 24u);
    EXPECT_EQ(pngtest::GetU32(ihdrs[1].data), 24u);
    EXPECT_EQ(pngtest::GetU32(ihdrs[1].data + 4), 16u);
    EXPECT_LT(pngtest::GetU32(ihdrs[2].data) * pngtest::GetU32(ihdrs[2].data + 4), 24u * 16u);
    const auto defis = ChunksOf(bytes, "DEFI");
    ASSERT_EQ(defis.size(), 3u);

    NImageFileMNG reader;
    ASSERT_EQ(reader.Load(path.c_str(), 0, 0, nullptr), NR_OK);
    ASSERT_EQ(reader.GetPageCount(), 3);
    EXPECT_EQ(reader.GetConsumedSize(), bytes.size());
    ASSERT_EQ(reader.picture.bpp, 24);
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 24; ++x) {
                const uint8_t* colour = gif.picture.palette[pngtest::IndexAt(gif.picture, x, y, k)];
                const uint8_t* p = Row(reader.picture, y, k) + x * 3;
                ASSERT_TRUE(p[0] == colour[0] && p[1] == colour[1] && p[2] == colour[2])
                    << "frame " << k << " at " << x << "," << y;
            }
        }
    }
    ASSERT_GE(reader.frameDelays.size(), 1u);
    EXPECT_EQ(reader.frameDelays[0], gif.GetFrameDelay(1) * 10);
}

TEST_F(MngTest, TrueColourGifAnimationBecomesRgbFrames)
{
    // Local colour tables make the GIF strip 24 bits per pixel: written as RGB images.
    NImageFileGIF gif;
    ASSERT_EQ(gif.Load(TestDataPath(L"gif\\anim-local.gif").c_str(), 0, 0, nullptr), NR_OK);
    ASSERT_EQ(gif.picture.bpp, 24);
    const int frames = gif.GetPageCount();
    ASSERT_GE(frames, 2);
    NImageFileMNG writer;
    const std::wstring path = dir.File(L"local.mng");
    ASSERT_EQ(writer.SaveFrom(path.c_str(), &gif), NR_OK);
    Bytes bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    EXPECT_EQ(ChunksOf(bytes, "IHDR")[0].data[9], 2);   // colour type RGB
    EXPECT_TRUE(ChunksOf(bytes, "PLTE").empty());

    NImageFileMNG reader;
    ASSERT_EQ(reader.Load(path.c_str(), 0, 0, nullptr), NR_OK);
    ASSERT_EQ(reader.GetPageCount(), frames);
    for (int k = 0; k < frames; ++k) {
        for (int y = 0; y < gif.picture.height; ++y) {
            ASSERT_EQ(std::memcmp(Row(reader.picture, y, k), Row(gif.picture, y, k), gif.picture.width * 3), 0)
                << "frame " << k << " row " << y;
        }
    }
}

TEST_F(MngTest, OneFramePicturesAreWrittenAsPng)
{
    NImageFileGIF gif;
    ASSERT_EQ(gif.Load(TestDataPath(L"gif\\anim3.gif").c_str(), 0, 0, nullptr), NR_OK);
    NImageFileMNG writer;
    writer.saveOptions.animationOff = 1;
    const std::wstring path = dir.File(L"still.mng");
    ASSERT_EQ(writer.SaveFrom(path.c_str(), &gif), NR_OK);
    Bytes bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_TRUE(std::equal(pngtest::Signature().begin(), pngtest::Signature().end(), bytes.begin()));

    NImageBuffer pic;
    ASSERT_TRUE(pic.Create(4, 4, 24, RGB(1, 2, 3)));
    ASSERT_EQ(writer.Save(path.c_str(), &pic, nullptr), NR_OK);
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    EXPECT_TRUE(std::equal(pngtest::Signature().begin(), pngtest::Signature().end(), bytes.begin()));
    EXPECT_EQ(writer.Save(path.c_str(), nullptr, nullptr), NR_PICTURE_NOT_VALID);
    EXPECT_EQ(writer.SaveFrom(path.c_str(), nullptr), NR_INVALID_DATA);
}

TEST_F(MngTest, PagesAreWrittenOneByOne)
{
    NImageFileMNG writer;
    NImageBuffer first;
    NImageBuffer second;
    ASSERT_TRUE(first.Create(10, 6, 24, RGB(255, 0, 0)));
    ASSERT_TRUE(second.Create(10, 6, 8, RGB(0, 0, 255)));
    EXPECT_EQ(writer.AddPage(&first), NR_FILE_ERROR);
    EXPECT_EQ(writer.EndPages(), NR_FILE_ERROR);

    writer.pageTotal = 2;
    writer.pageDelay = 10;
    const std::wstring path = dir.File(L"pages.mng");
    ASSERT_EQ(writer.BeginPages(path.c_str(), &first), NR_OK);
    ASSERT_EQ(writer.AddPage(&first), NR_OK);
    ASSERT_EQ(writer.AddPage(&second), NR_OK);
    ASSERT_EQ(writer.EndPages(), NR_OK);

    NImageFileMNG reader;
    ASSERT_EQ(reader.Load(path.c_str(), 0, 0, nullptr), NR_OK);
    ASSERT_EQ(reader.GetPageCount(), 2);
    const uint8_t* red = Row(reader.picture, 3, 0) + 5 * 3;
    const uint8_t* blue = Row(reader.picture, 3, 1) + 5 * 3;
    EXPECT_EQ(red[2], 255);
    EXPECT_EQ(red[0], 0);
    EXPECT_EQ(blue[0], 255);
    EXPECT_EQ(blue[2], 0);

    // A file that cannot be created is reported, and nothing is left.
    const std::wstring bad = dir.File(L"missing\\pages.mng");
    ASSERT_EQ(writer.BeginPages(bad.c_str(), &first), NR_OK);
    ASSERT_EQ(writer.AddPage(&first), NR_OK);
    EXPECT_EQ(writer.EndPages(), NR_FILE_OPEN_WRITE);
    EXPECT_FALSE(FileExists(bad));
}

}  // namespace

TEST(MngMemory, LargeBlocksComeBackClearedAndSmallOnesFresh)
{
    // A large block given back is handed out again for the next picture of a similar size,
    // cleared as calloc would; one of less than half the size gets a block of its own.
    const size_t large = size_t{3} << 20;
    auto* first = static_cast<unsigned char*>(MngAllocate(large));
    ASSERT_NE(nullptr, first);
    std::memset(first, 0xAB, large);
    MngRelease(first, large);
    auto* second = static_cast<unsigned char*>(MngAllocate(large - 4096));
    ASSERT_EQ(first, second) << "the block was kept";
    for (size_t i = 0; i < large - 4096; i += 4093)
        ASSERT_EQ(0, second[i]) << i;
    auto* small = static_cast<unsigned char*>(MngAllocate(large / 4));
    ASSERT_NE(nullptr, small);
    EXPECT_NE(second, small);
    MngRelease(small, large / 4);
    MngRelease(second, large - 4096);
    // Several pictures in a row: every block is whole and cleared.
    for (int round = 0; round < 6; ++round) {
        const size_t size = (size_t{2} << 20) + static_cast<size_t>(round) * 300000;
        auto* block = static_cast<unsigned char*>(MngAllocate(size));
        ASSERT_NE(nullptr, block);
        EXPECT_EQ(0, block[0]);
        EXPECT_EQ(0, block[size - 1]);
        std::memset(block, 0x5C, size);
        MngRelease(block, size);
    }
}

namespace {

// An MNG of an MHDR and the given first picture chunks, ended by MEND.
Bytes MngWith(const Bytes& picture, uint32_t w = 5, uint32_t h = 3)
{
    Bytes out = MngSignature();
    Append(out, Mhdr(w, h, 1000, 1));
    Append(out, picture);
    Append(out, Chunk("MEND", {}));
    return out;
}

// IHDR, IDAT of the raw (already filtered) data, IEND; interlace as given.
Bytes PictureOf(uint32_t w, uint32_t h, uint8_t depth, uint8_t colourType, uint8_t interlace, const Bytes& raw)
{
    Bytes ihdr;
    PutU32(ihdr, w);
    PutU32(ihdr, h);
    for (uint8_t v : {depth, colourType, uint8_t{0}, uint8_t{0}, interlace})
        ihdr.push_back(v);
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes zipped(size);
    compress(zipped.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    zipped.resize(size);
    Bytes out = Chunk("IHDR", ihdr);
    Append(out, Chunk("IDAT", zipped));
    Append(out, Chunk("IEND", {}));
    return out;
}

// The file with a byte in the middle of its first IDAT changed, the CRC left or made right again.
Bytes WithImageDataSpoilt(const Bytes& file, bool crcMadeRight)
{
    Bytes spoilt = file;
    for (const auto& chunk : pngtest::Chunks(spoilt)) {
        if (chunk.type != "IDAT")
            continue;
        const size_t data = chunk.offset + 8;
        spoilt[data + chunk.length / 2] ^= 0x55;
        if (crcMadeRight) {
            const uint32_t crc =
                static_cast<uint32_t>(crc32(0, spoilt.data() + chunk.offset + 4, static_cast<uInt>(chunk.length + 4)));
            Bytes crcBytes;
            PutU32(crcBytes, crc);
            std::copy(crcBytes.begin(), crcBytes.end(), spoilt.begin() + static_cast<long>(data + chunk.length));
        }
        break;
    }
    return spoilt;
}

}  // namespace

// The scan's verification reads an MNG's first picture through libmng as the thumbnail does, with
// no picture kept: whole pictures load the three ways, and a first picture that libmng refuses
// anywhere in its data is refused the three ways (the scan keeps no tile that does not open).
TEST_F(MngTest, FirstPicturesLoadOrAreRefusedTheThreeWays)
{
    // 5 x 3 grey, 8 bits: three rows of a filter byte and 5 samples. Interlaced, the seven
    // passes hold rows of 1, 1, 1, 2, 2, 2 and 1 columns.
    const Bytes rows = {0, 1, 2, 3, 4, 5, 1, 1, 2, 3, 4, 5, 4, 1, 2, 3, 4, 5};
    // Pass sizes for 5 x 3: p1 1x1, p2 1x1, p3 2x0 (none), p4 1x1, p5 3x1, p6 2x2, p7 5x1.
    const Bytes adam7 = {0, 9, 0, 9, 0, 9, 0, 9, 9, 9, 0, 9, 9, 0, 9, 9, 0, 9, 9, 9, 9, 9};
    const Bytes passes = {0, 9, 0, 9, 0, 9, 0, 9, 0, 9, 9, 0, 9, 9, 0, 9, 9, 0, 9, 9, 0, 9, 9, 0, 9, 9, 9, 9, 9};
    // A flat picture larger than 4096 x 4096 (a bit a pixel, 8 KiB of data): libmng keeps it at a
    // byte a pixel, which the stream's data is believed to fill.
    Bytes flatRows;
    for (int y = 0; y < 4100; ++y) {
        flatRows.push_back(0);
        flatRows.insert(flatRows.end(), 4096 / 8, 0xFF);
    }
    // A picture is believed as far as its own data fills it: a first one that claims more refuses
    // the stream, a later one ends it (libmng would keep a picture of that size).
    const Bytes tiny = {0, 1, 2, 3, 4, 5};
    Bytes laterTall = SolidImage(5, 3, 255, 0, 0);
    Append(laterTall, PictureOf(8, 1835016, 8, 2, 0, tiny));
    const struct {
        const char* name;
        Bytes file;
        const char* answers;   // verification/thumbnail/full load
        uint64_t mostBytes = uint64_t{4} << 20;   // of the decode budget, each way
    } cases[] = {
        {"single.mng", Fixture(L"single.mng"), "0/0/0"},
        {"anim3.mng", Fixture(L"anim3.mng"), "0/0/0"},
        {"5 x 3 grey", MngWith(PictureOf(5, 3, 8, 0, 0, rows)), "0/0/0"},
        {"5 x 3 grey interlaced", MngWith(PictureOf(5, 3, 8, 0, 1, adam7)), "0/0/0"},
        {"flat 4096 x 4100", MngWith(PictureOf(4096, 4100, 1, 0, 0, flatRows), 4096, 4100), "0/0/0", uint64_t{256} << 20},
        {"a first picture wider than its data fills", MngWith(PictureOf(1000001, 16, 4, 0, 0, tiny)), "204/204/204"},
        {"a later picture taller than its data fills", MngWith(laterTall), "0/0/0"},
        {"rows of another layout", MngWith(PictureOf(5, 3, 8, 0, 1, passes)), "404/404/404"},
        {"a filter type above 4", MngWith(PictureOf(5, 3, 8, 0, 0, {0, 1, 2, 3, 4, 5, 5, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5})),
         "404/404/404"},
        // libmng draws the rows it has, and a frame without a picture shows the background.
        {"a row short", MngWith(PictureOf(5, 3, 8, 0, 0, {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4})),
         "0/0/0"},
        {"no picture", MngWith({}), "0/0/0"},
        {"a byte too many", MngWith(PictureOf(5, 3, 8, 0, 0, {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0})),
         "404/404/404"},
        {"a depth grey has not", MngWith(PictureOf(5, 3, 3, 0, 0, rows)), "404/404/404"},
        {"a palette picture without PLTE", MngWith(PictureOf(5, 3, 8, 3, 0, rows)), "404/404/404"},
        {"a JNG of zeros first", MngWith(Chunk("JHDR", Bytes(16, 0))), "404/404/404"},
        {"image data spoilt, CRC wrong", WithImageDataSpoilt(Fixture(L"single.mng"), false), "404/404/404"},
        {"image data spoilt, CRC right", WithImageDataSpoilt(Fixture(L"single.mng"), true), "404/404/404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WayAnswers answers = LoadThreeWays(Write(c.file));
        EXPECT_EQ(c.answers, AnswersText(answers));
        for (const WayAnswer& way : answers)
            EXPECT_LE(way.peak, c.mostBytes) << way.way->name;
    }
}

namespace {

// The stream as libmng reads it: the file with the walk's patches laid over it, for a load that
// follows frameBreaks timer breaks; overBudget, when given, tells whether the walk found the
// stream's objects past its bounds.
Bytes AsLibmngReadsIt(const Bytes& file, bool* overBudget = nullptr, uint32_t frameBreaks = kMngEveryFrame)
{
    MemoryByteSource source(file.data(), file.size());
    const MngStreamLayout layout =
        WalkMngStream(source, file.size(), MngChunkName('M', 'E', 'N', 'D'), kMngLoopBudget, frameBreaks);
    if (overBudget)
        *overBudget = layout.objectsOverBudget;
    Bytes read = file;
    ApplyMngStreamPatches(layout.patches, 0, read.data(), read.size());
    return read;
}

Bytes Ids(std::initializer_list<uint16_t> ids, const Bytes& more = {})
{
    Bytes d;
    for (uint16_t id : ids)
        pngtest::PutU16(d, id);
    d.insert(d.end(), more.begin(), more.end());
    return d;
}

// `count` chunks of one type, each of the data made for its index.
template <typename Data>
Bytes Repeated(int count, const char* type, Data data)
{
    Bytes out;
    for (int k = 0; k < count; ++k)
        Append(out, Chunk(type, data(k)));
    return out;
}

// DEFI chunks of the objects first, first + 1, ... (count of them).
Bytes Defines(uint16_t first, int count)
{
    return Repeated(count, "DEFI", [first](int k) { return Ids({static_cast<uint16_t>(first + k)}); });
}

// A PAST into `target` of the sources (each pasted whole at 0, 0).
Bytes Past(uint16_t target, std::initializer_list<uint16_t> sources)
{
    Bytes d = Ids({target}, {0, 0, 0, 0, 0, 0, 0, 0, 0});
    for (uint16_t source : sources) {
        pngtest::PutU16(d, source);
        d.insert(d.end(), {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        for (uint32_t v : {0u, 8u, 0u, 8u})
            PutU32(d, v);
    }
    return Chunk("PAST", d);
}

// A chunk's data.
Bytes DataOf(const Bytes& chunk)
{
    return Bytes(chunk.begin() + 8, chunk.end() - 4);
}

// An MNG of an 8 x 8 header and the given chunks, ended by MEND.
Bytes StreamOf(std::initializer_list<Bytes> chunks)
{
    Bytes out = MngSignature();
    Append(out, Mhdr(8, 8, 1000, 1));
    for (const Bytes& chunk : chunks)
        Append(out, chunk);
    Append(out, Chunk("MEND", {}));
    return out;
}

}  // namespace

// What the walk hands libmng in place of chunks it could not end or survive: the last id moved
// one step back, a PAST that could wait for ever on a source dropped, MAGN factors mended or the
// chunk dropped (renamed to an ancillary chunk); every CRC right; anything else as it stands. And whether it finds the stream's objects past its bounds: more than 4096
// object ids defined, or more steps through libmng's object list (the searches its chunks make,
// times the loops' plays, times one more than the objects) than 2^26.
TEST(MngStreamWalk, MendsObjectRangesAndDiscardsLibmngCannotHandle)
{
    const Bytes picture = SolidImage(8, 8, 255, 0, 0);
    const Bytes defi1 = Chunk("DEFI", Ids({1}));
    const Bytes defi2 = Chunk("DEFI", Ids({2}));
    const Bytes loop3 = Chunk("LOOP", {0, 0, 0, 0, 3});
    const Bytes loop1 = Chunk("LOOP", {0, 0, 0, 0, 1});
    const Bytes loop256 = Chunk("LOOP", {0, 0, 0, 1, 0});
    const Bytes endl = Chunk("ENDL", {0});
    const Bytes moveAll = Chunk("MOVE", Ids({1, 0xFFFE}, {0, 0, 0, 0, 1, 0, 0, 0, 1}));
    const Bytes showAll = Chunk("SHOW", Ids({1, 0x7FFE}, {1}));
    Bytes manyIds;
    for (uint16_t id = 10000; id < 20000; ++id)
        pngtest::PutU16(manyIds, id);
    const struct {
        const char* name;
        Bytes file;
        const char* type;   // of the chunk looked at (the first with this name, any case)
        Bytes expected;     // its data, or the name it is read under when it is dropped
        bool overBudget = false;
    } cases[] = {
        {"MOVE up to 0xFFFF", StreamOf({Chunk("MOVE", Ids({1, 0xFFFF}, {0, 0, 0, 0, 1, 0, 0, 0, 1}))}), "MOVE",
         Ids({1, 0xFFFE}, {0, 0, 0, 0, 1, 0, 0, 0, 1})},
        {"CLIP up to 0xFFFF", StreamOf({Chunk("CLIP", Ids({3, 0xFFFF}, Bytes(17, 0)))}), "CLIP",
         Ids({3, 0xFFFE}, Bytes(17, 0))},
        {"MAGN up to 0xFFFF", StreamOf({Chunk("MAGN", Ids({1, 0xFFFF}, {1, 0, 2}))}), "MAGN", Ids({1, 0xFFFE}, {1, 0, 2})},
        {"MAGN of object 0xFFFF alone", StreamOf({Chunk("MAGN", Ids({0xFFFF}))}), "MAGN", {'m', 'A', 'G', 'N'}},
        {"MAGN up to 0xFFFE", StreamOf({Chunk("MAGN", Ids({1, 0xFFFE}, {1, 0, 2}))}), "MAGN", Ids({1, 0xFFFE}, {1, 0, 2})},
        {"SHOW up to 0x7FFF", StreamOf({Chunk("SHOW", Ids({2, 0x7FFF}, {3}))}), "SHOW", Ids({2, 0x7FFE}, {3})},
        {"SHOW down to 0x8000", StreamOf({Chunk("SHOW", Ids({0x9000, 0x8000}, {1}))}), "SHOW", Ids({0x9000, 0x8001}, {1})},
        {"SHOW of object 0x7FFF alone", StreamOf({Chunk("SHOW", Ids({0x7FFF}))}), "SHOW", {'s', 'H', 'O', 'W'}},
        {"SHOW up to 0xFFFF", StreamOf({Chunk("SHOW", Ids({1, 0xFFFF}))}), "SHOW", Ids({1, 0xFFFF})},
        {"SHOW after a name that is no chunk's (libmng reads on)",
         StreamOf({Chunk("\x7f" "EFI", Ids({1})), Chunk("SHOW", Ids({2, 0x7FFF}, {3}))}), "SHOW", Ids({2, 0x7FFE}, {3})},
        {"empty SHOW", StreamOf({Chunk("SHOW", {})}), "SHOW", {}},
        {"DISC of the current object before a picture", StreamOf({defi1, Chunk("DISC", Ids({1})), picture}), "DISC",
         {'d', 'I', 'S', 'C'}},
        {"empty DISC before a picture", StreamOf({defi1, picture, Chunk("DISC", {}), picture}), "DISC",
         {'d', 'I', 'S', 'C'}},
        {"DISC of the current object, then a DEFI", StreamOf({defi1, Chunk("DISC", Ids({1})), defi1, picture}), "DISC",
         Ids({1})},
        {"DISC of another object", StreamOf({defi1, Chunk("DISC", Ids({2, 3})), picture}), "DISC", Ids({2, 3})},
        {"DISC before the end", StreamOf({defi1, picture, Chunk("DISC", Ids({1}))}), "DISC", Ids({1})},
        {"DISC while no object is current", StreamOf({Chunk("DISC", Ids({1})), picture}), "DISC", Ids({1})},
        {"DISC whose harm comes with the loop's second pass",
         StreamOf({loop3, Chunk("DISC", Ids({1})), picture, defi1, picture, endl}), "DISC", {'d', 'I', 'S', 'C'}},
        {"the same loop played once", StreamOf({loop1, Chunk("DISC", Ids({1})), picture, defi1, picture, endl}), "DISC",
         Ids({1})},
        {"a second DISC of the same object", StreamOf({defi1, Chunk("DISC", Ids({5})), Chunk("DISC", Ids({1})),
                                                       Chunk("DISC", Ids({1})), picture}),
         "DISC", Ids({5})},
        {"4096 objects", StreamOf({Defines(1, 4096), picture}), "DEFI", Ids({1})},
        {"4097 objects", StreamOf({Defines(1, 4097), picture}), "DEFI", Ids({1}), true},
        {"2000 objects defined three times", StreamOf({Defines(1, 2000), Defines(1, 2000), Defines(1, 2000), picture}),
         "DEFI", Ids({1})},
        {"clones of 4096 objects", StreamOf({defi1, Repeated(4096, "CLON", [](int k) {
                                                 return Ids({1, static_cast<uint16_t>(2 + k)});
                                             })}),
         "CLON", Ids({1, 2}), true},
        {"a MOVE of every id played 256 times", StreamOf({loop256, moveAll, endl, picture}), "MOVE",
         Ids({1, 0xFFFE}, {0, 0, 0, 0, 1, 0, 0, 0, 1})},
        {"five of them", StreamOf({loop256, moveAll, moveAll, moveAll, moveAll, moveAll, endl, picture}), "MOVE",
         Ids({1, 0xFFFE}, {0, 0, 0, 0, 1, 0, 0, 0, 1}), true},
        {"a SHOW of 1 to 0x7FFE over 1000 objects", StreamOf({Defines(1, 1000), showAll, picture}), "SHOW",
         Ids({1, 0x7FFE}, {1})},
        {"three of them", StreamOf({Defines(1, 1000), showAll, showAll, showAll, picture}), "SHOW",
         Ids({1, 0x7FFE}, {1}), true},
        {"one in cycle mode (the range gone through twice)",
         StreamOf({Defines(1, 1000), Chunk("SHOW", Ids({1, 0x7FFE}, {6})), picture}), "SHOW", Ids({1, 0x7FFE}, {6}),
         true},
        {"SHOWs of 1 to 0xFFFF over 4000 objects (libmng compares signed: one id)",
         StreamOf({Defines(1, 4000), Repeated(100, "SHOW", [](int) { return Ids({1, 0xFFFF}); }), picture}), "SHOW",
         Ids({1, 0xFFFF})},
        {"a DISC of 10000 ids over 4000 objects", StreamOf({Defines(1, 4000), Chunk("DISC", manyIds), picture}), "DISC",
         manyIds, true},
        {"PAST of an object that does not exist", StreamOf({defi1, picture, Past(1, {2})}), "PAST", {'p', 'A', 'S', 'T'}},
        {"PAST of an object that holds no picture yet", StreamOf({defi2, defi1, picture, Past(1, {2})}), "PAST",
         {'p', 'A', 'S', 'T'}},
        {"PAST of object 0", StreamOf({defi1, picture, Past(1, {0})}), "PAST", {'p', 'A', 'S', 'T'}},
        {"PAST of an object that holds a picture", StreamOf({defi2, picture, defi1, picture, Past(1, {2, 2})}), "PAST",
         DataOf(Past(1, {2, 2}))},
        {"PAST whose source the loop's second pass has discarded",
         StreamOf({defi2, picture, defi1, picture, loop3, Past(1, {2}), Chunk("DISC", Ids({2})), endl}), "PAST",
         {'p', 'A', 'S', 'T'}},
        {"the same loop played once",
         StreamOf({defi2, picture, defi1, picture, loop1, Past(1, {2}), Chunk("DISC", Ids({2})), endl}), "PAST",
         DataOf(Past(1, {2}))},
        {"MAGN whose MX is 0", StreamOf({Chunk("MAGN", Ids({1, 1}, {2, 0, 0}))}), "MAGN", Ids({1, 1}, {2, 0, 1})},
        {"MAGN of every factor 0",
         StreamOf({Chunk("MAGN", Ids({1, 1}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}))}), "MAGN",
         Ids({1, 1}, {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1})},
        {"MAGN of the old layout (16-bit methods) whose MX is 0", StreamOf({Chunk("MAGN", Ids({1, 1}, {0, 2, 0, 0}))}),
         "MAGN", Ids({1, 1}, {0, 2, 0, 1})},
        {"MAGN replicating down whose MB (from MY 4) passes its ML (from MX 2)",
         StreamOf({Chunk("MAGN", Ids({1, 1}, {1, 0, 2, 0, 4}))}), "MAGN", Ids({1, 1}, {1, 0, 2, 0, 2})},
        {"MAGN replicating down whose MB passes the ML it gives",
         StreamOf({Chunk("MAGN", Ids({1, 1}, {1, 0, 2, 0, 2, 0, 1, 0, 2, 0, 2, 0, 5}))}), "MAGN",
         Ids({1, 1}, {1, 0, 2, 0, 2, 0, 5, 0, 2, 0, 2, 0, 5})},
        {"MAGN interpolating down whose MB passes its ML", StreamOf({Chunk("MAGN", Ids({1, 1}, {2, 0, 2, 0, 4}))}),
         "MAGN", Ids({1, 1}, {2, 0, 2, 0, 4})},
        {"MAGN by 100 of 8 x 8 pictures", StreamOf({defi1, picture, Chunk("MAGN", Ids({1, 1}, {1, 0, 100}))}), "MAGN",
         Ids({1, 1}, {1, 0, 100})},
        {"MAGN by 65535 of 8 x 8 pictures (32 GiB)",
         StreamOf({defi1, picture, Chunk("MAGN", Ids({1, 1}, {1, 0xFF, 0xFF}))}), "MAGN", {'m', 'A', 'G', 'N'}},
        {"MAGN by 100 played 3 times (it magnifies what it magnified)",
         StreamOf({defi1, picture, loop3, Chunk("MAGN", Ids({1, 1}, {1, 0, 100})), endl}), "MAGN", {'m', 'A', 'G', 'N'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool overBudget = false;
        const Bytes read = AsLibmngReadsIt(c.file, &overBudget);
        EXPECT_EQ(c.overBudget, overBudget);
        bool found = false;
        for (const auto& chunk : pngtest::Chunks(read)) {
            const Bytes body(chunk.data - 4, chunk.data + chunk.length);
            EXPECT_EQ(static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))),
                      pngtest::GetU32(chunk.data + chunk.length))
                << chunk.type;
            std::string lower = chunk.type;
            lower[0] = static_cast<char>(lower[0] & ~0x20);
            if (found || lower != c.type)
                continue;
            found = true;
            if (chunk.type != c.type)
                EXPECT_EQ(std::string(c.expected.begin(), c.expected.end()), chunk.type);
            else
                EXPECT_EQ(c.expected, Bytes(chunk.data, chunk.data + chunk.length));
        }
        EXPECT_TRUE(found);
    }
    // Both DISC chunks of object 1 are dropped: the second would discard it once the first no
    // longer does.
    const Bytes twice =
        AsLibmngReadsIt(StreamOf({defi1, Chunk("DISC", Ids({5})), Chunk("DISC", Ids({1})), Chunk("DISC", Ids({1})), picture}));
    EXPECT_EQ((std::vector<std::string>{"MHDR", "DEFI", "DISC", "dISC", "dISC", "IHDR", "IDAT", "IEND", "MEND"}),
              ChunkTypes(twice));
}

// A load stops after its frames (libmng's timer breaks), so a loop is played only as far as its
// passes surely give that many: the LOOP's count as libmng reads it, and whether the stream's
// object searches pass their bound, for loads of 1 and of 100 frames and for a loop played as
// written (within the budget of 256). libmng breaks at each layer after the first in framing
// modes 1 and 3 (a picture of a visible object, each object a SHOW of mode 0 draws) and at each
// FRAM that keeps mode 2 or 4, unless a FRAM sets a delay of 0.
TEST(MngStreamWalk, LoopsArePlayedAsFarAsTheLoadPlaysThem)
{
    const Bytes picture = SolidImage(8, 8, 255, 0, 0);
    const Bytes loop = Chunk("LOOP", {0, 0x7F, 0xFF, 0xFF, 0xFF});
    const Bytes endl = Chunk("ENDL", {0});
    const Bytes show2 = Chunk("SHOW", Ids({1, 2}, {0}));
    const Bytes hide2 = Chunk("SHOW", Ids({1, 2}, {1}));
    auto fram = [](uint8_t mode, bool zeroDelay) {
        Bytes d = {mode, 0, static_cast<uint8_t>(zeroDelay ? 2 : 0), 0, 0, 0};
        if (zeroDelay)
            PutU32(d, 0);
        return Chunk("FRAM", d);
    };
    const Bytes sprites = Fixture(L"sprites-looped.mng");
    const struct {
        const char* name;
        Bytes file;
        uint32_t played[3];   // for 1 frame, 100 frames, every frame
        bool overBudget[3] = {false, false, false};
    } cases[] = {
        {"64 sprites moved and shown 100 times a pass (6400 layers)", sprites, {2, 2, 256}, {false, false, true}},
        {"a picture a pass", StreamOf({loop, picture, endl}), {2, 101, 256}},
        {"two objects shown a pass", StreamOf({Defines(1, 2), picture, loop, show2, endl}), {2, 51, 256}},
        {"the same in framing mode 2 (layers do not break)",
         StreamOf({fram(2, false), Defines(1, 2), picture, loop, show2, endl}), {256, 256, 256}},
        {"a FRAM a pass in framing mode 2", StreamOf({fram(2, false), loop, fram(0, false), picture, endl}),
         {2, 101, 256}},
        {"a FRAM setting a delay of 0", StreamOf({fram(1, true), Defines(1, 2), picture, loop, show2, endl}),
         {256, 256, 256}},
        {"two objects hidden a pass", StreamOf({Defines(1, 2), picture, loop, hide2, endl}), {256, 256, 256}},
        {"objects that may not exist", StreamOf({loop, show2, Chunk("DISC", {}), Defines(1, 2), endl}),
         {256, 256, 256}},
        {"a loop of 5 passes", StreamOf({Chunk("LOOP", {0, 0, 0, 0, 5}), picture, endl}), {2, 5, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t breaks[3] = {1, 100, kMngEveryFrame};
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            bool overBudget = false;
            const Bytes read = AsLibmngReadsIt(c.file, &overBudget, breaks[k]);
            const auto loops = ChunksOf(read, "LOOP");
            ASSERT_EQ(1u, loops.size());
            EXPECT_EQ(c.played[k], pngtest::GetU32(loops[0].data + 1));
            EXPECT_EQ(c.overBudget[k], overBudget);
        }
    }
}

TEST_F(MngTest, SpritesShownInALoopThatNeverEndsLoadTheThreeWays)
{
    // 64 sprites moved and shown 100 times a pass, MHDR frame count 100: the full load keeps 100
    // frames, each with the sprites a step further on.
    const WayAnswers answers = LoadThreeWaysAs<NImageFileMNG>(
        FixturePath(L"sprites-looped.mng"), [](const LoadWay& way, NImageFile& mng, NRESULT result) {
            if (!way.IsFullLoad() || result != NR_OK)
                return;
            ASSERT_EQ(100, mng.GetPageCount());
            ASSERT_EQ(256, mng.picture.height);
            const size_t frameBytes = static_cast<size_t>(mng.picture.stride) * 256;
            EXPECT_NE(0, std::memcmp(mng.picture.bits, mng.picture.bits + 99 * frameBytes, frameBytes));
        });
    EXPECT_EQ("0/0/0", AnswersText(answers));
    for (const WayAnswer& a : answers)
        EXPECT_EQ(Fixture(L"sprites-looped.mng").size(), a.consumed) << a.way->name;
}

// A nEED of a keyword libmng does not know, and ImageMagick's animation whose nEED of CACHEOFF
// libmng refuses: every way of loading answers as the full load, so that the scan keeps no file
// the viewer cannot show. ImageMagick's picture with the same nEED loads.
TEST_F(MngTest, NeedsLibmngRefusesAreRefusedTheThreeWays)
{
    const struct {
        const wchar_t* name;
        NRESULT result;
    } cases[] = {
        {L"need-unknown.mng", NR_DECODE_FAILED},
        {L"need-cacheoff-anim.mng", NR_DECODE_FAILED},
        {L"need-cacheoff.mng", NR_OK},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameAnswers(c.result), ThreeAnswers(FixturePath(c.name), nullptr, LoadThroughClass<NImageFileMNG>))
            << std::string(c.name, c.name + wcslen(c.name));
    }
}

// Bytes after a stream (a scan's candidate carries up to its read block of them) buy nothing: a
// frame the stream's own bytes cannot fill is refused however many follow, and ImageMagick's
// one-colour picture of 320 x 240 in 175 bytes (which fill it as pictures of 1 bit a pixel) loads
// followed by them or not.
TEST_F(MngTest, BytesAfterTheStreamBuyNothing)
{
    Bytes tiny = MngSignature();
    Append(tiny, Mhdr(8192, 8192, 1000, 1));
    Append(tiny, SolidImage(1, 1, 255, 0, 0));
    Append(tiny, Chunk("MEND", {}));
    const Bytes flat = Fixture(L"flat.mng");
    for (size_t after : {size_t{0}, size_t{300} * 1024}) {
        SCOPED_TRACE(after);
        for (const Bytes* stream : {static_cast<const Bytes*>(&tiny), &flat}) {
            Bytes file = *stream;
            file.resize(file.size() + after, 0);
            const WayAnswers answers = LoadThreeWaysAs<NImageFileMNG>(
                Write(file), [](const LoadWay& way, NImageFile& mng, NRESULT result) {
                    if (!way.IsFullLoad() || result != NR_OK)
                        return;
                    ASSERT_EQ(320, mng.picture.width);
                    ASSERT_EQ(240, mng.picture.height);
                    const uint8_t* p = Row(mng.picture, 120) + 160 * 3;
                    EXPECT_TRUE(p[2] == 0x33 && p[1] == 0x66 && p[0] == 0xAA);
                });
            EXPECT_EQ(SameAnswers(stream == &tiny ? NR_INVALID_DATA : NR_OK), AnswersText(answers));
            for (const WayAnswer& a : answers) {
                EXPECT_LT(a.peak, uint64_t{4} << 20) << a.way->name;
                if (stream == &flat) {
                    EXPECT_EQ(flat.size(), a.consumed) << a.way->name;
                }
            }
        }
    }
}
