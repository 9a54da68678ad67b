// Animated PNG reading: the frame strip of the PNG class, and the chunk walk that composes it
// (ReadAnimatedPngStrip, as the full load reads) with its dispose and blend operations, default
// images, damaged and truncated files, and the consumed size of carved candidates; the frame list
// of ReadAnimatedPng holds the same frames.
#include "imagefile/formats/ApngReader.h"
#include "imagefile/formats/NImageFilePNG.h"
#include "imagefile/ImageFactory.h"
#include "imaging/DecodeBudget.h"

#include "PngTestSupport.h"
#include "common/ThreeWayLoad.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

using pngtest::ApngBuilder;
using pngtest::Bytes;

namespace {

class ApngTest : public ::testing::Test {
protected:
    std::wstring Write(const Bytes& bytes, const wchar_t* name = L"anim.png")
    {
        const std::wstring path = dir.File(name);
        WriteWholeFile(path, bytes);
        return path;
    }

    // One block of the frame strip: rows top first, pixels B, G, R, A.
    struct Frame {
        std::vector<uint8_t> pixels;
        uint32_t width = 0;
        const uint8_t* Row(uint32_t j) const { return pixels.data() + static_cast<size_t>(j) * width * 4; }
    };

    // Reads the file as the full load reads it (ReadAnimatedPngStrip), a frame for each block of
    // the strip.
    int Read(const Bytes& bytes, std::vector<Frame>& frames, uint64_t* consumed = nullptr)
    {
        uint64_t size = consumed ? *consumed : 0;
        NImageBuffer strip;
        std::vector<ApngDelay> delays;
        const int r = ReadAnimatedPngStrip(Write(bytes).c_str(), strip, delays, &size);
        if (consumed)
            *consumed = size;
        if (r != 0 || delays.empty())
            return r;
        const uint32_t width = static_cast<uint32_t>(strip.width);
        const uint32_t height = static_cast<uint32_t>(strip.height) / static_cast<uint32_t>(delays.size());
        for (size_t k = 0; k < delays.size(); ++k) {
            Frame frame;
            frame.width = width;
            for (uint32_t y = 0; y < height; ++y) {
                // Inside a block the first line in memory is the frame's bottom row.
                const uint8_t* line = strip.bits + (k * height + (height - 1 - y)) * static_cast<size_t>(strip.stride);
                frame.pixels.insert(frame.pixels.end(), line, line + static_cast<size_t>(width) * 4);
            }
            frames.push_back(std::move(frame));
        }
        return r;
    }

