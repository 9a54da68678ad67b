// Reading JPEG files: pixels in the picture's blue-first order, grey and CMYK pictures, ICC
// profiles, the consumed size the recovery scan cuts candidates to, scaled decoding, EXIF,
// comments and XMP, the embedded-JPEG search, and libjpeg errors returning through the jump
// buffer without leaking.
#include "imagefile/formats/NImageFileJPG.h"

#include "base/InputFile.h"
#include "common/StandardErrorCapture.h"
#include "common/TestFiles.h"
#include "imagefile/ImageFactory.h"
#include "imaging/DecodeBudget.h"
#include "JpegTestCodec.h"

#include <lcms2.h>
#include <libexif/exif-data.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using jpegtest::Bytes;
using jpegtest::EncodeSpec;

namespace {

std::wstring Fixture(const wchar_t* name)
{
    // Joins the name onto the jpeg folder of the test data; TestDataPath decides where that folder
    // lives.
    return TestDataPath(std::wstring(L"jpeg\\") + name);
}

Bytes ReadFixture(const wchar_t* name)
{
    // The result of ReadWholeFile is not checked here, so a caller that relies on the bytes checks
    // their size itself, as the profile setup does with its size assertion.
    Bytes bytes;
    ReadWholeFile(Fixture(name), bytes);
    return bytes;
}

// Picture row y counted from the top.
const uint8_t* RowFromTop(const NImageBuffer& picture, int y)
{
    // The buffer stores rows bottom-up, so top row y is stored row height-1-y: in a 48-row
    // picture, row 0 is stored row 47. The size_t cast keeps the row-times-stride product out of
    // int range on large pictures.
    return picture.bits + static_cast<size_t>(picture.height - 1 - y) * picture.stride;
}

// The row's pixels as blue, green, red bytes from the reference decode's red-first samples.
Bytes ReferenceRowBgr(const jpegtest::Decoded& d, int y)
{
    Bytes row;
    // Reference samples are packed three bytes per pixel with no row padding, so row y starts at
    // y*width*3: for width 64, row 2 starts at byte 384.
    const uint8_t* s = d.samples.data() + static_cast<size_t>(y) * d.width * 3;
    for (int x = 0; x < d.width; ++x) {
        // Taking byte 2, then 1, then 0 reverses each red-first triple into the blue-first order
        // of the decoder's buffer.
        row.push_back(s[3 * x + 2]);
        row.push_back(s[3 * x + 1]);
        row.push_back(s[3 * x]);
    }
    return row;
}

class JpegReadTest : public ::testing::Test {
protected:
    // A failed write is recorded as a test failure, but the path is still returned, so the Load
    // that follows reports the problem too.
    std::wstring Write(const std::wstring& name, const Bytes& bytes)
    {
        const std::wstring path = dir.File(name);
        EXPECT_TRUE(WriteWholeFile(path, bytes));
        return path;
    }
    // Each test gets its own folder. Writing the same name again inside a loop overwrites the
    // earlier file, which is why the loops below reuse one name.
    TestDir dir;
};

// ---- Pixels ----

TEST_F(JpegReadTest, ColourPicturesMatchLibjpegInBlueFirstOrder)
{
    // Baseline and progressive codings of the same 64-by-48 picture must both decode.
    for (const wchar_t* name : {L"rgb-gradient.jpg", L"progressive.jpg"}) {
        SCOPED_TRACE(testing::Message() << "fixture " << name);
        NImageFileJPG jpeg;
        ASSERT_EQ(NR_OK, jpeg.Load(Fixture(name).c_str(), 0, 0, nullptr));
        // The reference decode asks libjpeg for red-first RGB output from the same bytes, so any
        // difference can only come from the loader's conversion.
        const jpegtest::Decoded reference = jpegtest::DecodeReference(ReadFixture(name), JCS_RGB);
        ASSERT_EQ(24, jpeg.picture.bpp);
        ASSERT_EQ(64, jpeg.picture.width);
        ASSERT_EQ(48, jpeg.picture.height);
        // At full size fullWidth and fullHeight equal the decoded size; the preview tests show
        // them differing once the picture is scaled.
        EXPECT_EQ(64, jpeg.fullWidth);
        EXPECT_EQ(48, jpeg.fullHeight);
        for (int y = 0; y < 48; ++y) {
            const Bytes expected = ReferenceRowBgr(reference, y);
            // Rows must match byte for byte, with no tolerance, so the loader may not alter the
            // colours of a file without a profile.
            ASSERT_EQ(0, std::memcmp(expected.data(), RowFromTop(jpeg.picture, y), expected.size())) << "row " << y;
        }
    }
}

TEST_F(JpegReadTest, PureRedGivesBlueGreenRedBytes)
{
    EncodeSpec spec;
    spec.quality = 100;
    // The fill receives the row index and a red-first sample row and writes 16 pure red pixels
    // into it.
    spec.fill = [](int, uint8_t* s) {
        for (int x = 0; x < 16; ++x) {
            s[3 * x] = 255;
            s[3 * x + 1] = 0;
            s[3 * x + 2] = 0;
        }
    };
    const std::wstring path = Write(L"red.jpg", jpegtest::Encode(spec));
    NImageFileJPG jpeg;
    ASSERT_EQ(NR_OK, jpeg.Load(path.c_str(), 0, 0, nullptr));
    // Pixel (5,5) lies well inside the picture, away from any edge block.
    const uint8_t* p = RowFromTop(jpeg.picture, 5) + 3 * 5;
    // Byte 0 is blue and byte 2 red, so pure red must read near 0, 0, 255; a margin of 3 allows
    // for rounding in the colour conversion even at quality 100.
    EXPECT_LE(p[0], 3);
    EXPECT_LE(p[1], 3);
    EXPECT_GE(p[2], 252);
}

TEST_F(JpegReadTest, GreyPictureIsEightBitWithGreyPalette)
{
    NImageFileJPG jpeg;
    ASSERT_EQ(NR_OK, jpeg.Load(Fixture(L"grey.jpg").c_str(), 0, 0, nullptr));
    ASSERT_EQ(8, jpeg.picture.bpp);
    // The palette must be the identity ramp, entry i being (i, i, i), so each 8-bit index equals
    // the grey level.
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(i, jpeg.picture.palette[i][0]);
        ASSERT_EQ(i, jpeg.picture.palette[i][1]);
        ASSERT_EQ(i, jpeg.picture.palette[i][2]);
    }
    const jpegtest::Decoded reference = jpegtest::DecodeReference(ReadFixture(L"grey.jpg"), JCS_GRAYSCALE);
    ASSERT_EQ(reference.width, jpeg.picture.width);
    // At 8 bits per pixel a row holds width bytes, so each reference row is compared directly with
    // no channel reordering.
    for (int y = 0; y < reference.height; ++y)
        ASSERT_EQ(0, std::memcmp(reference.samples.data() + static_cast<size_t>(y) * reference.width,
                                 RowFromTop(jpeg.picture, y), static_cast<size_t>(reference.width)));
}

