// The JNG format class: ImageMagick's JNG files (colour, JPEG colour with a deflated alpha
// channel, grey, progressive JPEG alpha streams, alpha fields without alpha), the consumed size
// of carved candidates, truncated and damaged files, the signature window, and writing (chunk
// layout, colour order, alpha, progressive mode, how the streams are cut into chunks) read back
// through the reader.
#include "imagefile/formats/NImageFileJNG.h"
#include "imagefile/formats/MngStreamWalk.h"

#include "PngTestSupport.h"
#include "common/ThreeWayLoad.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using pngtest::Bytes;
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

// Chunk types of a JNG or MNG file in order.
std::vector<std::string> ChunkTypes(const Bytes& file)
{
    std::vector<std::string> types;
    for (const auto& chunk : pngtest::Chunks(file))
        types.push_back(chunk.type);
    return types;
}

// Mean absolute difference of the colour bytes between a 24- or 32-bit picture and a red,
// green, blue reference (top row first).
double MeanError(const NImageBuffer& pic, const Bytes& rgb)
{
    const int step = pic.bpp / 8;
    double sum = 0;
    for (int y = 0; y < pic.height; ++y) {
        for (int x = 0; x < pic.width; ++x) {
            const uint8_t* p = Row(pic, y) + x * step;
            const uint8_t* r = &rgb[(static_cast<size_t>(y) * pic.width + x) * 3];
            sum += std::abs(p[2] - r[0]) + std::abs(p[1] - r[1]) + std::abs(p[0] - r[2]);
        }
    }
    return sum / (3.0 * pic.width * pic.height);
}

size_t CountOf(const std::vector<std::string>& types, const char* type)
{
    return static_cast<size_t>(std::count(types.begin(), types.end(), type));
}

class JngTest : public ::testing::Test {
protected:
    std::wstring Write(const Bytes& bytes, const wchar_t* name = L"test.jng")
    {
        const std::wstring path = dir.File(name);
        WriteWholeFile(path, bytes);
        return path;
    }

    TestDir dir;
};

TEST_F(JngTest, ImageMagickFilesLoadAtTheirDepth)
{
    NImageFileJNG colour;
    ASSERT_EQ(colour.Load(FixturePath(L"colour.jng").c_str(), 0, 0, nullptr), NR_OK);
    EXPECT_EQ(colour.picture.bpp, 24);
    EXPECT_EQ(colour.picture.width, 24);
    EXPECT_EQ(colour.picture.height, 16);
    EXPECT_EQ(colour.fullWidth, 24);
    EXPECT_EQ(colour.fullHeight, 16);
    EXPECT_LT(MeanError(colour.picture, Fixture(L"frame0.rgb")), 4.0);
    // Blue-first: the block at the top right is red 200, green 0, blue 60.
    const uint8_t* p = Row(colour.picture, 3) + 20 * 3;
    EXPECT_NEAR(p[0], 60, 12);
    EXPECT_NEAR(p[1], 0, 12);
    EXPECT_NEAR(p[2], 200, 12);

    // JPEG colour with deflated alpha: 32 bits, the alpha exact.
    NImageFileJNG alpha;
    ASSERT_EQ(alpha.Load(FixturePath(L"alpha.jng").c_str(), 0, 0, nullptr), NR_OK);
    ASSERT_EQ(alpha.picture.bpp, 32);
    EXPECT_EQ(alpha.picture.width, 20);
    EXPECT_EQ(alpha.picture.height, 12);
    EXPECT_EQ(Row(alpha.picture, 2)[3 * 4 + 3], 255);
    EXPECT_EQ(Row(alpha.picture, 2)[15 * 4 + 3], 128);
    EXPECT_EQ(Row(alpha.picture, 11)[5 * 4 + 3], 0);
    const uint8_t* red = Row(alpha.picture, 4) + 4 * 4;
    EXPECT_NEAR(red[2], 240, 16);
    EXPECT_NEAR(red[1], 20, 16);

    // Grey (colour type 8) loads at 32 bits, opaque.
    NImageFileJNG grey;
    ASSERT_EQ(grey.Load(FixturePath(L"grey.jng").c_str(), 1, 1, nullptr), NR_OK);
    ASSERT_EQ(grey.picture.bpp, 32);
    EXPECT_EQ(grey.picture.width, 16);
    EXPECT_EQ(grey.picture.height, 10);
    const uint8_t* g = Row(grey.picture, 5) + 4 * 4;   // (4 * 16 + 5 * 2) = 74
    EXPECT_NEAR(g[0], 74, 10);
    EXPECT_EQ(g[0], g[2]);
    EXPECT_EQ(g[3], 255);
}

