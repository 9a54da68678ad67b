// The JPEG 2000 format class: JP2 files and code streams of every kind the tools make (RGB,
// RGBA, grey and alpha, 16 bits, lossy, 4:2:0 YCbCr, grey of 1, 4, 5, 8 and 12 bits) with
// their pixels; an embedded ICC profile, and a broken one left out; the consumed size of carved
// candidates; truncated files refused and foreign ones answered without a crash, oversized ones
// refused before decoding; the verification decoding a smaller picture only where it answers as
// the whole decode does; writing lossless and lossy JP2 files.
#include "imagefile/formats/NImageFileJP2.h"

#include "common/ThreeWayLoad.h"
#include "imagefile/ImageFactory.h"
#include "WebpJp2Support.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using webpjp2::Bytes;

namespace {

class Jp2Test : public ::testing::Test {
protected:
    std::wstring Write(const std::wstring& name, const Bytes& bytes)
    {
        const std::wstring path = dir.File(name);
        WriteWholeFile(path, bytes);
        return path;
    }
    static Bytes Fixture(const std::wstring& name) { return webpjp2::Fixture(L"jp2\\" + name); }

    TestDir dir;
};

struct ColourCase {
    const wchar_t* file;
    const wchar_t* reference;
    int channels;
    int bitsPerPixel;
};

const ColourCase kColourCases[] = {
    {L"rgb.jp2", L"rgb.rgb", 3, 24},
    {L"rgb.j2k", L"rgb.rgb", 3, 24},
    {L"rgba.jp2", L"rgba.rgba", 4, 32},
    {L"greya.jp2", L"greya.rgba", 4, 32},   // grey and alpha
    {L"rgb16.jp2", L"rgb.rgb", 3, 24},      // the high byte of each 16-bit sample
    {L"lossy.jp2", L"lossy.rgb", 3, 24},    // reference: opj_decompress of the same OpenJPEG
    {L"ycc420.j2k", L"ycc420.rgb", 3, 24},  // Y, Cb, Cr with half-size chroma
    {L"layers.j2k", L"rgb.rgb", 3, 24},     // twelve quality layers, the last lossless
};

TEST_F(Jp2Test, ColourFilesLoadAsSrgb)
{
    for (const ColourCase& c : kColourCases) {
        SCOPED_TRACE(webpjp2::Narrow(c.file));
        const std::wstring path = TestDataPath(std::wstring(L"jp2\\") + c.file);
        NImageFileJP2 jp2;
        ASSERT_EQ(NR_OK, jp2.Load(path.c_str(), 0, 0, nullptr));
        EXPECT_EQ(24, jp2.picture.width);
        EXPECT_EQ(16, jp2.picture.height);
        EXPECT_EQ(c.bitsPerPixel, jp2.picture.bpp);
        EXPECT_LE(webpjp2::MaxDifference(jp2.picture, Fixture(c.reference), c.channels), 1);
        EXPECT_EQ(24, jp2.fullWidth);
        EXPECT_EQ(16, jp2.fullHeight);
        EXPECT_STREQ(path.c_str(), jp2.GetFileName());
        EXPECT_EQ(FT_JP2, jp2.GetFormatId());
    }
}

struct GreyCase {
    const wchar_t* file;
    int precision;
    int bitsPerPixel;
};

const GreyCase kGreyCases[] = {
    {L"grey1.j2k", 1, 1},
    {L"grey4.j2k", 4, 4},
    {L"grey5.j2k", 5, 8},
    {L"grey8.j2k", 8, 8},
    {L"grey12.j2k", 12, 8},
};

TEST_F(Jp2Test, GreyFilesKeepOneTwoAndFourBitsAndScaleTheRestToEight)
{
    for (const GreyCase& c : kGreyCases) {
        SCOPED_TRACE(webpjp2::Narrow(c.file));
        NImageFileJP2 jp2;
        ASSERT_EQ(NR_OK, jp2.Load(TestDataPath(std::wstring(L"jp2\\") + c.file).c_str(), 0, 0, nullptr));
        ASSERT_EQ(c.bitsPerPixel, jp2.picture.bpp);
        ASSERT_EQ(24, jp2.picture.width);

        // The palette is a ramp from black to white.
        const int entries = 1 << c.bitsPerPixel;
        for (int i = 0; i < entries; ++i)
            ASSERT_EQ(i * 255 / (entries - 1), jp2.picture.palette[i][1]) << i;

        // The samples, as stored (the reference holds 1 byte a sample, 2 above 8 bits).
        std::wstring name(c.file);
        const Bytes samples = Fixture(name.substr(0, name.size() - 4) + L".gray");
        const int top = (1 << c.precision) - 1;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 24; ++x) {
                const size_t at = static_cast<size_t>(y) * 24 + x;
                const int v = c.precision > 8 ? (samples[at * 2] << 8 | samples[at * 2 + 1]) : samples[at];
                int want;
                if (c.bitsPerPixel < 8)
                    want = v;                                   // the index itself
                else if (c.precision > 8)
                    want = v >> (c.precision - 8);
                else
                    want = (v * 255 + top / 2) / top;
                ASSERT_EQ(want, pngtest::IndexAt(jp2.picture, x, y)) << x << "," << y;
            }
        }
    }
}