// Inverted (Adobe-style) CMYK without a usable profile: blue = Y*K/255, green = M*K/255,
// red = C*K/255 on the stored samples.
void ExpectCmykFormula(const NImageBuffer& picture, const Bytes& file)
{
    // Asking for CMYK output gives four stored bytes per pixel, C, M, Y, K, with no conversion
    // applied.
    const jpegtest::Decoded cmyk = jpegtest::DecodeReference(file, JCS_CMYK);
    ASSERT_EQ(24, picture.bpp);
    ASSERT_EQ(cmyk.width, picture.width);
    for (int y = 0; y < cmyk.height; ++y) {
        for (int x = 0; x < cmyk.width; ++x) {
            // Pixel (x, y) starts at byte (y*width + x)*4 of the packed samples.
            const uint8_t* s = cmyk.samples.data() + (static_cast<size_t>(y) * cmyk.width + x) * 4;
            const uint8_t* p = RowFromTop(picture, y) + 3 * x;
            // Integer division truncates. For C=200, M=100, Y=50 with K=128: blue 50*128/255 = 25,
            // green 50, red 100, since 25600/255 = 100.39 rounds down to 100.
            ASSERT_EQ(s[2] * s[3] / 255, p[0]);
            ASSERT_EQ(s[1] * s[3] / 255, p[1]);
            ASSERT_EQ(s[0] * s[3] / 255, p[2]);
        }
    }
}

TEST_F(JpegReadTest, AdobeCmykWithoutProfileUsesTheInvertedFormula)
{
    NImageFileJPG jpeg;
    ASSERT_EQ(NR_OK, jpeg.Load(Fixture(L"cmyk-adobe.jpg").c_str(), 0, 0, nullptr));
    // The expected values come from the same file's stored samples, so the check follows the
    // formula exactly rather than using fixed colours.
    ExpectCmykFormula(jpeg.picture, ReadFixture(L"cmyk-adobe.jpg"));
}

TEST_F(JpegReadTest, PicturesWithOtherComponentCountsAreRefused)
{
    // libjpeg hands such pictures out as they are; they have no picture depth.
    for (int components : {2, 5}) {
        // The trace names the component count of a failing case, since both cases share a file
        // name.
        SCOPED_TRACE(components);
        EncodeSpec spec;
        spec.width = 40;
        spec.height = 8;
        spec.components = components;
        // JCS_UNKNOWN lets the test encoder write 2 or 5 components, which no standard colour
        // space allows.
        spec.space = JCS_UNKNOWN;
        const std::wstring path = Write(L"odd.jpg", jpegtest::Encode(spec));
        NImageFileJPG jpeg;
        // The stream itself is valid JPEG, so the loader answers decode failure rather than
        // not-this-format.
        EXPECT_EQ(NR_DECODE_FAILED, jpeg.Load(path.c_str(), 0, 0, nullptr));
    }
}

// ---- ICC profiles ----

class JpegProfileTest : public JpegReadTest {
protected:
    void SetUp() override
    {
        // The size assertion catches an unreadable profile file, which ReadWholeFile would
        // otherwise leave empty without failing the setup.
        ReadWholeFile(Fixture(L"linear-rgb.icc"), profile);
        ASSERT_GT(profile.size(), 100u);
        EncodeSpec spec;
        spec.width = 24;
        spec.height = 8;
        spec.quality = 100;
        // Quality 100 keeps the flat grey close to 128, so the margins of 2 and 3 used below stay
        // meaningful.
        plain = jpegtest::Encode(spec);   // flat grey 128
    }
    // The grey of the picture's centre pixel.
    int LoadCentre(const Bytes& file)
    {
        const std::wstring path = Write(L"profiled.jpg", file);
        NImageFileJPG jpeg;
        EXPECT_EQ(NR_OK, jpeg.Load(path.c_str(), 0, 0, nullptr));
        if (!jpeg.picture.valid)
            return -1;
        // Byte 3*(width/2)+1 is the green byte of the centre column: for the 24-by-8 plain picture
        // that is row 4, byte 37.
        return RowFromTop(jpeg.picture, jpeg.picture.height / 2)[3 * (jpeg.picture.width / 2) + 1];
    }
    Bytes profile;
    Bytes plain;
};

// 128 in a linear space is about 188 in sRGB.
constexpr int kLinear128InSrgb = 188;

TEST_F(JpegProfileTest, LinearProfileConvertsToSrgb)
{
    const int converted = LoadCentre(ReadFixture(L"icc-linear.jpg"));
    // A converted load is checked against 188 within 3 and an unconverted one against 128 within
    // 2, so the two outcomes cannot be confused.
    EXPECT_NEAR(kLinear128InSrgb, converted, 3);
    // Control case: the same flat grey without a profile stays at 128.
    EXPECT_NEAR(128, LoadCentre(plain), 2);
}