TEST_F(JngTest, FilesLibmngRefusesAsTheyAreLoad)
{
    // ImageMagick's files with a progressive JPEG alpha stream (colour type 14 and grey 12), and
    // a grey one (8) whose JHDR names an alpha depth of 8; against a few pixels of ImageMagick's
    // decoding (red, green, blue, alpha).
    struct Pixel {
        int x, y;
        int r, g, b, a;
    };
    struct Case {
        const wchar_t* file;
        Pixel pixels[5];
    };
    const Case cases[] = {
        {L"prog-jdaa.jng",
         {{5, 5, 48, 47, 43, 208}, {35, 23, 230, 53, 63, 149}, {60, 10, 223, 189, 179, 55},
          {20, 40, 201, 201, 193, 57}, {50, 40, 63, 51, 39, 200}}},
        {L"grey-prog-jdaa.jng",
         {{5, 5, 47, 47, 47, 208}, {35, 23, 109, 109, 109, 146}, {60, 10, 194, 194, 194, 61},
          {20, 40, 198, 198, 198, 57}, {50, 40, 54, 54, 54, 201}}},
        {L"grey-alpha-fields.jng",
         {{5, 5, 47, 47, 47, 255}, {35, 23, 109, 109, 109, 255}, {60, 10, 194, 194, 194, 255},
          {20, 40, 198, 198, 198, 255}, {50, 40, 54, 54, 54, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file);
        const std::wstring path = FixturePath(c.file);
        NImageFileJNG jng;
        ASSERT_EQ(jng.Load(path.c_str(), 0, 0, nullptr), NR_OK);
        ASSERT_EQ(jng.picture.bpp, 32);
        EXPECT_EQ(jng.picture.width, 70);
        EXPECT_EQ(jng.picture.height, 46);
        EXPECT_EQ(jng.GetConsumedSize(), Fixture(c.file).size());
        for (const Pixel& p : c.pixels) {
            SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
            const uint8_t* at = Row(jng.picture, p.y) + p.x * 4;
            EXPECT_NEAR(at[2], p.r, 3);
            EXPECT_NEAR(at[1], p.g, 3);
            EXPECT_NEAR(at[0], p.b, 3);
            EXPECT_NEAR(at[3], p.a, 2);
        }
    }

    // A colour picture (10) with alpha fields loads as without them; with its JHDR damaged as
    // well it is still refused.
    NImageFileJNG plain;
    ASSERT_EQ(plain.Load(FixturePath(L"colour.jng").c_str(), 0, 0, nullptr), NR_OK);
    Bytes bytes = Fixture(L"colour.jng");
    ASSERT_EQ(bytes[24], 10);
    bytes[28] = 8;   // alpha depth
    bytes[29] = 8;   // alpha compression
    const uint32_t crc = static_cast<uint32_t>(crc32(0, &bytes[12], 20));
    for (int i = 0; i < 4; ++i)
        bytes[32 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    NImageFileJNG fields;
    ASSERT_EQ(fields.Load(Write(bytes).c_str(), 0, 0, nullptr), NR_OK);
    ASSERT_EQ(fields.picture.bpp, 24);
    EXPECT_EQ(memcmp(fields.picture.bits, plain.picture.bits, static_cast<size_t>(plain.picture.stride) * 16), 0);
    EXPECT_EQ(fields.GetConsumedSize(), bytes.size());
    bytes[20] ^= 1;
    NImageFileJNG damaged;
    EXPECT_EQ(damaged.Load(Write(bytes).c_str(), 0, 0, nullptr), NR_DECODE_FAILED);
}

TEST_F(JngTest, LoadIntoTargetLeavesOwnPictureEmpty)
{
    NImageFileJNG jng;
    NImageBuffer target;
    ASSERT_EQ(jng.Load(FixturePath(L"colour.jng").c_str(), 0, 0, &target), NR_OK);
    EXPECT_TRUE(target.valid);
    EXPECT_FALSE(jng.picture.valid);
    EXPECT_EQ(jng.GetFormatId(), 17);
}

TEST_F(JngTest, CarvedCandidateIsCutAfterIend)
{
    for (const wchar_t* name : {L"colour.jng", L"alpha.jng"}) {
        const Bytes original = Fixture(name);
        const std::wstring carved = std::wstring(L"carved-") + std::wstring(name).substr(0, std::wstring(name).size() - 4) +
                                    L".jng.bin";
        NImageFileJNG jng;
        ASSERT_EQ(jng.Load(FixturePath(carved).c_str(), 0, 1, nullptr), NR_OK) << carved;
        EXPECT_EQ(jng.GetConsumedSize(), original.size()) << carved;
    }
}

TEST_F(JngTest, DamagedJpegDataStillConsumesTheWholeStream)
{
    // The JPEG stream broken right after its start: libmng fails, the chunks still end at IEND.
    Bytes bytes = Fixture(L"colour.jng");
    const size_t originalSize = bytes.size();
    for (const auto& chunk : pngtest::Chunks(bytes)) {
        if (chunk.type == "JDAT") {
            for (size_t i = 4; i < chunk.length; ++i)
                bytes[chunk.offset + 8 + i] = 0xFF;
        }
    }
    bytes.insert(bytes.end(), {'g', 'a', 'r', 'b', 'a', 'g', 'e', '!', '!', '!', '!', '!', '!'});
    NImageFileJNG jng;
    const NRESULT result = jng.Load(Write(bytes).c_str(), 0, 0, nullptr);
    EXPECT_NE(result, NR_NOT_THIS_FORMAT);
    EXPECT_EQ(jng.GetConsumedSize(), originalSize);
}

TEST_F(JngTest, SignatureWithBrokenContentIsADecodeError)
{
    Bytes bytes = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 1, 'x', 'y', 'z', 'w', 0, 0, 0, 0, 0};
    NImageFileJNG jng;
    EXPECT_EQ(jng.Load(Write(bytes).c_str(), 0, 0, nullptr), NR_DECODE_FAILED);
    EXPECT_EQ(std::wstring(jng.GetFileName()), dir.File(L"test.jng"));

    NImageFileJNG other;
    EXPECT_EQ(other.Load(FixturePath(L"single.mng").c_str(), 0, 0, nullptr), NR_NOT_THIS_FORMAT);
    EXPECT_EQ(other.Load(dir.File(L"missing.jng").c_str(), 0, 0, nullptr), NR_FILE_OPEN_READ);
}

TEST_F(JngTest, TruncatedCopiesNeverCrash)
{
    for (const wchar_t* name : {L"colour.jng", L"alpha.jng", L"grey.jng"}) {
        const Bytes original = Fixture(name);
        for (size_t cut = 0; cut < original.size(); cut += (cut < 64 ? 1 : 7)) {
            const Bytes part(original.begin(), original.begin() + cut);
            const std::wstring path = Write(part, L"cut.jng");
            NImageFileJNG jng;
            const NRESULT result = jng.Load(path.c_str(), 0, 0, nullptr);
            EXPECT_LE(jng.GetConsumedSize(), cut);
            if (result == NR_OK) {
                EXPECT_TRUE(jng.picture.valid);
            }
            if (cut > 8) {
                EXPECT_EQ(jng.GetConsumedSize(), cut) << "a truncated stream keeps all of its bytes";
            }
        }
    }
}

TEST_F(JngTest, SignatureWindow)
{
    const uint8_t ten[10] = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0};
    EXPECT_TRUE(NImageFileJNG::IsFormat(ten, 0, 10));
    EXPECT_FALSE(NImageFileJNG::IsFormat(ten, 6, 10));
    EXPECT_TRUE(NImageFileJNG::IsFormat(ten, 0, 5));
    for (uint64_t length = 0; length < 5; ++length)
        EXPECT_FALSE(NImageFileJNG::IsFormat(ten, 0, length)) << length;
    EXPECT_FALSE(NImageFileJNG::IsFormat(nullptr, 0, 10));
    const uint8_t mng[5] = {0x8A, 'M', 'N', 'G', 0x0D};
    EXPECT_FALSE(NImageFileJNG::IsFormat(mng, 0, 5));
}

TEST_F(JngTest, PiecesOfTheEncodedStreams)
{
    uint64_t colourPiece = 0;
    uint64_t alphaPiece = 0;
    NImageFileJNG::PieceSizes(1049, 0, false, colourPiece, alphaPiece);
    EXPECT_EQ(colourPiece, 104u);
    std::vector<uint64_t> pieces;
    for (uint64_t left = 1049; left > 0;) {
        const uint64_t m = NImageFileJNG::NextPieceSize(left, colourPiece);
        pieces.push_back(m);
        left -= m;
    }
    std::vector<uint64_t> expected(9, 104);
    expected.push_back(113);
    EXPECT_EQ(pieces, expected);

    EXPECT_EQ(NImageFileJNG::NextPieceSize(3, 2), 2u);
    EXPECT_EQ(NImageFileJNG::NextPieceSize(1, 2), 1u);

    struct Case {
        uint64_t colour, alpha;
        bool progressive;
        uint64_t colourPiece, alphaPiece;
    };
    for (const Case& c : {Case{9, 0, false, 1, 1}, Case{34, 0, true, 34, 1}, Case{3500, 700, true, 3500, 500},
                          Case{3500, 7000, true, 3500, 1000}, Case{1000, 2000, false, 100, 200}}) {
        NImageFileJNG::PieceSizes(c.colour, c.alpha, c.progressive, colourPiece, alphaPiece);
        EXPECT_EQ(colourPiece, c.colourPiece) << c.colour;
        EXPECT_EQ(alphaPiece, c.alphaPiece) << c.colour;
    }
}

// A 40 x 24 picture: pure red left half, pure blue right half.
void FillHalves(NImageBuffer& pic, int bpp)
{
    ASSERT_TRUE(pic.Create(40, 24, bpp, 0));
    for (int y = 0; y < 24; ++y) {
        uint8_t* row = pic.bits + static_cast<size_t>(y) * pic.stride;
        for (int x = 0; x < 40; ++x) {
            uint8_t* p = row + x * (bpp / 8);
            p[0] = x < 20 ? 0 : 255;
            p[1] = 0;
            p[2] = x < 20 ? 255 : 0;
            if (bpp == 32)
                p[3] = (23 - y) < 12 ? 255 : 64;   // the top half opaque
        }
    }
}

TEST_F(JngTest, WritesColourAndReadsItBack)
{
    NImageBuffer pic;
    FillHalves(pic, 24);
    NImageFileJNG writer;
    const std::wstring path = dir.File(L"out.jng");
    ASSERT_EQ(writer.Save(path.c_str(), &pic, nullptr), NR_OK);
    Bytes bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    const auto chunks = pngtest::Chunks(bytes);
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks.front().type, "JHDR");
    EXPECT_EQ(chunks.front().data[8], 10);   // colour type
    EXPECT_EQ(chunks.front().data[11], 0);   // not progressive
    EXPECT_EQ(chunks.back().type, "IEND");
    for (const std::string& type : ChunkTypes(bytes))
        EXPECT_NE(type, "JDAA");

    NImageFileJNG reader;
    ASSERT_EQ(reader.Load(path.c_str(), 0, 0, nullptr), NR_OK);
    ASSERT_EQ(reader.picture.bpp, 24);
    EXPECT_EQ(reader.GetConsumedSize(), bytes.size());
    const uint8_t* left = Row(reader.picture, 12) + 5 * 3;
    const uint8_t* right = Row(reader.picture, 12) + 35 * 3;
    EXPECT_LT(left[0], 20);
    EXPECT_GT(left[2], 235);
    EXPECT_GT(right[0], 235);
    EXPECT_LT(right[2], 20);
}