// A JP2 file of 2 x 1 pixels written by OpenJPEG, with an RGB ICC profile of linear light (sRGB
// primaries, gamma 1.0) put into its colour box (OpenJPEG's writer leaves the profile out).
Bytes JP2WithLinearProfile(uint8_t grey)
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(linear);
    cmsUInt32Number profileSize = 0;
    cmsSaveProfileToMem(profile, nullptr, &profileSize);
    std::vector<uint8_t> profileBytes(profileSize);
    cmsSaveProfileToMem(profile, profileBytes.data(), &profileSize);
    cmsCloseProfile(profile);

    opj_image_cmptparm_t parts[3];
    memset(parts, 0, sizeof(parts));
    for (auto& p : parts) {
        p.dx = p.dy = 1;
        p.w = 2;
        p.h = 1;
        p.prec = 8;
    }
    opj_image_t* image = opj_image_create(3, parts, OPJ_CLRSPC_SRGB);
    image->x1 = 2;
    image->y1 = 1;
    for (int c = 0; c < 3; ++c) {
        image->comps[c].data[0] = grey;
        image->comps[c].data[1] = 255;
    }
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.numresolution = 1;
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0;
    parameters.cp_disto_alloc = 1;

    struct Sink {
        Bytes bytes;
        size_t position = 0;
    } sink;
    opj_stream_t* stream = opj_stream_create(4096, OPJ_FALSE);
    opj_stream_set_user_data(stream, &sink, nullptr);
    opj_stream_set_write_function(stream, [](void* buffer, OPJ_SIZE_T count, void* user) -> OPJ_SIZE_T {
        auto* s = static_cast<Sink*>(user);
        if (s->bytes.size() < s->position + count)
            s->bytes.resize(s->position + count);
        memcpy(&s->bytes[s->position], buffer, count);
        s->position += count;
        return count;
    });
    opj_stream_set_skip_function(stream, [](OPJ_OFF_T count, void* user) -> OPJ_OFF_T {
        static_cast<Sink*>(user)->position += static_cast<size_t>(count);
        return count;
    });
    opj_stream_set_seek_function(stream, [](OPJ_OFF_T position, void* user) -> OPJ_BOOL {
        static_cast<Sink*>(user)->position = static_cast<size_t>(position);
        return OPJ_TRUE;
    });
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    const bool ok = opj_setup_encoder(codec, &parameters, image) && opj_start_compress(codec, image, stream) &&
                    opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    if (!ok)
        return Bytes();

    // The colour box (method 1, enumerated sRGB: 15 bytes) becomes method 2 with the profile,
    // and the header box that holds it grows by as much.
    Bytes& file = sink.bytes;
    auto find = [&](const char* type) {
        for (size_t i = 4; i + 4 <= file.size(); ++i)
            if (memcmp(&file[i], type, 4) == 0)
                return i - 4;
        return size_t{0};
    };
    auto length = [&](size_t at) { return uint32_t{file[at]} << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3]; };
    auto setLength = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    const size_t header = find("jp2h");
    const size_t colour = find("colr");
    if (!header || !colour || length(colour) != 15)
        return Bytes();
    const uint32_t grown = static_cast<uint32_t>(profileBytes.size()) - 4;
    setLength(header, length(header) + grown);
    setLength(colour, 11 + static_cast<uint32_t>(profileBytes.size()));
    file[colour + 8] = 2;
    file.erase(file.begin() + colour + 11, file.begin() + colour + 15);
    file.insert(file.begin() + colour + 11, profileBytes.begin(), profileBytes.end());
    return file;
}