TEST_F(JpegProfileTest, ChunksAreJoinedInSequenceOrderAndBadSetsAreIgnored)
{
    // Splitting at half sends both halves through chunk joining; for an odd size the second half
    // holds the extra byte.
    const size_t half = profile.size() / 2;
    const uint8_t* a = profile.data();
    const uint8_t* b = profile.data() + half;
    const size_t bLength = profile.size() - half;
    struct Case {
        const char* name;
        std::vector<Bytes> chunks;
        bool applied;
    };
    // A set is applied only when every chunk gives the same nonzero count, sequence numbers run
    // from 1 to that count with each appearing once, the bytes are not empty, and the joined data
    // parses as a profile. The order of chunks in the file does not matter.
    const std::vector<Case> cases = {
        {"one chunk", {jpegtest::IccChunk(1, 1, a, profile.size())}, true},
        {"two chunks", {jpegtest::IccChunk(1, 2, a, half), jpegtest::IccChunk(2, 2, b, bLength)}, true},
        {"two chunks reversed", {jpegtest::IccChunk(2, 2, b, bLength), jpegtest::IccChunk(1, 2, a, half)}, true},
        {"second missing", {jpegtest::IccChunk(1, 2, a, half)}, false},
        {"sequence twice", {jpegtest::IccChunk(1, 2, a, half), jpegtest::IccChunk(1, 2, b, bLength)}, false},
        {"counts differ", {jpegtest::IccChunk(1, 2, a, half), jpegtest::IccChunk(2, 3, b, bLength)}, false},
        {"sequence 0", {jpegtest::IccChunk(0, 1, a, profile.size())}, false},
        {"sequence above count", {jpegtest::IccChunk(2, 1, a, profile.size())}, false},
        {"count 0", {jpegtest::IccChunk(1, 0, a, profile.size())}, false},
        {"no bytes", {jpegtest::IccChunk(1, 1, a, 0)}, false},
        {"damaged profile", {jpegtest::IccChunk(1, 1, a, 60)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // InsertAfterSoi writes the chunks straight after the start-of-image marker, in the order
        // listed.
        const int centre = LoadCentre(jpegtest::InsertAfterSoi(plain, c.chunks));
        if (c.applied)
            EXPECT_NEAR(kLinear128InSrgb, centre, 3);
        else
            EXPECT_NEAR(128, centre, 2);
    }
}

TEST_F(JpegProfileTest, RgbProfileOnCmykPictureIsNotApplied)
{
    // An RGB profile cannot describe four-channel data, so the picture must come out exactly as
    // with no profile at all.
    const Bytes file = jpegtest::InsertAfterSoi(ReadFixture(L"cmyk-adobe.jpg"),
                                                {jpegtest::IccChunk(1, 1, profile.data(), profile.size())});
    const std::wstring path = Write(L"cmyk-rgb-profile.jpg", file);
    NImageFileJPG jpeg;
    ASSERT_EQ(NR_OK, jpeg.Load(path.c_str(), 0, 0, nullptr));
    ExpectCmykFormula(jpeg.picture, file);
}

// The CMYK fixture's four patch centres and their sRGB colours as ImageMagick gives them, through
// the file's profile and by the plain inverted formula (see the fixture README).
struct PatchColour {
    // Coordinates count from the top-left pixel. The colours are listed red first, while the
    // buffer stores blue first.
    int x, y;
    int red, green, blue;
};
// Colours reached through the file's own profile, checked within 4 to allow for differences
// between colour engines.
constexpr PatchColour kCmykThroughProfile[] = {
    {8, 8, 255, 255, 255}, {24, 8, 13, 255, 255}, {8, 24, 217, 84, 105}, {24, 24, 81, 66, 34}};
// Colours given by the plain inverted formula, checked within 2. The white patch agrees with the
// profile result; the others differ clearly.
constexpr PatchColour kCmykByFormula[] = {
    {8, 8, 255, 255, 255}, {24, 8, 1, 255, 255}, {8, 24, 190, 47, 94}, {24, 24, 0, 0, 0}};

void ExpectPatches(const NImageBuffer& picture, const PatchColour* patches, size_t count, int tolerance)
{
    ASSERT_TRUE(picture.valid);
    ASSERT_EQ(24, picture.bpp);
    for (size_t i = 0; i < count; ++i) {
        const PatchColour& c = patches[i];
        SCOPED_TRACE(testing::Message() << "pixel " << c.x << "," << c.y);
        // p[0] is blue and p[2] red, so each expected channel is compared with the byte reversed
        // from its listed position.
        const uint8_t* p = RowFromTop(picture, c.y) + 3 * c.x;
        EXPECT_NEAR(c.blue, p[0], tolerance);
        EXPECT_NEAR(c.green, p[1], tolerance);
        EXPECT_NEAR(c.red, p[2], tolerance);
    }
}

// The file without its APP2 segments.
Bytes WithoutIcc(const Bytes& file)
{
    Bytes out = file;
    // FindSegments gives the offset of each FF E2 marker, in file order.
    const std::vector<size_t> app2 = jpegtest::FindSegments(file, 0xE2);
    // Erasing from the last segment backward keeps the offsets of earlier segments valid while
    // bytes are removed.
    for (auto at = app2.rbegin(); at != app2.rend(); ++at) {
        // The big-endian length counts its own two bytes but not the two marker bytes, so 2+length
        // are erased: a length of 0x0010 removes 18 bytes.
        const size_t length = (static_cast<size_t>(file[*at + 2]) << 8) | file[*at + 3];
        const auto start = out.begin() + static_cast<std::ptrdiff_t>(*at);
        out.erase(start, start + static_cast<std::ptrdiff_t>(2 + length));
    }
    return out;
}

TEST_F(JpegProfileTest, CmykProfileGivesTheColoursImageMagickGives)
{
    const Bytes file = ReadFixture(L"cmyk-icc.jpg");
    // Exactly one APP2 chunk means it alone holds the whole profile, so cutting that chunk cuts
    // the profile.
    ASSERT_EQ(1u, jpegtest::FindSegments(file, 0xE2).size());
    NImageFileJPG profiled;
    ASSERT_EQ(NR_OK, profiled.Load(Fixture(L"cmyk-icc.jpg").c_str(), 0, 0, nullptr));
    ExpectPatches(profiled.picture, kCmykThroughProfile, std::size(kCmykThroughProfile), 4);

    // Without the profile, or with one cut short, the inverted formula applies.
    Bytes cut = WithoutIcc(file);
    // The body of the only APP2 segment: the 14-byte chunk header followed by the profile bytes.
    const Bytes fullChunk = jpegtest::SegmentBody(file, jpegtest::FindSegments(file, 0xE2).at(0));
    // The chunk header (14 bytes) and the first 300 bytes of the profile.
    cut = jpegtest::InsertAfterSoi(cut, {jpegtest::Segment(0xE2, Bytes(fullChunk.begin(), fullChunk.begin() + 314))});
    const std::pair<const char*, Bytes> plainCases[] = {{"no profile", WithoutIcc(file)}, {"cut profile", cut}};
    for (const auto& [name, bytes] : plainCases) {
        SCOPED_TRACE(name);
        const std::wstring path = Write(L"cmyk-plain.jpg", bytes);
        NImageFileJPG plain;
        ASSERT_EQ(NR_OK, plain.Load(path.c_str(), 0, 0, nullptr));
        ExpectPatches(plain.picture, kCmykByFormula, std::size(kCmykByFormula), 2);
        // Both the fixed patch colours and the exact per-pixel formula must hold when no usable
        // profile is found.
        ExpectCmykFormula(plain.picture, bytes);
    }

    // ImageMagick's sRGB for the flat Adobe CMYK fixture.
    NImageFileJPG flat;
    // The flat fixture has one colour throughout, so opposite corners (0,0) and (15,7) must match
    // the same reference colour.
    ASSERT_EQ(NR_OK, flat.Load(Fixture(L"cmyk-adobe.jpg").c_str(), 0, 0, nullptr));
    const PatchColour flatColour[] = {{0, 0, 142, 106, 71}, {15, 7, 142, 106, 71}};
    ExpectPatches(flat.picture, flatColour, std::size(flatColour), 2);
}

// ---- Restart markers and arithmetic coding ----

// The rose coded with restart markers or arithmetic coding decodes to the very pixels of its
// plain Huffman coding, also as a carved candidate followed by other data.
TEST_F(JpegReadTest, RestartMarkersAndArithmeticCodingDecodeToTheSamePixels)
{
    NImageFileJPG baseline;
    // The baseline-coded rose is the reference that every other coding is compared against.
    ASSERT_EQ(NR_OK, baseline.Load(Fixture(L"rose-baseline.jpg").c_str(), 0, 0, nullptr));
    ASSERT_EQ(70, baseline.picture.width);
    ASSERT_EQ(46, baseline.picture.height);
    const jpegtest::Decoded reference = jpegtest::DecodeReference(ReadFixture(L"rose-baseline.jpg"), JCS_RGB);
    for (int y = 0; y < 46; ++y)
        ASSERT_EQ(0, std::memcmp(ReferenceRowBgr(reference, y).data(), RowFromTop(baseline.picture, y), 70 * 3));

    for (const wchar_t* name : {L"rose-restart.jpg", L"rose-arithmetic.jpg"}) {
        const Bytes file = ReadFixture(name);
        Bytes candidate = file;
        // Trailing bytes after the end-of-image marker stand in the way recovered data follows a
        // picture candidate.
        candidate.resize(file.size() + 6000, 0x5A);
        // Unpadded, the file ends before the end of its first 4096-byte block, so the consumed
        // size is the file size; padded, that block ends at 4096, before the file does.
        for (const auto& [bytes, consumed] : {std::pair<Bytes, uint64_t>{file, file.size()}, {candidate, 4096}}) {
            SCOPED_TRACE(testing::Message() << "fixture " << name << ", " << bytes.size() << " bytes");
            const std::wstring path = Write(L"coded.jpg", bytes);
            NImageFileJPG jpeg;
            ASSERT_EQ(NR_OK, jpeg.Load(path.c_str(), 0, 0, nullptr));
            ASSERT_EQ(70, jpeg.picture.width);
            ASSERT_EQ(46, jpeg.picture.height);
            for (int y = 0; y < 46; ++y)
                ASSERT_EQ(0, std::memcmp(RowFromTop(baseline.picture, y), RowFromTop(jpeg.picture, y), 70 * 3))
                    << "row " << y;
            EXPECT_EQ(consumed, jpeg.GetConsumedSize());
        }
    }
}

TEST_F(JpegReadTest, DamagedRestartIntervalSpoilsOnlyItsOwnRows)
{
    Bytes file = ReadFixture(L"rose-restart.jpg");
    // Offset of the start-of-scan marker.
    const size_t sos = jpegtest::FindSegments(file, 0xDA).at(0);
    // Entropy-coded data begins after the two marker bytes and the header whose big-endian length
    // counts its own two bytes.
    const size_t scan = sos + 2 + ((static_cast<size_t>(file[sos + 2]) << 8) | file[sos + 3]);
    size_t firstRestart = scan;
    // Walks forward to the first FF D0 pair, the first restart marker, which closes the first
    // interval.
    while (firstRestart + 1 < file.size() && !(file[firstRestart] == 0xFF && file[firstRestart + 1] == 0xD0))
        ++firstRestart;
    // Fails cleanly when no restart marker is found, instead of scrambling past the end of the
    // file.
    ASSERT_LT(firstRestart + 1, file.size());
    // Scramble the middle half of the first interval (MCU row 0, picture rows 0-15) without
    // making or breaking any FF byte.
    const size_t length = firstRestart - scan;
    // Only the middle half of the interval is touched, from length/4 to 3*length/4, so the
    // interval's start and the marker stay intact.
    for (size_t i = scan + length / 4; i < scan + 3 * length / 4; ++i) {
        // Skipping FF bytes, bytes that follow an FF (stuffed zeros or marker codes) and bytes
        // that would turn into FF keeps every marker where it was, so the decoder can still
        // resynchronise at the restart.
        if (file[i] == 0xFF || file[i - 1] == 0xFF || (file[i] ^ 0x5A) == 0xFF)
            continue;
        file[i] ^= 0x5A;
    }
    const std::wstring path = Write(L"damaged-restart.jpg", file);
    NImageFileJPG damaged;
    ASSERT_EQ(NR_OK, damaged.Load(path.c_str(), 0, 0, nullptr));
    NImageFileJPG baseline;
    ASSERT_EQ(NR_OK, baseline.Load(Fixture(L"rose-baseline.jpg").c_str(), 0, 0, nullptr));
    ASSERT_EQ(46, damaged.picture.height);
    bool spoilt = false;
    // Only at least one differing row is required; which of the first 16 rows are damaged depends
    // on the coded data.
    for (int y = 0; y < 16; ++y)
        spoilt |= std::memcmp(RowFromTop(baseline.picture, y), RowFromTop(damaged.picture, y), 70 * 3) != 0;
    EXPECT_TRUE(spoilt);
    // Row 16 shares chroma with the damaged row block; from row 17 on the decoder is back in step.
    for (int y = 17; y < 46; ++y)
        EXPECT_EQ(0, std::memcmp(RowFromTop(baseline.picture, y), RowFromTop(damaged.picture, y), 70 * 3))
            << "row " << y;
}

TEST_F(JpegReadTest, CutArithmeticStreams)
{
    const Bytes file = ReadFixture(L"rose-arithmetic.jpg");
    // Offset of the start-of-scan marker; cuts are placed relative to it.
    const size_t scan = jpegtest::FindSegments(file, 0xDA).at(0);
    struct Case {
        const char* name;
        size_t size;
        NRESULT result;
    };
    // Cut inside the scan, libjpeg fills the rest of the picture and warns; cut in the headers,
    // there is no picture.
    const Case cases[] = {
        {"two thirds", file.size() * 2 / 3, NR_OK},
        {"right after the scan header", scan + 10, NR_OK},
        {"inside the headers", scan - 20, NR_DECODE_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A prefix of the file; its length decides whether the decoder ever reaches the scan data.
        const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.size));
        const std::wstring path = Write(L"cut-arithmetic.jpg", cut);
        NImageFileJPG jpeg;
        EXPECT_EQ(c.result, jpeg.Load(path.c_str(), 0, 0, nullptr));
        if (c.result == NR_OK) {
            EXPECT_EQ(70, jpeg.picture.width);
            EXPECT_EQ(46, jpeg.picture.height);
            // The cut file ends before the end of its 4096-byte block, so the consumed size is the
            // cut length.
            EXPECT_EQ(c.size, jpeg.GetConsumedSize());
        } else {
            EXPECT_FALSE(jpeg.picture.valid);
            // A failed load must leave a message explaining the failure.
            EXPECT_FALSE(jpeg.decoderMessage.IsEmpty());
        }
    }
}

// ---- Consumed size ----

// A small JPEG padded with a comment so that its end-of-image marker ends exactly at `end`.
Bytes JpegEndingAt(size_t end)
{
    EncodeSpec spec;
    spec.width = 32;
    spec.height = 32;
    const Bytes base = jpegtest::Encode(spec);
    // A comment segment costs four bytes beyond its body (marker and length), so the body fills
    // the gap exactly. If the encoding is 600 bytes and end is 5000, the padding is 4396 and the
    // result is 600+4+4396 = 5000. end must be at least the encoded size plus 4, because the
    // size_t subtraction would wrap below that.
    const size_t padding = end - base.size() - 4;
    return jpegtest::InsertAfterSoi(base, {jpegtest::Segment(0xFE, Bytes(padding, 'c'))});
}

TEST_F(JpegReadTest, ConsumedSizeIsTheEndOfTheReadBlockHoldingTheEnd)
{
    struct Case {
        size_t jpegEnd;
        size_t fileSize;
        uint64_t consumed;
    };
    // Consumed equals the end of the 4096-byte block holding the end-of-image marker, capped at
    // the file size: an end at 5000 lies in block 4096 to 8192, giving 8192, or 6000 when the file
    // stops there.
    const Case cases[] = {
        {5000, 10000, 8192},   // EOI inside the second 4096-byte block
        {5000, 6000, 6000},    // the file ends before that block does
        {5000, 5000, 5000},
        {4096, 9000, 4096},    // EOI ends exactly at a block's end
        {1000, 1000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "end " << c.jpegEnd << " file " << c.fileSize);
        Bytes file = JpegEndingAt(c.jpegEnd);
        // Confirms the padding put the end-of-image marker exactly at the requested offset before
        // trailing data is added.
        ASSERT_EQ(c.jpegEnd, file.size());
        // Bytes after the marker act as unrelated data following a candidate.
        file.resize(c.fileSize, 0x5A);
        const std::wstring path = Write(L"candidate.jpg", file);
        NImageFileJPG jpeg;
        ASSERT_EQ(NR_OK, jpeg.Load(path.c_str(), 0, 1, nullptr));
        EXPECT_EQ(c.consumed, jpeg.GetConsumedSize());
    }
}

TEST_F(JpegReadTest, TruncatedPictureLoadsWholeAndConsumesTheFile)
{
    EncodeSpec spec;
    spec.width = 64;
    spec.height = 64;
    spec.fill = [](int row, uint8_t* s) {
        // Values of row*7 + i*13 wrap into a byte (row 1, i 2 gives 33), giving busy content so
        // the cut falls inside substantial scan data.
        for (int i = 0; i < 64 * 3; ++i)
            s[i] = static_cast<uint8_t>(row * 7 + i * 13);
    };
    Bytes file = jpegtest::Encode(spec);
    // Keeping two thirds of the bytes cuts the stream inside the scan, leaving headers intact.
    file.resize(file.size() * 2 / 3);
    const std::wstring path = Write(L"truncated.jpg", file);
    NImageFileJPG jpeg;
    ASSERT_EQ(NR_OK, jpeg.Load(path.c_str(), 0, 0, nullptr));
    EXPECT_EQ(64, jpeg.picture.width);
    EXPECT_EQ(64, jpeg.picture.height);
    // A truncated stream never reaches an end-of-image marker, so the whole file counts as
    // consumed.
    EXPECT_EQ(file.size(), jpeg.GetConsumedSize());
}

// ---- Errors ----

std::string Narrow(const std::wstring& text)
{
    // Narrows each wide character to one byte, which is exact only for ASCII; the paths compared
    // with the log here are ASCII.
    return std::string(text.begin(), text.end());
}

TEST_F(JpegReadTest, NonJpegAnswersNotThisFormatWithOneLogLine)
{
    // A PNG signature and the start of its IHDR chunk: not a JPEG, but long enough for the
    // first-bytes report.
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1};
    // A distinctive file name keeps the log line unique to this load in a log shared across runs.
    const std::wstring path = Write(L"not-a-jpeg-7f3a.jpg", png);
    // The log outlives the run: count the lines this load adds.
    const std::wstring log = ProgramFolder() + L"\\_NLogMsg.txt";
    // The expected line gives the first two bytes in hex and the full path of the file.
    const std::string line = "JPG Decoder: Not a JPEG file: starts with 0x89 0x50 - " + Narrow(path);
    const auto before = CountInFile(log, line);
    NImageFileJPG jpeg;
    EXPECT_EQ(NR_NOT_THIS_FORMAT, jpeg.Load(path.c_str(), 0, 0, nullptr));
    EXPECT_NE(-1, jpeg.decoderMessage.Find(L"Not a JPEG file"));
    // The shared log can already hold this line from earlier runs, so only the increase of exactly
    // one is checked.
    EXPECT_EQ(before + 1, CountInFile(log, line));
    // A path that does not exist is reported as an open failure, which is kept distinct from
    // not-this-format.
    EXPECT_EQ(NR_FILE_OPEN_READ, jpeg.Load(dir.File(L"missing.jpg").c_str(), 0, 0, nullptr));
}

