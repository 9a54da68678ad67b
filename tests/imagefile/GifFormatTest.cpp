// The GIF format class: still pictures and their palettes, animations as frame strips (global
// and local colour tables, sub-rectangles with transparency, interlacing), the frame tables,
// the consumed size of carved candidates in every kind of load, damaged files, and writing
// single pictures and pages.
#include "imagefile/formats/NImageFileGIF.h"

#include "PngTestSupport.h"
#include "base/ScopedFile.h"
#include "common/ThreeWayLoad.h"
#include "imagefile/formats/NImageFilePNG.h"
#include "imaging/DecodeBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using pngtest::Bytes;

namespace {

class GifFormatTest : public ::testing::Test {
protected:
    std::wstring Write(const Bytes& bytes, const wchar_t* name = L"test.gif")
    {
        const std::wstring path = dir.File(name);
        WriteWholeFile(path, bytes);
        return path;
    }
    static Bytes Fixture(const std::wstring& name) { return pngtest::ReadFixture(L"gif\\" + name); }
    static std::wstring FixturePath(const std::wstring& name) { return TestDataPath(L"gif\\" + name); }

    TestDir dir;
};

// Offsets of the graphic control extensions and image descriptors of a GIF, and its length up
// to and including the trailer.
struct GifLayout {
    std::vector<size_t> controls;
    std::vector<size_t> images;
    size_t end = 0;
};

size_t SkipSubBlocks(const Bytes& b, size_t p)
{
    while (p < b.size() && b[p] != 0)
        p += 1 + b[p];
    return p + 1;
}

GifLayout Layout(const Bytes& b)
{
    GifLayout layout;
    size_t p = 13;
    if (b[10] & 0x80)
        p += 3u << ((b[10] & 7) + 1);
    while (p < b.size()) {
        if (b[p] == 0x3B) {
            layout.end = p + 1;
            break;
        }
        if (b[p] == 0x21) {
            if (b[p + 1] == 0xF9)
                layout.controls.push_back(p);
            p = SkipSubBlocks(b, p + 2);
        } else if (b[p] == 0x2C) {
            layout.images.push_back(p);
            const uint8_t packed = b[p + 9];
            p += 10;
            if (packed & 0x80)
                p += 3u << ((packed & 7) + 1);
            p = SkipSubBlocks(b, p + 1);
        } else {
            break;
        }
    }
    return layout;
}

struct StillCase {
    const wchar_t* file;
    const wchar_t* reference;
    int bitsPerPixel;
    int colours;
};

const StillCase kStills[] = {
    {L"single.gif", L"single.rgb", 8, 256},
    {L"single-interlaced.gif", L"single-interlaced.rgb", 8, 256},
    {L"single16.gif", L"single16.rgb", 4, 16},
    {L"single2.gif", L"single2.rgb", 1, 2},
};

TEST_F(GifFormatTest, StillPicturesLoadAsPalettePictures)
{
    for (const StillCase& c : kStills) {
        SCOPED_TRACE(testing::Message() << std::string(c.file, c.file + wcslen(c.file)));
        NImageFileGIF gif;
        ASSERT_EQ(NR_OK, gif.Load(FixturePath(c.file).c_str(), 0, 0, nullptr));
        EXPECT_EQ(20, gif.picture.width);
        EXPECT_EQ(15, gif.picture.height);
        EXPECT_EQ(c.bitsPerPixel, gif.picture.bpp);
        EXPECT_EQ(c.colours, gif.GetColorCount());
        EXPECT_EQ("", pngtest::ComparePixels(gif.picture, Fixture(c.reference), 3));
        EXPECT_EQ(1, gif.GetPageCount());
        EXPECT_FALSE(gif.IsMultiImage());
        EXPECT_EQ(20, gif.fullWidth);
        EXPECT_EQ(15, gif.fullHeight);
        EXPECT_EQ(Fixture(c.file).size(), gif.GetConsumedSize());
        EXPECT_EQ(FT_GIF, gif.GetFormatId());
    }
}

struct AnimationCase {
    const wchar_t* file;
    const wchar_t* reference;
    int bitsPerPixel;
    int disposal;   // of every frame, as the disposal table holds it
};

const AnimationCase kAnimations[] = {
    {L"anim3.gif", L"anim3.rgb", 8, 0},
    {L"anim-local.gif", L"anim-local.rgb", 24, 0},
    {L"anim-opt.gif", L"anim-opt.rgb", 8, 1},
    {L"anim-interlaced.gif", L"anim-interlaced.rgb", 8, 0},
    {L"anim-background.gif", L"anim-background.rgb", 8, 2},
    {L"anim-previous.gif", L"anim-previous.rgb", 8, 1},   // restore-previous is read as 1
};

TEST_F(GifFormatTest, AnimationsLoadAsFrameStrips)
{
    for (const AnimationCase& c : kAnimations) {
        SCOPED_TRACE(testing::Message() << std::string(c.file, c.file + wcslen(c.file)));
        const Bytes reference = Fixture(c.reference);
        NImageFileGIF gif;
        ASSERT_EQ(NR_OK, gif.Load(FixturePath(c.file).c_str(), 0, 0, nullptr));
        EXPECT_EQ(c.bitsPerPixel, gif.picture.bpp);
        EXPECT_EQ(24, gif.picture.width);
        EXPECT_EQ(16, gif.picture.height);   // one frame; the memory holds three
        EXPECT_EQ(24, gif.fullWidth);
        EXPECT_EQ(48, gif.fullHeight);
        EXPECT_EQ(3, gif.GetPageCount());
        EXPECT_TRUE(gif.IsMultiImage());
        EXPECT_TRUE(gif.IsAnimated());
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(7, gif.GetFrameDelay(k));
            EXPECT_EQ(c.disposal, gif.GetFrameDisposal(k));
            EXPECT_EQ("", pngtest::ComparePixels(gif.picture, reference, 3, k, static_cast<size_t>(k) * 24 * 16 * 3));
        }
        EXPECT_EQ(Fixture(c.file).size(), gif.GetConsumedSize());
    }
}

