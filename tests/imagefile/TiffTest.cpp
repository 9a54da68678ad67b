// The TIFF format class: files made by ImageMagick and tiffcp (tests/data/tiff), each also as a
// carved candidate with unrelated bytes after it; layouts the tools do not write, made here
// through libtiff; the writer's compressions, colour maps, alpha and pages; failures that must
// not pass as good pictures.
#include "imagefile/formats/NImageFileTIF.h"

#include "common/TestFiles.h"
#include "common/ThreeWayLoad.h"
#include "imagefile/ByteSource.h"
#include "imagefile/ImageFactory.h"

#include <tiffio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Tests the TIFF reader and writer behind NImageFileTIF. Fixture files are loaded directly and,
// with noise appended, through the factory. Other pages are written here with libtiff or byte by
// byte, then patched, corrupted or cut short, to check what loads and what fails. Helpers read the
// bottom-up NImageBuffer by rows counted from the top, and expand 1-, 4- and 8-bit indices through
// the palette, so every depth compares as red, green and blue. Writing tests save through the
// class and read the result back both with the class and with libtiff, checking compression tags,
// colour maps and page numbers.
std::wstring Fixture(const std::wstring& name)
{
    return TestDataPath(L"tiff\\" + name);
}

// Bytes that follow a carved picture: noise with signatures of other formats in it.
Bytes Garbage(size_t size)
{
    // The noise comes from a linear congruential generator with a fixed seed, so every run appends
    // the same bytes; each byte is the top eight bits of the state.
    Bytes bytes(size);
    uint32_t state = 0x12345678u;
    for (auto& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(state >> 24);
    }
    // Only the first four bytes of each signature are copied, at offsets 100, 220, 340 and 460.
    // The size test keeps those writes inside the buffer, so a buffer of 600 bytes or fewer is
    // plain noise.
    const char* signatures[] = {"%PDF-1.4", "II*\0", "\xFF\xD8\xFF\xE0", "GIF89a"};
    for (size_t i = 0; i < 4 && size > 600; ++i)
        std::memcpy(bytes.data() + 100 + i * 120, signatures[i], 4);
    return bytes;
}

// The first pixel's bytes of picture row y counted from the top.
const uint8_t* Row(const NImageBuffer& picture, int y)
{
    // NImageBuffer stores rows bottom-up, so row y from the top is stored row height - 1 - y. With
    // height 16, y = 0 is at offset 15 * stride. The buffer's own stride is the step between rows.
    return picture.bits + static_cast<size_t>(picture.height - 1 - y) * picture.stride;
}

const uint8_t* Pixel(const NImageBuffer& picture, int x, int y)
{
    // This only works for whole-byte pixels. At 24 bits, pixel x starts x * 3 bytes into the row.
    // At 1 or 4 bits, bpp / 8 is 0 and every x gives the row start, so those depths go through
    // Index instead.
    return Row(picture, y) + static_cast<size_t>(x) * (picture.bpp / 8);
}

// Packed depths are read most significant bits first. At 1 bit, x = 3 is bit 7 - 3 = 4 of byte 0.
// At 4 bits, even x is the high nibble and odd x the low one, so x = 5 is the low nibble of byte
// 2. Any other depth is read as one byte per pixel.
int Index(const NImageBuffer& picture, int x, int y)
{
    const uint8_t* row = Row(picture, y);
    switch (picture.bpp) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
    default: return row[x];
    }
}

// The pixel's colour as blue, green, red, whatever the depth.
struct Bgr {
    // Each component is 0 to 255, in the buffer's byte order, blue first.
    int b, g, r;
};

// Pictures of 8 bits or fewer hold palette indices, and their palette entries are read blue,
// green, red like deeper pixels. Above 8 bits, the first three bytes of the pixel are the colour,
// and a fourth (alpha) byte is ignored.
Bgr ColourAt(const NImageBuffer& picture, int x, int y)
{
    if (picture.bpp <= 8) {
        const uint8_t* entry = picture.palette[Index(picture, x, y)];
        return {entry[0], entry[1], entry[2]};
    }
    const uint8_t* p = Pixel(picture, x, y);
    return {p[0], p[1], p[2]};
}

// Each channel is checked on its own, so a failure names the channel and carries the what text. A
// tolerance of 0 asks for exact values.
void ExpectColour(const Bgr& actual, int r, int g, int b, int tolerance, const char* what)
{
    EXPECT_NEAR(actual.r, r, tolerance) << what;
    EXPECT_NEAR(actual.g, g, tolerance) << what;
    EXPECT_NEAR(actual.b, b, tolerance) << what;
}

// Keeps the loader alive next to its result, because the picture the tests inspect is a member of
// the file object.
struct LoadedTiff {
    NRESULT result;
    std::unique_ptr<NImageFileTIF> file;
};

// The object is returned even when loading fails, and the result is stored rather than asserted,
// so failure tests can check both the code and the object's state.
LoadedTiff Load(const std::wstring& path)
{
    LoadedTiff loaded{NR_OK, std::make_unique<NImageFileTIF>()};
    loaded.result = loaded.file->Load(path.c_str(), 0, 1, nullptr);
    return loaded;
}

// Writes a TIFF through libtiff: one strip of the given raw rows.
struct TiffSpec {
    // The defaults describe a 4 x 2 page of one 8-bit min-is-black sample.
    uint32_t width = 4;
    uint32_t height = 2;
    uint16_t samples = 1;
    uint16_t bits = 8;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    // libtiff reads 2^bits entries from each of the three arrays, so at 8 bits each array must
    // hold 256 values. Empty arrays mean no ColorMap tag is written.
    std::vector<uint16_t> red, green, blue;   // colour map
};

