// A load for verification only (ImageLoadOptions::verifyOnly) may decode less, but answers as a
// full load does: the same result, the same consumed size and the same full picture size, for
// whole files and for damaged ones.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <zlib.h>

#include "PngTestSupport.h"
#include "base/InputFile.h"
#include "common/TestFiles.h"
#include "common/ThreeWayLoad.h"
#include "imagefile/ImageFactory.h"
#include "imagefile/NImageFile.h"
#include "imagefile/extra/NImageFileCUT.h"
#include "imagefile/extra/NImageFileIFF2.h"
#include "imagefile/extra/NImageFileTGA.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Answer {
    NRESULT result = NR_OK;
    uint64_t consumed = 0;
    int width = 0;
    int height = 0;
};

// A quick load that decodes its picture tells the picture's size as the full size.
void ExpectPictureOfTheFullSize(const NImageFile& file, NRESULT result)
{
    if (result == NR_OK && file.picture.valid) {
        EXPECT_EQ(file.picture.width, file.fullWidth);
        EXPECT_EQ(file.picture.height, file.fullHeight);
    }
}

void ThumbnailOfTheFullSize(const LoadWay& way, NImageFile& file, NRESULT result)
{
    if (way.IsThumbnail())
        ExpectPictureOfTheFullSize(file, result);
}

// A load with the quick flag without verifyOnly: the verification's flags, decoding the picture.
Answer QuickLoad(const std::wstring& path)
{
    ImageLoadOptions options;
    std::unique_ptr<NImageFile> file;
    Answer answer;
    answer.result = LoadImageFile(file, path.c_str(), 0, 1, &options, 0);
    if (file) {
        answer.consumed = file->GetConsumedSize();
        answer.width = file->fullWidth;
        answer.height = file->fullHeight;
        ExpectPictureOfTheFullSize(*file, answer.result);
    }
    return answer;
}

const wchar_t* const kFixtures[] = {
    L"jpeg\\rgb-gradient.jpg", L"jpeg\\progressive.jpg", L"jpeg\\grey.jpg",     L"jpeg\\cmyk-icc.jpg",
    L"jpeg\\rose-arithmetic.jpg", L"jpeg\\rose-restart.jpg", L"jpeg\\exif-thumbnail.jpg",
    L"jp2\\rgb.j2k",           L"jp2\\rgb.jp2",           L"jp2\\ycc420.j2k",  L"jp2\\greya.jp2",
    L"jp2\\lossy.jp2",         L"jp2\\grey12.j2k",        L"jp2\\rgba.jp2",
    L"png\\rgb.png",           L"png\\rgba16.png",        L"png\\grey16.png", L"png\\greya.png",
    L"png\\palette4.png",      L"png\\palette-trns.png",  L"png\\grey2.png",  L"png\\grey2-interlaced.png",
    L"png\\rgb-interlaced.png", L"png\\rgb-trns.png",     L"png\\anim3.png", L"png\\rgba-small-window.png",
    L"tiff\\rgb-le.tif",        L"tiff\\rgb-be-lzw.tif",   L"tiff\\rgb-jpeg.tif", L"tiff\\rgb-zip-predictor.tif",
    L"tiff\\rgba.tif",          L"tiff\\cmyk.tif",         L"tiff\\lab.tif",    L"tiff\\pages10.tif",
    L"tiff\\rgb-packbits.tif",  L"tiff\\grey16.tif",     L"tiff\\rgb-tiled.tif",
    L"mng\\single.mng",         L"mng\\anim3.mng",         L"mng\\colour.jng",  L"mng\\alpha.jng",
    L"mng\\grey.jng",          L"mng\\prog-jdaa.jng",     L"mng\\need-unknown.mng", L"mng\\need-cacheoff-anim.mng",
    L"mng\\sprites-looped.mng",   L"mng\\flat.mng",
    L"webp\\lossy.webp",        L"webp\\lossless.webp",    L"webp\\lossy-alpha.webp", L"webp\\lossless-alpha.webp",
    L"webp\\anim.webp",
    L"bmp\\v3-1.bmp",           L"bmp\\v3-4.bmp",          L"bmp\\v3-8.bmp",    L"bmp\\v3-24.bmp",
    L"bmp\\v5-32.bmp",          L"bmp\\v5-555.bmp",        L"bmp\\v5-565.bmp",  L"bmp\\os2-8.bmp",
    L"bmp\\rle8.bmp",           L"bmp\\bmpsuite-pal4rle.bmp", L"bmp\\pal8-offset-cut.bmp",
    L"gif\\single.gif",          L"gif\\single16.gif",     L"gif\\single-interlaced.gif", L"gif\\anim3.gif",
    L"gif\\anim-local.gif",
    L"hdr\\small.hdr",           L"hdr\\small-flat.hdr",   L"hdr\\small-flipped.hdr", L"hdr\\small-xmajor.hdr",
    L"ico\\multi.ico",           L"ico\\pal8.ico",         L"ico\\png256.ico",        L"ico\\arrow.cur",
    L"pdf\\jpeg1.pdf",           L"pdf\\mixed4.pdf",
};

}  // namespace