// Frames are counted and loaded by one rule, up to 65535 pixels a side: every counted frame is
// a page with its own pixels (no page left in the key colour), and a lone frame of 65535 x 1 or
// 1 x 65535 is a picture.
TEST_F(GifFormatTest, WideFramesAreCountedAndLoadedAlike)
{
    NImageFileGIF wide;
    const std::wstring path = FixturePath(L"anim-wide.gif");
    EXPECT_EQ(3, NImageFileGIF::CountFrames(path.c_str(), nullptr));
    ASSERT_EQ(NR_OK, wide.Load(path.c_str(), 0, 0, nullptr));
    EXPECT_EQ(3, wide.GetPageCount());
    EXPECT_EQ(9, wide.fullHeight);
    const Bytes reference = Fixture(L"anim-wide.rgb");
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ("", pngtest::ComparePixels(wide.picture, reference, 3, k, static_cast<size_t>(k) * 6 * 3 * 3)) << k;

    for (const wchar_t* name : {L"max-width", L"max-height"}) {
        SCOPED_TRACE(testing::Message() << std::string(name, name + wcslen(name)));
        NImageFileGIF gif;
        ASSERT_EQ(NR_OK, gif.Load(FixturePath(std::wstring(name) + L".gif").c_str(), 0, 0, nullptr));
        EXPECT_EQ(1, gif.GetPageCount());
        NImageFilePNG png;
        ASSERT_EQ(NR_OK, png.Load(FixturePath(std::wstring(name) + L".png").c_str(), 0, 0, nullptr));
        ASSERT_EQ(png.picture.width, gif.picture.width);
        ASSERT_EQ(png.picture.height, gif.picture.height);
        int wrong = 0;
        for (int y = 0; y < gif.picture.height; ++y) {
            for (int x = 0; x < gif.picture.width; ++x) {
                uint8_t a[4];
                uint8_t b[4];
                pngtest::PixelRgba(gif.picture, x, y, a);
                pngtest::PixelRgba(png.picture, x, y, b);
                wrong += memcmp(a, b, 3) != 0;
            }
        }
        EXPECT_EQ(0, wrong);
    }
}

// The colours of a frame's first rows against a picture made by ImageMagick from the same file
// (or the file it was cut from), which Pillow decodes alike; frames of an animation lie one under
// the other in the reference. "" when all agree.
std::string CompareWithPng(const NImageBuffer& picture, int frame, const NImageBuffer& reference, int rows)
{
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < reference.width; ++x) {
            uint8_t got[4];
            uint8_t want[4];
            pngtest::PixelRgba(picture, x, y, got, frame);
            pngtest::PixelRgba(reference, x, frame * rows + y, want);
            if (memcmp(got, want, 3) != 0)
                return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ")";
        }
    }
    return "";
}

// LZW data as other encoders write it: without a clear code before the first code (qtbase's
// noclearcode.gif; gdk-pixbuf's circular-table.gif, cut to its first rows, where the table went
// wrong from the first code and its strings ran in a circle), and with the widest minimum code
// size of 11, codes 12 bits wide from the start (gdk-pixbuf's max-codes.gif, Pillow's
// issue_2811.gif).
TEST_F(GifFormatTest, StreamsOfOtherEncodersDecodeAsTheyShow)
{
    struct RealCase {
        const wchar_t* file;
        int width;
        int height;
        int referenceRows;
    };
    const RealCase cases[] = {
        {L"noclearcode", 29, 18, 18},
        {L"circular-table-cut", 640, 360, 11},
        {L"max-codes", 100, 100, 100},
        {L"issue_2811", 100, 100, 100},
    };
    for (const RealCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.file, c.file + wcslen(c.file)));
        NImageFileGIF gif;
        ASSERT_EQ(NR_OK, gif.Load(FixturePath(std::wstring(c.file) + L".gif").c_str(), 0, 0, nullptr));
        EXPECT_EQ(c.width, gif.picture.width);
        EXPECT_EQ(c.height, gif.picture.height);
        NImageFilePNG png;
        ASSERT_EQ(NR_OK, png.Load(FixturePath(std::wstring(c.file) + L".png").c_str(), 0, 0, nullptr));
        ASSERT_EQ(c.width, png.picture.width);
        ASSERT_EQ(c.referenceRows, png.picture.height);
        EXPECT_EQ("", CompareWithPng(gif.picture, 0, png.picture, c.referenceRows));
    }
}

// The strip's blocks are the logical screen, also when the frames cover only part of it.
// anim-screen.gif: three 12 x 8 frames at 0,0, 4,3 and 8,6 of a 24 x 16 screen. screen-wide.gif:
// Pillow's iss634.gif cut to frames 1 and 2 (245 x 212 with transparency over each other), its
// screen width set to 32767; screen-tall.gif: the first four frames of LibreOffice's
// sf_3e0068c9b19bb548826bed0599f65745-15940-minimized.gif, a 72 x 32832 screen with frames of up
// to 64 x 64 (one of them placed beyond the screen's width). Only a screen that would make the
// strip huge, and of which the frames cover less than half, is cut to the part that they cover:
// the frames of screen-wide.gif three times over (a strip of 144 MB at the screen's size). The
// strip of screen-tall.gif keeps its screen, although the file's 1235 bytes could not fill it:
// each block starts as the one before it, whatever data the frames bring.
TEST_F(GifFormatTest, TheStripsBlocksAreTheScreenUnlessTheStripWouldBeHuge)
{
    NImageFileGIF small;
    ASSERT_EQ(NR_OK, small.Load(FixturePath(L"anim-screen.gif").c_str(), 0, 0, nullptr));
    ASSERT_EQ(24, small.picture.bpp);
    const Bytes reference = Fixture(L"anim-screen.rgb");
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ("", pngtest::ComparePixels(small.picture, reference, 3, k, static_cast<size_t>(k) * 24 * 16 * 3))
            << "frame " << k;

    struct ScreenCase {
        const wchar_t* file;
        int copies;        // of the file's frames
        int width;         // of a block
        int height;
        int frames;
        int firstWidth;    // of the first frame, which the scan and the thumbnail show
        int firstHeight;
        const wchar_t* reference;   // the two frames one under the other, transparency on magenta
    };
    const ScreenCase cases[] = {
        {L"anim-screen.gif", 1, 24, 16, 3, 12, 8, nullptr},
        {L"screen-wide.gif", 1, 32767, 245, 2, 245, 212, L"screen-wide.png"},
        {L"screen-tall.gif", 1, 72, 32832, 4, 64, 64, nullptr},
        {L"screen-wide.gif", 3, 245, 212, 6, 245, 212, L"screen-wide.png"},
    };
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.file, c.file + wcslen(c.file)) << " x" << c.copies);
        std::wstring path = FixturePath(c.file);
        if (c.copies > 1) {
            // The header (the file has no global colour table), its frames as often as asked, the trailer.
            const Bytes bytes = Fixture(c.file);
            ASSERT_EQ(0, bytes[10] & 0x80);
            ASSERT_EQ(0x3B, bytes.back());
            Bytes copied(bytes.begin(), bytes.begin() + 13);
            for (int i = 0; i < c.copies; ++i)
                copied.insert(copied.end(), bytes.begin() + 13, bytes.end() - 1);
            copied.push_back(0x3B);
            path = Write(copied);
        }

        NImageFileGIF gif;
        ASSERT_EQ(NR_OK, gif.Load(path.c_str(), 0, 0, nullptr));
        EXPECT_EQ(c.frames, gif.GetPageCount());
        EXPECT_EQ(c.width, gif.picture.width);
        EXPECT_EQ(c.height, gif.picture.height);
        EXPECT_EQ(c.width, gif.fullWidth);
        EXPECT_EQ(c.height * c.frames, gif.fullHeight);
        if (c.reference) {
            NImageFilePNG png;
            ASSERT_EQ(NR_OK, png.Load(FixturePath(c.reference).c_str(), 0, 0, nullptr));
            ASSERT_EQ(c.firstHeight * 2, png.picture.height);
            // The first two frames (later copies are drawn over the frames before them).
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ("", CompareWithPng(gif.picture, k, png.picture, c.firstHeight)) << "frame " << k;
                // The screen beyond the frames keeps the key colour.
                uint8_t corner[4];
                pngtest::PixelRgba(gif.picture, c.width - 1, c.height - 1, corner, k);
                if (c.height > c.firstHeight) {
                    EXPECT_EQ(0, memcmp(corner, "\xFF\x00\xFF", 3)) << "frame " << k;
                }
            }
        }

        NImageFileGIF quick;
        ASSERT_EQ(NR_OK, quick.Load(path.c_str(), 0, 1, nullptr));
        EXPECT_EQ(c.firstWidth, quick.picture.width);
        EXPECT_EQ(c.firstHeight, quick.picture.height);
        EXPECT_EQ(c.frames, quick.GetPageCount());
    }
}