    TestDir dir;
};

// Pixel (x, y) of a frame as blue, green, red, alpha.
template <class AnyFrame>
std::vector<uint8_t> At(const AnyFrame& f, uint32_t x, uint32_t y)
{
    const uint8_t* p = f.Row(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

const std::vector<uint8_t> kClear = {0, 0, 0, 0};

TEST_F(ApngTest, AnimationLoadsAsFrameStrip)
{
    const Bytes reference = pngtest::ReadFixture(L"png\\anim-frames.rgba");
    NImageFilePNG png;
    ASSERT_EQ(NR_OK, png.Load(TestDataPath(L"png\\anim3.png").c_str(), 0, 0, nullptr));
    EXPECT_TRUE(png.IsAnimated());
    EXPECT_TRUE(png.IsMultiImage());
    EXPECT_EQ(3, png.GetPageCount());
    EXPECT_EQ(32, png.picture.bpp);
    EXPECT_EQ(24, png.picture.width);
    EXPECT_EQ(16, png.picture.height);   // one frame; the memory holds three
    EXPECT_EQ(24, png.fullWidth);
    EXPECT_EQ(48, png.fullHeight);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(30, png.GetFrameDelay(k));
        EXPECT_EQ("", pngtest::ComparePixels(png.picture, reference, 4, k, static_cast<size_t>(k) * 24 * 16 * 4));
    }
}

// The default image outside the animation comes first, then the animation's frames.
TEST_F(ApngTest, DefaultImageOutsideTheAnimationIsTheFirstFrame)
{
    const Bytes reference = pngtest::ReadFixture(L"png\\anim-frames.rgba");
    NImageFilePNG png;
    ASSERT_EQ(NR_OK, png.Load(TestDataPath(L"png\\anim-skip.png").c_str(), 0, 0, nullptr));
    ASSERT_EQ(3, png.GetPageCount());
    EXPECT_EQ(100, png.GetFrameDelay(0));
    EXPECT_EQ(30, png.GetFrameDelay(1));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ("", pngtest::ComparePixels(png.picture, reference, 4, k, static_cast<size_t>(k) * 24 * 16 * 4));
}

TEST_F(ApngTest, PreviewAndQuickLoadTheDefaultImage)
{
    const Bytes reference = pngtest::ReadFixture(L"png\\anim-frames.rgba");
    for (int flag = 0; flag < 2; ++flag) {
        NImageFilePNG png;
        ASSERT_EQ(NR_OK, png.Load(TestDataPath(L"png\\anim3.png").c_str(), flag == 0, flag == 1, nullptr));
        EXPECT_EQ(1, png.GetPageCount());
        EXPECT_FALSE(png.IsMultiImage());
        EXPECT_EQ(16, png.fullHeight);
        EXPECT_EQ("", pngtest::ComparePixels(png.picture, reference, 4));
    }
}

// A carved candidate keeps the whole animation: the consumed size is the file's own length,
// for the scan's quick load as for a full load.
TEST_F(ApngTest, CarvedCandidateKeepsAllFrames)
{
    for (const wchar_t* name : {L"png\\anim3.png", L"png\\anim-skip.png"}) {
        Bytes candidate = pngtest::ReadFixture(name);
        const size_t length = candidate.size();
        for (int i = 0; i < 4000; ++i)
            candidate.push_back(static_cast<uint8_t>(i * 7 + 1));
        const std::wstring path = Write(candidate, L"candidate.png");
        for (int quick = 0; quick <= 1; ++quick) {
            NImageFilePNG png;
            ASSERT_EQ(NR_OK, png.Load(path.c_str(), 0, static_cast<uint8_t>(quick), nullptr));
            EXPECT_EQ(length, png.GetConsumedSize()) << quick;
            EXPECT_EQ(quick ? 1 : 3, png.GetPageCount());
        }
    }
}

TEST_F(ApngTest, DelaysInMilliseconds)
{
    ApngBuilder b(2, 2);
    b.Actl(4);
    const Bytes red = b.Solid(2, 2, {255, 0, 0, 255});
    const uint16_t delays[4][2] = {{1, 10}, {3, 100}, {5, 0}, {65535, 1}};
    for (int i = 0; i < 4; ++i) {
        b.Fctl(2, 2, 0, 0, delays[i][0], delays[i][1], 0, 0);
        if (i == 0)
            b.Idat(red, 2);
        else
            b.Fdat(red, 2);
    }
    b.Iend();
    NImageFilePNG png;
    ASSERT_EQ(NR_OK, png.Load(Write(b.out).c_str(), 0, 0, nullptr));
    ASSERT_EQ(4, png.GetPageCount());
    EXPECT_EQ(100, png.GetFrameDelay(0));
    EXPECT_EQ(30, png.GetFrameDelay(1));
    EXPECT_EQ(100, png.GetFrameDelay(2));     // denominator 0
    EXPECT_EQ(65535, png.GetFrameDelay(3));   // held at the largest 16-bit value
}

// The first frame is drawn with blend source even when its fcTL says over: a fully transparent
// source pixel replaces the canvas (its colour bytes stay).
TEST_F(ApngTest, FirstFrameIsDrawnWithBlendSource)
{
    ApngBuilder b(2, 1);
    b.Actl(2);
    b.Fctl(2, 1, 0, 0, 1, 10, 0, 1);
    b.Idat({10, 20, 30, 0, 40, 50, 60, 255}, 2);
    b.Fctl(1, 1, 1, 0, 1, 10, 0, 1);
    b.Fdat({1, 2, 3, 0}, 1);
    b.Iend();
    std::vector<Frame> frames;
    ASSERT_EQ(0, Read(b.out, frames));
    ASSERT_EQ(2u, frames.size());
    EXPECT_EQ((std::vector<uint8_t>{30, 20, 10, 0}), At(frames[0], 0, 0));
    EXPECT_EQ((std::vector<uint8_t>{60, 50, 40, 255}), At(frames[0], 1, 0));
    // Blend over with a transparent source leaves the canvas.
    EXPECT_EQ((std::vector<uint8_t>{60, 50, 40, 255}), At(frames[1], 1, 0));
}

TEST_F(ApngTest, DisposeOperations)
{
    // Canvas 3 x 1. Frame 0: all green, dispose 2 (taken as 1, being the first). Frame 1: the
    // middle pixel red, dispose 2. Frame 2: the right pixel blue.
    ApngBuilder b(3, 1);
    b.Actl(3);
    b.Fctl(3, 1, 0, 0, 1, 10, 2, 0);
    b.Idat(b.Solid(3, 1, {0, 255, 0, 255}), 3);
    b.Fctl(1, 1, 1, 0, 1, 10, 2, 0);
    b.Fdat(b.Solid(1, 1, {255, 0, 0, 255}), 1);
    b.Fctl(1, 1, 2, 0, 1, 10, 0, 0);
    b.Fdat(b.Solid(1, 1, {0, 0, 255, 255}), 1);
    b.Iend();
    std::vector<Frame> frames;
    ASSERT_EQ(0, Read(b.out, frames));
    ASSERT_EQ(3u, frames.size());
    const std::vector<uint8_t> green = {0, 255, 0, 255};
    const std::vector<uint8_t> red = {0, 0, 255, 255};
    const std::vector<uint8_t> blue = {255, 0, 0, 255};
    EXPECT_EQ(green, At(frames[0], 1, 0));
    // Frame 0 was cleared after it was shown: frame 1 shows only its own pixel.
    EXPECT_EQ(kClear, At(frames[1], 0, 0));
    EXPECT_EQ(red, At(frames[1], 1, 0));
    // Frame 1 restored the canvas from before it: cleared, so frame 2 shows only blue.
    EXPECT_EQ(kClear, At(frames[2], 1, 0));
    EXPECT_EQ(blue, At(frames[2], 2, 0));
}

TEST_F(ApngTest, DisposePreviousRestoresTheCanvas)
{
    ApngBuilder b(2, 1);
    b.Actl(3);
    b.Fctl(2, 1, 0, 0, 1, 10, 0, 0);
    b.Idat(b.Solid(2, 1, {0, 255, 0, 255}), 2);
    b.Fctl(1, 1, 0, 0, 1, 10, 2, 0);
    b.Fdat(b.Solid(1, 1, {255, 0, 0, 255}), 1);
    b.Fctl(1, 1, 1, 0, 1, 10, 0, 0);
    b.Fdat(b.Solid(1, 1, {0, 0, 255, 255}), 1);
    b.Iend();
    std::vector<Frame> frames;
    ASSERT_EQ(0, Read(b.out, frames));
    ASSERT_EQ(3u, frames.size());
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 255, 255}), At(frames[1], 0, 0));
    EXPECT_EQ((std::vector<uint8_t>{0, 255, 0, 255}), At(frames[2], 0, 0));   // red undone
    EXPECT_EQ((std::vector<uint8_t>{255, 0, 0, 255}), At(frames[2], 1, 0));
}

