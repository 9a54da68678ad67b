// Headers that claim far more picture than their small files hold are refused before anything
// large is allocated; the decode budget refuses what it cannot give; real pictures still load.
#include <gtest/gtest.h>

#include <windows.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "PngTestSupport.h"
#include "common/TestFiles.h"
#include "common/ThreeWayLoad.h"
#include "imagefile/DataBound.h"
#include "imagefile/ImageFactory.h"
#include "imagefile/NImageFile.h"
#include "imaging/DecodeBudget.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Four mebibytes, 4 << 20 = 4194304 bytes: the most a refused load's NDecodeScope may report as
// its peak, far below what any of the claimed pictures would need.
constexpr uint64_t kFewMegabytes = uint64_t{4} << 20;

// Reads the named test-data fixture whole; callers patch header fields in the returned copy, so
// the fixture on disk stays as it is.
Bytes Fixture(const wchar_t* name)
{
    Bytes bytes;
    ReadWholeFile(TestDataPath(name), bytes);
    return bytes;
}

// Writes the low 16 bits of v, least significant byte first; higher bits are dropped, and at + 1
// must lie inside b.
void PutLE16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Little-endian 32-bit write built from two 16-bit halves: 0x12345678 becomes 78 56 34 12 at
// at..at+3.
void PutLE32(Bytes& b, size_t at, uint32_t v)
{
    PutLE16(b, at, v & 0xFFFF);
    PutLE16(b, at + 2, v >> 16);
}
// Big-endian write, as PNG, MNG, JPEG 2000, SGI and Sun raster headers store numbers: shifts of
// 24, 16, 8 and 0 put 0x00FF0040 down as 00 FF 00 40.
void PutBE32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Linear search for the bytes of text, without its terminating zero, starting at from; returns the
// first offset or SIZE_MAX, which each caller tests before patching.
size_t Find(const Bytes& b, const char* text, size_t from = 0)
{
    const size_t n = strlen(text);
    for (size_t i = from; i + n <= b.size(); ++i)
        if (memcmp(b.data() + i, text, n) == 0)
            return i;
    return SIZE_MAX;
}

// A PNG chunk's CRC after its data was changed (at: the chunk's type).
void FixChunkCrc(Bytes& b, size_t typeAt)
{
    // The four bytes before the type are the chunk's big-endian data length; the CRC covers type
    // and data (4 + length bytes) and goes right after the data, so the chunk stays consistent and
    // the decoder must judge it by its content.
    const uint32_t length = (uint32_t{b[typeAt - 4]} << 24) | (uint32_t{b[typeAt - 3]} << 16) |
                            (uint32_t{b[typeAt - 2]} << 8) | b[typeAt - 1];
    const uLong crc = crc32(0, b.data() + typeAt, 4 + length);
    PutBE32(b, typeAt + 4 + length, static_cast<uint32_t>(crc));
}

// A PNG of one grey pixel with a text chunk that claims 2 GB before its picture data.
Bytes PngWithHugeChunk(const char* type)
{
    // The claimed length is 0x7FFFFFFF bytes but only 64 letters follow, with no CRC, IDAT or
    // IEND, so a reader that trusted the length would reach for about 2 GB in a file far under the
    // 4096-byte limit the test checks.
    Bytes out = pngtest::Signature();
    const Bytes ihdr = pngtest::Ihdr(1, 1, 8, 0);
    out.insert(out.end(), ihdr.begin(), ihdr.end());
    pngtest::PutU32(out, 0x7FFFFFFF);
    out.insert(out.end(), type, type + 4);
    for (int i = 0; i < 64; ++i)
        out.push_back(static_cast<uint8_t>('a' + i % 26));
    return out;
}

// Two frames of 12405 x 12405, as large as their logical screen, with the data of one pixel.
Bytes GifWithHugeFrames()
{
    Bytes out = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF};
    // The screen width and height both become 12405, about 154 million pixels, while the whole
    // file is 50 bytes: 19 of header, 15 per frame and one closing byte.
    PutLE16(out, 6, 12405);
    PutLE16(out, 8, 12405);
    for (int frame = 0; frame < 2; ++frame) {
        uint8_t image[] = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0};
        // 12405 is 0x3075, so bytes 5..8 of each frame's descriptor get 0x75 then 0x30 twice,
        // giving the frame the screen's size.
        image[5] = image[7] = 12405 & 0xFF;
        image[6] = image[8] = 12405 >> 8;
        out.insert(out.end(), image, image + sizeof(image));
    }
    out.push_back(0x3B);
    return out;
}