TEST_F(JngTest, WritesAlphaAsJpegChunksAndPaletteAsColour)
{
    NImageBuffer pic;
    FillHalves(pic, 32);
    NImageFileJNG writer;
    writer.saveOptions.jngProgressive = 1;
    const std::wstring path = dir.File(L"alpha.jng");
    ASSERT_EQ(writer.Save(path.c_str(), &pic, nullptr), NR_OK);
    Bytes bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    const auto types = ChunkTypes(bytes);
    ASSERT_GE(types.size(), 4u);
    EXPECT_EQ(pngtest::Chunks(bytes).front().data[8], 14);
    EXPECT_EQ(pngtest::Chunks(bytes).front().data[11], 8);   // progressive
    EXPECT_EQ(pngtest::Chunks(bytes).front().data[12], 8);   // alpha sample depth
    EXPECT_EQ(types[1], "JDAA");
    EXPECT_EQ(types[2], "JDAT");
    EXPECT_EQ(CountOf(types, "JDAT"), 1u) << "a progressive colour stream stays whole";
    EXPECT_GT(CountOf(types, "JDAA"), 1u);

    NImageFileJNG reader;
    ASSERT_EQ(reader.Load(path.c_str(), 0, 0, nullptr), NR_OK);
    ASSERT_EQ(reader.picture.bpp, 32);
    EXPECT_NEAR(Row(reader.picture, 3)[10 * 4 + 3], 255, 3);
    EXPECT_NEAR(Row(reader.picture, 20)[10 * 4 + 3], 64, 3);
    EXPECT_GT(Row(reader.picture, 3)[10 * 4 + 2], 235);

    // An opaque 32-bit picture still gets the alpha stream; an 8-bit one is written as colour.
    NImageBuffer opaque;
    ASSERT_TRUE(opaque.Create(8, 8, 32, 0));
    ASSERT_TRUE(opaque.SetChannel(4, 255));
    ASSERT_EQ(writer.Save(path.c_str(), &opaque, nullptr), NR_OK);
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    EXPECT_EQ(pngtest::Chunks(bytes).front().data[8], 14);

    NImageBuffer palette;
    ASSERT_TRUE(palette.Create(8, 8, 8, RGB(0, 255, 0)));
    ASSERT_EQ(writer.Save(path.c_str(), &palette, nullptr), NR_OK);
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    EXPECT_EQ(pngtest::Chunks(bytes).front().data[8], 10);
    ASSERT_EQ(reader.Load(path.c_str(), 0, 0, nullptr), NR_OK);
    EXPECT_GT(Row(reader.picture, 4)[4 * 3 + 1], 235);
}