// The full load composes each frame in its block of the strip, on a copy of the block before it:
// an independent reader (apngdis) composes the same frames from a file that uses every dispose
// and blend operation, with transparent and half-transparent pixels over all kinds of pixels,
// after a default image outside the animation; ReadAnimatedPng's list holds the same frames.
TEST_F(ApngTest, StripFramesMatchAnIndependentReader)
{
    if (UnixPath(dir.Path()).empty() || !NativeProgramExists("/usr/bin/apngdis"))
        GTEST_SKIP() << "needs Wine and Debian's apngdis";
    auto pattern = [](uint32_t w, uint32_t h, int k) {
        static const uint8_t alphas[5] = {0, 255, 128, 64, 200};
        Bytes rows;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                rows.insert(rows.end(), {static_cast<uint8_t>(40 * k + 30 * x), static_cast<uint8_t>(200 - 20 * y),
                                         static_cast<uint8_t>(17 * k + 50), alphas[(x + y + k) % 5]});
        return rows;
    };
    const struct {
        uint32_t w, h, x, y;
        uint8_t dispose, blend;
    } frames[] = {
        {6, 5, 0, 0, 2, 1},   // the animation's first frame: blend 0, and dispose 2 taken as 1
        {3, 2, 1, 1, 2, 1}, {2, 3, 4, 2, 1, 1}, {6, 5, 0, 0, 0, 1},
        {4, 1, 0, 4, 0, 0}, {1, 1, 5, 0, 2, 0}, {6, 5, 0, 0, 0, 1},
    };
    ApngBuilder b(6, 5);
    b.Actl(7);
    b.Idat(pattern(6, 5, 9), 6);   // the default image, outside the animation
    for (int k = 0; k < 7; ++k) {
        const auto& f = frames[k];
        b.Fctl(f.w, f.h, f.x, f.y, 1, static_cast<uint16_t>(10 + k), f.dispose, f.blend);
        b.Fdat(pattern(f.w, f.h, k), f.w);
    }
    b.Iend();

    const std::wstring path = Write(b.out);
    std::vector<ApngFrame> list;
    ASSERT_EQ(0, ReadAnimatedPng(nullptr, path.c_str(), list, nullptr));
    ASSERT_EQ(8u, list.size());
    NImageFilePNG png;
    ASSERT_EQ(NR_OK, png.Load(path.c_str(), 0, 0, nullptr));
    ASSERT_EQ(8, png.GetPageCount());
    ASSERT_TRUE(pngtest::Disassemble(dir.Path(), L"anim.png"));
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        // apngdis names the default image outside the animation f0, the animation's frames f1 on.
        const std::wstring shown = pngtest::DisassembledFrame(dir.Path(), k, L"png");
        ASSERT_FALSE(shown.empty());
        NImageFilePNG frame;
        ASSERT_EQ(NR_OK, frame.Load(shown.c_str(), 0, 0, nullptr));
        Bytes reference;
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 6; ++x) {
                uint8_t rgba[4];
                pngtest::PixelRgba(frame.picture, x, y, rgba);
                reference.insert(reference.end(), rgba, rgba + 4);
            }
            EXPECT_EQ(0, memcmp(list[k].Row(y), pngtest::Row(png.picture, y, k), 6 * 4)) << y;
        }
        EXPECT_EQ("", pngtest::ComparePixels(png.picture, reference, 4, k));
    }
}