void PutLE16(Bytes& b, size_t at, int value)
{
    b[at] = static_cast<uint8_t>(value);
    b[at + 1] = static_cast<uint8_t>(value >> 8);
}

// A GIF written to `path`: `head` (signature, screen and global colour table), then `count`
// frames that draw(i, frame) makes, each coded by the class's own encoder after a graphic control
// (with a local colour table where draw answers true), then the trailer. Answers the file's bytes;
// layout receives where its images lie.
Bytes EncodedGif(const std::wstring& path, const Bytes& head, size_t count,
                 const std::function<bool(size_t, NImageBuffer&)>& draw, GifLayout& layout)
{
    {
        ScopedFile file(path.c_str(), L"wb");
        fwrite(head.data(), 1, head.size(), file.Get());
        auto writer = std::make_unique<NImageFileGIF>();
        for (size_t i = 0; i < count; ++i) {
            NImageBuffer frame;
            const bool local = draw(i, frame);
            EXPECT_EQ(NR_OK, writer->WriteFrame(file.Get(), &frame, 100, local));
        }
        fputc(0x3B, file.Get());
    }
    Bytes bytes;
    ReadWholeFile(path, bytes);
    layout = Layout(bytes);
    EXPECT_EQ(count, layout.images.size());
    return bytes;
}

// One frame of an animation made by a test: where it lies, its size, whether it brings a local
// colour table, and the size its descriptor claims instead (0: its own).
struct Piece {
    int left;
    int top;
    int width;
    int height;
    bool local = false;
    int claimedWidth = 0;
    int claimedHeight = 0;
};

// A GIF89a of a screen of that size with a two-colour global table, whose frames are the pieces:
// two-colour stripes (a frame of more than 64 x 64 pixels is flat) coded by the class's own
// encoder, each after a graphic control. `zerosAfter` bytes of zeros follow the trailer, as the
// rest of a disk block follows a picture that a scan finds.
Bytes Animation(const TestDir& dir, int screenWidth, int screenHeight, const std::vector<Piece>& pieces,
                size_t zerosAfter = 0)
{
    Bytes head = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF};
    PutLE16(head, 6, screenWidth);
    PutLE16(head, 8, screenHeight);
    const uint8_t palette[6] = {0, 0, 0, 0xFF, 0xFF, 0xFF};
    GifLayout layout;
    Bytes bytes = EncodedGif(dir.File(L"made.gif"), head, pieces.size(), [&](size_t i, NImageBuffer& frame) {
        const Piece& piece = pieces[i];
        EXPECT_TRUE(frame.Create(piece.width, piece.height, 1, 0, palette));
        const bool flat = piece.width * piece.height > 64 * 64;
        for (int y = 0; y < piece.height; ++y)
            memset(frame.bits + static_cast<size_t>(y) * frame.stride, flat || (y & 1) ? 0 : 0xFF,
                   static_cast<size_t>(frame.stride));
        return piece.local;
    }, layout);
    for (size_t i = 0; i < pieces.size() && i < layout.images.size(); ++i) {
        const size_t at = layout.images[i];
        PutLE16(bytes, at + 1, pieces[i].left);
        PutLE16(bytes, at + 3, pieces[i].top);
        if (pieces[i].claimedWidth) {
            PutLE16(bytes, at + 5, pieces[i].claimedWidth);
            PutLE16(bytes, at + 7, pieces[i].claimedHeight);
        }
    }
    bytes.resize(bytes.size() + zerosAfter, 0);
    return bytes;
}