// A 1-bit picture saved as TIFF (the writer codes it as fax data) with its height enlarged.
Bytes FaxTiffWithHugeHeight(const TestDir& dir)
{
    // A 64 x 16 page at one bit per pixel; palette bytes 3..5 make entry 1 white while entry 0
    // stays black.
    NImageBuffer page;
    uint8_t palette[256 * 3] = {};
    palette[3] = palette[4] = palette[5] = 255;
    page.Create(64, 16, 1, 0, palette);
    const std::wstring path = dir.File(L"fax-source.tif");
    Bytes bytes;
    // A failed save or read, or a file too short to hold the directory offset at bytes 4..7,
    // returns an empty vector, which the caller's ASSERT_FALSE(bytes.empty()) reports.
    if (SaveImageFile(&page, path.c_str(), 0, nullptr) != NR_OK || !ReadWholeFile(path, bytes) || bytes.size() < 8)
        return {};
    // Little-endian file: the ImageLength entry (tag 257) of the first directory.
    const uint32_t ifd = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24;
    // The first directory starts with its little-endian entry count; its 12-byte entries begin two
    // bytes later.
    const unsigned entries = bytes[ifd] | bytes[ifd + 1] << 8;
    for (unsigned i = 0; i < entries; ++i) {
        const size_t e = ifd + 2 + 12 * i;
        // The ImageLength entry is rewritten as type LONG, count 1, value 2100521, so the header
        // claims 2100521 rows of 64 pixels while the coded data still holds 16.
        if ((bytes[e] | bytes[e + 1] << 8) == 257) {
            PutLE16(bytes, e + 2, 4);   // LONG
            PutLE32(bytes, e + 4, 1);
            PutLE32(bytes, e + 8, 2100521);
        }
    }
    return bytes;
}

// Saves a 16 x 16 grey picture through the program's own writer as .jpg and rewrites the sizes in
// its first FF C0 start-of-frame segment; any failure returns an empty vector.
Bytes JpegWithHugeFrame(const TestDir& dir)
{
    NImageBuffer small;
    small.Create(16, 16, 24, 0x00808080);
    const std::wstring path = dir.File(L"small.jpg");
    Bytes bytes;
    if (SaveImageFile(&small, path.c_str(), 0, nullptr) != NR_OK || !ReadWholeFile(path, bytes))
        return {};
    const size_t sof = Find(bytes, "\xFF\xC0");
    if (sof == SIZE_MAX)
        return {};
    // After the marker come the two-byte segment length and the precision byte, so offsets 5..8
    // are the big-endian height then width; 0x7530 is 30000.
    bytes[sof + 5] = 0x75;   // 30000 x 30000
    bytes[sof + 6] = 0x30;
    bytes[sof + 7] = 0x75;
    bytes[sof + 8] = 0x30;
    return bytes;
}

// A clipboard file of one 24-bit bitmap entry whose header claims width x height, holding
// `pixelBytes` bytes of pixels.
Bytes ClipboardBitmap(uint32_t width, uint32_t height, size_t pixelBytes)
{
    // data counts the 40-byte info header plus pixels; ClipboardBitmap(0xFFFF, 0xFFFF, 64) gives
    // data = 104 and a file of 4 + 89 + 104 = 197 bytes.
    const size_t data = 40 + pixelBytes;
    // The zero fill leaves every field not written below at 0, including the info header's
    // compression, which then means uncompressed.
    Bytes b(4 + 89 + data, 0);
    PutLE16(b, 0, 0xC350);
    // One entry; it records format 8, the data's length and offset 93, where the info header
    // starts.
    PutLE16(b, 2, 1);
    PutLE16(b, 4, 8);   // a device-independent bitmap
    PutLE32(b, 6, static_cast<uint32_t>(data));
    PutLE32(b, 10, 4 + 89);
    const size_t dib = 4 + 89;
    // A 40-byte info header with the given width and height, one plane and 24 bits per pixel.
    PutLE32(b, dib, 40);
    PutLE32(b, dib + 4, width);
    PutLE32(b, dib + 8, height);
    PutLE16(b, dib + 12, 1);
    PutLE16(b, dib + 14, 24);
    // The pixel count need not match width x height, which the huge case relies on: 65535 x 65535
    // at 24 bits claims about 12.9 GB with 64 bytes present.
    std::fill(b.begin() + dib + 40, b.end(), 0x5A);
    return b;
}

// One case of the huge-header test: a label for SCOPED_TRACE, the extension the file is saved
// under, the values passed as LoadImageFile's third and fourth arguments, a builder of the bytes
// and the result required.
struct HugeHeader {
    const char* name;
    const wchar_t* extension;
    uint8_t preview;
    uint8_t quick;
    // The builder gets the test's TestDir, so builders that first save a picture through the
    // program's writer have somewhere to put it.
    std::function<Bytes(const TestDir&)> make;
    NRESULT expected;   // NR_OK: any failure
};