// A palette file: the PLTE and tRNS chunks before the first image data are replayed for every
// frame; a tEXt and a gAMA chunk there do no harm.
TEST_F(ApngTest, ChunksBeforeImageDataAreReplayed)
{
    ApngBuilder b(2, 2, 3, 1);
    b.Append(pngtest::Chunk("gAMA", {0, 0, 0xB1, 0x8F}));
    b.Append(pngtest::Chunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255}));
    b.Append(pngtest::Chunk("tRNS", {255, 128}));
    b.Append(pngtest::Chunk("tEXt", {'A', 0, 'b'}));
    b.Actl(2);
    b.Fctl(2, 2, 0, 0, 1, 10, 0, 0);
    b.Idat({0, 1, 2, 0}, 2);
    b.Fctl(1, 1, 1, 1, 1, 10, 0, 0);
    b.Fdat({1}, 1);
    b.Iend();
    std::vector<Frame> frames;
    ASSERT_EQ(0, Read(b.out, frames));
    ASSERT_EQ(2u, frames.size());
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 255, 255}), At(frames[0], 0, 0));
    EXPECT_EQ((std::vector<uint8_t>{0, 255, 0, 128}), At(frames[0], 1, 0));
    EXPECT_EQ((std::vector<uint8_t>{255, 0, 0, 255}), At(frames[0], 0, 1));
    EXPECT_EQ((std::vector<uint8_t>{0, 255, 0, 128}), At(frames[1], 1, 1));
}