TEST_F(JpegReadTest, WarningsGoToTheLogNotToStandardError)
{
    // 39 stray bytes before the start of scan: libjpeg warns and decodes the picture.
    Bytes stray = ReadFixture(L"rose-baseline.jpg");
    const size_t sos = jpegtest::FindSegments(stray, 0xDA).at(0);
    // Inserting the zeros just before the marker puts them between segments, where libjpeg warns
    // about extraneous bytes but still decodes.
    stray.insert(stray.begin() + static_cast<std::ptrdiff_t>(sos), 39, 0x00);
    const std::wstring path = Write(L"stray-bytes-5c1e.jpg", stray);
    const std::wstring log = ProgramFolder() + L"\\_NLogMsg.txt";
    const std::string line = "JPG Decoder: Corrupt JPEG data: 39 extraneous bytes before marker 0xda - " + Narrow(path);
    const auto before = CountInFile(log, line);
    const std::wstring printed = dir.File(L"stderr.txt");
    {
        StandardErrorCapture capture(printed);
        NImageFileJPG jpeg;
        EXPECT_EQ(NR_OK, jpeg.Load(path.c_str(), 0, 0, nullptr));
        EXPECT_EQ(70, jpeg.picture.width);
    }
    // (The IPTC reader's own complaint about the stray bytes may stand there.)
    Bytes text;
    ASSERT_TRUE(ReadWholeFile(printed, text));
    // Only the absence of "JPEG" is checked, since other readers may write their own complaints to
    // standard error.
    EXPECT_EQ(std::string::npos, std::string(text.begin(), text.end()).find("JPEG"));
    // The warning must reach the log exactly once for this load.
    EXPECT_EQ(before + 1, CountInFile(log, line));
}