// Each built file stays under 4096 bytes while its header claims a picture of gigabytes; expected
// is NR_INVALID_DATA where the refusal is fixed, NR_DECODE_FAILED for the signed-division stream
// and NR_OK where any failure will do.
std::vector<HugeHeader> HugeHeaders()
{
    return {
        {"PNG eXIf of 2 GB", L".png", 0, 0, [](const TestDir&) { return PngWithHugeChunk("eXIf"); }, NR_OK},
        {"PNG tEXt of 2 GB", L".png", 0, 0, [](const TestDir&) { return PngWithHugeChunk("tEXt"); }, NR_OK},
        {"BMP OS/2 65535 x 32767", L".bmp", 0, 1,
         [](const TestDir&) {
             // OS/2 bitmaps hold 16-bit width and height at offsets 18 and 20: 65535 x 32767.
             Bytes b = Fixture(L"bmp\\os2-8.bmp");
             PutLE16(b, 18, 0xFFFF);
             PutLE16(b, 20, 0x7FFF);
             return b;
         },
         NR_INVALID_DATA},
        {"BMP RLE4 64 x 16777168", L".bmp", 0, 1,
         [](const TestDir&) {
             // On an RLE8 fixture the 32-bit width (18) and height (22) become 64 x 16777168, the
             // bit count (28) 4 and the compression (30) 2, so the RLE4 path reads run data
             // written for RLE8.
             Bytes b = Fixture(L"bmp\\rle8.bmp");
             PutLE32(b, 18, 64);
             PutLE32(b, 22, 16777168);
             PutLE16(b, 28, 4);
             PutLE32(b, 30, 2);
             return b;
         },
         NR_INVALID_DATA},
        {"BMP 24 bpp taller than its file", L".bmp", 1, 1,
         [](const TestDir&) {
             // Only the height changes: 40000 rows of 24-bit pixels are far more than the fixture
             // holds, and this case also runs with the third argument set to 1.
             Bytes b = Fixture(L"bmp\\v3-24.bmp");
             PutLE32(b, 22, 40000);
             return b;
         },
         NR_INVALID_DATA},
        {"PCX 65536 x 32768", L".pcx", 0, 1,
         [](const TestDir&) {
             // Offsets 8 and 10 hold the window's maximum x and y; the label's 65536 x 32768 is
             // one more than each.
             Bytes b = Fixture(L"pcx\\p8.pcx");
             PutLE16(b, 8, 0xFFFF);
             PutLE16(b, 10, 0x7FFF);
             return b;
         },
         NR_INVALID_DATA},
        {"DCX page 65536 x 32768", L".dcx", 0, 1,
         [](const TestDir&) {
             // The same oversized PCX becomes a DCX page: a four-byte identifier, the page offset
             // 16 at byte 4, zeros, then the page copied in at 16.
             Bytes pcx = Fixture(L"pcx\\p8.pcx");
             PutLE16(pcx, 8, 0xFFFF);
             PutLE16(pcx, 10, 0x7FFF);
             Bytes b(16 + pcx.size(), 0);
             PutLE32(b, 0, 0x3ADE68B1);
             PutLE32(b, 4, 16);
             std::copy(pcx.begin(), pcx.end(), b.begin() + 16);
             return b;
         },
         NR_INVALID_DATA},
        {"WebP animation 524608 wide", L".webp", 0, 0,
         [](const TestDir&) {
             Bytes b = Fixture(L"webp\\anim.webp");
             b[0x18] = 0x3F;
             b[0x19] = 0x01;
             b[0x1A] = 0x08;
             return b;
         },
         NR_INVALID_DATA},
        {"WebP lossless 16384 x 16384", L".webp", 0, 1,
         [](const TestDir&) {
             // The 28 bits set here are the lossless header's 14-bit width-minus-one and
             // height-minus-one fields, so each reads 16383 + 1 = 16384.
             Bytes b = Fixture(L"webp\\lossless.webp");
             b[0x15] = b[0x16] = b[0x17] = 0xFF;
             b[0x18] |= 0x0F;
             return b;
         },
         NR_INVALID_DATA},
        {"MNG embedded IHDR 16711744 wide", L".mng", 0, 0,
         [](const TestDir&) {
             // The first IHDR in the MNG gets width 0x00FF0040 = 16711744 and a recomputed CRC, so
             // only the size is wrong; with no IHDR found the file goes unchanged.
             Bytes b = Fixture(L"mng\\single.mng");
             const size_t ihdr = Find(b, "IHDR");
             if (ihdr != SIZE_MAX) {
                 PutBE32(b, ihdr + 4, 0x00FF0040);
                 FixChunkCrc(b, ihdr);
             }
             return b;
         },
         NR_OK},
        {"MNG frame 16711744 wide", L".mng", 0, 1,
         [](const TestDir&) {
             // The same width in MHDR, the frame size, while the embedded picture keeps its own.
             Bytes b = Fixture(L"mng\\single.mng");
             const size_t mhdr = Find(b, "MHDR");
             if (mhdr != SIZE_MAX) {
                 PutBE32(b, mhdr + 4, 0x00FF0040);
                 FixChunkCrc(b, mhdr);
             }
             return b;
         },
         NR_OK},
        {"JPEG 2000 code stream 16776968 x 8", L".j2k", 0, 1,
         [](const TestDir&) {
             // Equal image and tile sizes give a single tile of 16776968 x 8 (0x00FFFF08 wide).
             Bytes b = Fixture(L"jp2\\grey8.j2k");
             PutBE32(b, 8, 0x00FFFF08);    // Xsiz
             PutBE32(b, 12, 8);            // Ysiz
             PutBE32(b, 24, 0x00FFFF08);   // one tile
             PutBE32(b, 28, 8);
             return b;
         },
         NR_INVALID_DATA},
        // Sizes from 2^31 up, which the decoder divides as signed numbers: 257 x 32 tiles for it,
        // 257 x 1 by the true sizes. Its tile parameters (47 MB) are not counted by the budget;
        // 404 says the file was refused before the decoder read the header (which answers 204).
        {"JPEG 2000 code stream of 8224 tiles by signed division", L".j2k", 0, 1,
         [](const TestDir&) {
             Bytes b = Fixture(L"jp2\\grey8.j2k");
             PutBE32(b, 8, 0x00FFFFFF);    // Xsiz
             PutBE32(b, 12, 0xF0030010);   // Ysiz
             PutBE32(b, 24, 0x0000FFFF);   // XTsiz
             PutBE32(b, 28, 0xFF7F0010);   // YTsiz
             return b;
         },
         NR_DECODE_FAILED},
        {"JPEG XR 32768 x 12288", L".jxr", 0, 1,
         [](const TestDir&) {
             // The short header's size fields at offsets 12..15 from the WMPHOTO mark become
             // 0x7FFF and 0x2FFF, that is 32768 x 12288 once one is added back to each.
             Bytes b = Fixture(L"jxr\\grey8.jxr");
             const size_t stream = Find(b, "WMPHOTO");
             if (stream != SIZE_MAX) {
                 b[stream + 12] = 0x7F;   // short header: width - 1, height - 1, big-endian
                 b[stream + 13] = 0xFF;
                 b[stream + 14] = 0x2F;
                 b[stream + 15] = 0xFF;
             }
             return b;
         },
         NR_INVALID_DATA},
        {"GIF frames of 12405 x 12405, full view", L".gif", 0, 0, [](const TestDir&) { return GifWithHugeFrames(); },
         NR_INVALID_DATA},
        {"TIFF fax of 2100521 rows", L".tif", 0, 1, FaxTiffWithHugeHeight, NR_INVALID_DATA},
        {"JPEG 30000 x 30000", L".jpg", 1, 1, JpegWithHugeFrame, NR_INVALID_DATA},
        {"TGA 19999 x 19999", L".tga", 0, 1,
         [](const TestDir&) {
             // TGA holds width and height as 16-bit little-endian values at offsets 12 and 14.
             Bytes b = Fixture(L"tga\\rgb24.tga");
             PutLE16(b, 12, 19999);
             PutLE16(b, 14, 19999);
             return b;
         },
         NR_INVALID_DATA},
        {"TGA run-length 19999 x 19999", L".tga", 0, 1,
         [](const TestDir&) {
             Bytes b = Fixture(L"tga\\rgba-rle.tga");
             PutLE16(b, 12, 19999);
             PutLE16(b, 14, 19999);
             return b;
         },
         NR_INVALID_DATA},
        {"CUT 65535 x 65535", L".cut", 0, 1,
         [](const TestDir&) {
             // This format stores width and height as the file's first two 16-bit words.
             Bytes b = Fixture(L"cut\\grey.cut");
             PutLE16(b, 0, 0xFFFF);
             PutLE16(b, 2, 0xFFFF);
             return b;
         },
         NR_INVALID_DATA},
        {"CLP bitmap 65535 x 65535", L".clp", 0, 1, [](const TestDir&) { return ClipboardBitmap(0xFFFF, 0xFFFF, 64); },
         NR_INVALID_DATA},
        {"SGI verbatim 65535 x 65535", L".sgi", 0, 1,
         [](const TestDir&) {
             Bytes b = Fixture(L"sgi\\s24.sgi");
             // One 32-bit write covers the two 16-bit size fields at 6 and 8, setting both to
             // 65535.
             PutBE32(b, 6, 0xFFFFFFFF);   // x and y sizes
             return b;
         },
         NR_INVALID_DATA},
        {"SGI run-length 65535 x 65535", L".sgi", 0, 1,
         [](const TestDir&) {
             Bytes b = Fixture(L"sgi\\s24rle.sgi");
             PutBE32(b, 6, 0xFFFFFFFF);
             return b;
         },
         NR_INVALID_DATA},
        {"Sun raster 65535 x 65535", L".ras", 0, 1,
         [](const TestDir&) {
             Bytes b = Fixture(L"ras\\r24.ras");
             // Width at 4 and height at 8, each a 32-bit big-endian word.
             PutBE32(b, 4, 0xFFFF);
             PutBE32(b, 8, 0xFFFF);
             return b;
         },
         NR_INVALID_DATA},
        {"Sun raster run-length 65535 x 65535", L".ras", 0, 1,
         [](const TestDir&) {
             Bytes b = Fixture(L"ras\\n8rle.ras");
             PutBE32(b, 4, 0xFFFF);
             PutBE32(b, 8, 0xFFFF);
             return b;
         },
         NR_INVALID_DATA},
        {"PFM 30000 x 30000", L".pfm", 0, 1,
         [](const TestDir&) {
             // Colour PFM header of 30000 x 30000 with scale -1.0 (little-endian floats), then
             // 1200 zero bytes where 30000 x 30000 x 3 floats, about 10.8 GB, are claimed.
             const char text[] = "PF\n30000 30000\n-1.0\n";
             Bytes b(text, text + sizeof(text) - 1);
             b.resize(b.size() + 1200, 0);
             return b;
         },
         NR_INVALID_DATA},
        {"WBMP 65535 x 65535", L".wbmp", 0, 1,
         [](const TestDir&) {
             // Type 0 and a zero fixed header, then width and height as 7-bit groups with the top
             // bit set on all but the last: 0x83 0xFF 0x7F is 3 << 14 | 0x7F << 7 | 0x7F = 65535.
             Bytes b = {0, 0, 0x83, 0xFF, 0x7F, 0x83, 0xFF, 0x7F};
             b.resize(b.size() + 1000, 0x55);
             return b;
         },
         NR_INVALID_DATA},
        {"XBM 30000 x 30000", L".xbm", 0, 1,
         [](const TestDir&) {
             // Two bytes of bits for a bitmap whose 3750-byte rows times 30000 would need 112.5
             // million bytes.
             const char text[] = "#define a_width 30000\n#define a_height 30000\nstatic char a_bits[] = {0x01, 0x02};\n";
             return Bytes(text, text + sizeof(text) - 1);
         },
         NR_INVALID_DATA},
        {"MSP 65535 x 65535", L".msp", 0, 1,
         [](const TestDir&) {
             // A 32-byte header after the four-byte identifier, width and height at offsets 4 and
             // 6, then 1000 bytes of 0xAA.
             Bytes b(32 + 1000, 0xAA);
             memcpy(b.data(), "DanM", 4);
             PutLE16(b, 4, 0xFFFF);
             PutLE16(b, 6, 0xFFFF);
             return b;
         },
         NR_INVALID_DATA},
        {"PIX 65535 x 65535", L".pix", 0, 1,
         [](const TestDir&) {
             // Ten header bytes with all-ones 16-bit width and height and 24 in the last byte,
             // then 100 four-byte groups of data.
             Bytes b = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 24};
             for (int i = 0; i < 100; ++i)
                 b.insert(b.end(), {255, 1, 2, 3});
             return b;
         },
         NR_INVALID_DATA},
    };
}