// Each frame is believed as far as its own LZW data can fill it, never by what follows it in the
// file; the strip of composed frames is held only to the frame count's budget, and its blocks are
// the logical screen unless that strip would pass 128 MB on a screen of which the frames reach
// less than half. Animations of the kinds common tools make (a typing animation optimised to
// small sub-rectangles, a few small frames on a tall screen), and small files whose descriptors
// claim huge frames, with the rest of a disk block after them. The frame count stops at the frame
// that takes the strip to 1000 MB and counts that frame (the strip's estimate counts a byte a
// pixel), unless it is the second and the strip would reach 1500 MB. A frame larger than the
// screen takes no more memory than the part of it that is drawn.
TEST_F(GifFormatTest, FramesAreBelievedByTheirOwnDataAndTheStripOnlyByItsBudget)
{
    // A typing animation: one full frame, then a 4 x 4 frame for each letter (7.1 KB in all, from
    // which no more than 63 blocks of the screen could be filled).
    std::vector<Piece> typing = {{0, 0, 640, 480}};
    for (int i = 1; i < 241; ++i)
        typing.push_back({(i % 60) * 10, (i / 60) * 20, 4, 4});
    // Tiny frames whose places reach over (3004 x 3004) or under (2004 x 2004) half of a
    // 4000 x 4000 screen: nine blocks of it are a strip of 144 MB by the count's estimate (18 MB
    // at one bit a pixel).
    std::vector<Piece> overHalf(9, Piece{0, 0, 4, 4});
    overHalf[1].left = overHalf[1].top = 3000;
    std::vector<Piece> underHalf(9, Piece{0, 0, 4, 4});
    underHalf[1].left = underHalf[1].top = 2000;
    // Four 16 x 16 frames with local colour tables on a 32 x 65312 screen: a strip of 25 MB.
    const std::vector<Piece> tall = {{0, 0, 16, 16, true}, {16, 10, 16, 16, true}, {0, 35, 16, 16, true},
                                     {8, 20, 16, 16, true}};
    // A descriptor that claims 8192 x 8192 over the data of 4 x 4 pixels.
    const Piece huge{0, 0, 4, 4, false, 8192, 8192};
    // A screen of 64 x 40 and frames far taller or wider than it (up to 2 MB at one bit a pixel).
    const std::vector<Piece> beyondTheScreen = {
        {0, 0, 64, 40}, {0, 0, 1024, 16384}, {16, 8, 16, 65535}, {0, 30, 65535, 256}};
    // Tiny frames reaching over half of a 4000 x 4000 screen: by the estimate 16,000,000 bytes a
    // block, which 65 frames keep below 1000 MB and the 66th takes beyond (a strip of 132 MB at
    // one bit a pixel).
    std::vector<Piece> toTheBudget(70, Piece{0, 0, 4, 4});
    toTheBudget[1].left = toTheBudget[1].top = 3000;
    // Two tiny frames at the corners of a 65535 x 12000 screen, blocks of 786 MB by the estimate:
    // the second would take the strip to 1500 MB.
    const std::vector<Piece> pastTheCeiling = {{0, 0, 4, 4}, {65531, 11996, 4, 4}};

    struct Case {
        const char* name;
        Bytes bytes;
        NRESULT answer;   // of every load
        int pages;
        int blockWidth;
        int blockHeight;
        uint64_t peak = uint64_t{32} << 20;   // the most a load may hold
    };
    const Case cases[] = {
        {"typing", Animation(dir, 640, 480, typing), NR_OK, 241, 640, 480},
        {"tiny frames reaching over half the screen", Animation(dir, 4000, 4000, overHalf), NR_OK, 9, 4000, 4000},
        {"tiny frames reaching under half the screen", Animation(dir, 4000, 4000, underHalf), NR_OK, 9, 2004, 2004},
        {"tall screen", Animation(dir, 32, 65312, tall), NR_OK, 4, 32, 65312},
        {"a huge frame, zeros after it", Animation(dir, 8192, 8192, {huge}, 200 * 1024), NR_INVALID_DATA, 0, 0, 0},
        {"two huge frames, zeros after them", Animation(dir, 8192, 8192, {huge, huge}, 200 * 1024), NR_INVALID_DATA,
         0, 0, 0},
        {"a huge frame before a small one, zeros after them",
         Animation(dir, 8192, 8192, {huge, {0, 0, 4, 4}}, 200 * 1024), NR_OK, 1, 4, 4},
        {"frames beyond the screen", Animation(dir, 64, 40, beyondTheScreen), NR_OK, 4, 64, 40, 64 << 10},
        {"the frame that takes the strip to its budget", Animation(dir, 4000, 4000, toTheBudget), NR_OK, 66, 4000,
         4000, uint64_t{140} << 20},
        {"a second frame past the ceiling", Animation(dir, 65535, 12000, pastTheCeiling), NR_OK, 1, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = Write(c.bytes);
        int pages = 0;
        int blockWidth = 0;
        int blockHeight = 0;
        const WayAnswers answers = LoadThreeWaysAs<NImageFileGIF>(path, [&](const LoadWay& way, NImageFile& file,
                                                                            NRESULT result) {
            if (!way.IsFullLoad() || result != NR_OK)
                return;
            pages = file.GetPageCount();
            blockWidth = file.picture.width;
            blockHeight = file.picture.height;
            EXPECT_EQ(blockHeight * pages, file.fullHeight);
        });
        EXPECT_EQ(SameAnswers(c.answer), AnswersText(answers));
        EXPECT_EQ(c.pages, pages);
        EXPECT_EQ(c.blockWidth, blockWidth);
        EXPECT_EQ(c.blockHeight, blockHeight);
        // No more than the strip (the tall screen's, at 24 bits a pixel, is the largest of 32 MB),
        // and a frame beyond the screen no more than its part on it.
        for (const WayAnswer& way : answers)
            EXPECT_LE(way.peak, c.peak) << way.way->name;
    }
}

// A frame of an animation made by a test, with indices of 16 colours (width x height, top row
// first): where it lies, whether its rows come interlaced, and how many of them its data brings
// (in the order of the data; the rest is cut off, as in a damaged file).
struct MadeFrame {
    int left;
    int top;
    int width;
    int height;
    bool interlaced;
    int rowsCoded;
    std::vector<uint8_t> indices;
};

// The rows of a picture in the order in which its data brings them.
std::vector<int> DataOrder(int height, bool interlaced)
{
    std::vector<int> order;
    const int start[4] = {0, 4, 2, 1};
    const int step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass)
        for (int y = interlaced ? start[pass] : 0; y < height; y += interlaced ? step[pass] : 1)
            order.push_back(y);
    return order;
}

// A GIF89a of a screen of that size with a 16-colour global table, its frames coded by the
// class's own encoder.
Bytes MadeAnimation(const TestDir& dir, int screenWidth, int screenHeight, const std::vector<MadeFrame>& frames)
{
    uint8_t palette[16 * 3];
    for (int i = 0; i < 16; ++i) {
        palette[i * 3] = static_cast<uint8_t>(i * 16);
        palette[i * 3 + 1] = static_cast<uint8_t>(255 - i * 16);
        palette[i * 3 + 2] = static_cast<uint8_t>(i * 40);
    }
    Bytes head = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x83, 0, 0};
    PutLE16(head, 6, screenWidth);
    PutLE16(head, 8, screenHeight);
    for (uint8_t b : palette)
        head.push_back(b);
    GifLayout layout;
    Bytes bytes = EncodedGif(dir.File(L"made16.gif"), head, frames.size(), [&](size_t k, NImageBuffer& coded) {
        // The coded rows one under the other in the order of the data.
        const MadeFrame& f = frames[k];
        EXPECT_TRUE(coded.Create(f.width, f.rowsCoded, 4, 0, palette));
        const std::vector<int> order = DataOrder(f.height, f.interlaced);
        for (int i = 0; i < f.rowsCoded; ++i) {
            uint8_t* line = coded.bits + static_cast<size_t>(f.rowsCoded - 1 - i) * coded.stride;
            for (int x = 0; x < f.width; ++x) {
                const uint8_t v = f.indices[static_cast<size_t>(order[i]) * f.width + x];
                line[x / 2] = static_cast<uint8_t>((x & 1) ? (line[x / 2] & 0xF0) | v : (line[x / 2] & 0x0F) | (v << 4));
            }
        }
        return false;
    }, layout);
    for (size_t i = 0; i < frames.size() && i < layout.images.size(); ++i) {
        const size_t at = layout.images[i];
        PutLE16(bytes, at + 1, frames[i].left);
        PutLE16(bytes, at + 3, frames[i].top);
        PutLE16(bytes, at + 7, frames[i].height);
        if (frames[i].interlaced)
            bytes[at + 9] |= 0x40;
    }
    return bytes;
}