// Corrupt streams: one that libjpeg rejects in the header, and one whose error comes after the
// picture and a colour transform exist (a bad quantisation table after the scan).
std::vector<std::pair<const char*, Bytes>> CorruptStreams(const Bytes& profile)
{
    EncodeSpec spec;
    // At 1200 pixels wide the picture is large enough that a failed decode has real buffers to
    // release.
    spec.width = 1200;
    spec.height = 64;
    const Bytes good = jpegtest::Encode(spec);
    Bytes zeroWidth = good;
    // In the SOF0 segment, after two marker bytes, two length bytes, one precision byte and two
    // height bytes, the width sits at offsets 7 and 8.
    const size_t sof = jpegtest::FindSegments(good, 0xC0).at(0);
    zeroWidth[sof + 7] = 0;
    zeroWidth[sof + 8] = 0;
    // The table segment is placed before end-of-image, so libjpeg meets it only after the scan has
    // been decoded.
    Bytes badTable = jpegtest::InsertBeforeEoi(good, jpegtest::Segment(0xDB, Bytes(65, 0x07)));
    // The profile makes a colour transform exist by the time the late error strikes, so the
    // failure path must release that transform as well.
    badTable = jpegtest::InsertAfterSoi(badTable, {jpegtest::IccChunk(1, 1, profile.data(), profile.size())});
    return {{"zero width", zeroWidth}, {"bad table after the scan", badTable}};
}

TEST_F(JpegReadTest, CorruptStreamReturnsDecodeFailedAndReleasesEverything)
{
    Bytes profile;
    ReadWholeFile(Fixture(L"linear-rgb.icc"), profile);
    for (const auto& [name, bytes] : CorruptStreams(profile)) {
        SCOPED_TRACE(name);
        const std::wstring path = Write(L"corrupt.jpg", bytes);
        {
            NImageFileJPG jpeg;
            // Each corrupt stream must fail as a decode error, not as an unknown format.
            EXPECT_EQ(NR_DECODE_FAILED, jpeg.Load(path.c_str(), 0, 0, nullptr));
            EXPECT_FALSE(jpeg.decoderMessage.IsEmpty());
        }
        // The file was closed: it can be deleted.
        EXPECT_TRUE(DeleteFileW(path.c_str()));

        // Repeated failures leave no handles and no memory behind.
        Write(L"corrupt.jpg", bytes);
        // One loader object is reused for every load, so each failed load must release what the
        // previous one held.
        auto decodeMany = [&](int times) {
            NImageFileJPG jpeg;
            for (int i = 0; i < times; ++i)
                jpeg.Load(path.c_str(), 0, 0, nullptr);
        };
        // The warm-up lets one-time allocations and handles settle before the baseline is
        // measured.
        decodeMany(20);
        DWORD handlesBefore = 0;
        GetProcessHandleCount(GetCurrentProcess(), &handlesBefore);
        PROCESS_MEMORY_COUNTERS_EX before = {};
        GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&before), sizeof(before));
        decodeMany(300);
        DWORD handlesAfter = 0;
        GetProcessHandleCount(GetCurrentProcess(), &handlesAfter);
        PROCESS_MEMORY_COUNTERS_EX after = {};
        GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&after), sizeof(after));
        // A slack of two handles allows for handles the process opens on its own, without hiding a
        // leak across 300 loads.
        EXPECT_LE(handlesAfter, handlesBefore + 2);
        // The signed difference tolerates usage that falls; 300 failures may add less than 8 MiB
        // in total.
        EXPECT_LT(static_cast<int64_t>(after.PrivateUsage) - static_cast<int64_t>(before.PrivateUsage),
                  8 * 1024 * 1024);
    }
}