// rows must already hold the whole page packed as TIFF stores it, because RowsPerStrip equal to
// the height puts everything in strip 0. No compression is set, so the bytes are stored as given.
// Returns false if the file cannot be created or the strip is rejected. The handle is closed
// either way, so the file is complete before a test reads it.
bool WriteRawTiff(const std::wstring& path, const TiffSpec& spec, Bytes rows)
{
    TIFF* file = TIFFOpenW(path.c_str(), "w");
    if (!file)
        return false;
    TIFFSetField(file, TIFFTAG_IMAGEWIDTH, spec.width);
    TIFFSetField(file, TIFFTAG_IMAGELENGTH, spec.height);
    TIFFSetField(file, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
    TIFFSetField(file, TIFFTAG_BITSPERSAMPLE, spec.bits);
    TIFFSetField(file, TIFFTAG_PHOTOMETRIC, spec.photometric);
    TIFFSetField(file, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(file, TIFFTAG_ROWSPERSTRIP, spec.height);
    if (!spec.red.empty())
        TIFFSetField(file, TIFFTAG_COLORMAP, spec.red.data(), spec.green.data(), spec.blue.data());
    const bool ok = TIFFWriteEncodedStrip(file, 0, rows.data(), static_cast<tmsize_t>(rows.size())) >= 0;
    TIFFClose(file);
    return ok;
}

// Reads the Compression tag of one directory through libtiff, independently of the class's own
// reader. Returns 0 when the file does not open or the page does not exist; 0 differs from every
// compression code the tests compare with.
uint16_t CompressionOf(const std::wstring& path, uint32_t page = 0)
{
    TIFF* file = TIFFOpenW(path.c_str(), "r");
    if (!file)
        return 0;
    uint16_t compression = 0;
    if (TIFFSetDirectory(file, static_cast<tdir_t>(page)))
        TIFFGetField(file, TIFFTAG_COMPRESSION, &compression);
    TIFFClose(file);
    return compression;
}

// ---- Reading: every fixture, as it is and carved -------------------------------------------

struct FixtureCase {
    const wchar_t* name;
    int width;
    int height;
    // This is the depth the loader produces, not the file's own: grey16.tif becomes 8 bits, and
    // fax-204x98.tif becomes 24.
    int bpp;
};

// Expected size and depth after loading. fullWidth and fullHeight must equal them too, so none of
// these fixtures is reduced while loading.
const FixtureCase kFixtures[] = {
    {L"rgb-le.tif", 24, 16, 24},
    {L"rgb-be-lzw.tif", 24, 16, 24},
    {L"rgb-zip-predictor.tif", 24, 16, 24},
    {L"rgb-packbits.tif", 24, 16, 24},
    {L"rgb-jpeg.tif", 32, 16, 24},
    {L"rgba.tif", 24, 8, 32},
    {L"cmyk.tif", 12, 8, 32},
    {L"lab.tif", 12, 8, 24},
    {L"grey8.tif", 256, 16, 8},
    {L"grey16.tif", 256, 16, 8},
    {L"grey-alpha.tif", 16, 8, 8},
    {L"palette8.tif", 64, 4, 8},
    {L"palette4.tif", 10, 4, 4},
    {L"fax-204x98.tif", 40, 40, 24},    // doubled in height
    {L"fax-204x196.tif", 40, 20, 1},
    {L"tiled-bw.tif", 40, 20, 1},
    {L"rgb-tiled.tif", 16, 8, 24},
    {L"pages10.tif", 8, 8, 8},
    {L"palette8-planes-one-sample.tif", 70, 46, 8},   // separate planes of one sample
};

// The consumed size must equal the file's length twice: once plain, and once with 5000 noise bytes
// appended. Counting any of the noise would make the second one larger.
TEST(TiffReadTest, EveryFixtureLoadsAlsoAsCarvedCandidateAndConsumesItsOwnBytes)
{
    TestDir dir;
    for (const FixtureCase& c : kFixtures) {
        // Each wide character is narrowed for the trace; every fixture name here is plain ASCII.
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        Bytes bytes;
        ASSERT_TRUE(ReadWholeFile(Fixture(c.name), bytes));

        LoadedTiff plain = Load(Fixture(c.name));
        ASSERT_EQ(plain.result, NR_OK);
        EXPECT_EQ(plain.file->picture.width, c.width);
        EXPECT_EQ(plain.file->picture.height, c.height);
        EXPECT_EQ(plain.file->picture.bpp, c.bpp);
        EXPECT_EQ(plain.file->fullWidth, c.width);
        EXPECT_EQ(plain.file->fullHeight, c.height);
        // For the plain file, the end of the picture's own data is the end of the file.
        EXPECT_EQ(plain.file->GetConsumedSize(), bytes.size());
        EXPECT_EQ(plain.file->GetFormatId(), FT_TIF);

        // The scan's candidate: the picture followed by unrelated bytes, loaded with the quick flag
        // through the factory. Nothing past the picture is interpreted or counted: the picture
        // ends where its directories and strips end.
        Bytes candidate = bytes;
        // 5000 bytes is over 600, so the appended noise carries the copied signatures.
        const Bytes garbage = Garbage(5000);
        candidate.insert(candidate.end(), garbage.begin(), garbage.end());
        const std::wstring path = dir.File(L"VSTScan0001.tif");
        ASSERT_TRUE(WriteWholeFile(path, candidate));
        std::unique_ptr<NImageFile> object;
        // Loaded through the factory with the same 0 and 1 arguments as Load. The factory must
        // still pick TIF and stop where the fixture's own bytes end.
        EXPECT_EQ(LoadImageFile(object, path.c_str(), 0, 1, nullptr, 0), NR_OK);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetFormatId(), FT_TIF);
        EXPECT_EQ(object->GetConsumedSize(), bytes.size());
        EXPECT_EQ(object->picture.width, c.width);
        EXPECT_EQ(object->picture.height, c.height);
    }
}

// Each lossless fixture must be exactly red on its top row and exactly blue at the bottom-right
// pixel. At (5, 8) both red and blue must exceed 80. The JPEG file is checked at a single point,
// within 6 per channel.
TEST(TiffReadTest, RgbFilesInBothByteOrdersAndEveryCompressionGiveTheirColours)
{
    for (const wchar_t* name : {L"rgb-le.tif", L"rgb-be-lzw.tif", L"rgb-zip-predictor.tif", L"rgb-packbits.tif"}) {
        SCOPED_TRACE(std::string(name, name + wcslen(name)));
        LoadedTiff t = Load(Fixture(name));
        ASSERT_EQ(t.result, NR_OK);
        ExpectColour(ColourAt(t.file->picture, 0, 0), 255, 0, 0, 0, "top row red");
        ExpectColour(ColourAt(t.file->picture, 23, 15), 0, 0, 255, 0, "bottom row blue");
        const Bgr middle = ColourAt(t.file->picture, 5, 8);
        EXPECT_GT(middle.r, 80);
        EXPECT_GT(middle.b, 80);
    }
    LoadedTiff jpeg = Load(Fixture(L"rgb-jpeg.tif"));
    ASSERT_EQ(jpeg.result, NR_OK);
    ExpectColour(ColourAt(jpeg.file->picture, 7, 9), 200, 40, 30, 6, "JPEG-compressed");
}

// Pixels of 32-bit pictures are blue, green, red, alpha, so half[2] is red and half[3] is alpha.
TEST(TiffReadTest, AlphaStaysStraightAndCmykAndLabConvert)
{
    LoadedTiff rgba = Load(Fixture(L"rgba.tif"));
    ASSERT_EQ(rgba.result, NR_OK);
    const uint8_t* half = Pixel(rgba.file->picture, 2, 2);
    EXPECT_NEAR(half[3], 128, 1);
    EXPECT_GE(half[2], 253) << "half-transparent red keeps its full red (not premultiplied)";
    EXPECT_EQ(half[1], 0);
    EXPECT_EQ(half[0], 0);
    const uint8_t* opaque = Pixel(rgba.file->picture, 20, 5);
    EXPECT_EQ(opaque[0], 255);
    EXPECT_EQ(opaque[2], 0);
    EXPECT_EQ(opaque[3], 255);

    // libtiff's grey page with associated (premultiplied) alpha in separate planes: the grey is
    // divided by its alpha, so that drawn over any background it gives what the file stores.
    LoadedTiff associated = Load(Fixture(L"grey-premultiplied-planes.tif"));
    ASSERT_EQ(associated.result, NR_OK);
    ASSERT_EQ(associated.file->picture.bpp, 32);
    // Worked example for the first point: stored grey 33 at alpha 52 gives 33 * 255 / 52 = 161.8,
    // and 161 is expected within 1. At alpha 255 the stored 133 stays 133.
    const struct {
        int x, y, grey, alpha;   // stored grey 33, 18, 133, 113; the grey shown is grey x 255 / alpha
    } points[] = {{13, 0, 161, 52}, {45, 0, 183, 25}, {32, 32, 133, 255}, {10, 50, 121, 237}};
    for (const auto& p : points) {
        const uint8_t* pixel = Pixel(associated.file->picture, p.x, p.y);
        EXPECT_NEAR(pixel[2], p.grey, 1) << p.x << "," << p.y;
        // The grey comes out as equal blue and red channels.
        EXPECT_EQ(pixel[0], pixel[2]);
        EXPECT_EQ(pixel[3], p.alpha);
    }
    // Pixel (0, 0) has alpha 0, so only its alpha is checked there.
    EXPECT_EQ(Pixel(associated.file->picture, 0, 0)[3], 0);

    LoadedTiff cmyk = Load(Fixture(L"cmyk.tif"));
    ASSERT_EQ(cmyk.result, NR_OK);
    // The CMYK page must give pure red within 2 per channel.
    ExpectColour(ColourAt(cmyk.file->picture, 3, 3), 255, 0, 0, 2, "CMYK red");

    LoadedTiff lab = Load(Fixture(L"lab.tif"));
    ASSERT_EQ(lab.result, NR_OK);
    // CIELab gets a tolerance of 12 per channel, the widest of any colour check in these tests.
    ExpectColour(ColourAt(lab.file->picture, 3, 3), 0, 128, 255, 12, "CIELab");
}

// A grey picture's palette must be the identity ramp, checked at 0, 51, 102, 153, 204 and 255. On
// row 7, the index at each tested x must be within 1 of x, so the 8- and 16-bit files give the
// same 8-bit levels.
TEST(TiffReadTest, GreyKeepsItsLevelsAndSixteenBitsGiveTheHighBytes)
{
    for (const wchar_t* name : {L"grey8.tif", L"grey16.tif"}) {
        SCOPED_TRACE(std::string(name, name + wcslen(name)));
        LoadedTiff t = Load(Fixture(name));
        ASSERT_EQ(t.result, NR_OK);
        for (int i = 0; i < 256; i += 51)
            ExpectColour({t.file->picture.palette[i][0], t.file->picture.palette[i][1], t.file->picture.palette[i][2]},
                         i, i, i, 0, "grey ramp");
        for (int x : {0, 1, 128, 254, 255})
            EXPECT_NEAR(Index(t.file->picture, x, 7), x, 1) << "x " << x;
    }
    LoadedTiff greyAlpha = Load(Fixture(L"grey-alpha.tif"));
    ASSERT_EQ(greyAlpha.result, NR_OK);
    EXPECT_NEAR(Index(greyAlpha.file->picture, 4, 4), 153, 1) << "the grey sample, not the alpha";
}

// Both palette fixtures run from blue at the left to red at the right on row 1, within 8 per
// channel.
TEST(TiffReadTest, PalettesAreScaledOnlyWhenTheColourMapIsSixteenBits)
{
    for (const wchar_t* name : {L"palette8.tif", L"palette4.tif"}) {
        SCOPED_TRACE(std::string(name, name + wcslen(name)));
        LoadedTiff t = Load(Fixture(name));
        ASSERT_EQ(t.result, NR_OK);
        const int last = t.file->picture.width - 1;
        ExpectColour(ColourAt(t.file->picture, 0, 1), 0, 0, 255, 8, "left blue");
        ExpectColour(ColourAt(t.file->picture, last, 1), 255, 0, 0, 8, "right red");
    }

    // A colour map whose values all fit in 8 bits is used as it is.
    TestDir dir;
    // A map whose values are all at most 255 stays unscaled. Entry 1 must give red 200, whereas
    // dividing by 257, as a 16-bit map needs, would give 0.
    TiffSpec spec;
    spec.photometric = PHOTOMETRIC_PALETTE;
    spec.red.assign(256, 0);
    spec.green.assign(256, 0);
    spec.blue.assign(256, 0);
    spec.red[1] = 200;
    spec.green[2] = 100;
    spec.blue[3] = 255;
    const std::wstring path = dir.File(L"map8.tif");
    // Indices 1, 2, 3, 0 on the top row and 3, 2, 1, 0 below, so pixels 0 to 2 of row 0 pick
    // entries 1, 2 and 3.
    ASSERT_TRUE(WriteRawTiff(path, spec, {1, 2, 3, 0, 3, 2, 1, 0}));
    LoadedTiff t = Load(path);
    ASSERT_EQ(t.result, NR_OK);
    ExpectColour(ColourAt(t.file->picture, 0, 0), 200, 0, 0, 0, "entry 1");
    ExpectColour(ColourAt(t.file->picture, 1, 0), 0, 100, 0, 0, "entry 2");
    ExpectColour(ColourAt(t.file->picture, 2, 0), 0, 0, 255, 0, "entry 3");

    // GraphicsMagick's palette page marked as separate planes: with one sample a pixel that is
    // the same layout. ImageMagick's and Pillow's reading of it.
    LoadedTiff planes = Load(Fixture(L"palette8-planes-one-sample.tif"));
    ASSERT_EQ(planes.result, NR_OK);
    ExpectColour(ColourAt(planes.file->picture, 0, 0), 50, 45, 43, 0, "planes: 0,0");
    ExpectColour(ColourAt(planes.file->picture, 35, 23), 237, 45, 54, 0, "planes: 35,23");
    ExpectColour(ColourAt(planes.file->picture, 10, 40), 179, 179, 175, 0, "planes: 10,40");
    ExpectColour(ColourAt(planes.file->picture, 69, 45), 58, 68, 53, 0, "planes: 69,45");

    LoadedTiff two = Load(Fixture(L"palette2.tif"));
    ASSERT_EQ(two.result, NR_OK) << "2-bit samples";
    // ImageMagick's reading of the four colours.
    ExpectColour(ColourAt(two.file->picture, 0, 1), 25, 0, 229, 0, "2 bits: left blue");
    ExpectColour(ColourAt(two.file->picture, 15, 1), 195, 0, 59, 0, "2 bits: right red");
}

TEST(TiffReadTest, FaxPagesAtLowVerticalResolutionAreDoubledAndTilesCoverEveryRow)
{
    LoadedTiff low = Load(Fixture(L"fax-204x98.tif"));
    LoadedTiff fine = Load(Fixture(L"fax-204x196.tif"));
    LoadedTiff tiled = Load(Fixture(L"tiled-bw.tif"));
    ASSERT_EQ(low.result, NR_OK);
    ASSERT_EQ(fine.result, NR_OK);
    ASSERT_EQ(tiled.result, NR_OK);
    // The fine page's resolution comes through as stored.
    EXPECT_EQ(fine.file->picture.dpiX, 204);
    EXPECT_EQ(fine.file->picture.dpiY, 196);

    // The same checkerboard of 15-pixel squares: the tiled file (min-is-black, 16 x 16 tiles over
    // a width of 40) matches the fax page (min-is-white, one strip) pixel for pixel; the doubled
    // page shows each square twice as high (compared away from the squares' edges, where the
    // nearest-pixel resize may pick a neighbour).
    int differences = 0;
    // The doubled page is compared row y against rows 2y and 2y + 1, because each source row
    // should appear twice.
    int doubledDifferences = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            const Bgr fax = ColourAt(fine.file->picture, x, y);
            differences += ColourAt(tiled.file->picture, x, y).r != fax.r;
            // x % 15 of 0, 1 or 14 counts as an edge, so with 15-pixel squares x = 14, 15 and 16
            // are skipped; the same rule applies to y.
            const bool nearEdge = (x % 15 <= 1 || x % 15 >= 14) || (y % 15 <= 1 || y % 15 >= 14);
            if (!nearEdge)
                doubledDifferences += (ColourAt(low.file->picture, x, 2 * y).r != fax.r) +
                                      (ColourAt(low.file->picture, x, 2 * y + 1).r != fax.r);
        }
    }
    EXPECT_EQ(differences, 0);
    EXPECT_EQ(doubledDifferences, 0);
    // The tiled file's last row must contain both white and black pixels, so the matches above
    // cannot come from two blank pictures.
    int white = 0;
    for (int x = 0; x < 40; ++x)
        white += ColourAt(tiled.file->picture, x, 19).r == 255;
    EXPECT_GT(white, 0);
    EXPECT_LT(white, 40);
}