// Walks ended early return the frames completed before; the consumed size tells where the walk
// stopped.
TEST_F(ApngTest, DefectsEndTheWalk)
{
    auto threeFrames = [](int defect) {
        ApngBuilder b(2, 2);
        b.Actl(3);
        b.Fctl(2, 2, 0, 0, 1, 10, 0, 0);
        b.Idat(b.Solid(2, 2, {1, 2, 3, 255}), 2);
        b.Fctl(2, 2, 0, 0, 1, 10, 0, 0);
        b.Fdat(b.Solid(2, 2, {4, 5, 6, 255}), 2);
        switch (defect) {
        case 0:   // a rectangle past the canvas
            b.Fctl(2, 2, 1, 0, 1, 10, 0, 0);
            break;
        case 1:   // a chunk type with a digit, inside the third frame (which is then lost)
            b.Fctl(2, 2, 0, 0, 1, 10, 0, 0);
            b.Fdat(b.Solid(2, 2, {7, 8, 9, 255}), 2);
            b.Append(pngtest::Chunk("t3Xt", {1, 2}));
            break;
        case 2:   // an fdAT too short for its sequence number
            b.Fctl(2, 2, 0, 0, 1, 10, 0, 0);
            b.Append(pngtest::Chunk("fdAT", {0, 0}));
            break;
        case 3:   // dispose 3
            b.Fctl(2, 2, 0, 0, 1, 10, 3, 0);
            break;
        case 4:   // image data that ends after the first of the frame's two rows
            b.Fctl(2, 2, 0, 0, 1, 10, 0, 0);
            b.Fdat(b.Solid(2, 1, {7, 8, 9, 255}), 2);
            b.Fctl(2, 2, 0, 0, 1, 10, 0, 0);
            break;
        case 5:   // an fdAT of a sequence number alone: no data can fill the frame
            b.Fctl(2, 2, 0, 0, 1, 10, 0, 0);
            b.Append(pngtest::Chunk("fdAT", {0, 0, 0, 9}));
            b.Fctl(2, 2, 0, 0, 1, 10, 0, 0);
            break;
        }
        const size_t end = b.out.size();
        b.Fctl(2, 2, 0, 0, 1, 10, 0, 0);
        b.Fdat(b.Solid(2, 2, {7, 8, 9, 255}), 2);
        b.Iend();
        return std::make_pair(b.out, end);
    };
    // The full load shows the two frames, so the verification, which reads up to the first whole
    // frame, keeps the file; the quick loads show the default image, unless libpng itself refuses
    // the defect (a chunk type with a digit) on its way to IEND.
    const char* answers[6] = {"0/0/0", "404/404/0", "0/0/0", "0/0/0", "0/0/0", "0/0/0"};
    for (int defect = 0; defect < 6; ++defect) {
        SCOPED_TRACE(defect);
        const auto [bytes, end] = threeFrames(defect);
        std::vector<Frame> frames;
        uint64_t consumed = 0;
        ASSERT_EQ(0, Read(bytes, frames, &consumed));
        EXPECT_EQ(2u, frames.size());
        EXPECT_EQ(end, consumed);
        EXPECT_EQ((std::vector<uint8_t>{6, 5, 4, 255}), At(frames[1], 0, 0));
        EXPECT_EQ(answers[defect], ThreeAnswers(Write(bytes)));
    }
}

TEST_F(ApngTest, TruncatedFileKeepsCompleteFramesAndConsumesAll)
{
    ApngBuilder b(8, 8);
    b.Actl(3);
    for (int k = 0; k < 3; ++k) {
        b.Fctl(8, 8, 0, 0, 1, 10, 0, 0);
        Bytes rows;
        for (int i = 0; i < 64; ++i)
            rows.insert(rows.end(), {static_cast<uint8_t>(i * 3 + k), static_cast<uint8_t>(k * 50), 9, 255});
        if (k == 0)
            b.Idat(rows, 8);
        else
            b.Fdat(rows, 8);
    }
    b.Iend();
    Bytes cut = b.out;
    cut.resize(cut.size() - 12 - 20);   // into the third frame's data
    std::vector<Frame> frames;
    uint64_t consumed = 0;
    ASSERT_EQ(0, Read(cut, frames, &consumed));
    EXPECT_EQ(2u, frames.size());
    EXPECT_EQ(cut.size(), consumed);

    // A chunk length that claims far more than the file holds is not read (nor allocated).
    Bytes huge = b.out;
    const auto chunks = pngtest::Chunks(huge);
    const size_t lastFdat = chunks[chunks.size() - 2].offset;
    huge[lastFdat] = 0x7F;
    huge[lastFdat + 1] = 0xFF;
    frames.clear();
    ASSERT_EQ(0, Read(huge, frames, &consumed));
    EXPECT_EQ(2u, frames.size());
    EXPECT_EQ(huge.size(), consumed);
}

// CRC errors inside the frame data do not stop the frame.
TEST_F(ApngTest, CrcErrorsAreIgnored)
{
    ApngBuilder b(2, 1);
    b.Actl(2);
    b.Fctl(2, 1, 0, 0, 1, 10, 0, 0);
    b.Idat(b.Solid(2, 1, {9, 9, 9, 255}), 2);
    b.Fctl(2, 1, 0, 0, 1, 10, 0, 0);
    b.Fdat(b.Solid(2, 1, {7, 7, 7, 255}), 2);
    b.Iend();
    for (const auto& c : pngtest::Chunks(b.out))
        if (c.type == "fdAT" || c.type == "IDAT")
            b.out[c.offset + 8 + c.length] ^= 0x55;
    std::vector<Frame> frames;
    ASSERT_EQ(0, Read(b.out, frames));
    ASSERT_EQ(2u, frames.size());
    EXPECT_EQ((std::vector<uint8_t>{7, 7, 7, 255}), At(frames[1], 1, 0));
}