TEST_F(JngTest, SaveFailures)
{
    NImageFileJNG writer;
    EXPECT_EQ(writer.Save(dir.File(L"none.jng").c_str(), nullptr, nullptr), NR_PICTURE_NOT_VALID);
    NImageBuffer pic;
    FillHalves(pic, 24);
    const std::wstring path = dir.File(L"missing\\out.jng");
    EXPECT_EQ(writer.Save(path.c_str(), &pic, nullptr), NR_FILE_ERROR);
    EXPECT_FALSE(FileExists(path));
}

}  // namespace

namespace {

// The JNG with its JHDR and its JPEG frame header sized w x h (CRCs made right), the JPEG's frame
// header marker set to `sof` when given, followed by `after` zero bytes.
Bytes Resized(const Bytes& jng, uint32_t w, uint32_t h, uint8_t sof = 0, size_t after = 0)
{
    Bytes out(jng.begin(), jng.begin() + 8);
    for (const auto& chunk : pngtest::Chunks(jng)) {
        Bytes data(chunk.data, chunk.data + chunk.length);
        if (chunk.type == "JHDR") {
            Bytes size;
            pngtest::PutU32(size, w);
            pngtest::PutU32(size, h);
            std::copy(size.begin(), size.end(), data.begin());
        } else if (chunk.type == "JDAT") {
            for (size_t at = 0; at + 9 <= data.size(); ++at) {
                if (data[at] == 0xFF && data[at + 1] == 0xC0) {
                    if (sof)
                        data[at + 1] = sof;
                    data[at + 5] = static_cast<uint8_t>(h >> 8);
                    data[at + 6] = static_cast<uint8_t>(h);
                    data[at + 7] = static_cast<uint8_t>(w >> 8);
                    data[at + 8] = static_cast<uint8_t>(w);
                    break;
                }
            }
        }
        const Bytes rewritten = pngtest::Chunk(chunk.type.c_str(), data);
        out.insert(out.end(), rewritten.begin(), rewritten.end());
    }
    out.resize(out.size() + after, 0);
    return out;
}

}  // namespace