// Each case is written, loaded inside its own NDecodeScope and checked for both its result and a
// peak under 4 MiB; the one TestDir is reused, so cases sharing an extension overwrite the same
// file.
TEST(LoadBounds, SmallFilesClaimingHugePicturesAreRefusedWithoutTakingMemory)
{
    TestDir dir;
    for (const HugeHeader& c : HugeHeaders()) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.make(dir);
        // An empty vector means a builder's save, read or search failed; the size limit keeps
        // every case small, so any large allocation could only come from believing the header.
        ASSERT_FALSE(bytes.empty());
        ASSERT_LT(bytes.size(), 4096u);
        const std::wstring path = dir.File(std::wstring(L"huge") + c.extension);
        ASSERT_TRUE(WriteWholeFile(path, bytes));
        NDecodeScope scope;
        std::unique_ptr<NImageFile> out;
        const NRESULT r = LoadImageFile(out, path.c_str(), c.preview, c.quick, nullptr, 0);
        if (c.expected != NR_OK)
            EXPECT_EQ(c.expected, r);
        else
            EXPECT_NE(NR_OK, r);
        EXPECT_LE(scope.Peak(), kFewMegabytes);
    }
}

// The saved 64 x 64 BMP has 192-byte rows with no padding, so the header is the file size minus
// 12288; cutting the file to 64, 4 and 3 rows shows the limit at 64 / 16 = 4 rows.
TEST(LoadBounds, UncompressedBmpCutShortLoadsOnlyWhileItHoldsASixteenthOfItsRows)
{
    TestDir dir;
    NImageBuffer source;
    source.Create(64, 64, 24, 0x00445566);
    const std::wstring path = dir.File(L"cut.bmp");
    ASSERT_EQ(NR_OK, SaveImageFile(&source, path.c_str(), 0, nullptr));
    Bytes whole;
    ASSERT_TRUE(ReadWholeFile(path, whole));
    const size_t header = whole.size() - 64 * 64 * 3;
    NImageBuffer picture;
    for (const auto& c : {std::pair<size_t, NRESULT>{64, NR_OK}, {4, NR_OK}, {3, NR_INVALID_DATA}}) {
        SCOPED_TRACE(c.first);
        ASSERT_TRUE(WriteWholeFile(path, whole.data(), header + c.first * 64 * 3));
        EXPECT_EQ(c.second, LoadImageIntoBitmap(picture, path.c_str(), 0, 1, nullptr, 0));
    }
}