TEST_F(Jp2Test, EmbeddedRgbProfileIsConvertedToSrgb)
{
    const Bytes file = JP2WithLinearProfile(128);
    ASSERT_FALSE(file.empty());
    NImageFileJP2 jp2;
    ASSERT_EQ(NR_OK, jp2.Load(Write(L"icc.jp2", file).c_str(), 0, 0, nullptr));
    ASSERT_EQ(24, jp2.picture.bpp);
    uint8_t mid[4], white[4];
    pngtest::PixelRgba(jp2.picture, 0, 0, mid);
    pngtest::PixelRgba(jp2.picture, 1, 0, white);
    // Half of linear light is about 188 in sRGB; white stays white.
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(188, mid[c], 3) << c;
        EXPECT_NEAR(255, white[c], 1) << c;
    }
}

TEST_F(Jp2Test, ABrokenProfileLeavesTheNumbers)
{
    // exiv2's relax.jp2 at a sixteenth of its size, with the photo's colour box: a restricted
    // ICC profile whose colorants are zero (and one of them -32768), which takes every colour to
    // noise. The picture keeps its numbers, as pillow and ImageMagick show them.
    const std::wstring path = TestDataPath(L"jp2\\relax-small.jp2");
    NImageFileJP2 jp2;
    ASSERT_EQ(NR_OK, jp2.Load(path.c_str(), 0, 0, nullptr));
    ASSERT_EQ(24, jp2.picture.bpp);
    EXPECT_EQ(25, jp2.picture.width);
    EXPECT_EQ(19, jp2.picture.height);
    EXPECT_EQ(0, webpjp2::MaxDifference(jp2.picture, Fixture(L"relax-small.rgb"), 3));
}

const wchar_t* const kAllFiles[] = {L"rgb.jp2",   L"rgb.j2k",   L"rgba.jp2",  L"greya.jp2", L"rgb16.jp2",  L"lossy.jp2",
                                    L"ycc420.j2k", L"grey1.j2k", L"grey4.j2k", L"grey5.j2k", L"grey8.j2k", L"grey12.j2k",
                                    L"layers.j2k"};

TEST_F(Jp2Test, ConsumedSizeEndsWithTheCodeStream)
{
    for (const wchar_t* name : kAllFiles) {
        SCOPED_TRACE(webpjp2::Narrow(name));
        const Bytes whole = Fixture(name);
        NImageFileJP2 alone;
        ASSERT_EQ(NR_OK, alone.Load(TestDataPath(std::wstring(L"jp2\\") + name).c_str(), 0, 0, nullptr));
        EXPECT_EQ(whole.size(), alone.GetConsumedSize());

        // A carved candidate, through the factory as the scan loads it.
        const std::wstring path = Write(L"VSTScan0001.j2k", webpjp2::Joined(whole, webpjp2::Garbage(6000)));
        std::unique_ptr<NImageFile> object;
        ASSERT_EQ(NR_OK, LoadImageFile(object, path.c_str(), 0, 1, nullptr, 0));
        EXPECT_EQ(FT_JP2, object->GetFormatId());
        EXPECT_EQ(whole.size(), object->GetConsumedSize());
    }
}