// The picture is believed as far as its own JPEG data (JDAT) can fill it, at a bit a block of 64
// pixels (arithmetic coding: 64 times as many), however many bytes follow the stream: a scan's
// candidate carries up to its read block of them.
TEST_F(JngTest, BytesAfterTheStreamBuyNothing)
{
    const Bytes colour = Fixture(L"colour.jng");
    size_t jpegBytes = 0;
    for (const auto& chunk : pngtest::Chunks(colour))
        if (chunk.type == "JDAT")
            jpegBytes += chunk.length;
    // The largest square the JPEG data fills with Huffman coding.
    uint32_t side = 1;
    while (uint64_t{side + 1} * (side + 1) <= jpegBytes * 512)
        ++side;
    const struct {
        const char* name;
        Bytes file;
        NRESULT result;
    } cases[] = {
        {"the picture", Resized(colour, 24, 16), NR_OK},
        {"followed by 300 KiB", Resized(colour, 24, 16, 0, 300 * 1024), NR_OK},
        {"8192 x 8192 followed by 300 KiB", Resized(colour, 8192, 8192, 0, 300 * 1024), NR_INVALID_DATA},
        {"16384 x 16384 followed by 300 KiB", Resized(colour, 16384, 16384, 0, 300 * 1024), NR_INVALID_DATA},
        {"as large as its data fills", Resized(colour, side, side, 0, 300 * 1024), NR_OK},
        {"a pixel a side more", Resized(colour, side + 1, side + 1, 0, 300 * 1024), NR_INVALID_DATA},
        {"the same, arithmetic coding", Resized(colour, side + 1, side + 1, 0xC9, 300 * 1024), NR_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WayAnswers answers = LoadThreeWaysAs<NImageFileJNG>(Write(c.file));
        if (c.result != NR_OK) {
            EXPECT_EQ(SameAnswers(c.result), AnswersText(answers));
        }
        for (const WayAnswer& a : answers) {
            if (c.result != NR_OK) {
                EXPECT_LT(a.peak, uint64_t{1} << 20) << a.way->name;
            } else {
                EXPECT_NE(NR_INVALID_DATA, a.result) << a.way->name;   // libmng decodes it (a larger size: as it can)
            }
        }
    }
    // The stream read for the bound: its JPEG data, and how densely it can code.
    const Bytes followed = Resized(colour, 24, 16, 0, 1000);
    MemoryByteSource source(followed.data(), followed.size());
    const MngStreamLayout layout = WalkMngStream(source, followed.size(), MngChunkName('I', 'E', 'N', 'D'), kMngLoopBudget);
    EXPECT_EQ(jpegBytes, layout.jpegBytes);
    EXPECT_EQ(kJpegHuffmanPixelsPerByte, layout.jpegPixelsPerByte);
}