// A PNG of side x side (colour type 6 RGBA or 0 grey) whose image data holds `rows` rows of one
// colour; animated: two frames, the second in an fdAT of the same rows.
Bytes PngOfRows(uint32_t side, uint8_t colourType, uint32_t rows, bool animated, bool noise = false)
{
    // For side 8192 RGBA, rowBytes is 32768 and 4 rows give 131072 bytes of 0x80; side x 4 is
    // computed in 32 bits, which the sides used here stay far below.
    const uint32_t rowBytes = side * (colourType == 6 ? 4 : 1);
    Bytes pixels(static_cast<size_t>(rowBytes) * rows, 0x80);
    for (size_t i = 0; noise && i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    const Bytes data = pngtest::Deflated(pixels, rowBytes);
    Bytes out = pngtest::Signature();
    auto add = [&](const Bytes& chunk) { out.insert(out.end(), chunk.begin(), chunk.end()); };
    add(pngtest::Ihdr(side, side, 8, colourType));
    // fcTL data: sequence number, the full width and height, x and y offsets 0, then a delay of
    // 1/10 with dispose and blend 0.
    auto frameControl = [&](uint32_t sequence) {
        Bytes d;
        for (uint32_t v : {sequence, side, side, 0u, 0u})
            pngtest::PutU32(d, v);
        d.insert(d.end(), {0, 1, 0, 10, 0, 0});
        add(pngtest::Chunk("fcTL", d));
    };
    // acTL declares two frames and 0 plays; sequence numbers then run 0 and 1 for the fcTLs and 2
    // for the fdAT, increasing as APNG requires.
    if (animated) {
        add(pngtest::Chunk("acTL", {0, 0, 0, 2, 0, 0, 0, 0}));
        frameControl(0);
    }
    add(pngtest::Chunk("IDAT", data));
    if (animated) {
        frameControl(1);
        // An fdAT is its sequence number followed by the same compressed rows as the IDAT, so both
        // frames carry the same amount of data.
        Bytes d = {0, 0, 0, 2};
        d.insert(d.end(), data.begin(), data.end());
        add(pngtest::Chunk("fdAT", d));
    }
    add(pngtest::Chunk("IEND", {}));
    return out;
}

// PNG and animated PNG: the IHDR's size is believed as far as the picture's own image data (and
// each frame's own fdAT data) can fill it at deflate's best ratio, never by the file's length:
// the bytes after a picture that a scan candidate carries up to its read block buy nothing, and
// the verification, the thumbnail and the full view answer alike.
TEST(LoadBounds, PngHeadersAreBelievedAsFarAsTheirImageDataFillsThem)
{
    // Each case gives the PNG, how many zero bytes follow it in the candidate file, the answer all
    // three ways must give and, on success, the pages a full view shows.
    const struct {
        const char* name;
        Bytes bytes;
        size_t block;       // bytes of zeros after the picture
        NRESULT expected;
        int frames;         // of the full view
    } cases[] = {
        {"PNG 8192 x 8192 RGBA, data of 4 rows", PngOfRows(8192, 6, 4, false), 0, NR_INVALID_DATA, 0},
        {"PNG 8192 x 8192 RGBA, data of 4 rows", PngOfRows(8192, 6, 4, false), 300 * 1024, NR_INVALID_DATA, 0},
        {"PNG 16384 x 16384 grey, data of 4 rows", PngOfRows(16384, 0, 4, false), 300 * 1024, NR_INVALID_DATA, 0},
        {"APNG 8192 x 8192 RGBA, data of 4 rows", PngOfRows(8192, 6, 4, true), 100 * 1024, NR_INVALID_DATA, 0},
        {"APNG 8192 x 8192 RGBA, data of 4 rows", PngOfRows(8192, 6, 4, true), 300 * 1024, NR_INVALID_DATA, 0},
        // Data that could fill the picture but ends after 4 of its 256 rows.
        {"APNG 256 x 256 RGBA, 4 rows of noise", PngOfRows(256, 6, 4, true, true), 300 * 1024, NR_DECODE_FAILED, 0},
        {"PNG 1024 x 1024 RGBA of one colour", PngOfRows(1024, 6, 1024, false), 300 * 1024, NR_OK, 1},
        {"APNG 1024 x 1024 RGBA of one colour", PngOfRows(1024, 6, 1024, true), 300 * 1024, NR_OK, 2},
    };
    TestDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " + " + std::to_string(c.block));
        // The zeros go on a copy, so c.bytes.size() still measures the picture alone when consumed
        // is checked; 8192 x 8192 RGBA is 256 MiB of pixels that neither 4 rows' data nor 300 KiB
        // of zeros can pay for.
        Bytes bytes = c.bytes;
        bytes.resize(bytes.size() + c.block, 0);
        const std::wstring path = dir.File(L"candidate.png");
        ASSERT_TRUE(WriteWholeFile(path, bytes));
        const WayAnswers answers = LoadThreeWays(path);
        // All three ways must give the same expected answer.
        EXPECT_EQ(SameAnswers(c.expected), AnswersText(answers));
        for (const WayAnswer& a : answers) {
            SCOPED_TRACE(a.way->name);
            if (c.expected != NR_OK) {
                // A refusal must come before any large allocation, whichever way loaded the file.
                EXPECT_LE(a.peak, kFewMegabytes);
                continue;
            }
            // A successful load consumes exactly the PNG's bytes and none of the trailing zeros.
            EXPECT_EQ(c.bytes.size(), a.consumed);
            if (a.way->IsFullLoad()) {
                EXPECT_EQ(c.frames, a.pages);
            }
        }
    }
}