// A fax page is one bit a pixel. Pillow's three Group 4 pages with another SamplesPerPixel are
// refused before anything is decoded (65535 samples asked for 68 GB); set back to one sample,
// the same bytes load.
TEST(TiffReadTest, FaxPagesOfMoreThanOneSampleAreRefusedBeforeDecoding)
{
    Bytes bytes;
    ASSERT_TRUE(ReadWholeFile(Fixture(L"g4-pages-65535-samples.tif"), bytes));
    // Each case writes the low byte at these offsets first.
    const size_t samplesFields[] = {126, 1206, 2298};   // in the three directories
    const struct {
        uint16_t samples;
        NRESULT result;
    } cases[] = {{65535, NR_INVALID_DATA}, {2, NR_INVALID_DATA}, {1, NR_OK}};
    TestDir dir;
    // The same buffer is patched case after case, but every case rewrites all three fields, so no
    // earlier value survives.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        for (const size_t at : samplesFields) {
            bytes[at] = static_cast<unsigned char>(c.samples & 0xFF);
            bytes[at + 1] = static_cast<unsigned char>(c.samples >> 8);
        }
        const std::wstring path = dir.File(L"g4.tif");
        ASSERT_TRUE(WriteWholeFile(path, bytes));
        NImageFileTIF file;
        // Pages 0 and 2 load through one object. The page count must stay 3 even when the load is
        // refused.
        for (const int page : {0, 2}) {
            file.SetPage(page);
            ASSERT_EQ(file.Load(path.c_str(), 0, 1, nullptr), c.result);
            EXPECT_EQ(file.GetPageCount(), 3);
            if (c.result == NR_OK) {
                // Only the one-sample file gets this far: a 3307 x 4677 page of 1 bit per pixel.
                EXPECT_EQ(file.picture.width, 3307);
                EXPECT_EQ(file.picture.height, 4677);
                EXPECT_EQ(file.picture.bpp, 1);
            }
        }
        // FindExtent judges the same bytes in memory, and must call complete exactly the files the
        // loader accepts and broken exactly those it refuses.
        MemoryByteSource source(bytes.data(), bytes.size());
        EXPECT_EQ(NImageFileTIF::FindExtent(source).IsComplete(), c.result == NR_OK);
        EXPECT_EQ(NImageFileTIF::FindExtent(source).IsBroken(), c.result != NR_OK);
    }
}

// A 640 x 64 grey JPEG page as libtiff writes it (a ramp, 90 % quality): one strip of 64 rows,
// tiles of 16 x 16, or one strip for the grey and one for an alpha sample (separate planes);
// then its SamplesPerPixel is set to `samples` (0: as written).
enum class JpegLayout { Strip, Tiles, AlphaPlane };