TEST_F(ApngTest, FailuresWithoutFrames)
{
    std::vector<ApngFrame> list;
    uint64_t consumed = 77;
    EXPECT_EQ(-1, ReadAnimatedPng(nullptr, dir.File(L"missing.png").c_str(), list, &consumed));
    EXPECT_EQ(77u, consumed);
    NImageBuffer strip;
    std::vector<ApngDelay> delays;
    EXPECT_EQ(-1, ReadAnimatedPngStrip(dir.File(L"missing.png").c_str(), strip, delays, &consumed));
    EXPECT_EQ(77u, consumed);

    ApngBuilder big(1000001, 1);
    big.Actl(2);
    std::vector<Frame> frames;
    EXPECT_EQ(-1, Read(big.out, frames, &consumed));
    EXPECT_EQ(77u, consumed);

    // An acTL without data: libpng's error for it fails the load.
    ApngBuilder empty(2, 2);
    empty.Append(pngtest::Chunk("acTL", {}));
    empty.Idat(empty.Solid(2, 2, {1, 1, 1, 255}), 2);
    empty.Iend();
    NImageFilePNG png;
    EXPECT_EQ(NR_DECODE_FAILED, png.Load(Write(empty.out).c_str(), 0, 0, nullptr));

    // A first frame the reader cannot take (its rectangle reaches past the canvas): the full load
    // has no frame and the verification answers as it does; the thumbnail shows the default image.
    ApngBuilder outside(2, 2);
    outside.Actl(2);
    outside.Fctl(2, 3, 0, 0, 1, 10, 0, 0);
    outside.Idat(outside.Solid(2, 2, {1, 1, 1, 255}), 2);
    outside.Fctl(1, 1, 0, 0, 1, 10, 0, 0);
    outside.Fdat(outside.Solid(1, 1, {2, 2, 2, 255}), 1);
    outside.Iend();
    EXPECT_EQ("404/0/404", ThreeAnswers(Write(outside.out)));

    // An acTL of one frame is a still picture.
    ApngBuilder one(2, 2);
    one.Actl(1);
    one.Fctl(2, 2, 0, 0, 1, 10, 0, 0);
    one.Idat(one.Solid(2, 2, {1, 1, 1, 255}), 2);
    one.Iend();
    NImageFilePNG still;
    EXPECT_EQ(NR_OK, still.Load(Write(one.out).c_str(), 0, 0, nullptr));
    EXPECT_FALSE(still.IsAnimated());
    EXPECT_EQ(1, still.GetPageCount());
}

// An acTL chunk without data fails the load that looks for an animation: the full load, and the
// verification that answers for it; the thumbnail reads the still picture. After the image data of
// an animation the full load's reader passes over it, so the verification keeps such a file.
TEST_F(ApngTest, AnAnimationControlWithoutDataFailsTheLoadThatLooksForAnimations)
{
    const auto file = [](bool animated, bool beforeImageData) {
        ApngBuilder b(2, 2);
        if (animated) {
            b.Actl(2);
            b.Fctl(2, 2, 0, 0, 1, 10, 0, 0);
        }
        if (beforeImageData)
            b.Append(pngtest::Chunk("acTL", {}));
        b.Idat(b.Solid(2, 2, {1, 1, 1, 255}), 2);
        if (!beforeImageData)
            b.Append(pngtest::Chunk("acTL", {0, 0}));
        if (animated) {
            b.Fctl(1, 1, 0, 0, 1, 10, 0, 0);
            b.Fdat(b.Solid(1, 1, {2, 2, 2, 255}), 1);
        }
        b.Iend();
        return b.out;
    };
    EXPECT_EQ("404/0/404", ThreeAnswers(Write(file(false, true))));
    EXPECT_EQ("404/0/404", ThreeAnswers(Write(file(false, false))));
    EXPECT_EQ("0/0/0", ThreeAnswers(Write(file(true, false))));
}