TEST_F(JpegReadTest, DecodesOnSeveralThreadsKeepTheirErrorsApart)
{
    Bytes profile;
    ReadWholeFile(Fixture(L"linear-rgb.icc"), profile);
    const std::wstring corrupt = Write(L"threads-corrupt.jpg", CorruptStreams(profile)[1].second);
    const std::wstring good = Fixture(L"icc-linear.jpg");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                NImageFileJPG jpeg;
                // Each thread alternates corrupt and good loads, and adjacent threads are out of
                // step: thread 0 is corrupt on even i, thread 1 on odd i, so failing and
                // succeeding decodes overlap.
                const bool bad = (i + t) % 2 == 0;
                const NRESULT r = jpeg.Load((bad ? corrupt : good).c_str(), 0, 1, nullptr);
                // A wrong answer from any thread is counted atomically, so the single check after
                // joining covers all 100 loads.
                if (r != (bad ? NR_DECODE_FAILED : NR_OK))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, wrong.load());
}

TEST_F(JpegReadTest, DecodeStreamAnswersErrorsAndLeavesTheFileOpen)
{
    Bytes profile;
    ReadWholeFile(Fixture(L"linear-rgb.icc"), profile);
    const Bytes corrupt = CorruptStreams(profile)[0].second;
    const std::wstring path = Write(L"stream.bin", corrupt);
    InputFile file(path.c_str());
    ASSERT_TRUE(file);
    NImageBuffer picture;
    // With no owner object given, the result code alone reports the zero-width stream's failure.
    EXPECT_EQ(NR_DECODE_FAILED, NImageFileJPG::DecodeStream(nullptr, picture, file, 0));
    // The stream belongs to the caller: after a failure it stays open and can still be seeked.
    EXPECT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.Seek(0));
    file.Close();

    const std::wstring textPath = Write(L"text.bin", jpegtest::Text("plain text, no picture"));
    // The same InputFile is reopened on a new path once it is closed.
    ASSERT_TRUE(file.Open(textPath.c_str()));
    NImageFileJPG owner;
    EXPECT_EQ(NR_NOT_THIS_FORMAT, NImageFileJPG::DecodeStream(&owner, picture, file, 0));
    // With an owner given, the format message is left on the owner.
    EXPECT_NE(-1, owner.decoderMessage.Find(L"Not a JPEG file"));
}

// ---- Scaled decoding ----

std::wstring WriteFlat(TestDir& dir, const wchar_t* name, int width, int height, int components)
{
    EncodeSpec spec;
    spec.width = width;
    spec.height = height;
    spec.components = components;
    // One component is encoded as grey, three as RGB; the default fill gives flat content.
    spec.space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Low quality keeps the large flat pictures small to write and decode.
    spec.quality = 50;
    const std::wstring path = dir.File(name);
    EXPECT_TRUE(WriteWholeFile(path, jpegtest::Encode(spec)));
    return path;
}

TEST_F(JpegReadTest, PreviewDecodesAtAFractionByTheLargerSide)
{
    struct Case {
        int width, height, outWidth, outHeight;
    };
    // Preview scale follows the larger side: above 2000 an eighth, above 1000 a quarter, above 500
    // a half, otherwise full size, with sizes rounded up. 2001 by 8 gives 2001/8 rounded up = 251
    // and 8/8 = 1; 501 gives 250.5 rounded up = 251.
    const Case cases[] = {
        {2001, 8, 251, 1}, {2000, 8, 500, 2}, {8, 1001, 2, 251}, {1000, 8, 500, 4}, {501, 8, 251, 4}, {500, 8, 500, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const std::wstring path = WriteFlat(dir, L"preview.jpg", c.width, c.height, 1);
        NImageFileJPG jpeg;
        ASSERT_EQ(NR_OK, jpeg.Load(path.c_str(), 1, 1, nullptr));
        EXPECT_EQ(c.outWidth, jpeg.picture.width);
        EXPECT_EQ(c.outHeight, jpeg.picture.height);
        // fullWidth and fullHeight keep the stored size even when the picture is decoded smaller.
        EXPECT_EQ(c.width, jpeg.fullWidth);
        EXPECT_EQ(c.height, jpeg.fullHeight);
    }
}

TEST_F(JpegReadTest, CameraSizedPreviewIsAnEighth)
{
    const std::wstring path = WriteFlat(dir, L"camera.jpg", 6000, 4000, 3);
    NImageFileJPG jpeg;
    ASSERT_EQ(NR_OK, jpeg.Load(path.c_str(), 1, 1, nullptr));
    // A 6000 side is above 2000, so both sides are divided by 8: 6000/8 = 750 and 4000/8 = 500.
    EXPECT_EQ(750, jpeg.picture.width);
    EXPECT_EQ(500, jpeg.picture.height);
    EXPECT_EQ(6000, jpeg.fullWidth);
    EXPECT_EQ(4000, jpeg.fullHeight);
}

TEST_F(JpegReadTest, ShrinkOptionScalesOnlyWhenBothSidesAreLarge)
{
    struct Case {
        int width, height, outWidth, outHeight;
    };
    // Both sides at 4004 give a quarter; one side of 4003 gives a half, 4003/2 rounded up to 2002;
    // a 2001 side leaves the picture whole even though the other side is 3000.
    const Case cases[] = {{4004, 4004, 1001, 1001}, {4003, 4004, 2002, 2002}, {2001, 3000, 2001, 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const std::wstring path = WriteFlat(dir, L"large.jpg", c.width, c.height, 1);
        NImageFileJPG jpeg;
        ImageLoadOptions options;
        options.shrinkLargePictures = 1;
        // The option is read through the options object set before Load.
        jpeg.SetLoadOptions(&options);
        ASSERT_EQ(NR_OK, jpeg.Load(path.c_str(), 0, 0, nullptr));
        EXPECT_EQ(c.outWidth, jpeg.picture.width);
        EXPECT_EQ(c.outHeight, jpeg.picture.height);
        EXPECT_EQ(c.width, jpeg.fullWidth);
    }
    // Without the option the picture keeps its size.
    const std::wstring path = WriteFlat(dir, L"large.jpg", 4004, 8, 1);
    NImageFileJPG jpeg;
    ASSERT_EQ(NR_OK, jpeg.Load(path.c_str(), 0, 0, nullptr));
    EXPECT_EQ(4004, jpeg.picture.width);
}

TEST_F(JpegReadTest, DecodeStreamPreviewUsesItsOwnLimits)
{
    // DecodeStream previews use limits half those of Load: above 1600 an eighth, above 800 a
    // quarter, above 400 a half. 1601/8 = 200.125 rounds up to 201, and 401/2 = 200.5 rounds up to
    // 201.
    const int cases[][2] = {{1601, 201}, {1600, 400}, {801, 201}, {800, 400}, {401, 201}, {400, 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        const std::wstring path = WriteFlat(dir, L"stream.jpg", c[0], 8, 1);
        InputFile file(path.c_str());
        ASSERT_TRUE(file);
        NImageFileJPG owner;
        NImageBuffer picture;
        EXPECT_EQ(NR_OK, NImageFileJPG::DecodeStream(&owner, picture, file, 1));
        EXPECT_EQ(c[1], picture.width);
        // The owner records the stored width even when the picture passed in is scaled.
        EXPECT_EQ(c[0], owner.fullWidth);
    }
}

// ---- Memory ----

TEST_F(JpegReadTest, TheDecodeBudgetHoldsLibjpegsOwnMemoryBeforeItIsTaken)
{
    // 2048 x 2048 grey: a 4 MiB picture. Decoded progressively, libjpeg keeps the whole
    // picture's coefficients as well (256 x 256 blocks of 128 bytes: 8 MiB); decoded from a
    // single scan, a few rows.
    EncodeSpec spec;
    spec.width = 2048;
    spec.height = 2048;
    spec.components = 1;
    spec.space = JCS_GRAYSCALE;
    // Row-dependent patterns keep the coefficients dense, so the progressive file really holds
    // many nonzero blocks.
    spec.fill = [](int row, uint8_t* samples) {
        for (int x = 0; x < 2048; ++x)
            samples[x] = static_cast<uint8_t>((x * 7 + row * 13) ^ (x * row));
    };
    const std::wstring single = Write(L"budget-single.jpg", jpegtest::Encode(spec));
    // The same pixels recoded progressively, so only libjpeg's coefficient memory differs between
    // the files.
    spec.progressive = true;
    const std::wstring progressive = Write(L"budget-progressive.jpg", jpegtest::Encode(spec));

    struct Case {
        const std::wstring* path;
        uint64_t capacity;
        NRESULT result;
    } cases[] = {
        {&single, 6u << 20, NR_OK},
        {&progressive, 6u << 20, NR_NOT_ENOUGH_MEMORY},
        {&progressive, 16u << 20, NR_OK},
    };
    // The global capacity is saved here and restored after the loop, so later tests see their
    // usual budget.
    const uint64_t saved = DecodeBudget::Capacity();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.path == &single ? "single scan " : "progressive ") << (c.capacity >> 20));
        // What other tests' pictures still hold stays out of the way.
        DecodeBudget::SetCapacity(DecodeBudget::InUse() + c.capacity);
        // The scope records the peak budget use during this decode, read through Peak below.
        NDecodeScope scope(0);
        std::unique_ptr<NImageFile> out;
        EXPECT_EQ(c.result, LoadImageFile(out, c.path->c_str(), 0, 1, nullptr, 0));
        if (c.result == NR_OK) {
            EXPECT_EQ(2048, out->picture.width);
            // The coefficients were counted while the picture was held.
            if (c.path == &progressive) {
                // At least 12 MiB, the 4 MiB picture and 8 MiB of coefficients held together,
                // proves the coefficients were charged to the budget.
                EXPECT_GE(scope.Peak(), uint64_t{12} << 20);
            }
        }
    }
    // Restores the capacity saved before the loop.
    DecodeBudget::SetCapacity(saved);
}