TEST(VerifyLoad, AnswersAsAFullLoadForWholeAndDamagedFiles)
{
    TestDir dir;
    for (const wchar_t* name : kFixtures) {
        const std::wstring fixture = name;
        SCOPED_TRACE(std::string(fixture.begin(), fixture.end()));
        Bytes bytes;
        ASSERT_TRUE(ReadWholeFile(TestDataPath(fixture), bytes));
        const std::wstring extension = fixture.substr(fixture.rfind(L'.'));
        // The file itself, followed by noise, cut in the middle and with bytes of its data spoilt.
        std::vector<Bytes> variants = {bytes};
        Bytes noisy = bytes;
        for (int i = 0; i < 3000; ++i)
            noisy.push_back(static_cast<unsigned char>(i * 37 + 11));
        variants.push_back(noisy);
        variants.emplace_back(bytes.begin(), bytes.begin() + bytes.size() / 2);
        Bytes spoilt = bytes;
        for (size_t at = bytes.size() / 3; at < bytes.size(); at += 97)
            spoilt[at] ^= 0x5A;
        variants.push_back(spoilt);
        for (size_t v = 0; v < variants.size(); ++v) {
            SCOPED_TRACE(v);
            const std::wstring path = dir.File(L"candidate" + extension);
            ASSERT_TRUE(WriteWholeFile(path, variants[v]));
            const Answer quick = QuickLoad(path);
            const WayAnswers answers = LoadThreeWays(path, ThumbnailOfTheFullSize);
            const WayAnswer& verified = answers[0];
            EXPECT_EQ(quick.result, verified.result);
            if (quick.result == NR_OK) {
                EXPECT_EQ(quick.consumed, verified.consumed);
                EXPECT_EQ(quick.width, verified.width);
                EXPECT_EQ(quick.height, verified.height);
            }
            // What the verification accepts, a viewer's plain load and the thumbnail take too.
            EXPECT_TRUE(VerificationAnswersForTheLoads(answers)) << AnswersText(answers);
        }
    }
}