// The decoder refuses a code stream cut anywhere, even one that lacks only its end marker.
TEST_F(Jp2Test, TruncatedFilesAreRefused)
{
    for (const wchar_t* name : kAllFiles) {
        const Bytes whole = Fixture(name);
        for (size_t cut : {size_t{4}, size_t{8}, size_t{40}, size_t{90}, whole.size() / 2, whole.size() - 2,
                           whole.size() - 1}) {
            SCOPED_TRACE(webpjp2::Narrow(name) + " cut at " + std::to_string(cut));
            const std::wstring path = Write(L"cut.jp2", Bytes(whole.begin(), whole.begin() + cut));
            NImageFileJP2 jp2;
            EXPECT_EQ(NR_DECODE_FAILED, jp2.Load(path.c_str(), 0, 0, nullptr));
            EXPECT_FALSE(jp2.picture.valid);
            EXPECT_LE(jp2.GetConsumedSize(), cut);
        }
    }
}

TEST_F(Jp2Test, ForeignAndOversizedFilesAreRefused)
{
    NImageFileJP2 jp2;
    EXPECT_EQ(NR_FILE_OPEN_READ, jp2.Load(dir.File(L"missing.jp2").c_str(), 0, 0, nullptr));
    EXPECT_EQ(0u, jp2.GetConsumedSize());
    // Not JPEG 2000: 404, not 200, so the factory does not go on.
    EXPECT_EQ(NR_DECODE_FAILED, jp2.Load(Write(L"empty.jp2", {}).c_str(), 0, 0, nullptr));
    EXPECT_EQ(NR_DECODE_FAILED, jp2.Load(Write(L"png.jp2", pngtest::ReadFixture(L"png\\rgb.png")).c_str(), 0, 0, nullptr));

    // A code stream whose size field claims 60000 x 60000 pixels in one tile: refused from the
    // header as invalid data, before the decoder reserves memory for it.
    Bytes huge = Fixture(L"rgb.j2k");
    ASSERT_EQ(0xFF, huge[2]);
    ASSERT_EQ(0x51, huge[3]);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            huge[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    put32(8, 60000);    // Xsiz
    put32(12, 60000);   // Ysiz
    put32(24, 60000);   // XTsiz
    put32(28, 60000);   // YTsiz
    NImageFileJP2 oversized;
    EXPECT_EQ(NR_INVALID_DATA, oversized.Load(Write(L"huge.j2k", huge).c_str(), 0, 0, nullptr));
    EXPECT_FALSE(oversized.picture.valid);

    // 65535 one-pixel tiles of 16384 components: refused before the decoder prepares every
    // tile's parameters for every component (which takes a minute and most of a gigabyte).
    const Bytes grey = Fixture(L"grey8.j2k");
    const size_t sizLength = grey[4] << 8 | grey[5];
    Bytes tiles = {0xFF, 0x4F, 0xFF, 0x51};
    const uint32_t components = 16384;
    const uint32_t length = 38 + 3 * components;
    tiles.push_back(static_cast<uint8_t>(length >> 8));
    tiles.push_back(static_cast<uint8_t>(length));
    const uint32_t fields[] = {65535, 1, 0, 0, 1, 1, 0, 0};   // Xsiz .. YTOsiz
    tiles.push_back(0);
    tiles.push_back(0);
    for (uint32_t v : fields)
        for (int i = 0; i < 4; ++i)
            tiles.push_back(static_cast<uint8_t>(v >> (24 - 8 * i)));
    tiles.push_back(static_cast<uint8_t>(components >> 8));
    tiles.push_back(static_cast<uint8_t>(components));
    for (uint32_t c = 0; c < components; ++c)
        tiles.insert(tiles.end(), {7, 1, 1});
    tiles.insert(tiles.end(), grey.begin() + 4 + sizLength, grey.end());
    NImageFileJP2 manyTiles;
    EXPECT_EQ(NR_DECODE_FAILED, manyTiles.Load(Write(L"tiles.j2k", tiles).c_str(), 0, 0, nullptr));
    EXPECT_EQ(0u, manyTiles.GetConsumedSize());   // the decoder read nothing

    // Coding styles whose packets (one for every layer, resolution, component and precinct of a
    // tile, each at least a byte of the code stream) the code stream cannot hold, beyond 65536:
    // 65535 layers and 32 decomposition levels in a 141-byte code stream, and 65535 layers set
    // by the tile-part header of a 687-byte one. The decoder would visit every packet.
    const auto find = [](const Bytes& b, uint8_t marker) {
        for (size_t i = 0; i + 1 < b.size(); ++i)
            if (b[i] == 0xFF && b[i + 1] == marker)
                return i;
        return b.size();
    };
    Bytes layers = Fixture(L"grey1.j2k");
    const size_t cod = find(layers, 0x52);
    ASSERT_LT(cod + 10, layers.size());
    layers[cod + 6] = layers[cod + 7] = 0xFF;
    layers[cod + 9] = 32;
    Bytes tileLayers = Fixture(L"rgb.j2k");
    const size_t mainCod = find(tileLayers, 0x52);
    const size_t sot = find(tileLayers, 0x90);
    ASSERT_LT(sot + 12, tileLayers.size());
    Bytes tileCod(tileLayers.begin() + mainCod, tileLayers.begin() + mainCod + 2 + (tileLayers[mainCod + 2] << 8 |
                                                                                    tileLayers[mainCod + 3]));
    tileCod[6] = tileCod[7] = 0xFF;
    tileLayers.insert(tileLayers.begin() + sot + 12, tileCod.begin(), tileCod.end());
    const uint32_t tilePart = (uint32_t{tileLayers[sot + 6]} << 24 | uint32_t{tileLayers[sot + 7]} << 16 |
                               uint32_t{tileLayers[sot + 8]} << 8 | tileLayers[sot + 9]) +
                              static_cast<uint32_t>(tileCod.size());
    for (int i = 0; i < 4; ++i)
        tileLayers[sot + 6 + i] = static_cast<uint8_t>(tilePart >> (24 - 8 * i));
    // 16500 layers of 4 resolutions: 66000 packets, which the 141 bytes of the code stream cannot
    // hold, nor can the noise after it in a carved candidate make them fit.
    Bytes carved = Fixture(L"grey1.j2k");
    carved[cod + 6] = 16500 >> 8;
    carved[cod + 7] = 16500 & 0xFF;
    carved = webpjp2::Joined(carved, webpjp2::Garbage(6000));
    // The same with its tile-part's length 0 (the last tile-part runs to the end marker) and
    // zeros after the end marker.
    Bytes lastPart = Fixture(L"grey1.j2k");
    lastPart[cod + 6] = 16500 >> 8;
    lastPart[cod + 7] = 16500 & 0xFF;
    const size_t greySot = find(lastPart, 0x90);
    ASSERT_LT(greySot + 12, lastPart.size());
    std::fill(lastPart.begin() + static_cast<std::ptrdiff_t>(greySot) + 6,
              lastPart.begin() + static_cast<std::ptrdiff_t>(greySot) + 10, uint8_t{0});
    lastPart = webpjp2::Joined(lastPart, Bytes(6000, 0));
    for (const Bytes* file : {&layers, &tileLayers, &carved, &lastPart}) {
        EXPECT_EQ(SameAnswers(NR_INVALID_DATA), ThreeAnswers(Write(L"layers.j2k", *file)));
    }
}

// The code stream of a JP2 file: the contents of its "jp2c" box (to the file's end).
Bytes CodeStreamOf(const Bytes& jp2)
{
    for (size_t i = 0; i + 4 <= jp2.size(); ++i)
        if (memcmp(&jp2[i], "jp2c", 4) == 0)
            return Bytes(jp2.begin() + static_cast<std::ptrdiff_t>(i) + 4, jp2.end());
    return {};
}

// A code stream with its image and tile sizes set.
Bytes WithSizes(Bytes b, uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileHeight)
{
    if (b.size() < 32 || b[2] != 0xFF || b[3] != 0x51)
        return {};
    const auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    put32(8, width);
    put32(12, height);
    put32(24, tileWidth);
    put32(28, tileHeight);
    return b;
}

// A picture up to 4096 pixels a side loads whatever the length of its code stream (a plain picture
// costs next to nothing); a larger one, or more tiles, only as far as the code stream's own bytes
// can fill them: the zeros after it (the rest of a carved candidate) change nothing. An 8-pixel
// code stream whose size marker claims 8192 x 8192 loaded as such behind 300 KB of zeros.
TEST_F(Jp2Test, SizesAreBelievedAsFarAsTheCodeStreamCanFillThem)
{
    NImageBuffer plain;
    ASSERT_TRUE(plain.Create(1920, 1080, 24, 0x003060A0));
    const std::wstring slidePath = dir.File(L"slide.jp2");
    NImageFileJP2 writer;
    ASSERT_EQ(NR_OK, writer.Save(slidePath.c_str(), &plain, nullptr));
    Bytes slide;
    ASSERT_TRUE(ReadWholeFile(slidePath, slide));
    const Bytes grey = Fixture(L"grey8.j2k");

    struct Case {
        const char* name;
        Bytes picture;
        NRESULT expected;
        int width, height;
    };
    const Case cases[] = {
        {"one-colour slide 1920 x 1080", slide, NR_OK, 1920, 1080},
        {"24 x 16 claiming 4096 x 256", WithSizes(grey, 4096, 256, 4096, 256), NR_OK, 4096, 256},
        {"the slide's code stream claiming 8192 x 8192", WithSizes(CodeStreamOf(slide), 8192, 8192, 8192, 8192),
         NR_INVALID_DATA, 0, 0},
        {"24 x 16 claiming 4097 x 256", WithSizes(grey, 4097, 256, 4097, 256), NR_INVALID_DATA, 0, 0},
        {"24 x 16 claiming 64 x 128 tiles", WithSizes(grey, 64, 128, 1, 1), NR_DECODE_FAILED, 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.picture.empty()) << c.name;
        for (size_t after : {size_t{0}, size_t{300000}}) {
            SCOPED_TRACE(std::string(c.name) + " (" + std::to_string(c.picture.size()) + " bytes), " +
                         std::to_string(after) + " zeros after it");
            const std::wstring path = Write(L"sized.j2k", webpjp2::Joined(c.picture, Bytes(after, 0)));
            for (const WayAnswer& a : LoadThreeWays(path)) {
                SCOPED_TRACE(a.way->name);
                EXPECT_EQ(c.expected, a.result);
                if (c.expected != NR_OK) {
                    EXPECT_LT(a.peak, 65536u);
                    continue;
                }
                EXPECT_EQ(c.picture.size(), a.consumed);
                EXPECT_EQ(c.width, a.width);
                EXPECT_EQ(c.height, a.height);
            }
        }
    }
}

// A verification decodes the lower resolution levels only where nothing in the levels it leaves
// out can fail; elsewhere it decodes the whole picture, and answers as the other loads do. Its
// smaller decode passed code streams whose higher levels the whole decode refuses: code blocks of
// 31 bit planes and more (the last bands' exponents raised to 31, with 7 guard bits), and a
// colour transform over chroma that only the smaller picture samples like its luma; and it
// refused a tile of one column that the smaller picture leaves no pixel.
TEST_F(Jp2Test, TheVerificationRefusesWhatTheWholeDecodeRefuses)
{
    const auto find = [](const Bytes& b, uint8_t marker) {
        for (size_t i = 0; i + 1 < b.size(); ++i)
            if (b[i] == 0xFF && b[i + 1] == marker)
                return i;
        return b.size();
    };
    const Bytes rgb = Fixture(L"rgb.j2k");
    Bytes deepBands = rgb;
    const size_t qcd = find(deepBands, 0x5C);
    ASSERT_LT(qcd + 7, deepBands.size());
    const size_t qcdEnd = qcd + 2 + (deepBands[qcd + 2] << 8 | deepBands[qcd + 3]);
    deepBands[qcd + 4] = 0xE0;   // no quantisation, 7 guard bits
    for (size_t at = qcdEnd - 3; at < qcdEnd; ++at)
        deepBands[at] = 31 << 3;
    // 24 tiles of 1 x 16, the picture's data in the fourth: at half size the tile holds nothing.
    Bytes narrowTiles = Fixture(L"grey1.j2k");
    narrowTiles[24] = narrowTiles[25] = narrowTiles[26] = 0;
    narrowTiles[27] = 1;   // XTsiz
    const size_t sot = find(narrowTiles, 0x90);
    ASSERT_LT(sot + 5, narrowTiles.size());
    narrowTiles[sot + 5] = 3;   // Isot
    const Bytes rows = Fixture(L"ycc-rows.j2k");
    Bytes transform = rows;
    const size_t cod = find(transform, 0x52);
    ASSERT_LT(cod + 8, transform.size());
    transform[cod + 8] = 1;   // SGcod's multiple component transform

    const struct {
        const char* name;
        const Bytes& stream;
        const char* answers;
        bool smaller;   // the verification's picture
    } cases[] = {
        {"rgb.j2k", rgb, "0/0/0", true},
        {"rgb.j2k, its last bands of 31 bit planes", deepBands, "404/404/404", false},
        {"grey1.j2k in tiles of one column", narrowTiles, "0/0/0", false},
        {"16 x 2, chroma at half height", rows, "0/0/0", true},
        {"the same under a colour transform", transform, "404/404/404", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool smaller = false;
        const std::string answers = ThreeAnswers(Write(L"levels.j2k", c.stream),
                                                 [&](const LoadWay& way, NImageFile& file, NRESULT) {
                                                     if (way.IsVerification())
                                                         smaller = file.picture.valid && file.picture.width < file.fullWidth;
                                                 });
        EXPECT_EQ(c.answers, answers);
        EXPECT_EQ(c.smaller, smaller);
    }
}

TEST_F(Jp2Test, DefaultSaveIsLosslessJp2)
{
    NImageFileJP2 reader;
    ASSERT_EQ(NR_OK, reader.Load(TestDataPath(L"jp2\\rgb.jp2").c_str(), 0, 0, nullptr));
    const NImageBuffer& source = reader.picture;
    const Bytes before(source.bits, source.bits + static_cast<size_t>(source.stride) * source.height);

    NImageFileJP2 writer;
    const std::wstring path = dir.File(L"saved.jp2");
    ASSERT_EQ(NR_OK, writer.Save(path.c_str(), &reader.picture, nullptr));
    EXPECT_TRUE(Bytes(source.bits, source.bits + before.size()) == before);
    Bytes written;
    ASSERT_TRUE(ReadWholeFile(path, written));
    EXPECT_TRUE(NImageFileJP2::IsFormat(written.data(), 0, written.size()));
    EXPECT_EQ(0, memcmp(&written[4], "jP  ", 4));

    NImageFileJP2 again;
    ASSERT_EQ(NR_OK, again.Load(path.c_str(), 0, 0, nullptr));
    EXPECT_EQ(0, webpjp2::MaxDifference(again.picture, Fixture(L"rgb.rgb"), 3));
    EXPECT_EQ(written.size(), again.GetConsumedSize());
}

TEST_F(Jp2Test, SmallAndOddPicturesRoundTrip)
{
    // Sizes below the codec's usual number of resolution levels, and a palette picture.
    const uint8_t palette[256 * 3] = {10, 20, 30, 200, 100, 50};
    for (const auto& size : {std::pair{1, 1}, std::pair{1, 40}, std::pair{3, 2}, std::pair{33, 5}}) {
        for (int depth : {24, 8}) {
            SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second) + " at " + std::to_string(depth));
            NImageBuffer source;
            ASSERT_TRUE(source.Create(size.first, size.second, depth, 0, depth == 8 ? palette : nullptr));
            Bytes reference;
            for (int y = 0; y < size.second; ++y) {
                for (int x = 0; x < size.first; ++x) {
                    uint8_t* line = source.bits + static_cast<size_t>(size.second - 1 - y) * source.stride;
                    if (depth == 8) {
                        line[x] = static_cast<uint8_t>((x + y) % 2);
                        reference.insert(reference.end(), &palette[line[x] * 3], &palette[line[x] * 3] + 3);
                    } else {
                        const uint8_t rgb[3] = {static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 5), 99};
                        line[x * 3] = rgb[2];
                        line[x * 3 + 1] = rgb[1];
                        line[x * 3 + 2] = rgb[0];
                        reference.insert(reference.end(), rgb, rgb + 3);
                    }
                }
            }
            NImageFileJP2 writer;
            const std::wstring path = dir.File(L"small.jp2");
            ASSERT_EQ(NR_OK, writer.Save(path.c_str(), &source, nullptr));
            NImageFileJP2 reader;
            ASSERT_EQ(NR_OK, reader.Load(path.c_str(), 0, 0, nullptr));
            EXPECT_EQ(24, reader.picture.bpp);
            EXPECT_EQ(0, webpjp2::MaxDifference(reader.picture, reference, 3));
        }
    }
}