// Frames that reach beyond the screen on any side, that are taller or wider than it, interlaced
// or cut short, are decoded only into the part of them that is drawn. The strip is the one that
// the same animation gives with each frame cut beforehand to that part (a frame larger than the
// screen drawn from its corner, rows that the data does not bring in index 0, a frame off the
// screen as a pixel off the screen).
TEST_F(GifFormatTest, FramesBeyondTheScreenAreDrawnAsTheirPartOnIt)
{
    const int screenWidth = 48;
    const int screenHeight = 30;
    struct Place {
        int left, top, width, height;
        bool interlaced;
        int rowsCoded;   // 0: all
    };
    const Place places[] = {
        {0, 0, 48, 30, false, 0},           // the whole screen
        {20, 7, 40, 500, false, 0},         // taller than the screen, beyond its right edge
        {5, 9, 100, 300, true, 0},          // taller and wider than the screen, interlaced
        {40, 20, 20, 25, false, 0},         // beyond the right and bottom edges
        {3, 0, 30, 4000, true, 1500},       // interlaced, cut off in its third pass
        {0, 35, 10, 10, false, 0},          // below the screen
        {50, 0, 10, 10, true, 0},           // right of the screen
        {6, 2, 4, 40000, true, 0},          // narrow: its strings reach over many rows
        {0, 0, 16, 2000, false, 12},        // cut off after 12 rows
        {10, 12, 30, 25, true, 0},          // interlaced, beyond the bottom edge
    };
    std::vector<MadeFrame> frames;
    std::vector<MadeFrame> cut;
    for (const Place& p : places) {
        const int k = static_cast<int>(frames.size());
        MadeFrame f{p.left, p.top, p.width, p.height, p.interlaced, p.rowsCoded ? p.rowsCoded : p.height, {}};
        f.indices.resize(static_cast<size_t>(p.width) * p.height);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                f.indices[static_cast<size_t>(y) * p.width + x] =
                    static_cast<uint8_t>((x * 7 + y * 3 + (y / 16) * 5 + k * 11) & 15);
        frames.push_back(f);

        const int left = p.width > screenWidth ? 0 : p.left;
        const int top = p.height > screenHeight ? 0 : p.top;
        const int columns = std::min({p.width, screenWidth, screenWidth - left});
        const int rows = std::min({p.height, screenHeight, screenHeight - top});
        if (columns <= 0 || rows <= 0) {
            cut.push_back({0, screenHeight, 1, 1, false, 1, {0}});
            continue;
        }
        std::vector<bool> coded(static_cast<size_t>(p.height), false);
        const std::vector<int> order = DataOrder(p.height, p.interlaced);
        for (int i = 0; i < f.rowsCoded; ++i)
            coded[order[i]] = true;
        MadeFrame part{left, top, columns, rows, false, rows, {}};
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                part.indices.push_back(coded[y] ? f.indices[static_cast<size_t>(y) * p.width + x] : 0);
        cut.push_back(part);
    }

    const std::wstring path = Write(MadeAnimation(dir, screenWidth, screenHeight, frames), L"beyond.gif");
    const std::wstring cutPath = Write(MadeAnimation(dir, screenWidth, screenHeight, cut), L"cut.gif");
    EXPECT_EQ("0/0/0", ThreeAnswers(path));
    NImageFileGIF beyond;
    NImageFileGIF onScreen;
    ASSERT_EQ(NR_OK, beyond.Load(path.c_str(), 0, 0, nullptr));
    ASSERT_EQ(NR_OK, onScreen.Load(cutPath.c_str(), 0, 0, nullptr));
    ASSERT_EQ(10, beyond.GetPageCount());
    ASSERT_EQ(10, onScreen.GetPageCount());
    ASSERT_EQ(4, beyond.picture.bpp);
    ASSERT_EQ(screenWidth, beyond.picture.width);
    ASSERT_EQ(screenHeight, beyond.picture.height);
    for (int k = 0; k < 10; ++k)
        for (int y = 0; y < screenHeight; ++y)
            for (int x = 0; x < screenWidth; ++x)
                ASSERT_EQ(pngtest::IndexAt(onScreen.picture, x, y, k), pngtest::IndexAt(beyond.picture, x, y, k))
                    << "frame " << k << " at " << x << "," << y;
}

// The densest LZW coding gives 2731 pixels a byte of data: a frame of 2731 x 100 pixels is
// believed from 100 bytes of sub-blocks, not from 99, whatever bytes follow its data.
TEST_F(GifFormatTest, AFrameNeedsAByteOfDataForEach2731Pixels)
{
    for (const auto& c : {std::pair<uint8_t, NRESULT>{100, NR_OK}, {99, NR_INVALID_DATA}}) {
        SCOPED_TRACE(static_cast<int>(c.first));
        Bytes bytes = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
                       0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        PutLE16(bytes, 6, 2731);
        PutLE16(bytes, 8, 100);
        PutLE16(bytes, 19 + 5, 2731);
        PutLE16(bytes, 19 + 7, 100);
        // Minimum code size 2 and one sub-block of zeros: codes of index 0, black pixels.
        bytes.insert(bytes.end(), {2, c.first});
        bytes.resize(bytes.size() + c.first, 0);
        bytes.insert(bytes.end(), {0, 0x3B});
        bytes.resize(bytes.size() + 300000, 0);
        const std::string answers = ThreeAnswers(
            Write(bytes),
            [](const LoadWay& way, NImageFile& gif, NRESULT result) {
                if (way.IsFullLoad() && result == NR_OK) {
                    EXPECT_EQ(gif.picture.height * gif.GetPageCount(), gif.fullHeight);
                }
            },
            LoadThroughClass<NImageFileGIF>);
        EXPECT_EQ(SameAnswers(c.second), answers);
    }
}