// A header is believed as far as the picture's own image data can fill it, at deflate's best
// ratio and the file's pixel depth, whatever follows the picture. An IHDR that claims far more
// than its IDAT chunks hold (8192 x 8192 RGBA in 11 KB) is refused the three ways the program
// loads, also with 300 KB of zeros after it as a scan candidate carries them; a canvas its data
// fills at the file's own depth (4096 x 4096 grey in 17 KB) is a whole animation of two frames.
TEST_F(ApngTest, CanvasesAreBelievedAsFarAsTheirImageDataFillsThem)
{
    const struct {
        const wchar_t* name;
        size_t zeros;
        NRESULT expected;
        size_t frames;
    } cases[] = {{L"png\\anim-huge-canvas-broken.png", 0, NR_INVALID_DATA, 0},
                 {L"png\\anim-huge-canvas-broken.png", 300 * 1024, NR_INVALID_DATA, 0},
                 {L"png\\anim-wide-canvas.png", 0, NR_OK, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)) + " + " + std::to_string(c.zeros));
        Bytes bytes = pngtest::ReadFixture(c.name);
        bytes.resize(bytes.size() + c.zeros, 0);
        const std::wstring path = Write(bytes);
        const WayAnswers answers =
            LoadThreeWaysAs<NImageFilePNG>(path, [&](const LoadWay& way, NImageFile& png, NRESULT result) {
                if (result != NR_OK)
                    return;
                if (way.IsThumbnail()) {
                    EXPECT_EQ(1, png.GetPageCount());
                    EXPECT_EQ(8, png.picture.bpp);
                }
                if (way.IsFullLoad()) {
                    ASSERT_EQ(static_cast<int>(c.frames), png.GetPageCount());
                    EXPECT_EQ(4096, png.picture.width);
                    EXPECT_EQ(4096, png.picture.height);
                    EXPECT_EQ(32, png.picture.bpp);
                    uint8_t rgba[4];
                    pngtest::PixelRgba(png.picture, 200, 200, rgba, 0);
                    EXPECT_EQ(0, rgba[0]);
                    pngtest::PixelRgba(png.picture, 200, 200, rgba, 1);   // the white square
                    EXPECT_EQ(255, rgba[0]);
                }
            });
        EXPECT_EQ(SameAnswers(c.expected), AnswersText(answers));
        if (c.expected != NR_OK) {
            for (const WayAnswer& a : answers)
                EXPECT_LE(a.peak, uint64_t{20} << 20) << a.way->name;
        }
        std::vector<ApngFrame> frames;
        ReadAnimatedPng(nullptr, path.c_str(), frames, nullptr);
        EXPECT_EQ(c.frames, frames.size());
    }
}