// 100 x 100 at 8 bits is exactly 10000 bytes and fits; 100 x 101 is 10100 and does not; later
// calls use products that would wrap 64 bits, which must refuse or saturate rather than wrap.
TEST(LoadBounds, DataBoundArithmeticDoesNotWrap)
{
    EXPECT_TRUE(DataBound::Fits(100, 100, 8, 10000, DataBound::kRaw));
    EXPECT_FALSE(DataBound::Fits(100, 101, 8, 10000, DataBound::kRaw));
    EXPECT_TRUE(DataBound::Fits(7, 1, 1, 1, DataBound::kRaw));   // rows round up to whole bytes
    EXPECT_FALSE(DataBound::Fits(9, 1, 1, 1, DataBound::kRaw));
    // A zero width never fits, even with bytes to spare.
    EXPECT_FALSE(DataBound::Fits(0, 10, 8, 1000, DataBound::kRaw));
    EXPECT_FALSE(DataBound::Fits(UINT64_MAX, UINT64_MAX, 64, UINT64_MAX, 2));
    // Huge values in the last two arguments must not wrap into refusing a one-byte picture.
    EXPECT_TRUE(DataBound::Fits(1, 1, 8, UINT64_MAX, UINT64_MAX));
    // PackedBytes saturates at UINT64_MAX instead of wrapping.
    EXPECT_EQ(UINT64_MAX, DataBound::PackedBytes(UINT64_MAX, UINT64_MAX, 32));
}