// A frame that gets no memory ends the animation there: the pages are the frames before it.
TEST_F(GifFormatTest, AFrameWithoutMemoryEndsTheAnimation)
{
    // anim-wide.gif on a screen 12000 wide, where its 6 x 3, 4100 x 1 and 12000 x 2 frames are
    // drawn whole (a frame takes memory for its part on the screen only).
    Bytes bytes = Fixture(L"anim-wide.gif");
    PutLE16(bytes, 6, 12000);
    const std::wstring path = Write(bytes);
    NDecodeScope scope(0);
    // Room for the strip (three 12000 x 3 blocks at 24 bits a pixel) and the first two frames
    // (at one bit a pixel), not for the 12000 x 2 one.
    DecodeBudget::SetCapacity(DecodeBudget::InUse() + NImageBuffer::StrideFor(12000, 24) * 9 + 1500);
    NImageFileGIF gif;
    const NRESULT r = gif.Load(path.c_str(), 0, 0, nullptr);
    DecodeBudget::SetCapacity(0);
    ASSERT_EQ(NR_OK, r);
    EXPECT_EQ(2, gif.GetPageCount());
    EXPECT_EQ(6, gif.fullHeight);
    EXPECT_EQ(3, gif.picture.height);
    // The 6 x 3 corner is the animation on its own screen.
    const Bytes reference = Fixture(L"anim-wide.rgb");
    for (int k = 0; k < 2; ++k)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x) {
                uint8_t got[4];
                pngtest::PixelRgba(gif.picture, x, y, got, k);
                EXPECT_EQ(0, memcmp(got, reference.data() + ((k * 3 + y) * 6 + x) * 3, 3)) << k << ": " << x << "," << y;
            }
}

// The scan's quick load (and a thumbnail's preview load) decodes the first frame only, but the
// consumed size still covers every frame and the trailer.
TEST_F(GifFormatTest, QuickLoadDecodesTheFirstFrameAndConsumesTheWholeAnimation)
{
    for (const AnimationCase& c : kAnimations) {
        SCOPED_TRACE(testing::Message() << std::string(c.file, c.file + wcslen(c.file)));
        for (int flag = 0; flag < 2; ++flag) {
            NImageFileGIF gif;
            ASSERT_EQ(NR_OK, gif.Load(FixturePath(c.file).c_str(), flag == 0, flag == 1, nullptr));
            EXPECT_EQ(24, gif.picture.width);
            EXPECT_EQ(16, gif.picture.height);
            EXPECT_EQ(16, gif.fullHeight);
            EXPECT_LE(gif.picture.bpp, 8);
            EXPECT_EQ(3, gif.GetPageCount());
            EXPECT_EQ("", pngtest::ComparePixels(gif.picture, Fixture(c.reference), 3));
            EXPECT_EQ(Fixture(c.file).size(), gif.GetConsumedSize());
        }
    }
}

// A carved candidate: the picture followed by unrelated bytes, including bytes that look like
// GIF block introducers. The consumed size is the picture's own length (trailer included).
TEST_F(GifFormatTest, CarvedCandidateReportsThePictureLength)
{
    std::vector<const wchar_t*> files;
    for (const StillCase& c : kStills)
        files.push_back(c.file);
    for (const AnimationCase& c : kAnimations)
        files.push_back(c.file);
    for (const wchar_t* file : files) {
        SCOPED_TRACE(testing::Message() << std::string(file, file + wcslen(file)));
        Bytes candidate = Fixture(file);
        const size_t length = candidate.size();
        for (int i = 0; i < 20000; ++i)
            candidate.push_back(static_cast<uint8_t>(i % 7 == 0 ? 0x2C : (i % 11 == 0 ? 0x21 : i * 13)));
        const std::wstring path = Write(candidate);
        for (int quick = 0; quick <= 1; ++quick) {
            NImageFileGIF gif;
            ASSERT_EQ(NR_OK, gif.Load(path.c_str(), 0, static_cast<uint8_t>(quick), nullptr));
            EXPECT_EQ(length, gif.GetConsumedSize()) << quick;
        }
    }
}

TEST_F(GifFormatTest, FrameTables)
{
    Bytes bytes = Fixture(L"anim3.gif");
    GifLayout layout = Layout(bytes);
    ASSERT_EQ(3u, layout.controls.size());
    auto setControl = [&](int frame, int disposal, uint16_t delay, int transparent) {
        const size_t p = layout.controls[frame];
        bytes[p + 3] = static_cast<uint8_t>((disposal << 2) | (transparent >= 0 ? 1 : 0));
        bytes[p + 4] = static_cast<uint8_t>(delay);
        bytes[p + 5] = static_cast<uint8_t>(delay >> 8);
        bytes[p + 6] = static_cast<uint8_t>(transparent >= 0 ? transparent : 0);
    };
    setControl(0, 3, 3, -1);
    setControl(1, 4, 7, -1);
    setControl(2, 2, 0, 5);
    NImageFileGIF gif;
    ASSERT_EQ(NR_OK, gif.Load(Write(bytes).c_str(), 0, 0, nullptr));
    EXPECT_EQ(1, gif.GetFrameDisposal(0));
    EXPECT_EQ(4, gif.GetFrameDisposal(1));
    EXPECT_EQ(2, gif.GetFrameDisposal(2));
    EXPECT_EQ(5, gif.GetFrameDelay(0));
    EXPECT_EQ(7, gif.GetFrameDelay(1));
    EXPECT_EQ(5, gif.GetFrameDelay(2));
    EXPECT_EQ(0xFFFF, gif.GetFrameTransparentIndex(0));
    EXPECT_EQ(5, gif.GetFrameTransparentIndex(2));
    EXPECT_EQ(1, gif.picture.hasTransparency);
    EXPECT_EQ(5, gif.picture.transparentIndex);

    // Without a graphic control: delay 5, disposal 1, no transparent index.
    Bytes plain = Fixture(L"anim3.gif");
    layout = Layout(plain);
    plain.erase(plain.begin() + static_cast<ptrdiff_t>(layout.controls[1]),
                plain.begin() + static_cast<ptrdiff_t>(layout.controls[1] + 8));
    NImageFileGIF noControl;
    ASSERT_EQ(NR_OK, noControl.Load(Write(plain).c_str(), 0, 0, nullptr));
    EXPECT_EQ(5, noControl.GetFrameDelay(1));
    EXPECT_EQ(1, noControl.GetFrameDisposal(1));
    EXPECT_EQ(0xFFFF, noControl.GetFrameTransparentIndex(1));
}

void MakePicture(NImageBuffer& pic, int width, int height, int bpp, int seed)
{
    uint8_t palette[256 * 3];
    for (int i = 0; i < 256; ++i) {
        palette[i * 3] = static_cast<uint8_t>(i * 5 + seed);
        palette[i * 3 + 1] = static_cast<uint8_t>(200 - i);
        palette[i * 3 + 2] = static_cast<uint8_t>(i * 11);
    }
    ASSERT_TRUE(pic.Create(width, height, bpp, 0, palette));
    for (int y = 0; y < height; ++y)
        for (int b = 0; b < pic.stride; ++b)
            pic.bits[static_cast<size_t>(y) * pic.stride + b] = static_cast<uint8_t>(b * 37 + y * 11 + seed);
}