// ---- Metadata ----

TEST_F(JpegReadTest, ExifOrientationTurnsThePictureOnlyWhenAsked)
{
    const std::wstring path = Fixture(L"exif-orientation6.jpg");
    NImageFileJPG plain;
    ASSERT_EQ(NR_OK, plain.Load(path.c_str(), 0, 0, nullptr));
    EXPECT_TRUE(plain.metadata.exif.hasExif);
    EXPECT_EQ(24, plain.picture.width);
    // Without the option the picture keeps the stored 24-by-16 layout, though the file carries
    // EXIF.
    EXPECT_EQ(16, plain.picture.height);

    NImageFileJPG turned;
    ImageLoadOptions options;
    options.applyOrientation = 1;
    turned.SetLoadOptions(&options);
    ASSERT_EQ(NR_OK, turned.Load(path.c_str(), 0, 0, nullptr));
    ASSERT_EQ(16, turned.picture.width);
    // Orientation 6 swaps the sides, so 24 by 16 becomes 16 by 24.
    ASSERT_EQ(24, turned.picture.height);
    // Orientation 6: the stored left half (red) becomes the top.
    const uint8_t* top = RowFromTop(turned.picture, 2) + 3 * 8;
    const uint8_t* bottom = RowFromTop(turned.picture, 21) + 3 * 8;
    // Byte 2 is red and byte 0 blue: the top must be red and the bottom blue.
    EXPECT_GT(top[2], 200);
    EXPECT_LT(top[0], 60);
    EXPECT_GT(bottom[0], 200);
    EXPECT_LT(bottom[2], 60);
    // fullWidth stays the stored width before turning.
    EXPECT_EQ(24, turned.fullWidth);
}

TEST_F(JpegReadTest, PreviewReadsTheDescriptiveExifTexts)
{
    const std::wstring path = Fixture(L"exif-orientation6.jpg");
    NImageFileJPG preview;
    ASSERT_EQ(NR_OK, preview.Load(path.c_str(), 1, 1, nullptr));
    // In preview mode the EXIF make, date and resolution are filled in; the fixture has no model,
    // which reads as empty.
    EXPECT_STREQ(L"TestCam", preview.metadata.make.c_str());
    EXPECT_STREQ(L"", preview.metadata.model.c_str());
    EXPECT_STREQ(L"2021:06:15 10:20:30", preview.metadata.date.c_str());
    EXPECT_EQ(300, preview.metadata.resolutionX);
    EXPECT_EQ(300, preview.metadata.resolutionY);

    NImageFileJPG full;
    ASSERT_EQ(NR_OK, full.Load(path.c_str(), 0, 0, nullptr));
    // A full load leaves these texts empty, and its resolution reads 96, not the EXIF 300.
    EXPECT_TRUE(full.metadata.make.IsEmpty());
    EXPECT_EQ(96, full.metadata.resolutionX);
}

// An EXIF APP1 segment with only the given IFD0 text tags.
Bytes ExifSegment(const std::vector<std::pair<ExifTag, const char*>>& tags)
{
    // Builds the EXIF block with libexif and serialises it, so the tags are real EXIF entries
    // rather than hand-written bytes.
    ExifData* data = exif_data_new();
    for (const auto& [tag, text] : tags) {
        ExifEntry* entry = exif_entry_new();
        // Once added, the directory holds its own reference, so releasing the local reference at
        // the end of each pass leaves the entry alive.
        exif_content_add_entry(data->ifd[EXIF_IFD_0], entry);
        // Initialising sets the tag's usual format and data, which are then replaced by the ASCII
        // text.
        exif_entry_initialize(entry, tag);
        ExifMem* mem = exif_mem_new_default();
        // Any data set up by initialisation is freed before it is replaced.
        if (entry->data)
            exif_mem_free(mem, entry->data);
        // The size includes the closing NUL, as EXIF ASCII values require.
        const size_t size = std::strlen(text) + 1;
        entry->data = static_cast<unsigned char*>(exif_mem_alloc(mem, static_cast<ExifLong>(size)));
        std::memcpy(entry->data, text, size);
        entry->size = static_cast<unsigned>(size);
        entry->components = size;
        entry->format = EXIF_FORMAT_ASCII;
        exif_mem_unref(mem);
        exif_entry_unref(entry);
    }
    unsigned char* bytes = nullptr;
    unsigned int length = 0;
    // Serialising allocates the returned bytes, which the caller releases with std::free after
    // copying them.
    exif_data_save_data(data, &bytes, &length);
    Bytes body(bytes, bytes + length);
    std::free(bytes);
    exif_data_unref(data);
    // Wrapped as an APP1 segment, ready to be inserted after start-of-image.
    return jpegtest::Segment(0xE1, body);
}