// Files whose quick load and preview show less than the plain load reads, where the plain load
// refuses, and a file the verification's own check of a PNG once took: the verification answers
// as the plain load does, so that no such file is kept.
TEST(VerifyLoad, AnswersForThePlainLoadWhereTheQuickLoadReadsLess)
{
    const auto fixture = [](const wchar_t* name) {
        Bytes bytes;
        EXPECT_TRUE(ReadWholeFile(TestDataPath(name), bytes));
        return bytes;
    };
    // An icon whose entry 0 (the one a plain load shows) is not a bitmap any more: the
    // preferred entry still decodes.
    Bytes icon = fixture(L"ico\\multi.ico");
    const size_t first = icon[18] | icon[19] << 8;
    icon[first + 5] = 0x7F;   // width above 1024
    // A three-frame GIF whose logical screen is 0 high.
    Bytes gif = fixture(L"gif\\anim3.gif");
    gif[8] = gif[9] = 0;
    // An animated PNG whose first frame control was spoilt on the disk (its CRC no longer
    // matches): the still picture drops it, the animation's reader uses it.
    Bytes png = fixture(L"png\\anim3.png");
    const size_t control = 8 + 25 + 20;   // after IHDR and acTL
    ASSERT_EQ(0, std::memcmp(&png[control + 4], "fcTL", 4));
    png[control + 8 + 24] = 0xE9;   // a dispose operation no frame has
    // A PNG whose tRNS chunk's type lost a letter: libpng refuses any chunk not named by four.
    Bytes named = fixture(L"png\\rgb-trns.png");
    ASSERT_EQ(0, std::memcmp(&named[33 + 4], "tRNS", 4));
    named[33 + 5] = 0x8C;
    const struct {
        const char* name;
        const wchar_t* extension;
        const Bytes& bytes;
        bool thumbnail;   // the thumbnail shows it
    } cases[] = {{"icon", L".ico", icon, true},
                 {"GIF", L".gif", gif, true},
                 {"animated PNG", L".png", png, true},
                 {"PNG chunk type", L".png", named, false}};
    TestDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = dir.File(std::wstring(L"candidate") + c.extension);
        ASSERT_TRUE(WriteWholeFile(path, c.bytes));
        const WayAnswers answers = LoadThreeWays(path, ThumbnailOfTheFullSize);
        const NRESULT plain = answers[2].result;
        EXPECT_NE(NR_OK, plain);
        EXPECT_EQ(c.thumbnail, answers[1].result == NR_OK);
        EXPECT_EQ(plain, answers[0].result) << AnswersText(answers);
    }
}

// A JPEG whose whole picture is too large to be made (22500 x 33300 at 24 bits, beyond what one
// picture may address): the full load refuses it at once, and so does the verification, though
// it decodes at an eighth, which could be made; without that the scan would keep a file that
// does not open. Arithmetic coding lets a small file carry it.
TEST(VerifyLoad, AJpegTooLargeToBeMadeIsRefusedAsTheFullLoadRefusesIt)
{
    Bytes jpeg;
    ASSERT_TRUE(ReadWholeFile(TestDataPath(L"jpeg\\rose-arithmetic.jpg"), jpeg));
    size_t at = 2;
    while (at + 9 < jpeg.size() && jpeg[at + 1] != 0xC9)
        at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
    ASSERT_LT(at + 9, jpeg.size());
    const uint16_t height = 33300, width = 22500;
    jpeg[at + 5] = height >> 8, jpeg[at + 6] = height & 0xFF;
    jpeg[at + 7] = width >> 8, jpeg[at + 8] = width & 0xFF;
    jpeg.resize(24000, 0);   // the coded data such a picture needs at least
    TestDir dir;
    const std::wstring path = dir.File(L"huge.jpg");
    ASSERT_TRUE(WriteWholeFile(path, jpeg));
    // (The thumbnail decodes it at an eighth, as it would a large photo: not loaded here.)
    for (const LoadWay& way : {kLoadWays[0], kLoadWays[2]}) {
        std::unique_ptr<NImageFile> file;
        EXPECT_EQ(NR_PICTURE_CREATE_FAILED, LoadThroughFactory(file, path.c_str(), way)) << way.name;
    }
}

// gdk-pixbuf's test bitmap that its loader must refuse: a header declaring 131168 x 4096 pixels
// of RLE4, whose runs end after 1730 bytes. On a disk, followed by enough other bytes for the
// declared size, a full decode made a 256 MiB picture and stopped there; the verification finds
// the same end without making the picture.
TEST(VerifyLoad, ATinyRunLengthBitmapOfAHugeDeclaredSizeIsOnlyWalked)
{
    Bytes bytes;
    ASSERT_TRUE(ReadWholeFile(TestDataPath(L"bmp\\gdk-pixbuf-bug776694.bmp"), bytes));
    bytes.resize(size_t{9} << 20, 0x5A);
    TestDir dir;
    const std::wstring path = dir.File(L"candidate.bmp");
    ASSERT_TRUE(WriteWholeFile(path, bytes));
    ImageLoadOptions options;
    options.verifyOnly = 1;
    std::unique_ptr<NImageFile> file;
    ASSERT_EQ(NR_OK, LoadImageFile(file, path.c_str(), 0, 1, &options, 0));
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(1730u, file->GetConsumedSize());
    EXPECT_EQ(131168, file->fullWidth);
    EXPECT_EQ(4096, file->fullHeight);
    EXPECT_LE(file->picture.width, 1);
}