// The first frame is placed at its own position on the logical screen like every later frame.
TEST_F(GifFormatTest, FirstFrameIsPlacedAtItsPosition)
{
    NImageBuffer screen, small, full;
    MakePicture(screen, 10, 8, 8, 1);
    MakePicture(small, 4, 3, 8, 2);
    MakePicture(full, 10, 8, 8, 3);
    const std::wstring path = dir.File(L"pages.gif");
    auto writer = std::make_unique<NImageFileGIF>();
    ASSERT_EQ(NR_OK, writer->BeginPages(path.c_str(), &screen));
    ASSERT_EQ(NR_OK, writer->AddPage(&small));
    ASSERT_EQ(NR_OK, writer->AddPage(&full));
    ASSERT_EQ(NR_OK, writer->EndPages());

    Bytes bytes;
    ReadWholeFile(path, bytes);
    const GifLayout layout = Layout(bytes);
    ASSERT_EQ(2u, layout.images.size());
    bytes[layout.images[0] + 1] = 3;   // left
    bytes[layout.images[0] + 3] = 2;   // top
    NImageFileGIF gif;
    ASSERT_EQ(NR_OK, gif.Load(Write(bytes).c_str(), 0, 0, nullptr));
    ASSERT_EQ(24, gif.picture.bpp);   // pages carry local colour tables
    uint8_t got[4], want[4];
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            pngtest::PixelRgba(gif.picture, 3 + x, 2 + y, got, 0);
            pngtest::PixelRgba(small, x, y, want);
            ASSERT_EQ(0, memcmp(got, want, 3)) << x << "," << y;
        }
    pngtest::PixelRgba(gif.picture, 0, 0, got, 0);
    EXPECT_EQ(255, got[0]);   // the key colour around the frame
    EXPECT_EQ(0, got[1]);
    EXPECT_EQ(255, got[2]);
    // Frame 1 covers the screen.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            pngtest::PixelRgba(gif.picture, x, y, got, 1);
            pngtest::PixelRgba(full, x, y, want);
            ASSERT_EQ(0, memcmp(got, want, 3)) << x << "," << y;
        }
}

TEST_F(GifFormatTest, SaveAndLoadGiveIndicesAndPaletteBack)
{
    for (int bpp : {1, 4, 8}) {
        SCOPED_TRACE(bpp);
        NImageBuffer pic;
        MakePicture(pic, 13, 9, bpp, bpp);
        NImageFileGIF writer;
        const std::wstring path = dir.File(L"saved.gif");
        ASSERT_EQ(NR_OK, writer.Save(path.c_str(), &pic, nullptr));
        NImageFileGIF reader;
        ASSERT_EQ(NR_OK, reader.Load(path.c_str(), 0, 0, nullptr));
        ASSERT_EQ(bpp, reader.picture.bpp);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 13; ++x)
                ASSERT_EQ(pngtest::IndexAt(pic, x, y), pngtest::IndexAt(reader.picture, x, y)) << x << "," << y;
        for (int i = 0; i < (1 << bpp); ++i)
            ASSERT_EQ(0, memcmp(pic.palette[i], reader.picture.palette[i], 3)) << i;
        Bytes bytes;
        ReadWholeFile(path, bytes);
        EXPECT_EQ(bytes.size(), reader.GetConsumedSize());
    }
}

TEST_F(GifFormatTest, SaveOfDeepPictureWritesEightBits)
{
    NImageBuffer pic;
    ASSERT_TRUE(pic.Create(6, 4, 24, RGB(10, 200, 30)));
    NImageFileGIF writer;
    const std::wstring path = dir.File(L"deep.gif");
    ASSERT_EQ(NR_OK, writer.Save(path.c_str(), &pic, nullptr));
    Bytes b;
    ReadWholeFile(path, b);
    ASSERT_GT(b.size(), 13u + 768 + 20);
    EXPECT_EQ(0, memcmp(b.data(), "GIF89a", 6));
    EXPECT_EQ(0xE7, b[10]);
    const size_t control = 13 + 768;
    EXPECT_EQ(0x21, b[control]);
    EXPECT_EQ(0xF9, b[control + 1]);
    EXPECT_EQ(0x00, b[control + 3]);   // no transparency
    EXPECT_EQ(10, b[control + 4]);     // 100 ms
    EXPECT_EQ(0x2C, b[control + 8]);
    EXPECT_EQ(0x00, b[control + 17]);  // no local table
    EXPECT_EQ(8, b[control + 18]);     // minimum code size
    EXPECT_EQ(0x3B, b.back());

    NImageFileGIF reader;
    ASSERT_EQ(NR_OK, reader.Load(path.c_str(), 0, 0, nullptr));
    uint8_t px[4];
    pngtest::PixelRgba(reader.picture, 3, 2, px);
    EXPECT_NEAR(10, px[0], 12);
    EXPECT_NEAR(200, px[1], 12);
    EXPECT_NEAR(30, px[2], 12);
}

TEST_F(GifFormatTest, TransparencyRoundTrip)
{
    NImageBuffer pic;
    MakePicture(pic, 5, 5, 8, 7);
    pic.hasTransparency = 1;
    pic.transparentIndex = 9;
    NImageFileGIF writer;
    const std::wstring path = dir.File(L"key.gif");
    ASSERT_EQ(NR_OK, writer.Save(path.c_str(), &pic, nullptr));
    Bytes b;
    ReadWholeFile(path, b);
    EXPECT_EQ(0x09, b[13 + 768 + 3]);
    EXPECT_EQ(9, b[13 + 768 + 6]);
    NImageFileGIF reader;
    ASSERT_EQ(NR_OK, reader.Load(path.c_str(), 0, 0, nullptr));
    EXPECT_EQ(1, reader.picture.hasTransparency);
    EXPECT_EQ(9, reader.picture.transparentIndex);
    const uint8_t magenta[3] = {0xFF, 0x00, 0xFF};
    EXPECT_EQ(0, memcmp(magenta, reader.picture.palette[9], 3));
    EXPECT_EQ(9, reader.GetFrameTransparentIndex(0));
    EXPECT_EQ(2, reader.GetFrameDisposal(0));
}