// The largest fixture of each format, the three ways the program loads it.
TEST(LoadBounds, LargestFixturesStillLoad)
{
    struct Folder {
        const wchar_t* folder;
        const wchar_t* extension;
    } folders[] = {{L"bmp", L".bmp"},  {L"pcx", L".pcx"}, {L"gif", L".gif"},  {L"png", L".png"},
                   {L"tiff", L".tif"}, {L"webp", L".webp"}, {L"jp2", L".jp2"}, {L"jxr", L".jxr"},
                   {L"mng", L".mng"},  {L"psd", L".psd"}, {L"jpeg", L".jpg"}, {L"hdr", L".hdr"},
                   {L"tga", L".tga"},  {L"cut", L".cut"}};
    // In each folder the largest file with the extension whose name contains none of carved,
    // broken, cut or trunc is loaded; folders without a match are skipped.
    for (const Folder& f : folders) {
        const std::wstring folder = TestDataPath(f.folder);
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((folder + L"\\*" + f.extension).c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            continue;
        std::wstring largest;
        uint64_t largestSize = 0;
        do {
            // The size joins the two 32-bit halves Windows reports.
            const uint64_t size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
            if (size > largestSize && !wcsstr(data.cFileName, L"carved") && !wcsstr(data.cFileName, L"broken") &&
                !wcsstr(data.cFileName, L"cut") && !wcsstr(data.cFileName, L"trunc")) {
                largestSize = size;
                largest = data.cFileName;
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
        if (largest.empty())
            continue;
        // The file name is narrowed character by character for the trace.
        SCOPED_TRACE(std::string(largest.begin(), largest.end()));
        // Each of the three ways must answer 0.
        EXPECT_EQ("0/0/0", ThreeAnswers(folder + L"\\" + largest));
    }
}

TEST(DecodeBudget, RefusesWhatDoesNotFitAndAnswersMemoryInsufficient)
{
    // What other tests' pictures still hold stays out of the way.
    const uint64_t saved = DecodeBudget::Capacity();
    // Capacity becomes current use plus 1 MiB (1048576 bytes), so pictures other tests still hold
    // cannot tip the counts below; the saved value is restored before the final loads.
    DecodeBudget::SetCapacity(DecodeBudget::InUse() + (uint64_t{1} << 20));
    {
        // Argument 0 is the no-wait setting the last DecodeBudget test uses for its quick attempt.
        NDecodeScope scope(0);
        NImageBuffer small;
        EXPECT_TRUE(small.Create(100, 100, 24, 0));
        NImageBuffer large;
        // 100 x 100 x 3 = 30000 bytes fit; 1000 x 1000 x 3 = 3000000 bytes exceed the 1 MiB, so
        // Create fails and the scope records the refusal.
        EXPECT_FALSE(large.Create(1000, 1000, 24, 0));   // 3 MB of a 1 MB budget
        EXPECT_TRUE(scope.Refused());
        // small is still alive, so its 30000 bytes stay counted.
        EXPECT_GE(DecodeBudget::InUse(), 30000u);
    }
    // A real load of a picture larger than the budget answers "Memory insufficient".
    TestDir dir;
    NImageBuffer source;
    source.Create(800, 600, 24, 0x00336699);
    const std::wstring path = dir.File(L"big.bmp");
    ASSERT_EQ(NR_OK, SaveImageFile(&source, path.c_str(), 0, nullptr));
    {
        NDecodeScope scope(0);
        std::unique_ptr<NImageFile> out;
        // 800 x 600 x 3 = 1440000 bytes exceed 1048576, so the load answers NR_NOT_ENOUGH_MEMORY
        // rather than a general failure.
        EXPECT_EQ(NR_NOT_ENOUGH_MEMORY, LoadImageFile(out, path.c_str(), 0, 1, nullptr, 0));
    }
    // A clipboard bitmap whose picture alone would fit, but not with the entry's data it is made
    // from: the data is held as long as the picture is made.
    const std::wstring clip = dir.File(L"big.clp");
    // 600 x 300 x 3 = 540000 bytes of picture; with the 540040-byte entry data held alongside,
    // about 1.08 MB exceeds the 1048576 budget.
    ASSERT_TRUE(WriteWholeFile(clip, ClipboardBitmap(600, 300, 600 * 300 * 3)));
    {
        NDecodeScope scope(0);
        std::unique_ptr<NImageFile> out;
        EXPECT_EQ(NR_NOT_ENOUGH_MEMORY, LoadImageFile(out, clip.c_str(), 0, 1, nullptr, 0));
    }
    DecodeBudget::SetCapacity(saved);
    {
        NDecodeScope scope;
        std::unique_ptr<NImageFile> out;
        EXPECT_EQ(NR_OK, LoadImageFile(out, clip.c_str(), 0, 1, nullptr, 0));
        // With capacity restored, the load succeeds and its peak shows both were held at once: at
        // least 2 x 540000 = 1080000 bytes.
        EXPECT_GE(scope.Peak(), 2u * 600 * 300 * 3);
    }
    std::unique_ptr<NImageFile> out;
    // The 800 x 600 BMP loads too once the budget is back.
    EXPECT_EQ(NR_OK, LoadImageFile(out, path.c_str(), 0, 1, nullptr, 0));
}

TEST(DecodeBudget, PicturesGiveTheirBytesBackOnAnyThreadAndOutsideScopesNothingCounts)
{
    const uint64_t before = DecodeBudget::InUse();
    // On the heap so another thread can delete it.
    NImageBuffer* kept = new NImageBuffer;
    {
        NDecodeScope scope;
        ASSERT_TRUE(kept->Create(256, 256, 32, 0));
        // 256 x 256 x 4 = 262144 bytes, charged on top of what was in use before.
        EXPECT_EQ(before + 256u * 256 * 4, DecodeBudget::InUse());
        EXPECT_EQ(256u * 256 * 4, scope.Peak());
    }
    // Released on another thread, after the load.
    HANDLE thread = CreateThread(
        nullptr, 0, [](void* p) -> DWORD { delete static_cast<NImageBuffer*>(p); return 0; }, kept, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(before, DecodeBudget::InUse());
    // Without an NDecodeScope on this thread the same allocation leaves InUse unchanged.
    NImageBuffer outside;
    ASSERT_TRUE(outside.Create(256, 256, 32, 0));
    EXPECT_EQ(before, DecodeBudget::InUse());
}

TEST(DecodeBudget, AWaitingLoadGoesOnWhenAnotherGivesMemoryBack)
{
    const uint64_t saved = DecodeBudget::Capacity();
    // The holder takes 900 KiB of this 1 MiB, leaving 124 KiB, too little for 512 KiB.
    DecodeBudget::SetCapacity(DecodeBudget::InUse() + (uint64_t{1} << 20));
    struct Shared {
        HANDLE holding;
        HANDLE release;
    } shared = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HANDLE holder = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            Shared& s = *static_cast<Shared*>(p);
            // The holder's scope and lease end when the thread function returns, giving the 900
            // KiB back.
            NDecodeScope scope(0);
            NDecodeLease lease;
            lease.Take(900 * 1024);
            SetEvent(s.holding);
            WaitForSingleObject(s.release, INFINITE);
            return 0;
        },
        &shared, 0, nullptr);
    ASSERT_NE(nullptr, holder);
    // Waiting on holding makes sure the 900 KiB is charged before the quick attempt.
    WaitForSingleObject(shared.holding, INFINITE);
    {
        NDecodeScope quick(0);
        NDecodeLease lease;
        EXPECT_FALSE(lease.Take(512 * 1024));   // no wait allowed
    }
    // Release is set before the patient attempt, so the holder may still be exiting when Take
    // starts; the patient scope waits up to its limit for the budget to free up.
    SetEvent(shared.release);
    {
        NDecodeScope patient(10000);
        NDecodeLease lease;
        EXPECT_TRUE(lease.Take(512 * 1024));   // waits for the holder to finish
    }
    WaitForSingleObject(holder, INFINITE);
    CloseHandle(holder);
    CloseHandle(shared.holding);
    CloseHandle(shared.release);
    // The saved capacity comes back only after the holder thread has ended and the handles are
    // closed.
    DecodeBudget::SetCapacity(saved);
}

}  // namespace