namespace {

// A grey PNG whose rows have filter type 0 except the row `badRow` (none when it is not a row),
// which has a type no filter has; its CRCs are right.
Bytes PngWithBadFilter(uint32_t width, uint32_t height, uint32_t badRow)
{
    Bytes raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(y == badRow ? 7 : 0);
        for (uint32_t x = 0; x < width; ++x)
            raw.push_back(static_cast<unsigned char>((x * 7 + y * 3) & 0xFF));
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes deflated(size);
    compress(deflated.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    deflated.resize(size);
    Bytes png = pngtest::Signature();
    for (const Bytes& chunk : {pngtest::Ihdr(width, height, 8, 0), pngtest::Chunk("IDAT", deflated), pngtest::Chunk("IEND", {})})
        png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

// A grey PNG of zeros: rows of filter type 0 whatever width they are read at.
Bytes FlatGreyPng(uint32_t width, uint32_t height)
{
    Bytes png = pngtest::Signature();
    const Bytes rows(size_t{width} * height, 0);
    for (const Bytes& chunk :
         {pngtest::Ihdr(width, height, 8, 0), pngtest::Chunk("IDAT", pngtest::Deflated(rows, width)), pngtest::Chunk("IEND", {})})
        png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

// The file with every chunk of that type repeated `times` more times, or with its IHDR width
// replaced; CRCs right.
Bytes WithChunkRepeated(const Bytes& png, const char* type, int times)
{
    Bytes out(png.begin(), png.begin() + 8);
    for (const auto& chunk : pngtest::Chunks(png)) {
        const Bytes whole(png.begin() + static_cast<long>(chunk.offset),
                          png.begin() + static_cast<long>(chunk.offset + 12 + chunk.length));
        for (int k = 0; k <= (chunk.type == type ? times : 0); ++k)
            out.insert(out.end(), whole.begin(), whole.end());
    }
    return out;
}

Bytes WithWidth(const Bytes& png, uint32_t width)
{
    Bytes data(png.begin() + 16, png.begin() + 16 + 13);
    data[0] = static_cast<unsigned char>(width >> 24);
    data[1] = static_cast<unsigned char>(width >> 16);
    data[2] = static_cast<unsigned char>(width >> 8);
    data[3] = static_cast<unsigned char>(width);
    Bytes out = pngtest::Signature();
    const Bytes ihdr = pngtest::Chunk("IHDR", data);
    out.insert(out.end(), ihdr.begin(), ihdr.end());
    out.insert(out.end(), png.begin() + 8 + 25, png.end());
    return out;
}

}  // namespace

// The scan's verification of a PNG reads every row through libpng as the thumbnail and a full
// load do, keeping one row of the picture: whatever libpng refuses anywhere in the file, however
// late in a large picture, is refused the three ways, and a whole picture is verified at its
// full size and length. The loads that look for an animation read every other chunk as the
// thumbnail does.
TEST(VerifyLoad, APngAnswersAlikeTheThreeWays)
{
    TestDir dir;
    const std::wstring path = dir.File(L"candidate.png");
    const Bytes whole = PngWithBadFilter(1024, 512, 512);    // no bad row: 512 KiB of rows
    const Bytes late = PngWithBadFilter(1024, 512, 400);     // a bad row past the first 256 KiB of rows
    Bytes lateSpoilt = whole;
    lateSpoilt[lateSpoilt.size() - 40] ^= 0x01;             // image data, CRC not made right
    Bytes palette;
    ASSERT_TRUE(ReadWholeFile(TestDataPath(L"png\\palette4.png"), palette));
    Bytes earlyChunk = pngtest::Signature();
    const Bytes stray = pngtest::Chunk("fcTL", Bytes(26, 0));
    earlyChunk.insert(earlyChunk.end(), stray.begin(), stray.end());
    earlyChunk.insert(earlyChunk.end(), palette.begin() + 8, palette.end());
    const struct {
        const char* name;
        Bytes bytes;
        const char* answers;   // verification/thumbnail/full load
    } cases[] = {
        {"whole", whole, "0/0/0"},
        {"a bad filter late in a large picture", late, "404/404/404"},
        {"a changed byte the CRC finds", lateSpoilt, "404/404/404"},
        {"a bad filter in a small picture", PngWithBadFilter(64, 64, 40), "404/404/404"},
        {"the width of a large flat picture raised", WithWidth(FlatGreyPng(1024, 512), 1030), "404/404/404"},
        {"PLTE twice", WithChunkRepeated(palette, "PLTE", 1), "404/404/404"},
        {"PLTE three times", WithChunkRepeated(palette, "PLTE", 2), "404/404/404"},
        {"an unknown ancillary chunk before IHDR", earlyChunk, "0/0/0"},
        {"an unknown critical chunk", pngtest::InsertAfterIhdr(palette, pngtest::Chunk("ABCD", {1, 2})), "404/404/404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteWholeFile(path, c.bytes));
        const WayAnswers answers = LoadThreeWays(path);
        EXPECT_EQ(c.answers, AnswersText(answers));
        // The verification tells the full size and length.
        if (answers[0].result == NR_OK) {
            EXPECT_EQ(c.bytes.size(), answers[0].consumed);
            EXPECT_EQ(answers[2].width, answers[0].width);
            EXPECT_EQ(answers[2].height, answers[0].height);
        }
    }
}

namespace {

struct StandInAnswer {
    NRESULT result = NR_OK;
    uint64_t consumed = 0;
    int fullWidth = 0;
    int fullHeight = 0;
    int width = 0;
    int height = 0;
    bool operator==(const StandInAnswer& other) const
    {
        return result == other.result && consumed == other.consumed && fullWidth == other.fullWidth &&
               fullHeight == other.fullHeight && width == other.width && height == other.height;
    }
};

std::ostream& operator<<(std::ostream& out, const StandInAnswer& a)
{
    return out << "result " << a.result << ", consumed " << a.consumed << ", full " << a.fullWidth << " x "
               << a.fullHeight << ", picture " << a.width << " x " << a.height;
}

// A load by one of the program's ways, of the file at the path or of bytes standing in for it under
// that path.
StandInAnswer LoadOneWay(const std::wstring& path, const LoadWay& way, const Bytes* standIn)
{
    std::unique_ptr<NImageFile> file;
    StandInAnswer answer;
    {
        InputBuffer bytes(standIn ? standIn->data() : nullptr, standIn ? standIn->size() : 0);
        std::unique_ptr<InputStandIn> scope(standIn ? new InputStandIn(path.c_str(), bytes) : nullptr);
        answer.result = LoadThroughFactory(file, path.c_str(), way);
    }
    if (file) {
        answer.consumed = file->GetConsumedSize();
        answer.fullWidth = file->fullWidth;
        answer.fullHeight = file->fullHeight;
        answer.width = file->picture.valid ? file->picture.width : 0;
        answer.height = file->picture.valid ? file->picture.height : 0;
    }
    return answer;
}

}  // namespace

// The scan decodes its candidates from memory: bytes standing in for a file load as that file
// does, for every format the scan looks for, whole and damaged, both ways the program loads.
TEST(VerifyLoad, BytesStandingInForAFileLoadAsTheFile)
{
    std::vector<std::wstring> fixtures(std::begin(kFixtures), std::end(kFixtures));
    for (const wchar_t* more : {L"detect\\sample.heic", L"iff\\rgb24.iff", L"iff\\pal8.iff", L"ico\\multi.ico",
                                L"ico\\png256.ico", L"dcx\\three.dcx", L"jxr\\bgr24.jxr", L"jxr\\rgba128f-carved.jxr",
                                L"detect\\sample.jp2", L"gif\\anim-wide.gif", L"gif\\anim-opt.gif",
                                L"bmp\\bmpsuite-rgb32bf.bmp", L"bmp\\bmpsuite-pal4rle.bmp", L"bmp\\bmpsuite-rgba16-4444.bmp", L"psd\\rgb-rle.psd",
                                L"psd\\rgba.psd", L"psd\\cmyk.psd", L"psd\\rgb16-rle.psd", L"psd\\bitmap.psd",
                                L"psd\\indexed.psd", L"jpeg\\exif-orientation6.jpg", L"jpeg\\cmyk-adobe.jpg",
                                L"pdf\\jpeg1.pdf", L"pdf\\mixed4.pdf", L"pdf\\palette.pdf", L"tiff\\bigtiff.tif",
                                L"tiff\\grey12.tif", L"tiff\\palette-alpha-planes.tif", L"tiff\\rgb-webp.tif",
                                L"tiff\\tiled-bw.tif"})
        fixtures.push_back(more);
    TestDir dir;
    size_t loaded = 0;
    for (const std::wstring& fixture : fixtures) {
        SCOPED_TRACE(std::string(fixture.begin(), fixture.end()));
        Bytes bytes;
        ASSERT_TRUE(ReadWholeFile(TestDataPath(fixture), bytes));
        ++loaded;
        const std::wstring extension = fixture.substr(fixture.rfind(L'.'));
        // A candidate: the file followed by noise; and the same cut short and spoilt.
        Bytes candidate = bytes;
        for (int i = 0; i < 5000; ++i)
            candidate.push_back(static_cast<unsigned char>(i * 53 + 7));
        Bytes spoilt = bytes;
        for (size_t at = bytes.size() / 4; at < bytes.size(); at += 61)
            spoilt[at] ^= 0xA5;
        const std::vector<Bytes> variants = {candidate, Bytes(bytes.begin(), bytes.begin() + bytes.size() * 2 / 3),
                                             spoilt};
        for (size_t v = 0; v < variants.size(); ++v) {
            SCOPED_TRACE(v);
            const std::wstring path = dir.File(L"candidate" + extension);
            ASSERT_TRUE(WriteWholeFile(path, variants[v]));
            // The scan's two loads: the verification and the thumbnail.
            for (const LoadWay* way : {&kLoadWays[0], &kLoadWays[1]}) {
                SCOPED_TRACE(way->name);
                const StandInAnswer fromFile = LoadOneWay(path, *way, nullptr);
                // The stand-in is named like the file, but nothing is read from there.
                const std::wstring elsewhere = dir.File(L"not-written" + extension);
                StandInAnswer fromMemory = LoadOneWay(elsewhere, *way, &variants[v]);
                EXPECT_EQ(fromFile, fromMemory);
                EXPECT_FALSE(FileExists(elsewhere));
            }
        }
    }
    EXPECT_EQ(fixtures.size(), loaded);
}

// The few readers that still read through a C stream cannot read bytes standing in for a file:
// they answer as for a file that cannot be opened, and read nothing through a null stream.
TEST(VerifyLoad, ReadersOfACStreamRefuseBytesStandingIn)
{
    Bytes tga;
    Bytes cut;
    ASSERT_TRUE(ReadWholeFile(TestDataPath(L"tga\\rgb24-rle.tga"), tga));
    ASSERT_TRUE(ReadWholeFile(TestDataPath(L"cut\\grey.cut"), cut));
    const Bytes iff2 = {'F', 'O', 'R', '4', 0, 0, 0, 16, 'C', 'I', 'M', 'G', 'F', 'O', 'R', '4', 0, 0, 0, 4, 'T', 'B', 'M', 'P'};
    NImageFileTGA tgaReader;
    NImageFileCUT cutReader;
    NImageFileIFF2 iff2Reader;
    const struct {
        const wchar_t* path;
        const Bytes& bytes;
        NImageFile& reader;
    } cases[] = {{L"Z:\\standing-in\\a.tga", tga, tgaReader},
                 {L"Z:\\standing-in\\a.cut", cut, cutReader},
                 {L"Z:\\standing-in\\a.iff", iff2, iff2Reader}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + wcslen(c.path)));
        InputBuffer bytes(c.bytes.data(), c.bytes.size());
        const InputStandIn standIn(c.path, bytes);
        EXPECT_EQ(NR_FILE_OPEN_READ, c.reader.Load(c.path, 0, 0, nullptr));
        EXPECT_FALSE(c.reader.picture.valid);
    }
}