TEST_F(GifFormatTest, PageWriting)
{
    NImageBuffer a, b, deep;
    MakePicture(a, 6, 5, 4, 1);
    MakePicture(b, 6, 5, 4, 2);
    ASSERT_TRUE(deep.Create(6, 5, 24, 0));
    NImageFileGIF writer;
    const std::wstring path = dir.File(L"pages.gif");
    EXPECT_EQ(NR_WRONG_BPP, writer.BeginPages(path.c_str(), &deep));
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(NR_FILE_ERROR, writer.AddPage(&a));
    EXPECT_EQ(NR_OK, writer.EndPages());

    writer.pageDelay = 250;
    ASSERT_EQ(NR_OK, writer.BeginPages(path.c_str(), &a));
    ASSERT_EQ(NR_OK, writer.AddPage(&a));
    EXPECT_EQ(NR_WRONG_BPP, writer.AddPage(&deep));
    ASSERT_EQ(NR_OK, writer.AddPage(&b));
    ASSERT_EQ(NR_OK, writer.EndPages());

    NImageFileGIF reader;
    ASSERT_EQ(NR_OK, reader.Load(path.c_str(), 0, 0, nullptr));
    EXPECT_EQ(2, reader.GetPageCount());
    EXPECT_EQ(25, reader.GetFrameDelay(0));
    EXPECT_EQ(24, reader.picture.bpp);
    uint8_t got[4], want[4];
    for (int k = 0; k < 2; ++k)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                pngtest::PixelRgba(reader.picture, x, y, got, k);
                pngtest::PixelRgba(k == 0 ? a : b, x, y, want);
                ASSERT_EQ(0, memcmp(got, want, 3)) << k << ":" << x << "," << y;
            }
}

TEST_F(GifFormatTest, SaveFailures)
{
    NImageBuffer invalid;
    NImageFileGIF writer;
    EXPECT_EQ(NR_PICTURE_NOT_VALID, writer.Save(dir.File(L"x.gif").c_str(), &invalid, nullptr));
    NImageBuffer pic;
    MakePicture(pic, 4, 4, 8, 1);
    EXPECT_EQ(NR_FILE_OPEN_WRITE, writer.Save(dir.File(L"no\\such\\x.gif").c_str(), &pic, nullptr));
    EXPECT_EQ(NR_INVALID_DATA, writer.SaveFrom(dir.File(L"x.gif").c_str(), nullptr));
}

TEST_F(GifFormatTest, LoadFailures)
{
    NImageFileGIF gif;
    EXPECT_EQ(NR_FILE_OPEN_READ, gif.Load(dir.File(L"missing.gif").c_str(), 0, 0, nullptr));
    EXPECT_EQ(-1, NImageFileGIF::CountFrames(dir.File(L"missing.gif").c_str(), nullptr));

    Bytes wrongVersion = Fixture(L"single.gif");
    wrongVersion[4] = '8';
    EXPECT_EQ(NR_NOT_THIS_FORMAT, gif.Load(Write(wrongVersion).c_str(), 0, 0, nullptr));
    EXPECT_EQ(-2, NImageFileGIF::CountFrames(dir.File(L"test.gif").c_str(), nullptr));

    const Bytes noFrames = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0, 0x3B};
    EXPECT_EQ(NR_INVALID_DATA, gif.Load(Write(noFrames).c_str(), 0, 0, nullptr));

    Bytes zeroWidth = Fixture(L"single.gif");
    const GifLayout layout = Layout(zeroWidth);
    zeroWidth[layout.images[0] + 5] = 0;
    zeroWidth[layout.images[0] + 6] = 0;
    NImageFileGIF zero;
    EXPECT_EQ(NR_INVALID_DATA, zero.Load(Write(zeroWidth).c_str(), 0, 0, nullptr));

    // An animation on a logical screen 0 high or 0 wide has no strip to show, so the full load
    // and the verification refuse it; its thumbnail shows the first frame alone. A single
    // picture on such a screen loads every way.
    Bytes flat = Fixture(L"anim3.gif");
    flat[8] = flat[9] = 0;
    NImageFileGIF flatScreen;
    EXPECT_EQ(NR_INVALID_DATA, flatScreen.Load(Write(flat).c_str(), 0, 0, nullptr));
    EXPECT_EQ("204/0/204", ThreeAnswers(Write(flat, L"flat.gif")));
    Bytes narrow = Fixture(L"anim3.gif");
    narrow[6] = narrow[7] = 0;
    EXPECT_EQ("204/0/204", ThreeAnswers(Write(narrow, L"narrow.gif")));
    Bytes still = Fixture(L"single.gif");
    still[6] = still[7] = 0;
    EXPECT_EQ("0/0/0", ThreeAnswers(Write(still, L"still.gif")));
}

// A file cut inside its image data still loads, the frame partly drawn; the consumed size is
// the file's size.
TEST_F(GifFormatTest, TruncatedDataLoadsPartly)
{
    Bytes cut = Fixture(L"single.gif");
    cut.resize(cut.size() - 40);   // inside the second data sub-block
    NImageFileGIF gif;
    ASSERT_EQ(NR_OK, gif.Load(Write(cut).c_str(), 0, 0, nullptr));
    EXPECT_EQ(20, gif.picture.width);
    EXPECT_EQ(cut.size(), gif.GetConsumedSize());
    // The top rows are the file's.
    const Bytes reference = Fixture(L"single.rgb");
    uint8_t px[4];
    pngtest::PixelRgba(gif.picture, 0, 0, px);
    EXPECT_EQ(0, memcmp(px, reference.data(), 3));
}

// Damaged copies of the fixtures: every load answers, and a consumed size never exceeds the
// file.
TEST_F(GifFormatTest, DamagedFilesAreHandled)
{
    uint32_t seed = 4242;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (const wchar_t* name : {L"single.gif", L"single-interlaced.gif", L"anim-opt.gif", L"anim-local.gif"}) {
        const Bytes original = Fixture(name);
        for (int round = 0; round < 80; ++round) {
            Bytes damaged = original;
            const int flips = 1 + static_cast<int>(next() % 6);
            for (int i = 0; i < flips; ++i)
                damaged[6 + next() % (damaged.size() - 6)] = static_cast<uint8_t>(next());
            if (round % 4 == 0)
                damaged.resize(6 + next() % (damaged.size() - 6));
            const std::wstring path = Write(damaged);
            for (int quick = 0; quick <= 1; ++quick) {
                NImageFileGIF gif;
                const NRESULT r = gif.Load(path.c_str(), 0, static_cast<uint8_t>(quick), nullptr);
                EXPECT_TRUE(r == NR_OK || r == NR_INVALID_DATA || r == NR_FORMAT_INIT_FAILED || r == NR_ALLOCATION_FAILED)
                    << r;
                EXPECT_LE(gif.GetConsumedSize(), damaged.size());
            }
        }
    }
}

}  // namespace