TEST_F(Jp2Test, LossySaveUsesTheRate)
{
    // A 96 x 64 picture of gradients with noise, so that neither rate holds it whole.
    NImageBuffer source;
    ASSERT_TRUE(source.Create(96, 64, 24, 0));
    for (int line = 0; line < 64; ++line)
        for (int x = 0; x < 96; ++x) {
            uint8_t* p = source.bits + static_cast<size_t>(line) * source.stride + x * 3;
            p[0] = static_cast<uint8_t>(x * 2);
            p[1] = static_cast<uint8_t>(line * 3);
            p[2] = static_cast<uint8_t>(128 + 60 * std::sin(x / 9.0) + ((x * 131 + line * 71) * 2654435761u >> 27));
        }
    std::vector<size_t> sizes;
    for (int rate : {50, 200}) {
        NImageFileJP2 writer;
        writer.saveOptions.jp2Lossless = 0;
        writer.saveOptions.jp2Rate = rate;
        const std::wstring path = dir.File(L"rate" + std::to_wstring(rate) + L".jp2");
        ASSERT_EQ(NR_OK, writer.Save(path.c_str(), &source, nullptr));
        Bytes written;
        ASSERT_TRUE(ReadWholeFile(path, written));
        sizes.push_back(written.size());
        // At most about rate / 1000 of the raw size, plus the JP2 boxes.
        EXPECT_LE(written.size(), 96u * 64 * 3 * rate / 1000 + 200);
        NImageFileJP2 reader;
        ASSERT_EQ(NR_OK, reader.Load(path.c_str(), 0, 0, nullptr));
        double squares = 0;
        for (int line = 0; line < 64; ++line)
            for (int i = 0; i < 96 * 3; ++i) {
                const double d = source.bits[line * source.stride + i] - reader.picture.bits[line * reader.picture.stride + i];
                squares += d * d;
            }
        const double psnr = 10 * std::log10(255.0 * 255.0 / (squares / (96 * 64 * 3) + 1e-9));
        EXPECT_GT(psnr, rate == 50 ? 24.0 : 30.0);
    }
    EXPECT_LT(sizes[0], sizes[1]);
}

TEST_F(Jp2Test, SaveFailuresLeaveNoFile)
{
    NImageFileJP2 writer;
    NImageBuffer empty;
    EXPECT_EQ(NR_PICTURE_NOT_VALID, writer.Save(dir.File(L"none.jp2").c_str(), &empty, nullptr));
    EXPECT_EQ(NR_PICTURE_NOT_VALID, writer.Save(dir.File(L"none.jp2").c_str(), nullptr, nullptr));
    EXPECT_FALSE(FileExists(dir.File(L"none.jp2")));
    NImageBuffer source;
    ASSERT_TRUE(source.Create(4, 4, 32, 0x00336699));
    EXPECT_EQ(NR_FILE_OPEN_WRITE, writer.Save(dir.File(L"no\\such\\folder.jp2").c_str(), &source, nullptr));
}

}  // namespace