// The frames are believed as far as each frame's own data can fill it, never capped by the
// file's length: apngasm's ten 960 x 540 slides in 2.2 KB, and a hundred 300 x 300 frames of
// which all but the first change one pixel, load whole, with or without 300 KB of zeros after
// them (which the consumed size leaves out). A frame whose fdAT data cannot fill its rectangle
// ends the walk there.
TEST_F(ApngTest, FramesAreBelievedAsFarAsTheirOwnDataFillsThem)
{
    auto hundredFrames = [](int unfilledFrame) {
        ApngBuilder b(300, 300);
        b.Actl(100);
        b.Fctl(300, 300, 0, 0, 1, 25, 0, 0);
        b.Idat(b.Solid(300, 300, {240, 240, 224, 255}), 300);
        for (uint32_t k = 1; k < 100; ++k) {
            const bool unfilled = static_cast<int>(k) == unfilledFrame;
            b.Fctl(unfilled ? 300 : 1, unfilled ? 300 : 1, unfilled ? 0 : k, unfilled ? 0 : 150, 1, 25, 0, 0);
            b.Fdat(b.Solid(1, 1, {208, 48, 48, 255}), 1);   // one pixel's data
        }
        b.Iend();
        return b.out;
    };
    const struct {
        const char* name;
        Bytes bytes;
        size_t zeros;
        int frames;
    } cases[] = {
        {"ten slides", pngtest::ReadFixture(L"png\\anim-slides.png"), 0, 10},
        {"ten slides, zeros after", pngtest::ReadFixture(L"png\\anim-slides.png"), 300 * 1024, 10},
        {"a hundred frames", hundredFrames(0), 0, 100},
        {"a hundred frames, zeros after", hundredFrames(0), 300 * 1024, 100},
        {"frame 60 cannot be filled", hundredFrames(60), 300 * 1024, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = c.bytes;
        bytes.resize(bytes.size() + c.zeros, 0);
        const WayAnswers answers = LoadThreeWaysAs<NImageFilePNG>(Write(bytes), [&](const LoadWay& way, NImageFile& png,
                                                                                     NRESULT result) {
            if (!way.IsFullLoad() || result != NR_OK)
                return;
            EXPECT_EQ(c.frames, png.GetPageCount());
            if (c.frames == 60)
                EXPECT_LT(png.GetConsumedSize(), c.bytes.size());   // just after frame 61's control
            else
                EXPECT_EQ(c.bytes.size(), png.GetConsumedSize());
            if (c.frames == 10) {
                // Slide k's bar reaches x = 150 + 50k: at x = 500, slides 7 to 9 are white there.
                EXPECT_EQ(2000, png.GetFrameDelay(9));
                uint8_t rgba[4];
                pngtest::PixelRgba(png.picture, 500, 75, rgba, 6);
                EXPECT_EQ(0x20, rgba[0]);
                pngtest::PixelRgba(png.picture, 500, 75, rgba, 7);
                EXPECT_EQ(255, rgba[0]);
            }
        });
        EXPECT_EQ("0/0/0", AnswersText(answers));
        // The verification composes no frame and keeps none: it holds the default image at most.
        EXPECT_LE(answers[0].peak, uint64_t{4} * answers[1].width * answers[1].height + 65536);
    }
}

// Every composed frame is a whole canvas: a large canvas with small frames takes its memory from
// the decode budget like any picture. The full load composes the frames straight into the strip
// and holds beside it only the frame being decoded; a load the budget cannot hold answers "Memory
// insufficient" rather than keeping frames outside it.
TEST_F(ApngTest, FramesTakeTheirMemoryFromTheDecodeBudget)
{
    const uint32_t side = 300;
    const uint64_t canvas = uint64_t{side} * side * 4;
    ApngBuilder b(side, side);
    b.Actl(4);
    b.Fctl(side, side, 0, 0, 1, 10, 0, 0);
    b.Idat(b.Solid(side, side, {0, 0, 255, 255}), side);
    for (uint32_t i = 1; i < 4; ++i) {
        b.Fctl(1, 1, i, i, 1, 10, 0, 0);
        b.Fdat(b.Solid(1, 1, {255, 0, 0, 255}), 1);
    }
    b.Iend();
    const std::wstring path = Write(b.out);

    const uint64_t before = DecodeBudget::InUse();
    {
        NDecodeScope scope;
        NImageFilePNG png;
        ASSERT_EQ(NR_OK, png.Load(path.c_str(), 0, 0, nullptr));
        ASSERT_EQ(4, png.GetPageCount());
        // The strip and the first frame being decoded, no frames beside them.
        EXPECT_GE(scope.Peak(), 4 * canvas);
        EXPECT_LE(scope.Peak(), 5 * canvas + 4096);
        EXPECT_EQ(before + 4 * canvas, DecodeBudget::InUse());   // the strip alone is left
    }
    EXPECT_EQ(before, DecodeBudget::InUse());

    // Room for the strip, not for it beside the frame being decoded.
    const uint64_t saved = DecodeBudget::Capacity();
    DecodeBudget::SetCapacity(before + 4 * canvas);
    {
        NDecodeScope scope(0);
        std::unique_ptr<NImageFile> out;
        EXPECT_EQ(NR_NOT_ENOUGH_MEMORY, LoadImageFile(out, path.c_str(), 0, 0, nullptr, 0));
        EXPECT_TRUE(scope.Refused());
    }
    DecodeBudget::SetCapacity(saved);
    EXPECT_EQ(before, DecodeBudget::InUse());
}

// Blend over a half-transparent pixel (alpha 128) onto an opaque one.
TEST(ApngCompose, BlendOverArithmetic)
{
    uint8_t canvas[4] = {200, 100, 50, 255};
    const uint8_t source[4] = {10, 20, 250, 128};
    uint8_t* canvasRows[1] = {canvas};
    const uint8_t* rawRows[1] = {source};
    ApngReader::ComposeFrame(canvasRows, rawRows, 1, 0, 0, 1, 1);
    const uint32_t u = 128 * 255, v = 127 * 255;
    EXPECT_EQ((10 * u + 200 * v) / (u + v), canvas[0]);
    EXPECT_EQ((20 * u + 100 * v) / (u + v), canvas[1]);
    EXPECT_EQ((250 * u + 50 * v) / (u + v), canvas[2]);
    EXPECT_EQ(255, canvas[3]);

    // Onto a transparent pixel the source is copied.
    uint8_t empty[4] = {1, 2, 3, 0};
    canvasRows[0] = empty;
    ApngReader::ComposeFrame(canvasRows, rawRows, 1, 0, 0, 1, 1);
    EXPECT_EQ(0, memcmp(empty, source, 4));
}

}  // namespace