Bytes GreyJpegPage(const std::wstring& path, JpegLayout layout, uint16_t samples)
{
    constexpr uint32_t kWidth = 640;
    constexpr uint32_t kHeight = 64;
    constexpr uint32_t kTile = 16;
    TIFF* file = TIFFOpenW(path.c_str(), "w");
    if (!file)
        return {};
    // planes also serves as SamplesPerPixel. It is 2 only for the alpha layout, whose extra sample
    // is unassociated alpha stored in its own plane.
    const uint16_t planes = layout == JpegLayout::AlphaPlane ? 2 : 1;
    TIFFSetField(file, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(file, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(file, TIFFTAG_SAMPLESPERPIXEL, planes);
    TIFFSetField(file, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(file, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(file, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(file, TIFFTAG_JPEGQUALITY, 90);
    TIFFSetField(file, TIFFTAG_PLANARCONFIG, planes == 2 ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (planes == 2) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(file, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    // Grey rises by 1 per column and 2 per row and wraps at 256, so pixel (300, 10) is 320 & 255 =
    // 64. The alpha plane is a constant 200.
    const auto sample = [](uint32_t x, uint32_t y, uint16_t plane) {
        return static_cast<unsigned char>(plane == 0 ? (x + 2 * y) & 0xFF : 200);
    };
    bool ok = true;
    // The page is 640 / 16 = 40 tiles across and 64 / 16 = 4 down, 160 tiles in all. Both loops
    // stop at the first write libtiff rejects.
    if (layout == JpegLayout::Tiles) {
        TIFFSetField(file, TIFFTAG_TILEWIDTH, kTile);
        TIFFSetField(file, TIFFTAG_TILELENGTH, kTile);
        Bytes tile(kTile * kTile);
        for (uint32_t y0 = 0; y0 < kHeight && ok; y0 += kTile) {
            for (uint32_t x0 = 0; x0 < kWidth && ok; x0 += kTile) {
                for (uint32_t i = 0; i < kTile * kTile; ++i)
                    tile[i] = sample(x0 + i % kTile, y0 + i / kTile, 0);
                ok = TIFFWriteTile(file, tile.data(), x0, y0, 0, 0) >= 0;
            }
        }
    } else {
        // Strip number plane holds one 64-row strip per plane, so with separate planes strip 0 is
        // grey and strip 1 is alpha.
        TIFFSetField(file, TIFFTAG_ROWSPERSTRIP, kHeight);
        Bytes strip(kWidth * kHeight);
        for (uint16_t plane = 0; plane < planes && ok; ++plane) {
            for (uint32_t i = 0; i < kWidth * kHeight; ++i)
                strip[i] = sample(i % kWidth, i / kWidth, plane);
            ok = TIFFWriteEncodedStrip(file, plane, strip.data(), static_cast<tmsize_t>(strip.size())) >= 0;
        }
    }
    TIFFClose(file);
    Bytes bytes;
    // The patch below assumes a little-endian file whose first directory offset is at byte 4; the
    // 'I' test guards that.
    if (!ok || !ReadWholeFile(path, bytes) || bytes.size() < 8 || bytes[0] != 'I')
        return {};
    if (samples == 0)
        return bytes;
    // u16 reads little-endian. A directory starts with its entry count, followed by 12-byte
    // entries of tag, type, count and value. A one-count SHORT sits in the first two value bytes,
    // at entry + 8.
    const auto u16 = [&](size_t at) { return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8); };
    const size_t ifd = u16(4) | u16(6) << 16;
    for (uint32_t i = 0; i < u16(ifd); ++i) {
        const size_t entry = ifd + 2 + 12 * i;
        if (u16(entry) == TIFFTAG_SAMPLESPERPIXEL) {
            bytes[entry + 8] = static_cast<unsigned char>(samples);
            bytes[entry + 9] = static_cast<unsigned char>(samples >> 8);
            return bytes;
        }
    }
    // Empty when no SamplesPerPixel entry is found, which the caller's ASSERT_FALSE turns into a
    // failure.
    return {};
}

// A grey JPEG page whose SamplesPerPixel was raised: the data of its strip cannot fill one row
// of that many samples, and the page is refused the three ways without the buffer the header
// asks for (2.6 GB for the 64 rows of 63425 samples); a tiled one holds one tile at a time. As
// written, each page loads.
TEST(TiffReadTest, RaisedSamplesPerPixelAskForNoMoreThanTheDataCanFill)
{
    // Every strip case may hold at most 1 MB of decode budget. Only the tiled page with raised
    // samples may reach 17 MB.
    constexpr uint64_t kMegabyte = uint64_t{1} << 20;
    const struct {
        const char* name;
        JpegLayout layout;
        uint16_t samples;
        const char* answers;
        uint64_t peak;   // the most decode budget a way may hold
    } cases[] = {
        {"one strip", JpegLayout::Strip, 0, "0/0/0", kMegabyte},
        {"one strip, 63425 samples", JpegLayout::Strip, 63425, "404/404/404", kMegabyte},
        {"one strip, 7064 samples", JpegLayout::Strip, 7064, "404/404/404", kMegabyte},
        {"tiles", JpegLayout::Tiles, 0, "0/0/0", kMegabyte},
        {"tiles, 63425 samples", JpegLayout::Tiles, 63425, "404/404/404", 17 * kMegabyte},
        {"alpha plane", JpegLayout::AlphaPlane, 0, "0/0/0", kMegabyte},
    };
    TestDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = GreyJpegPage(dir.File(L"written.tif"), c.layout, c.samples);
        ASSERT_FALSE(bytes.empty());
        const std::wstring path = dir.File(L"page.tif");
        ASSERT_TRUE(WriteWholeFile(path, bytes));
        // Each of the three ways loads the page. AnswersText joins their answers with slashes, so
        // the expected text names all three at once.
        const WayAnswers answers = LoadThreeWays(path);
        EXPECT_EQ(c.answers, AnswersText(answers));
        for (const WayAnswer& way : answers)
            EXPECT_LE(way.peak, c.peak) << way.way->name;
    }
}

TEST(TiffReadTest, TenPagesAndSetPageLimitedToTheLast)
{
    NImageFileTIF file;
    // With no SetPage call, the first page loads.
    ASSERT_EQ(file.Load(Fixture(L"pages10.tif").c_str(), 0, 0, nullptr), NR_OK);
    EXPECT_EQ(file.GetPageCount(), 10);
    EXPECT_TRUE(file.IsMultiImage());
    EXPECT_FALSE(file.IsAnimated());
    EXPECT_EQ(Index(file.picture, 3, 3), 0);

    file.SetPage(3);
    ASSERT_EQ(file.Load(Fixture(L"pages10.tif").c_str(), 0, 0, nullptr), NR_OK);
    // The pages differ in the index at (3, 3): 0 on the first, 60 on page 3, 180 on the last.
    EXPECT_EQ(Index(file.picture, 3, 3), 60);
    // Pages count from 0, so asking for page 10 of ten, once the count is known, sets currentPage
    // to 9, the last.
    file.SetPage(10);
    EXPECT_EQ(file.currentPage, 9);
    ASSERT_EQ(file.Load(Fixture(L"pages10.tif").c_str(), 0, 0, nullptr), NR_OK);
    EXPECT_EQ(Index(file.picture, 3, 3), 180);
    EXPECT_EQ(file.GetPageCount(), 10);

    NImageFileTIF single;
    ASSERT_EQ(single.Load(Fixture(L"rgb-le.tif").c_str(), 0, 0, nullptr), NR_OK);
    EXPECT_EQ(single.GetPageCount(), 1);
    EXPECT_FALSE(single.IsMultiImage());
}

TEST(TiffReadTest, ThirtyTwoBitSamplesAreStretchedBetweenTheirPercentiles)
{
    TestDir dir;
    TiffSpec spec;
    spec.width = 100;
    spec.height = 1;
    spec.samples = 3;
    spec.bits = 32;
    spec.photometric = PHOTOMETRIC_RGB;
    // 12 bytes per pixel: three 32-bit unsigned samples copied in the host's byte order, the order
    // libtiff writes a new file in.
    Bytes rows(100 * 12);
    for (uint32_t x = 0; x < 100; ++x) {
        // Red rises from 1000 to 1990, green falls from 5000 to 4010, and blue is a constant 7.
        // Each channel is stretched over its own spread, so red's middle value of 1500 lands near
        // 127, green is brightest at x = 0, and the flat blue stays 0.
        const uint32_t values[3] = {1000 + x * 10, 5000 - x * 10, 7};
        std::memcpy(rows.data() + x * 12, values, 12);
    }
    const std::wstring path = dir.File(L"float.tif");
    ASSERT_TRUE(WriteRawTiff(path, spec, rows));
    LoadedTiff t = Load(path);
    ASSERT_EQ(t.result, NR_OK);
    ASSERT_EQ(t.file->picture.bpp, 24);
    EXPECT_EQ(Pixel(t.file->picture, 0, 0)[2], 0) << "below the 2nd percentile";
    EXPECT_EQ(Pixel(t.file->picture, 99, 0)[2], 255) << "above the 98th";
    EXPECT_EQ(Pixel(t.file->picture, 0, 0)[1], 255);
    const int middle = Pixel(t.file->picture, 50, 0)[2];
    EXPECT_NEAR(middle, 127, 3);
    EXPECT_EQ(Pixel(t.file->picture, 50, 0)[0], 0) << "a flat channel stays dark";
}

// ---- Variants other programs write ---------------------------------------------------------

// Expected pixels are an independent decoder's reading of each file (tests/data/tiff/README.md):
// red, green, blue and alpha (-1: the picture has none) at the points below.
struct VariantCase {
    const wchar_t* name;
    int bpp;
    // Allowed difference per channel, applied to alpha as well.
    int tolerance;
    // Five points, each given as red, green, blue, alpha, in the order of kVariantPoints.
    int pixels[5][4];
};

// Corners and interior points of the 16 x 8 picture every variant must decode to.
constexpr int kVariantPoints[5][2] = {{0, 0}, {14, 0}, {9, 4}, {3, 7}, {15, 7}};
// Most files show the same picture, so they share expected pixels through these two macros, which
// are undefined right after the table.
#define VST_RGB_PIXELS {{0, 0, 0, -1}, {238, 0, 162, -1}, {153, 145, 150, -1}, {51, 255, 115, -1}, {255, 255, 255, -1}}
#define VST_GREY_PIXELS {{0, 0, 0, -1}, {62, 62, 62, -1}, {147, 147, 147, -1}, {201, 201, 201, -1}, {255, 255, 255, -1}}

const VariantCase kVariants[] = {
    {L"bigtiff.tif", 24, 0, VST_RGB_PIXELS},
    {L"rgb-lzma.tif", 24, 0, VST_RGB_PIXELS},
    {L"rgb-zstd.tif", 24, 0, VST_RGB_PIXELS},
    {L"rgb-webp.tif", 24, 4,
     {{0, 0, 2, -1}, {224, 8, 156, -1}, {151, 141, 146, -1}, {65, 247, 120, -1}, {255, 252, 253, -1}}},
    {L"rgb10.tif", 24, 2, VST_RGB_PIXELS},
    {L"rgb12.tif", 24, 1, VST_RGB_PIXELS},
    {L"rgb14.tif", 24, 2, VST_RGB_PIXELS},
    {L"rgb12-tiled.tif", 24, 1, VST_RGB_PIXELS},
    {L"rgb-tiled.tif", 24, 0, VST_RGB_PIXELS},   // an uncompressed tile of 768 bytes
    {L"cmyk16-be.tif", 24, 1, VST_RGB_PIXELS},
    {L"grey2.tif", 8, 0, {{0, 0, 0, -1}, {0, 0, 0, -1}, {85, 85, 85, -1}, {170, 170, 170, -1}, {255, 255, 255, -1}}},
    {L"grey10.tif", 8, 1, VST_GREY_PIXELS},
    {L"grey12.tif", 8, 1, VST_GREY_PIXELS},
    {L"grey14.tif", 8, 1, VST_GREY_PIXELS},
    {L"grey32.tif", 8, 1, VST_GREY_PIXELS},
    {L"grey-float.tif", 8, 1, VST_GREY_PIXELS},
    {L"grey4-alpha.tif", 32, 0,
     {{0, 0, 0, 0}, {51, 51, 51, 255}, {136, 136, 136, 170}, {187, 187, 187, 51}, {255, 255, 255, 0}}},
    {L"palette4-alpha.tif", 32, 0,
     {{34, 119, 51, 34}, {221, 68, 170, 255}, {153, 85, 119, 170}, {34, 119, 51, 34}, {221, 204, 221, 255}}},
    {L"grey-alpha-planes.tif", 32, 1,
     {{0, 0, 0, 0}, {62, 62, 62, 238}, {147, 147, 147, 153}, {201, 201, 201, 51}, {255, 255, 255, 255}}},
    {L"palette-alpha-planes.tif", 32, 1,
     {{16, 127, 52, 9}, {236, 25, 169, 236}, {154, 156, 154, 153}, {42, 90, 57, 42}, {242, 240, 241, 242}}},
};

#undef VST_RGB_PIXELS
#undef VST_GREY_PIXELS

// Each file is found by its content (under a name that says nothing) and its samples are scaled
// to 8 bits: BigTIFF, the LZMA, ZSTD and WebP compressions, grey and RGB at depths other than 8
// and 16, floating-point grey, 16-bit CMYK, 4-bit samples with alpha and separate planes.
TEST(TiffReadTest, VariantsOtherProgramsWriteLoadWithTheirColours)
{
    TestDir dir;
    for (const VariantCase& c : kVariants) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        Bytes bytes;
        ASSERT_TRUE(ReadWholeFile(Fixture(c.name), bytes));
        // A name that says nothing makes the factory recognise TIFF from the bytes alone.
        const std::wstring path = dir.File(L"variant.bin");
        ASSERT_TRUE(WriteWholeFile(path, bytes));
        std::unique_ptr<NImageFile> object;
        ASSERT_EQ(LoadImageFile(object, path.c_str(), 0, 1, nullptr, 0), NR_OK);
        ASSERT_EQ(object->GetFormatId(), FT_TIF);
        const NImageBuffer& picture = object->picture;
        ASSERT_EQ(picture.width, 16);
        ASSERT_EQ(picture.height, 8);
        EXPECT_EQ(picture.bpp, c.bpp);
        for (int i = 0; i < 5; ++i) {
            const int x = kVariantPoints[i][0];
            const int y = kVariantPoints[i][1];
            const int* want = c.pixels[i];
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            ExpectColour(ColourAt(picture, x, y), want[0], want[1], want[2], c.tolerance, "colour");
            // Alpha is checked only when the case expects one and the picture came out at 32 bits.
            if (want[3] >= 0 && picture.bpp == 32) {
                EXPECT_NEAR(Pixel(picture, x, y)[3], want[3], c.tolerance) << "alpha";
            }
        }
    }
}

// ---- Failures -------------------------------------------------------------------------------

// Replaces the bytes of strip `strip` of the first page by 0xFF.
bool CorruptStrip(const std::wstring& path, uint32_t strip = 0)
{
    // The strip is located through libtiff and then overwritten in the raw bytes. Returns false if
    // either tag is missing, the strip number is out of range, or the strip runs past the end of
    // the file.
    TIFF* file = TIFFOpenW(path.c_str(), "r");
    if (!file)
        return false;
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    const bool found = TIFFGetField(file, TIFFTAG_STRIPOFFSETS, &offsets) == 1 &&
                       TIFFGetField(file, TIFFTAG_STRIPBYTECOUNTS, &counts) == 1 && strip < TIFFNumberOfStrips(file);
    // Offset and count are copied out before TIFFClose, which frees the arrays libtiff returned.
    const uint64_t offset = found ? offsets[strip] : 0;
    const uint64_t count = found ? counts[strip] : 0;
    TIFFClose(file);
    Bytes bytes;
    if (!found || !ReadWholeFile(path, bytes) || offset + count > bytes.size())
        return false;
    std::memset(bytes.data() + offset, 0xFF, static_cast<size_t>(count));
    return WriteWholeFile(path, bytes);
}

// Moves strip `strip` of a little-endian file's first page past the end of the file.
bool MoveStripPastTheEnd(Bytes& bytes, uint32_t strip = 0)
{
    // The first directory is walked by hand. Only a StripOffsets entry of type LONG that has more
    // than strip values is changed; in every other case the function returns false.
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const size_t ifd = u32(4);
    for (uint32_t i = 0; i < u16(ifd); ++i) {
        const size_t entry = ifd + 2 + 12 * i;
        if (u16(entry) != TIFFTAG_STRIPOFFSETS || u16(entry + 2) != TIFF_LONG || strip >= u32(entry + 4))
            continue;
        // With one strip, the offset sits in the entry itself at entry + 8. With more, the value
        // field points to the array, and strip k's offset is 4k bytes into it.
        const size_t at = (u32(entry + 4) > 1 ? u32(entry + 8) : entry + 8) + 4 * size_t{strip};
        // The new offset is 4096 bytes past the current end, so none of the strip's bytes lie
        // inside the file.
        const uint32_t past = static_cast<uint32_t>(bytes.size()) + 4096;
        for (int k = 0; k < 4; ++k)
            bytes[at + k] = static_cast<unsigned char>(past >> (8 * k));
        return true;
    }
    return false;
}

// Writes a page of 16 x 12 pixels in three strips of 4 rows through libtiff. Every sample is
// nonzero: sample (x, y) is 1 + (x + y) % 3 at 2 bits, 10 + 16 y + x at 8, that times 257 at 16.
bool WriteStrippedTiff(const std::wstring& path, uint16_t bits, uint16_t photometric, uint16_t compression)
{
    constexpr uint32_t kWidth = 16;
    constexpr uint32_t kHeight = 12;
    TIFF* file = TIFFOpenW(path.c_str(), "w");
    if (!file)
        return false;
    TIFFSetField(file, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(file, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(file, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(file, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(file, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(file, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(file, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(file, TIFFTAG_ROWSPERSTRIP, 4);
    // An identity colour map of 2^bits entries, i * 257 each. It is built for every depth but set
    // only for palette pages.
    std::vector<uint16_t> map(size_t{1} << bits);
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = static_cast<uint16_t>(i * 257);
    if (photometric == PHOTOMETRIC_PALETTE)
        TIFFSetField(file, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    bool ok = true;
    for (uint32_t strip = 0; strip < 3 && ok; ++strip) {
        Bytes rows;
        for (uint32_t y = strip * 4; y < strip * 4 + 4; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                // The 8-bit value peaks at 10 + 16 * 11 + 15 = 201, so it fits a byte. At 16 bits
                // the byte is written twice, which is value * 257 in either byte order.
                const uint32_t value = 10 + 16 * y + x;
                // At 2 bits a new byte starts every fourth pixel, and pixel x fills bits 6 - 2 (x
                // % 4). For x = 5, y = 0, sample 1 + 5 % 3 = 3 goes into bits 4 and 5 of the row's
                // second byte.
                if (bits == 2 && x % 4 == 0)
                    rows.push_back(0);
                if (bits == 2)
                    rows.back() = static_cast<unsigned char>(rows.back() | (1 + (x + y) % 3) << (6 - 2 * (x % 4)));
                else if (bits == 8)
                    rows.push_back(static_cast<unsigned char>(value));
                else
                    rows.insert(rows.end(), {static_cast<unsigned char>(value), static_cast<unsigned char>(value)});
            }
        }
        // Strip k holds rows 4k to 4k + 3. A rejected strip stops the loop, and false is returned.
        ok = TIFFWriteEncodedStrip(file, strip, rows.data(), static_cast<tmsize_t>(rows.size())) >= 0;
    }
    TIFFClose(file);
    return ok;
}

// An uncompressed 8-bit grey page of 16 x 12 pixels (sample 10 + 16 y + x) whose directory comes
// first, as some writers lay files out, in strips of rowsPerStrip rows: such a file cut short
// keeps its directory.
Bytes DirectoryFirstGreyTiff(uint32_t rowsPerStrip)
{
    constexpr uint32_t kWidth = 16;
    constexpr uint32_t kHeight = 12;
    // Rounded up: 4 rows per strip gives 3 strips, and 12 rows per strip gives 1.
    const uint32_t strips = (kHeight + rowsPerStrip - 1) / rowsPerStrip;
    Bytes b;
    auto put16 = [&](uint32_t v) { b.insert(b.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        put16(tag);
        put16(type);
        put32(count);
        put32(value);
    };
    // The header is the little-endian mark and 42, followed by a first-directory offset of 8,
    // right after the header.
    b.insert(b.end(), {'I', 'I', 42, 0});
    put32(8);
    constexpr uint32_t kEntries = 9;
    // The directory takes 2 + 12 * 9 + 4 = 114 bytes, so the arrays start at 122. With three
    // strips they take 24 bytes and pixels start at 146; with one strip, 8 padding bytes put the
    // pixels at 130.
    const uint32_t arrays = 8 + 2 + 12 * kEntries + 4;
    const uint32_t pixels = arrays + 8 * strips;
    put16(kEntries);
    // Entries are written in ascending tag order, as TIFF directories require.
    entry(TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, kWidth);
    entry(TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, kHeight);
    entry(TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 1, 8);
    entry(TIFFTAG_COMPRESSION, TIFF_SHORT, 1, COMPRESSION_NONE);
    entry(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, 1, PHOTOMETRIC_MINISBLACK);
    // A single strip stores its offset and byte count inline. Several strips point to arrays
    // instead: the offsets at arrays, the counts right after them at arrays + 4 * strips.
    entry(TIFFTAG_STRIPOFFSETS, TIFF_LONG, strips, strips == 1 ? pixels : arrays);
    entry(TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1, 1);
    entry(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1, rowsPerStrip);
    entry(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, strips, strips == 1 ? kWidth * kHeight : arrays + 4 * strips);
    // A next-directory offset of zero makes this the only page.
    put32(0);
    if (strips > 1) {
        // Strip i starts rowsPerStrip * 16 bytes after the previous strip. It holds rowsPerStrip
        // rows of 16 bytes, or fewer if it is a short last strip.
        for (uint32_t i = 0; i < strips; ++i)
            put32(pixels + i * rowsPerStrip * kWidth);
        for (uint32_t i = 0; i < strips; ++i)
            put32(std::min(rowsPerStrip, kHeight - i * rowsPerStrip) * kWidth);
    } else {
        // Padding, so the pixels begin at the offset computed above for the one-strip case.
        put32(0);
        put32(0);
    }
    // Row-major samples 10 + 16 y + x, all nonzero, so empty rows can be told from real ones.
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x)
            b.push_back(static_cast<unsigned char>(10 + 16 * y + x));
    }
    return b;
}

// A grey or palette page with a strip that does not decode, or that lies past the end of the
// file: the strip's rows are left empty (index 0), every other row is shown, and the page loads,
// the three ways. libtiff's RGBA reader (RGB pages) likewise goes on past a strip it cannot
// read and shows the strips that decode.
TEST(TiffReadTest, ADamagedStripLeavesItsRowsEmptyAndThePageLoads)
{
    struct Case {
        const char* what;
        uint16_t bits;
        uint16_t photometric;
        uint16_t compression;
        bool corrupt;   // else moved past the end
    };
    const Case cases[] = {
        {"grey, LZW, corrupt", 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, true},
        {"grey, LZW, missing", 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, false},
        {"palette, Deflate, corrupt", 8, PHOTOMETRIC_PALETTE, COMPRESSION_ADOBE_DEFLATE, true},
        {"palette, uncompressed, missing", 8, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, false},
        {"16-bit grey, PackBits, missing", 16, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, false},
        {"2-bit grey, Deflate, corrupt", 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, true},
    };
    TestDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring whole = dir.File(L"whole.tif");
        // The undamaged file, loaded first as the reference every kept row is compared with.
        ASSERT_TRUE(WriteStrippedTiff(whole, c.bits, c.photometric, c.compression));
        std::unique_ptr<NImageFile> reference;
        ASSERT_EQ(LoadImageFile(reference, whole.c_str(), 0, 0, nullptr, 0), NR_OK);

        const std::wstring path = dir.File(L"damaged.tif");
        Bytes bytes;
        ASSERT_TRUE(ReadWholeFile(whole, bytes));
        // A strip moved past the end is patched in memory before writing. A corrupt one needs the
        // file on disk, because CorruptStrip finds the strip through libtiff.
        if (!c.corrupt) {
            ASSERT_TRUE(MoveStripPastTheEnd(bytes, 1));
        }
        ASSERT_TRUE(WriteWholeFile(path, bytes));
        if (c.corrupt) {
            ASSERT_TRUE(CorruptStrip(path, 1));
        }
        // Pixels are compared only for ways where IsFullLoad holds and the load returned NR_OK.
        const std::string answers = ThreeAnswers(path, [&](const LoadWay& way, NImageFile& file, NRESULT result) {
            if (!way.IsFullLoad() || result != NR_OK)
                return;
            const NImageBuffer& picture = file.picture;
            // Every depth, 2 and 16 bits included, must come out as 8-bit indices.
            ASSERT_EQ(picture.bpp, 8);
            for (int y = 0; y < 12; ++y) {
                for (int x = 0; x < 16; ++x) {
                    SCOPED_TRACE(testing::Message() << x << "," << y);
                    // Strip 1 holds rows 4 to 7, which must read 0. The assertion below confirms
                    // the reference is nonzero everywhere, so a 0 can only come from the damage.
                    const int expected = y >= 4 && y < 8 ? 0 : Index(reference->picture, x, y);
                    ASSERT_NE(Index(reference->picture, x, y), 0);
                    ASSERT_EQ(Index(picture, x, y), expected);
                }
            }
        });
        EXPECT_EQ("0/0/0", answers);
    }

    // For these two fixtures, strip 0 is corrupted. The bottom-right pixel must still read blue.
    for (const wchar_t* name : {L"rgb-zip-predictor.tif", L"rgb-be-lzw.tif"}) {
        SCOPED_TRACE(std::string(name, name + wcslen(name)));
        Bytes bytes;
        ASSERT_TRUE(ReadWholeFile(Fixture(name), bytes));
        const std::wstring path = dir.File(name);
        ASSERT_TRUE(WriteWholeFile(path, bytes));
        ASSERT_TRUE(CorruptStrip(path, 0));
        LoadedTiff t = Load(path);
        ASSERT_EQ(t.result, NR_OK);
        ExpectColour(ColourAt(t.file->picture, 23, 15), 0, 0, 255, 0, "the last strip's bottom row, blue");
    }
}

// A file cut short, its directory first: what the file holds of its rows loads, also of the
// uncompressed strip it cuts in two (one strip for the page, or strips of 4 rows), and the rest
// stays empty.
TEST(TiffReadTest, AGreyPageCutShortKeepsTheRowsItHolds)
{
    TestDir dir;
    for (const uint32_t rowsPerStrip : {4u, 12u}) {
        SCOPED_TRACE(rowsPerStrip);
        const Bytes whole = DirectoryFirstGreyTiff(rowsPerStrip);
        // The pixels are the last 16 * 12 = 192 bytes, so this is where they start.
        const size_t pixels = whole.size() - 16 * 12;
        // With 4-row strips the cut falls inside strip 1 (rows 4 to 7). With one 12-row strip it
        // falls inside strip 0.
        const Bytes cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(pixels + 16 * 7 + 5));   // 7 rows and 5 bytes
        const std::wstring path = dir.File(L"cut.tif");
        ASSERT_TRUE(WriteWholeFile(path, cut));
        const std::string answers = ThreeAnswers(path, [&](const LoadWay& way, NImageFile& file, NRESULT result) {
            if (!way.IsFullLoad() || result != NR_OK)
                return;
            // The consumed size stops at the cut file's end, not at the end the directory claims.
            EXPECT_EQ(file.GetConsumedSize(), cut.size());
            const NImageBuffer& picture = file.picture;
            ASSERT_EQ(picture.bpp, 8);
            for (int y = 0; y < 12; ++y) {
                for (int x = 0; x < 16; ++x) {
                    // A pixel survives when it lies before the cut: all of rows 0 to 6, plus x 0
                    // to 4 of row 7.
                    const bool held = y < 7 || (y == 7 && x < 5);
                    ASSERT_EQ(Index(picture, x, y), held ? 10 + 16 * y + x : 0) << x << "," << y;
                }
            }
        });
        EXPECT_EQ("0/0/0", answers);
    }
}

// A page of which nothing can be read (every strip corrupt, or the only one past the end of the
// file) fails the three ways.
TEST(TiffReadTest, APageOfWhichNoStripDecodesFails)
{
    TestDir dir;
    const std::wstring grey = dir.File(L"grey.tif");
    ASSERT_TRUE(WriteStrippedTiff(grey, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW));
    // Every strip is corrupted, so there is no row left to show.
    for (uint32_t strip = 0; strip < 3; ++strip)
        ASSERT_TRUE(CorruptStrip(grey, strip));

    Bytes moved;
    ASSERT_TRUE(ReadWholeFile(Fixture(L"rgb-le.tif"), moved));
    ASSERT_TRUE(MoveStripPastTheEnd(moved));
    const std::wstring rgb = dir.File(L"moved.tif");
    ASSERT_TRUE(WriteWholeFile(rgb, moved));

    // SameAnswers builds the text of one result given by all three ways, here NR_DECODE_FAILED.
    for (const std::wstring& path : {grey, rgb})
        EXPECT_EQ(SameAnswers(NR_DECODE_FAILED), ThreeAnswers(path)) << (path == grey ? "grey" : "RGB");
}

TEST(TiffReadTest, HeaderAndFileFailures)
{
    TestDir dir;
    const std::wstring png = dir.File(L"not.tif");
    // A PNG signature followed by four zero bytes, which is not a TIFF header.
    const Bytes pngBytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0};
    ASSERT_TRUE(WriteWholeFile(png, pngBytes));
    LoadedTiff notTiff = Load(png);
    EXPECT_EQ(notTiff.result, NR_NOT_THIS_FORMAT);
    EXPECT_EQ(notTiff.file->GetConsumedSize(), pngBytes.size()) << "set before the header test";
    EXPECT_STREQ(notTiff.file->GetFileName(), png.c_str());

    EXPECT_EQ(Load(dir.File(L"missing.tif")).result, NR_FILE_OPEN_READ);

    // A TIFF header whose first directory lies outside the file.
    const std::wstring broken = dir.File(L"broken.tif");
    // II, 42, then a directory offset of 0xFFF0 = 65520 in an 11-byte file. This must report the
    // same code as a missing file.
    ASSERT_TRUE(WriteWholeFile(broken, Bytes{'I', 'I', 42, 0, 0xF0, 0xFF, 0, 0, 1, 2, 3}));
    EXPECT_EQ(Load(broken).result, NR_FILE_OPEN_READ);
}

// ---- Writing --------------------------------------------------------------------------------

// A 24-bit picture: red top-left quarter, a grey ramp elsewhere.
void MakeColourPicture(NImageBuffer& picture, int bpp = 24)
{
    // 40 x 24 pixels at the given depth, 24 or 32.
    ASSERT_TRUE(picture.Create(40, 24, bpp, 0x00FFFFFF));
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 40; ++x) {
            // Pixel returns a const pointer, so the cast makes this picture's pixels writable.
            uint8_t* p = const_cast<uint8_t*>(Pixel(picture, x, y));
            const bool red = x < 20 && y < 12;
            // Outside the red quarter, every channel is x * 6, a grey ramp from 0 to 234. x = 30
            // gives the 180 the round trips expect.
            p[0] = red ? 0 : static_cast<uint8_t>(x * 6);
            p[1] = red ? 0 : static_cast<uint8_t>(x * 6);
            p[2] = red ? 255 : static_cast<uint8_t>(x * 6);
            // At 32 bits, the top half is half transparent (128) and the bottom half opaque.
            if (bpp == 32)
                p[3] = static_cast<uint8_t>(y < 12 ? 128 : 255);
        }
    }
}

TEST(TiffWriteTest, CompressionOptionsRoundTrip)
{
    TestDir dir;
    NImageBuffer colour;
    MakeColourPicture(colour);
    // Options 2 and 3 both store Deflate for this 24-bit picture. Option 4 stores JPEG, which is
    // lossy and compared within 10.
    struct Case {
        int option;
        uint16_t compression;
        int tolerance;
    } cases[] = {{0, COMPRESSION_NONE, 0}, {1, COMPRESSION_PACKBITS, 0}, {2, COMPRESSION_ADOBE_DEFLATE, 0},
                 {3, COMPRESSION_ADOBE_DEFLATE, 0}, {4, COMPRESSION_JPEG, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        NImageFileTIF writer;
        writer.saveOptions.tiffCompression = c.option;
        const std::wstring path = dir.File(L"out" + std::to_wstring(c.option) + L".tif");
        ASSERT_EQ(writer.Save(path.c_str(), &colour, nullptr), NR_OK);
        // libtiff reads back the stored compression, independently of the class's reader.
        EXPECT_EQ(CompressionOf(path), c.compression);
        LoadedTiff back = Load(path);
        ASSERT_EQ(back.result, NR_OK);
        ASSERT_EQ(back.file->picture.bpp, 24);
        ExpectColour(ColourAt(back.file->picture, 5, 5), 255, 0, 0, c.tolerance, "red quarter");
        ExpectColour(ColourAt(back.file->picture, 30, 20), 180, 180, 180, c.tolerance, "ramp");
    }
}

TEST(TiffWriteTest, PaletteAndBilevelPicturesKeepTheirColoursAndCompressions)
{
    TestDir dir;
    // 1 bit: option 3 writes CCITT Group 4, option 4 Deflate.
    NImageBuffer bilevel;
    // Palette entry 0 is black and entry 1 white.
    const uint8_t blackWhite[] = {0, 0, 0, 255, 255, 255};
    ASSERT_TRUE(bilevel.Create(33, 9, 1, 0, blackWhite));
    // Sets bit x of row y, most significant first, on every third diagonal, making those pixels
    // index 1, white.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 33; ++x)
            if ((x + y) % 3 == 0)
                const_cast<uint8_t*>(Row(bilevel, y))[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    for (int option : {3, 4}) {
        NImageFileTIF writer;
        writer.saveOptions.tiffCompression = option;
        const std::wstring path = dir.File(L"bilevel" + std::to_wstring(option) + L".tif");
        ASSERT_EQ(writer.Save(path.c_str(), &bilevel, nullptr), NR_OK);
        EXPECT_EQ(CompressionOf(path), option == 3 ? COMPRESSION_CCITTFAX4 : COMPRESSION_ADOBE_DEFLATE);
        LoadedTiff back = Load(path);
        ASSERT_EQ(back.result, NR_OK);
        ASSERT_EQ(back.file->picture.bpp, 1);
        // Each pixel must read red 255 exactly where its bit was set, and 0 elsewhere.
        int wrong = 0;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 33; ++x)
                wrong += ColourAt(back.file->picture, x, y).r != ((x + y) % 3 == 0 ? 255 : 0);
        EXPECT_EQ(wrong, 0);
    }

    // 8 bits with a colour palette: option 4 gives Deflate; the colour map holds 16-bit values
    // (each palette byte times 257), which other readers expect.
    uint8_t palette[256 * 3] = {};
    // Entry i is red i, green 255 - i, blue i / 2. So entry 200 is 200, 55, 100, and entry 255 has
    // blue 127.
    for (int i = 0; i < 256; ++i) {
        palette[i * 3] = static_cast<uint8_t>(i);
        palette[i * 3 + 1] = static_cast<uint8_t>(255 - i);
        palette[i * 3 + 2] = static_cast<uint8_t>(i / 2);
    }
    NImageBuffer indexed;
    ASSERT_TRUE(indexed.Create(16, 16, 8, 0, palette));
    // Index y * 16 + x uses each of the 256 entries once, so (8, 12) holds 200.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            const_cast<uint8_t*>(Row(indexed, y))[x] = static_cast<uint8_t>(y * 16 + x);
    NImageFileTIF writer;
    writer.saveOptions.tiffCompression = 4;
    const std::wstring path = dir.File(L"indexed.tif");
    ASSERT_EQ(writer.Save(path.c_str(), &indexed, nullptr), NR_OK);
    EXPECT_EQ(CompressionOf(path), COMPRESSION_ADOBE_DEFLATE);
    TIFF* file = TIFFOpenW(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    uint16_t* red = nullptr;
    uint16_t* green = nullptr;
    uint16_t* blue = nullptr;
    // The map is read through libtiff, which owns the arrays until TIFFClose, so they are checked
    // before it.
    ASSERT_EQ(TIFFGetField(file, TIFFTAG_COLORMAP, &red, &green, &blue), 1);
    EXPECT_EQ(red[200], 200 * 257);
    EXPECT_EQ(green[200], 55 * 257);
    EXPECT_EQ(blue[255], 127 * 257);
    TIFFClose(file);
    LoadedTiff back = Load(path);
    ASSERT_EQ(back.result, NR_OK);
    ExpectColour(ColourAt(back.file->picture, 8, 12), 200, 55, 100, 0, "index 200");
}

TEST(TiffWriteTest, AlphaSurvivesTheRoundTrip)
{
    TestDir dir;
    NImageBuffer withAlpha;
    MakeColourPicture(withAlpha, 32);
    NImageFileTIF writer;
    const std::wstring path = dir.File(L"alpha.tif");
    ASSERT_EQ(writer.Save(path.c_str(), &withAlpha, nullptr), NR_OK);
    LoadedTiff back = Load(path);
    ASSERT_EQ(back.result, NR_OK);
    ASSERT_EQ(back.file->picture.bpp, 32);
    const uint8_t* p = Pixel(back.file->picture, 5, 5);
    // This point is in the red quarter at alpha 128. Red stays at least 254 rather than being
    // scaled by the alpha.
    EXPECT_EQ(p[3], 128);
    EXPECT_GE(p[2], 254);
    EXPECT_EQ(Pixel(back.file->picture, 30, 20)[3], 255);
    // The opaque ramp at x = 30 keeps its 180.
    EXPECT_EQ(Pixel(back.file->picture, 30, 20)[0], 180);

    // Alpha 0 everywhere (as GDI drawing leaves it) means no alpha: written opaque.
    NImageBuffer drawn;
    ASSERT_TRUE(drawn.Create(8, 4, 32, RGB(10, 20, 30)));
    ASSERT_FALSE(drawn.HasAlpha());
    const std::wstring drawnPath = dir.File(L"drawn.tif");
    ASSERT_EQ(writer.Save(drawnPath.c_str(), &drawn, nullptr), NR_OK);
    LoadedTiff opaque = Load(drawnPath);
    ASSERT_EQ(opaque.result, NR_OK);
    // The drawn picture comes back opaque, with alpha 255 and its colour unchanged.
    EXPECT_EQ(Pixel(opaque.file->picture, 3, 2)[3], 255);
    ExpectColour(ColourAt(opaque.file->picture, 3, 2), 10, 20, 30, 0, "drawn colour");
}

TEST(TiffWriteTest, PageWriterWritesOneDirectoryPerPage)
{
    TestDir dir;
    const std::wstring path = dir.File(L"pages.tif");
    NImageFileTIF writer;
    EXPECT_EQ(writer.AddPage(nullptr), NR_FORMAT_INIT_FAILED) << "no page file yet";
    ASSERT_EQ(writer.BeginPages(path.c_str(), nullptr), NR_OK);
    NImageBuffer pages[3];
    for (int k = 0; k < 3; ++k) {
        // Pages are 10, 11 and 12 pixels wide, coloured red k * 100, green 50, blue 200 - k * 100,
        // so each page is recognised by both size and colour.
        ASSERT_TRUE(pages[k].Create(10 + k, 6, 24, RGB(k * 100, 50, 200 - k * 100)));
        ASSERT_EQ(writer.AddPage(&pages[k]), NR_OK);
    }
    NImageBuffer invalid;
    // An invalid page is refused without closing the file; the three good pages remain.
    EXPECT_EQ(writer.AddPage(&invalid), NR_PICTURE_NOT_VALID);
    ASSERT_EQ(writer.EndPages(), NR_OK);
    EXPECT_EQ(writer.EndPages(), NR_OK) << "a second end does nothing";

    NImageFileTIF reader;
    ASSERT_EQ(reader.Load(path.c_str(), 0, 0, nullptr), NR_OK);
    ASSERT_EQ(reader.GetPageCount(), 3);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        reader.SetPage(k);
        ASSERT_EQ(reader.Load(path.c_str(), 0, 0, nullptr), NR_OK);
        EXPECT_EQ(reader.picture.width, 10 + k);
        ExpectColour(ColourAt(reader.picture, 1, 1), k * 100, 50, 200 - k * 100, 0, "page colour");
    }
    TIFF* file = TIFFOpenW(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    // Directory 2, the third page, must carry PageNumber 2, so pages are numbered from 0.
    ASSERT_TRUE(TIFFSetDirectory(file, 2));
    uint16_t number = 0;
    uint16_t total = 0;
    ASSERT_EQ(TIFFGetField(file, TIFFTAG_PAGENUMBER, &number, &total), 1);
    EXPECT_EQ(number, 2);
    TIFFClose(file);
}

TEST(TiffWriteTest, FailuresAreReported)
{
    TestDir dir;
    NImageFileTIF writer;
    NImageBuffer invalid;
    // Neither an empty buffer nor a null picture may create the file, as the FileExists check
    // below confirms.
    EXPECT_EQ(writer.Save(dir.File(L"x.tif").c_str(), &invalid, nullptr), NR_PICTURE_NOT_VALID);
    EXPECT_EQ(writer.Save(dir.File(L"x.tif").c_str(), nullptr, nullptr), NR_PICTURE_NOT_VALID);
    EXPECT_FALSE(FileExists(dir.File(L"x.tif")));
    NImageBuffer picture;
    MakeColourPicture(picture);
    EXPECT_EQ(writer.Save(dir.File(L"no\\such\\folder.tif").c_str(), &picture, nullptr), NR_FILE_OPEN_WRITE);
    // SaveFrom with a null source reports invalid data.
    EXPECT_EQ(writer.SaveFrom(dir.File(L"y.tif").c_str(), nullptr), NR_INVALID_DATA);
    EXPECT_EQ(writer.BeginPages(dir.File(L"no\\such\\pages.tif").c_str(), nullptr), NR_FILE_OPEN_WRITE);

    // libtiff refusing the rows (a handle open for reading) is an error, not a success.
    TIFF* readOnly = TIFFOpenW(Fixture(L"rgb-le.tif").c_str(), "r");
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(WriteTiffPage(writer, readOnly, picture, 0, 1, false), NR_ENCODE_FAILED);
    TIFFClose(readOnly);
}

TEST(TiffHelpersTest, ColorMapBitsAndTileRows)
{
    const uint16_t low[4] = {0, 255, 10, 20};
    const uint16_t high[4] = {0, 1, 2, 256};
    // Gives 8 when all of the first count entries in all three arrays are at most 255, and 16 when
    // any exceeds that, as 256 does in high.
    EXPECT_EQ(TiffColorMapBits(4, low, low, low), 8);
    EXPECT_EQ(TiffColorMapBits(4, low, low, high), 16);
    // With count 3, high's 256 at index 3 is never read, and 0, 1 and 2 fit in 8 bits.
    EXPECT_EQ(TiffColorMapBits(3, low, high, low), 8) << "only the first count entries";

    const uint8_t source[] = {1, 2, 3, 9, 4, 5, 6, 9};
    uint8_t destination[10];
    std::memset(destination, 0, sizeof(destination));
    // Two source rows of four bytes, three data bytes and a 9 each, land five bytes apart in the
    // destination. The 9s are not copied, and the gaps stay 0.
    CopyTileRows(destination, source, 2, 3, 2, 1);
    const uint8_t expected[10] = {1, 2, 3, 0, 0, 4, 5, 6, 0, 0};
    EXPECT_EQ(std::memcmp(destination, expected, sizeof(expected)), 0);
}

}  // namespace