TEST_F(JpegReadTest, PreviewFallsBackToSoftwareAndTheFileDate)
{
    const Bytes file = jpegtest::InsertAfterSoi(jpegtest::Encode(EncodeSpec()),
                                                {ExifSegment({{EXIF_TAG_SOFTWARE, "PaintTool 2"}})});
    const std::wstring path = Write(L"software.jpg", file);
    // The time given is local; converting it to UTC below makes the loader, reading it back as
    // local time, show exactly these fields.
    SYSTEMTIME when = {2019, 11, 0, 23, 8, 5, 0, 0};
    FILETIME local = {};
    FILETIME utc = {};
    ASSERT_TRUE(SystemTimeToFileTime(&when, &local));
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
    HANDLE handle = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, handle);
    // Only the last-write time is set; creation and access times are passed as null and left
    // unchanged.
    ASSERT_TRUE(SetFileTime(handle, nullptr, nullptr, &utc));
    CloseHandle(handle);

    NImageFileJPG jpeg;
    ASSERT_EQ(NR_OK, jpeg.Load(path.c_str(), 1, 1, nullptr));
    // With no make tag, the Software text is reported as the make.
    EXPECT_STREQ(L"PaintTool 2", jpeg.metadata.make.c_str());
    // With no EXIF date, the file's modified time is formatted year/month/day hours:minutes.
    EXPECT_STREQ(L"2019/11/23 08:05", jpeg.metadata.date.c_str());
    // libexif completes the main directory with its mandatory entries when it reads EXIF data,
    // so a block without resolution reads as 72 dpi.
    EXPECT_EQ(72, jpeg.metadata.resolutionX);
}

TEST_F(JpegReadTest, CommentsAreJoinedAndTheLastXmpPacketWins)
{
    // The XMP identifier with its closing NUL, 29 bytes; the packet follows directly after it.
    const std::string signature("http://ns.adobe.com/xap/1.0/\0", 29);
    auto xmp = [&](const std::string& packet) { return jpegtest::Segment(0xE1, jpegtest::Text(signature + packet)); };
    const std::string first = "<x:xmpmeta first packet, long enough to count/>";
    const std::string second = "<x:xmpmeta second packet, long enough as well/>";
    const Bytes file = jpegtest::InsertAfterSoi(
        jpegtest::Encode(EncodeSpec()),
        {jpegtest::Segment(0xFE, jpegtest::Text("first ")), xmp(first),
         jpegtest::Segment(0xFE, jpegtest::Text("second")), xmp(second + std::string("\0tail", 5)), xmp("short")});
    const std::wstring path = Write(L"texts.jpg", file);
    NImageFileJPG jpeg;
    // A value set before Load must be replaced, not appended to.
    jpeg.metadata.comment = L"old";
    ASSERT_EQ(NR_OK, jpeg.Load(path.c_str(), 0, 0, nullptr));
    // Comments are joined with nothing in between; the space comes from the first comment's own
    // trailing space.
    EXPECT_STREQ(L"first second", jpeg.metadata.comment.c_str());
    // Only the text before the NUL is kept, and the too-short last packet does not replace it.
    EXPECT_EQ(second, jpeg.metadata.xmp);
}

TEST_F(JpegReadTest, PathOutsideTheAnsiCodePageStillReadsExif)
{
    Bytes file;
    ReadWholeFile(Fixture(L"exif-orientation6.jpg"), file);
    // A name made of characters outside the ANSI code page, so EXIF reading must go through
    // wide-character paths.
    const std::wstring path = Write(L"\x0444\x043E\x0442\x043E-\x5199\x771F.jpg", file);
    NImageFileJPG jpeg;
    ASSERT_EQ(NR_OK, jpeg.Load(path.c_str(), 1, 1, nullptr));
    EXPECT_TRUE(jpeg.metadata.exif.hasExif);
    EXPECT_STREQ(L"TestCam", jpeg.metadata.make.c_str());
}

TEST_F(JpegReadTest, ExifToolThumbnailReachesTheMetadata)
{
    NImageFileJPG jpeg;
    ASSERT_EQ(NR_OK, jpeg.Load(Fixture(L"exif-thumbnail.jpg").c_str(), 1, 1, nullptr));
    EXPECT_STREQ(L"TestCam", jpeg.metadata.make.c_str());
    EXPECT_STREQ(L"TC-1 Mark II", jpeg.metadata.model.c_str());
    EXPECT_STREQ(L"2022:03:04 05:06:07", jpeg.metadata.date.c_str());
    ExifData* data = jpeg.metadata.exif.data;
    ASSERT_NE(nullptr, data);
    // The exact size checks that the whole thumbnail was copied; its first two bytes are the
    // start-of-image marker.
    ASSERT_EQ(598u, data->size);
    EXPECT_EQ(0xFF, data->data[0]);
    EXPECT_EQ(0xD8, data->data[1]);

    // The thumbnail itself is a JPEG of its own.
    const std::wstring path = Write(L"thumbnail.jpg", Bytes(data->data, data->data + data->size));
    NImageFileJPG thumbnail;
    ASSERT_EQ(NR_OK, thumbnail.Load(path.c_str(), 0, 0, nullptr));
    EXPECT_EQ(32, thumbnail.picture.width);
    EXPECT_EQ(21, thumbnail.picture.height);
}

// ---- The embedded-JPEG search ----

TEST_F(JpegReadTest, EmbeddedJpegIsFoundAndCountedFromTheFileStart)
{
    EncodeSpec spec;
    spec.width = 40;
    spec.height = 30;
    const Bytes picture = jpegtest::Encode(spec);
    // 1000 filler bytes come before the picture and 20000 after it, so the search must skip the
    // lead and ignore the tail.
    Bytes file(1000, 0x11);
    file.insert(file.end(), picture.begin(), picture.end());
    file.resize(file.size() + 20000, 0x22);
    const std::wstring path = Write(L"container.bin", file);

    NImageFileJPG jpeg;
    ASSERT_EQ(NR_OK, jpeg.LoadEmbeddedJpeg(path.c_str(), nullptr));
    EXPECT_EQ(40, jpeg.picture.width);
    EXPECT_EQ(40, jpeg.fullWidth);
    EXPECT_EQ(30, jpeg.fullHeight);
    // libjpeg reads in 4096-byte blocks from the start of the stream.
    EXPECT_EQ(1000u + 4096u * ((picture.size() + 4095) / 4096), jpeg.GetConsumedSize());

    NImageBuffer target;
    NImageFileJPG other;
    // With a target buffer given, the picture is decoded into it and the loader's own picture
    // stays invalid.
    ASSERT_EQ(NR_OK, other.LoadEmbeddedJpeg(path.c_str(), &target));
    EXPECT_EQ(30, target.height);
    EXPECT_FALSE(other.picture.valid);
}

TEST_F(JpegReadTest, EmbeddedSearchCoversOnlyTheFirst100KB)
{
    const Bytes picture = jpegtest::Encode(EncodeSpec());
    struct Case {
        size_t offset;
        NRESULT result;
    };
    // The last offset whose 10-byte window fits in 102400 bytes is 102390.
    const Case cases[] = {{102390, NR_OK}, {102391, NR_NOT_THIS_FORMAT}, {0, NR_OK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // Zero bytes come before the picture so the picture starts at the given offset.
        Bytes file(c.offset, 0);
        file.insert(file.end(), picture.begin(), picture.end());
        const std::wstring path = Write(L"search.bin", file);
        NImageFileJPG jpeg;
        EXPECT_EQ(c.result, jpeg.LoadEmbeddedJpeg(path.c_str(), nullptr));
    }
    NImageFileJPG jpeg;
    // A path that does not exist is reported as an open failure, as with Load.
    EXPECT_EQ(NR_FILE_OPEN_READ, jpeg.LoadEmbeddedJpeg(dir.File(L"missing.bin").c_str(), nullptr));
}

}  // namespace
