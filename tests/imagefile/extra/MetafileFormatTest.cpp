// Metafiles, drawing previews and EPS previews: metafiles that the test records with GDI, played
// back by GDI into pictures whose pixels are checked; placeable headers and their checksums;
// drawings with bitmap and metafile previews; EPS files with TIFF and metafile previews; and
// ranges and records that do not lie inside the file.
#include "imagefile/ImageFactory.h"
#include "imagefile/extra/MetafilePicture.h"
#include "imagefile/extra/NImageFileDWG.h"
#include "imagefile/extra/NImageFileEMF.h"
#include "imagefile/extra/NImageFileEPS.h"

#include "RasterFixtures.h"
#include "common/ThreeWayLoad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);

void FillBox(HDC dc, int left, int top, int right, int bottom, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    const RECT box = {left, top, right, bottom};
    FillRect(dc, &box, brush);
    DeleteObject(brush);
}

// A Windows metafile of a 100 x 40 drawing: red on the left fifth, blue on the right fifth,
// nothing between. With a window extent when `window` (as placeable metafiles carry).
std::vector<uint8_t> RecordWindowsMetafile(bool window)
{
    HDC dc = CreateMetaFileW(nullptr);
    if (window) {
        SetWindowOrgEx(dc, 0, 0, nullptr);
        SetWindowExtEx(dc, 100, 40, nullptr);
    }
    FillBox(dc, 0, 0, 20, 40, kRed);
    FillBox(dc, 80, 0, 100, 40, kBlue);
    HMETAFILE metafile = CloseMetaFile(dc);
    std::vector<uint8_t> bytes(GetMetaFileBitsEx(metafile, 0, nullptr));
    GetMetaFileBitsEx(metafile, static_cast<UINT>(bytes.size()), bytes.data());
    DeleteMetaFile(metafile);
    return bytes;
}

// The same drawing as an enhanced metafile with a frame of 100 x 40 (or width x height) reference
// pixels.
std::vector<uint8_t> RecordEnhancedMetafile(int width = 100, int height = 40)
{
    HDC screen = GetDC(nullptr);
    const int pixelsX = GetDeviceCaps(screen, HORZRES);
    const int pixelsY = GetDeviceCaps(screen, VERTRES);
    const int millimetresX = GetDeviceCaps(screen, HORZSIZE);
    const int millimetresY = GetDeviceCaps(screen, VERTSIZE);
    ReleaseDC(nullptr, screen);
    const RECT frame = {0, 0, MulDiv(width, millimetresX * 100, pixelsX), MulDiv(height, millimetresY * 100, pixelsY)};
    HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    FillBox(dc, 0, 0, width / 5, height, kRed);
    FillBox(dc, width * 4 / 5, 0, width, height, kBlue);
    HENHMETAFILE metafile = CloseEnhMetaFile(dc);
    std::vector<uint8_t> bytes(GetEnhMetaFileBits(metafile, 0, nullptr));
    GetEnhMetaFileBits(metafile, static_cast<UINT>(bytes.size()), bytes.data());
    DeleteEnhMetaFile(metafile);
    return bytes;
}

// A placeable header for a metafile of `unitsPerInch` units an inch.
Bytes PlaceableHeader(int left, int top, int right, int bottom, int unitsPerInch)
{
    Bytes h;
    h.u32(0x9AC6CDD7).u16(0).u16(left).u16(top).u16(right).u16(bottom).u16(unitsPerInch).u32(0);
    h.u16(NImageFileEMF::PlaceableChecksum(h.data.data()));
    return h;
}

COLORREF ColourAt(const NImageBuffer& pic, int x, int y)
{
    const Rgba p = PixelAt(pic, x, y);
    return RGB(p.r, p.g, p.b);
}

// The drawing of RecordWindowsMetafile, scaled to the picture: red, background, blue from left
// to right.
::testing::AssertionResult ShowsTheDrawing(const NImageBuffer& pic, COLORREF background)
{
    if (!pic.valid || pic.bpp != 24)
        return ::testing::AssertionFailure() << "no 24-bit picture";
    const int y = pic.height / 2;
    const COLORREF left = ColourAt(pic, pic.width / 10, y);
    const COLORREF middle = ColourAt(pic, pic.width / 2, y);
    const COLORREF right = ColourAt(pic, pic.width * 9 / 10, y);
    if (left != kRed || middle != background || right != kBlue)
        return ::testing::AssertionFailure() << std::hex << "left " << left << ", middle " << middle << ", right "
                                             << right << " in " << std::dec << pic.width << " x " << pic.height;
    return ::testing::AssertionSuccess();
}

// A drawing file: "AC1015", the image-data address at 13, then the image data.
Bytes Drawing(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& entries, bool sentinel = true)
{
    Bytes f;
    f.text("AC1015").fill(7, 0).u32(32).fill(32 - 17, 0);
    const uint8_t mark[16] = {0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28,
                              0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};
    f.raw(mark, sizeof(mark));
    if (!sentinel)
        f.data.back() ^= 1;
    f.u32(0).u8(static_cast<unsigned>(entries.size()));
    uint32_t at = static_cast<uint32_t>(f.size() + 9 * entries.size());
    for (const auto& entry : entries) {
        f.u8(entry.first).u32(at).u32(static_cast<uint32_t>(entry.second.size()));
        at += static_cast<uint32_t>(entry.second.size());
    }
    for (const auto& entry : entries)
        f.raw(entry.second);
    return f;
}

// A 4-bit device-independent bitmap of 4 x 2: index 0 on the left half, 1 (red) on the right.
std::vector<uint8_t> FourBitBitmap()
{
    Bytes b;
    b.u32(40).u32(4).u32(2).u16(1).u16(4).u32(0).u32(8).u32(0).u32(0).u32(0).u32(0);
    for (int i = 0; i < 16; ++i)
        b.bytes({static_cast<uint8_t>(i * 16), static_cast<uint8_t>(i), 0, 0});   // blue, green, red, 0
    b.data[40 + 4 + 0] = 0;   // entry 1: red
    b.data[40 + 4 + 1] = 0;
    b.data[40 + 4 + 2] = 255;
    for (int row = 0; row < 2; ++row)
        b.bytes({0x00, 0x11, 0x00, 0x00});
    return b.data;
}

// An EPS file with the binary header and the given previews.
std::vector<uint8_t> Eps(const std::vector<uint8_t>& metafile, const std::vector<uint8_t>& tiff)
{
    const std::string postscript = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n";
    Bytes f;
    const uint32_t psAt = 30;
    const uint32_t wmfAt = psAt + static_cast<uint32_t>(postscript.size());
    const uint32_t tiffAt = wmfAt + static_cast<uint32_t>(metafile.size());
    f.bytes({0xC5, 0xD0, 0xD3, 0xC6}).u32(psAt).u32(static_cast<uint32_t>(postscript.size()));
    f.u32(metafile.empty() ? 0 : wmfAt).u32(static_cast<uint32_t>(metafile.size()));
    f.u32(tiff.empty() ? 0 : tiffAt).u32(static_cast<uint32_t>(tiff.size())).u16(0xFFFF);
    f.text(postscript.c_str()).raw(metafile).raw(tiff);
    return f.data;
}

class Metafiles : public ::testing::Test {
protected:
    std::wstring Write(const std::vector<uint8_t>& bytes, const wchar_t* name)
    {
        const std::wstring path = dir.File(name);
        EXPECT_TRUE(WriteWholeFile(path, bytes));
        return path;
    }

    TestDir dir;
};

}  // namespace

TEST_F(Metafiles, EnhancedMetafileIsPlayedAtItsFrameSize)
{
    NImageFileEMF file;
    file.loadOptions.backgroundColour = kGreen;
    const std::vector<uint8_t> bytes = RecordEnhancedMetafile();
    const std::wstring path = Write(bytes, L"drawing.emf");
    ASSERT_EQ(file.Load(path.c_str(), 0, 0, nullptr), NR_OK);
    EXPECT_NEAR(file.picture.width, 100, 1);
    EXPECT_NEAR(file.picture.height, 40, 1);
    EXPECT_TRUE(ShowsTheDrawing(file.picture, kGreen));
    EXPECT_TRUE(file.picture.hasTransparency);
    EXPECT_EQ(static_cast<COLORREF>(file.picture.transparentColour), kGreen);
    EXPECT_EQ(file.GetConsumedSize(), bytes.size());
    EXPECT_EQ(file.fullWidth, file.picture.width);
    EXPECT_STREQ(file.GetFileName(), L"");   // the metafile reader keeps no file name

    // Through the factory by extension, with the default white background.
    NImageBuffer loaded;
    ASSERT_EQ(LoadImageIntoBitmap(loaded, path.c_str(), 0, 0, nullptr, 0), NR_OK);
    EXPECT_TRUE(ShowsTheDrawing(loaded, RGB(255, 255, 255)));
}

// Text, gradients, stretched bitmaps and blending, each in a quarter of a 200 x 100 drawing, as a
// metafile of a real document holds them: GDI paints every kind.
TEST_F(Metafiles, EnhancedMetafileKindsOfDrawingArePainted)
{
    HDC screen = GetDC(nullptr);
    const RECT frame = {0, 0, MulDiv(200, GetDeviceCaps(screen, HORZSIZE) * 100, GetDeviceCaps(screen, HORZRES)),
                        MulDiv(100, GetDeviceCaps(screen, VERTSIZE) * 100, GetDeviceCaps(screen, VERTRES))};
    ReleaseDC(nullptr, screen);
    HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    // Text: a bold "W" 40 pixels high at the top left.
    HFONT font = CreateFontW(-40, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"DejaVu Sans");
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    TextOutW(dc, 10, 5, L"WW", 2);
    SelectObject(dc, oldFont);
    DeleteObject(font);
    // A gradient from red to blue at the top right.
    TRIVERTEX vertices[2] = {{100, 0, 0xFF00, 0, 0, 0}, {200, 50, 0, 0, 0xFF00, 0}};
    GRADIENT_RECT rect = {0, 1};
    GdiGradientFill(dc, vertices, 2, &rect, 1, GRADIENT_FILL_RECT_H);
    // A 2 x 1 bitmap (green, red) stretched over the bottom left.
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = 2;
    info.bmiHeader.biHeight = 1;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    const uint32_t pixels[2] = {0x0000FF00, 0x00FF0000};
    StretchDIBits(dc, 0, 50, 100, 50, 0, 0, 2, 1, pixels, &info, DIB_RGB_COLORS, SRCCOPY);
    // Blue blended at half strength over the background at the bottom right.
    HDC memory = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    info.bmiHeader.biWidth = 1;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    *static_cast<uint32_t*>(bits) = 0xFF0000FF;
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    const BLENDFUNCTION half = {AC_SRC_OVER, 0, 128, 0};
    GdiAlphaBlend(dc, 100, 50, 100, 50, memory, 0, 0, 1, 1, half);
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
    HENHMETAFILE recorded = CloseEnhMetaFile(dc);
    std::vector<uint8_t> bytes(GetEnhMetaFileBits(recorded, 0, nullptr));
    GetEnhMetaFileBits(recorded, static_cast<UINT>(bytes.size()), bytes.data());
    DeleteEnhMetaFile(recorded);

    NImageFileEMF file;
    ASSERT_EQ(file.Load(Write(bytes, L"kinds.emf").c_str(), 0, 0, nullptr), NR_OK);
    const NImageBuffer& pic = file.picture;
    ASSERT_NEAR(pic.width, 200, 1);
    ASSERT_NEAR(pic.height, 100, 1);
    int dark = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            dark += ColourAt(pic, x, y) == RGB(0, 0, 0);
    EXPECT_GT(dark, 100) << "the text";
    const Rgba gradientLeft = PixelAt(pic, 105, 25);
    const Rgba gradientRight = PixelAt(pic, 195, 25);
    EXPECT_TRUE(gradientLeft.r > 200 && gradientLeft.b < 50) << "the gradient's red end";
    EXPECT_TRUE(gradientRight.b > 200 && gradientRight.r < 50) << "the gradient's blue end";
    EXPECT_EQ(ColourAt(pic, 20, 75), RGB(0, 255, 0)) << "the stretched bitmap";
    EXPECT_EQ(ColourAt(pic, 80, 75), RGB(255, 0, 0)) << "the stretched bitmap";
    const Rgba blended = PixelAt(pic, 150, 75);
    EXPECT_NEAR(blended.r, 127, 3) << "the blend";
    EXPECT_NEAR(blended.b, 255, 1) << "the blend";
}

TEST_F(Metafiles, EnhancedMetafileFrameOfNoWidthGives1300Pixels)
{
    std::vector<uint8_t> bytes = RecordEnhancedMetafile();
    const uint32_t left = bytes[24] | (bytes[25] << 8) | (bytes[26] << 16) | (uint32_t{bytes[27]} << 24);
    for (int i = 0; i < 4; ++i)
        bytes[32 + i] = static_cast<uint8_t>(left >> (8 * i));   // rclFrame.right = left
    NImageFileEMF file;
    ASSERT_EQ(file.Load(Write(bytes, L"thin.emf").c_str(), 0, 0, nullptr), NR_OK);
    EXPECT_EQ(file.picture.width, 1300);
    EXPECT_NEAR(file.picture.height, 40, 1);
}

// A metafile paints a whole picture with a record of a few bytes: its frame is believed up to
// 4096 x 4096 pixels whatever the file's length, further as far as 4096 bytes of picture a byte of
// file, and at most 32 million pixels (and 32,768 a side); a larger drawing is scaled down.
TEST_F(Metafiles, PictureTakesTheFrameSizeAsFarAsTheFileBacksIt)
{
    struct Case {
        int64_t width, height;
        uint64_t fileBytes;
        int64_t fittedWidth, fittedHeight;
    } const cases[] = {
        {4494, 3178, 1000, 4494, 3178},            // an A0 page at the screen's resolution
        {8000, 2000, 200, 8000, 2000},             // 16 million pixels: believed
        {20000, 20000, 1000, 4096, 4096},          // a small file claiming 400 million pixels
        {10000, 5000, 20000, 7390, 3695},          // 20 KB back 80 MB of picture
        {10000, 10000, 100000, 5792, 5792},        // at most 32 million pixels (96 MB)
        {100000, 10, 1 << 20, 32768, 3},           // at most 32,768 pixels a side
        {1, 1, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " from " << c.fileBytes << " bytes");
        int64_t width = c.width;
        int64_t height = c.height;
        FitMetafileSize(width, height, c.fileBytes);
        EXPECT_EQ(width, c.fittedWidth);
        EXPECT_EQ(height, c.fittedHeight);
    }

    // An A0 page is painted whole; a file of a few hundred bytes claiming 30,000 pixels square
    // is painted at 4096 x 4096.
    NImageFileEMF page;
    page.loadOptions.backgroundColour = kGreen;
    ASSERT_EQ(page.Load(Write(RecordEnhancedMetafile(4494, 3178), L"a0.emf").c_str(), 0, 0, nullptr), NR_OK);
    EXPECT_NEAR(page.picture.width, 4494, 2);
    EXPECT_NEAR(page.picture.height, 3178, 2);
    EXPECT_TRUE(ShowsTheDrawing(page.picture, kGreen));
    const std::vector<uint8_t> claim = RecordEnhancedMetafile(30000, 30000);
    ASSERT_LT(claim.size(), 1000u);
    NImageFileEMF large;
    large.loadOptions.backgroundColour = kGreen;
    ASSERT_EQ(large.Load(Write(claim, L"claim.emf").c_str(), 0, 0, nullptr), NR_OK);
    EXPECT_NEAR(large.picture.width, 4096, 2);
    EXPECT_NEAR(large.picture.height, 4096, 2);
    EXPECT_TRUE(ShowsTheDrawing(large.picture, kGreen));
}

TEST_F(Metafiles, PlainAndPlaceableWindowsMetafiles)
{
    // A placeable header of 100 x 40 units at 100 units an inch: a frame of twice an inch by twice
    // 0.4 inch, so the picture is twice the drawing's size at the display's resolution.
    const std::vector<uint8_t> metafile = RecordWindowsMetafile(true);
    Bytes placeable = PlaceableHeader(0, 0, 100, 40, 100);
    placeable.raw(metafile);
    NImageFileEMF file;
    file.loadOptions.backgroundColour = kGreen;
    ASSERT_EQ(file.Load(Write(placeable.data, L"placed.wmf").c_str(), 0, 0, nullptr), NR_OK);
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    EXPECT_NEAR(file.picture.width, 2 * dpi, 4);
    EXPECT_NEAR(file.picture.height, 2 * dpi * 4 / 10, 4);
    EXPECT_TRUE(ShowsTheDrawing(file.picture, kGreen));

    // The same bytes without the placeable header: the drawing still shows.
    NImageFileEMF plain;
    plain.loadOptions.backgroundColour = kGreen;
    ASSERT_EQ(plain.Load(Write(RecordWindowsMetafile(false), L"plain.wmf").c_str(), 0, 0, nullptr), NR_OK);
    EXPECT_NEAR(plain.picture.width, 100, 3);
    EXPECT_NEAR(plain.picture.height, 40, 3);
    EXPECT_TRUE(ShowsTheDrawing(plain.picture, kGreen));

    // A metafile whose end record passes the end of the file plays as far as it goes.
    std::vector<uint8_t> cut(placeable.data.begin(), placeable.data.end() - 2);
    NImageFileEMF cutShort;
    cutShort.loadOptions.backgroundColour = kGreen;
    ASSERT_EQ(cutShort.Load(Write(cut, L"cut.wmf").c_str(), 0, 0, nullptr), NR_OK);
    EXPECT_TRUE(ShowsTheDrawing(cutShort.picture, kGreen));

    // A wrong checksum, no metafile, records that break off before the first.
    Bytes wrongSum = placeable;
    wrongSum.data[20] ^= 1;
    NImageFileEMF refused;
    EXPECT_EQ(refused.Load(Write(wrongSum.data, L"sum.wmf").c_str(), 0, 0, nullptr), NR_DECODE_FAILED);
    std::vector<uint8_t> headerOnly(placeable.data.begin(), placeable.data.begin() + 22 + 18 + 4);
    EXPECT_EQ(refused.Load(Write(headerOnly, L"header.wmf").c_str(), 0, 0, nullptr), NR_DECODE_FAILED);
    EXPECT_EQ(refused.Load(Write({1, 2, 3, 4, 5}, L"junk.wmf").c_str(), 0, 0, nullptr), NR_DECODE_FAILED);
    EXPECT_EQ(refused.Load(dir.File(L"missing.emf").c_str(), 0, 0, nullptr), NR_FILE_OPEN_READ);
    EXPECT_FALSE(NImageFileEMF::IsFormat(placeable.data.data(), 0, placeable.size()));
}

TEST_F(Metafiles, PlaceableExtentsAreHundredthsOfAMillimetreDoubled)
{
    Bytes inch = PlaceableHeader(0, 0, 1440, 1440, 1440);
    inch.raw(RecordWindowsMetafile(true));
    EnhancedMetafile metafile(NImageFileEMF::ConvertPlaceableWmf(inch.data.data(), inch.size()));
    ASSERT_TRUE(metafile);
    ENHMETAHEADER header = {};
    ASSERT_TRUE(GetEnhMetaFileHeader(metafile.Get(), sizeof(header), &header));
    EXPECT_NEAR(header.rclFrame.right - header.rclFrame.left, 5080, 2);
    EXPECT_NEAR(header.rclFrame.bottom - header.rclFrame.top, 5080, 2);

    Bytes noUnits = PlaceableHeader(0, 0, 10, 10, 0);
    noUnits.raw(RecordWindowsMetafile(true));
    EXPECT_EQ(NImageFileEMF::ConvertPlaceableWmf(noUnits.data.data(), noUnits.size()), nullptr);
}

TEST_F(Metafiles, MetafileRecordsAreCheckedBeforeGdiSeesThem)
{
    const std::vector<uint8_t> wmf = RecordWindowsMetafile(false);
    EXPECT_EQ(WindowsMetafileLength(wmf.data(), wmf.size()), wmf.size());
    EXPECT_EQ(WindowsMetafileLength(wmf.data(), wmf.size() - 1), 0u);
    std::vector<uint8_t> huge = wmf;
    huge[18] = 0xFF;   // the first record claims more words than there are
    huge[19] = 0xFF;
    EXPECT_EQ(WindowsMetafileLength(huge.data(), huge.size()), 0u);
    std::vector<uint8_t> tiny = wmf;
    tiny[18] = 2;      // a record of fewer than 3 words
    tiny[19] = tiny[20] = tiny[21] = 0;
    EXPECT_EQ(WindowsMetafileLength(tiny.data(), tiny.size()), 0u);

    const std::vector<uint8_t> emf = RecordEnhancedMetafile();
    EXPECT_EQ(EnhancedMetafileLength(emf.data(), emf.size()), emf.size());
    EXPECT_EQ(EnhancedMetafileLength(emf.data(), emf.size() - 4), 0u);
    std::vector<uint8_t> badRecord = emf;
    const uint32_t headerBytes = emf[4] | (emf[5] << 8);
    badRecord[headerBytes + 4] = 6;   // a record size that is no multiple of 4
    badRecord[headerBytes + 5] = badRecord[headerBytes + 6] = badRecord[headerBytes + 7] = 0;
    EXPECT_EQ(EnhancedMetafileLength(badRecord.data(), badRecord.size()), 0u);
    NImageFileEMF file;
    EXPECT_EQ(file.Load(Write(badRecord, L"bad.emf").c_str(), 0, 0, nullptr), NR_DECODE_FAILED);
}

// The offset of the first record of `type` behind the header, or 0.
size_t FindRecord(const std::vector<uint8_t>& emf, uint32_t type)
{
    for (size_t at = emf[4] | (emf[5] << 8); at + 8 <= emf.size();) {
        const uint32_t size = emf[at + 4] | (emf[at + 5] << 8) | (emf[at + 6] << 16) | (uint32_t{emf[at + 7]} << 24);
        if ((emf[at] | (emf[at + 1] << 8)) == static_cast<int>(type))
            return at;
        if (size < 8)
            break;
        at += size;
    }
    return 0;
}

void PutU32At(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The offset of the first Windows-metafile record of `function`, or 0.
size_t FindWindowsRecord(const std::vector<uint8_t>& wmf, uint16_t function)
{
    for (size_t at = 18; at + 6 <= wmf.size();) {
        const uint32_t words = wmf[at] | (wmf[at + 1] << 8) | (wmf[at + 2] << 16) | (uint32_t{wmf[at + 3]} << 24);
        if ((wmf[at + 4] | (wmf[at + 5] << 8)) == function)
            return at;
        if (words < 3)
            break;
        at += size_t{words} * 2;
    }
    return 0;
}

TEST_F(Metafiles, WindowsRecordFieldsAreCheckedBeforeGdiSeesThem)
{
    HDC dc = CreateMetaFileW(nullptr);
    HPEN pen = CreatePen(PS_SOLID, 3, kRed);
    HGDIOBJ old = SelectObject(dc, pen);
    const POINT points[3] = {{5, 5}, {55, 20}, {5, 35}};
    Polyline(dc, points, 3);
    SelectObject(dc, old);
    DeleteObject(pen);
    TextOutW(dc, 2, 2, L"ab", 2);
    HMETAFILE recorded = CloseMetaFile(dc);
    std::vector<uint8_t> wmf(GetMetaFileBitsEx(recorded, 0, nullptr));
    GetMetaFileBitsEx(recorded, static_cast<UINT>(wmf.size()), wmf.data());
    DeleteMetaFile(recorded);
    ASSERT_EQ(WindowsMetafileLength(wmf.data(), wmf.size()), wmf.size());

    const size_t select = FindWindowsRecord(wmf, META_SELECTOBJECT);
    const size_t remove = FindWindowsRecord(wmf, META_DELETEOBJECT);
    const size_t line = FindWindowsRecord(wmf, META_POLYLINE);
    const size_t text = FindWindowsRecord(wmf, META_EXTTEXTOUT) ? FindWindowsRecord(wmf, META_EXTTEXTOUT)
                                                                : FindWindowsRecord(wmf, META_TEXTOUT);
    ASSERT_TRUE(select && remove && line && text);
    const bool extended = (wmf[text + 4] | (wmf[text + 5] << 8)) == META_EXTTEXTOUT;
    struct Case {
        const char* what;
        size_t at;
        uint16_t value;
    };
    const Case cases[] = {
        {"an object selected past the object table", select + 6, 0x8A00},
        {"an object deleted past the object table", remove + 6, 0x7FFF},
        {"more points than the record holds", line + 6, 0x4000},
        {"more characters than the record holds", text + 6 + (extended ? 4 : 0), 0x7FFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = wmf;
        bad[c.at] = static_cast<uint8_t>(c.value);
        bad[c.at + 1] = static_cast<uint8_t>(c.value >> 8);
        EXPECT_EQ(WindowsMetafileLength(bad.data(), bad.size()), 0u);
        // The record is left out and the rest played.
        NImageFileEMF file;
        EXPECT_EQ(file.Load(Write(bad, L"bad.wmf").c_str(), 0, 0, nullptr), NR_OK);
    }
}

// A Windows metafile of two objects holding the given records (each its function and parameter
// words) and the end record.
std::vector<uint8_t> HandMadeWindowsMetafile(const std::vector<std::pair<uint16_t, std::vector<uint16_t>>>& records)
{
    Bytes body;
    for (const auto& record : records) {
        body.u32(static_cast<uint32_t>(3 + record.second.size())).u16(record.first);
        for (uint16_t word : record.second)
            body.u16(word);
    }
    body.u32(3).u16(0);
    Bytes f;
    f.u16(1).u16(9).u16(0x300).u32(static_cast<uint32_t>(9 + body.size() / 2)).u16(2).u32(64).u16(0);
    f.raw(body.data);
    return f.data;
}

// Palettes, regions, escapes and the bitmaps of the first Windows: their counts and indices are
// checked too, and some players read a palette's index from the word after the one checked.
TEST_F(Metafiles, WindowsPaletteRegionAndBitmapRecordsAreChecked)
{
    using Records = std::vector<std::pair<uint16_t, std::vector<uint16_t>>>;
    const std::vector<uint16_t> palette = {0x300, 1, 0x00FF, 0x0000};   // one entry: red
    const std::vector<uint16_t> brush = {BS_SOLID, 0x00FF, 0x0000, 0};
    const Records sound = {{META_CREATEPALETTE, palette}, {META_SELECTPALETTE, {0}}, {META_REALIZEPALETTE, {}},
                           {META_CREATEBRUSHINDIRECT, brush}, {META_SELECTOBJECT, {1}},
                           {META_RECTANGLE, {30, 40, 0, 0}}};
    NImageFileEMF whole;
    ASSERT_EQ(whole.Load(Write(HandMadeWindowsMetafile(sound), L"sound.wmf").c_str(), 0, 0, nullptr), NR_OK);

    struct Case {
        const char* what;
        Records records;
    };
    const Case cases[] = {
        {"a palette selected by a second word past the table", {{META_SELECTPALETTE, {0, 0xFFFF}}}},
        {"a palette of more entries than the record holds", {{META_CREATEPALETTE, {0x300, 200, 0, 0}}}},
        {"an escape of more bytes than the record holds", {{META_ESCAPE, {15, 1000, 0, 0}}}},
        {"a region filled with an object past the table", {{META_FILLREGION, {0, 5}}}},
        {"a region framed with an object past the table", {{META_FRAMEREGION, {1, 1, 9, 0}}}},
        {"a region of fewer words than its header", {{META_CREATEREGION, {0, 6, 0, 0}}}},
        {"an old bitmap of more rows than the record holds", {{META_BITBLT, {0, 0xCC, 0, 0, 10, 10, 0, 100, 100, 100, 1, 8}}}},
        {"an old pattern brush", {{META_CREATEPATTERNBRUSH, {BS_PATTERN, 0, 0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Records records = sound;
        records.insert(records.end(), c.records.begin(), c.records.end());
        const std::vector<uint8_t> bad = HandMadeWindowsMetafile(records);
        EXPECT_EQ(WindowsMetafileLength(bad.data(), bad.size()), 0u);
        // Left out (an object replaced by a hollow brush, so the later ones keep their places):
        // the sound rest is painted as in the sound file.
        NImageFileEMF file;
        ASSERT_EQ(file.Load(Write(bad, L"bad.wmf").c_str(), 0, 0, nullptr), NR_OK);
        ASSERT_EQ(file.picture.width, whole.picture.width);
        ASSERT_EQ(file.picture.height, whole.picture.height);
        EXPECT_EQ(ColourAt(file.picture, file.picture.width / 2, file.picture.height / 2),
                  ColourAt(whole.picture, whole.picture.width / 2, whole.picture.height / 2));
    }

    // An old pattern brush stands as a hollow brush: the red brush made after it is still object 1.
    const Records afterPattern = {{META_CREATEPATTERNBRUSH, {BS_PATTERN, 0, 0, 0}}, {META_CREATEBRUSHINDIRECT, brush},
                                  {META_SELECTOBJECT, {1}}, {META_RECTANGLE, {30, 40, 0, 0}}};
    NImageFileEMF patterned;
    ASSERT_EQ(patterned.Load(Write(HandMadeWindowsMetafile(afterPattern), L"pattern.wmf").c_str(), 0, 0, nullptr),
              NR_OK);
    EXPECT_EQ(ColourAt(patterned.picture, patterned.picture.width / 2, patterned.picture.height / 2), kRed);
}

// The converter's player reads a font record's face name as 32 bytes up to its first zero, a
// text of glyph indices as 16-bit characters, and twice the distances it copied for a text that
// asks for vertical ones: each is given to it in the form it reads, so that no read passes the
// record (one past the last record crashed the conversion of a large file).
TEST_F(Metafiles, WindowsTextsAndFontsReachTheConverterAsItReadsThem)
{
    using Records = std::vector<std::pair<uint16_t, std::vector<uint16_t>>>;
    std::vector<uint16_t> font = {static_cast<uint16_t>(-20), 0, 0, 0, 400, 0, 0, 0, 0};
    font.insert(font.end(), 16, 0x4141);   // a face name of 32 letters and no zero, to the record's end
    const uint16_t ab = 'a' | ('b' << 8);
    const Records records = {
        {META_CREATEFONTINDIRECT, font},
        {META_SELECTOBJECT, {0}},
        {META_EXTTEXTOUT, {10, 10, 4, ETO_GLYPH_INDEX, ab, ab}},        // four glyphs in two words
        {META_EXTTEXTOUT, {10, 10, 2, ETO_GLYPH_INDEX, 36, 37}},        // two glyphs
        {META_EXTTEXTOUT, {10, 10, 2, ETO_PDY, ab, 12, 12}},            // two distances, no vertical ones
    };
    const std::vector<uint8_t> wmf = HandMadeWindowsMetafile(records);
    EnhancedMetafile converted(ConvertWindowsMetafile(wmf.data(), wmf.size(), nullptr, nullptr));
    ASSERT_TRUE(converted);
    std::vector<uint8_t> emf(GetEnhMetaFileBits(converted.Get(), 0, nullptr));
    ASSERT_EQ(GetEnhMetaFileBits(converted.Get(), static_cast<UINT>(emf.size()), emf.data()), emf.size());
    std::vector<std::pair<uint32_t, uint32_t>> texts;   // characters, options
    std::wstring face;
    for (size_t at = emf[4] | (emf[5] << 8); at + 8 <= emf.size();) {
        const uint32_t type = emf[at] | (emf[at + 1] << 8);
        const uint32_t size = emf[at + 4] | (emf[at + 5] << 8) | (emf[at + 6] << 16);
        const auto u32 = [&](size_t offset) {
            return emf[at + offset] | (emf[at + offset + 1] << 8) | (emf[at + offset + 2] << 16) |
                   (uint32_t{emf[at + offset + 3]} << 24);
        };
        if (type == EMR_EXTTEXTOUTW)
            texts.push_back({u32(44), u32(52)});
        if (type == EMR_EXTCREATEFONTINDIRECTW)
            face.assign(reinterpret_cast<const wchar_t*>(&emf[at + 12 + offsetof(LOGFONTW, lfFaceName)]));
        if (size < 8)
            break;
        at += size;
    }
    EXPECT_EQ(face, std::wstring(31, L'A'));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].first, 2u);
    EXPECT_TRUE(texts[0].second & ETO_GLYPH_INDEX);
    EXPECT_EQ(texts[1].first, 2u);
    EXPECT_FALSE(texts[1].second & ETO_PDY);
    NImageFileEMF file;
    EXPECT_EQ(file.Load(Write(wmf, L"texts.wmf").c_str(), 0, 0, nullptr), NR_OK);
}

TEST_F(Metafiles, EnhancedRecordFieldsAreCheckedBeforeGdiSeesThem)
{
    // GDI trusts the counts, offsets and object indices inside the records, and writes into its
    // object table at the index a record gives: each of these would make it read or write beyond.
    HDC screen = GetDC(nullptr);
    const RECT frame = {0, 0, MulDiv(60, GetDeviceCaps(screen, HORZSIZE) * 100, GetDeviceCaps(screen, HORZRES)),
                        MulDiv(40, GetDeviceCaps(screen, VERTSIZE) * 100, GetDeviceCaps(screen, VERTRES))};
    ReleaseDC(nullptr, screen);
    HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    HPEN pen = CreatePen(PS_SOLID, 3, kRed);
    HGDIOBJ old = SelectObject(dc, pen);
    const POINT points[3] = {{5, 5}, {55, 20}, {5, 35}};
    Polyline(dc, points, 3);
    SelectObject(dc, old);
    DeleteObject(pen);
    Arc(dc, 10, 10, 50, 30, 10, 10, 50, 30);
    TextOutW(dc, 2, 2, L"ab", 2);
    HENHMETAFILE recorded = CloseEnhMetaFile(dc);
    std::vector<uint8_t> emf(GetEnhMetaFileBits(recorded, 0, nullptr));
    GetEnhMetaFileBits(recorded, static_cast<UINT>(emf.size()), emf.data());
    DeleteEnhMetaFile(recorded);
    ASSERT_EQ(EnhancedMetafileLength(emf.data(), emf.size()), emf.size());
    NImageFileEMF whole;
    ASSERT_EQ(whole.Load(Write(emf, L"whole.emf").c_str(), 0, 0, nullptr), NR_OK);

    const size_t create = FindRecord(emf, EMR_CREATEPEN);
    const size_t remove = FindRecord(emf, EMR_DELETEOBJECT);
    const size_t line = FindRecord(emf, EMR_POLYLINE16) ? FindRecord(emf, EMR_POLYLINE16) : FindRecord(emf, EMR_POLYLINE);
    const size_t arc = FindRecord(emf, EMR_ARC);
    const size_t text = FindRecord(emf, EMR_EXTTEXTOUTW);
    ASSERT_TRUE(create && remove && line && arc && text);
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        NRESULT load;   // a record is left out and the rest played; a header is refused
    };
    const Case cases[] = {
        {"a pen made at an index past the object table", create + 8, 0x7FFF, NR_OK},
        {"an object deleted past the object table", remove + 8, 0x40001, NR_OK},
        {"a stock object deleted", remove + 8, 0x80000000, NR_OK},
        {"more points than the record holds", line + 24, 0x10000, NR_OK},
        {"an arc record shorter than its fields", arc + 4, 12, NR_OK},
        {"more characters than the record holds", text + 44, 0x100000, NR_OK},
        {"a text string outside the record", text + 48, 0xFFFFFF00, NR_OK},
        {"a reference device of no millimetres", 80, 0, NR_DECODE_FAILED},
        {"a reference device of 20000 pixels a millimetre", 76, 20000u * static_cast<uint32_t>(emf[84] | (emf[85] << 8)),
         NR_DECODE_FAILED},
        {"a description past the header", 64, 0x200, NR_DECODE_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = emf;
        PutU32At(bad, c.at, c.value);
        if (c.at == arc + 4) {
            // The short record keeps the records behind it in place: an empty comment fills the rest.
            const uint32_t arcSize = emf[arc + 4] | (emf[arc + 5] << 8);
            PutU32At(bad, arc + 12, EMR_GDICOMMENT);
            PutU32At(bad, arc + 16, arcSize - 12);
            PutU32At(bad, arc + 20, 0);
        }
        if (c.at == 64)
            PutU32At(bad, 60, 4);
        EXPECT_EQ(EnhancedMetafileLength(bad.data(), bad.size()), 0u);
        NImageFileEMF file;
        EXPECT_EQ(file.Load(Write(bad, L"bad.emf").c_str(), 0, 0, nullptr), c.load);
        EXPECT_EQ(file.picture.valid, c.load == NR_OK);
    }
}

// Whether anything was painted between the drawing's red and blue fifths.
bool MiddlePainted(const NImageBuffer& pic, COLORREF background)
{
    for (int y = 0; y < pic.height; ++y)
        for (int x = pic.width * 3 / 10; x < pic.width * 7 / 10; ++x)
            if (ColourAt(pic, x, y) != background)
                return true;
    return false;
}

// GDI under Wine builds ellipses, arcs and the round ends of wide pens from their whole outline,
// glyphs at their whole size, and filled paths and wide lines row by row, before clipping: a shape
// millions of pixels across takes seconds or breaks its heap. Such records are passed over, and
// the rest of the drawing is painted; a pen far wider than the picture strokes at twice the
// picture's sides, which still covers it.
TEST_F(Metafiles, CurvesPensAndTextsFarLargerThanThePictureArePassedOver)
{
    struct Case {
        const char* what;
        void (*draw)(HDC dc);
        uint32_t record;          // the record whose field is enlarged
        std::vector<std::pair<uint32_t, uint32_t>> fields;   // offset in the record, value
        bool narrowerPen = false;
    };
    const Case cases[] = {
        {"a flat ellipse 134 million pixels wide", [](HDC dc) { Ellipse(dc, 40, 10, 60, 30); }, EMR_ELLIPSE,
         {{8, 134217758u}, {12, 5}, {16, 69}, {20, 34}}},
        {"an ellipse 16 million by 8 million pixels", [](HDC dc) { Ellipse(dc, 40, 10, 60, 30); }, EMR_ELLIPSE,
         {{8, static_cast<uint32_t>(-16777186)}, {12, 8388607}, {16, 69}, {20, 34}}},
        {"a pie of a million pixels", [](HDC dc) { Pie(dc, 40, 10, 60, 30, 60, 20, 40, 20); }, EMR_PIE,
         {{8, static_cast<uint32_t>(-1000000)}, {16, 1000000}}},
        {"an angle arc of radius 16 million", [](HDC dc) { AngleArc(dc, 50, 20, 5, 0, 360); }, EMR_ANGLEARC,
         {{16, 1u << 24}}},
        {"a rounded rectangle with corners a million pixels round",
         [](HDC dc) { RoundRect(dc, 40, 10, 60, 30, 4, 4); }, EMR_ROUNDRECT, {{24, 1000000}, {28, 1000000}}},
        {"a small ellipse at a million times its size",
         [](HDC dc) {
             SetMapMode(dc, MM_ANISOTROPIC);
             SetWindowExtEx(dc, 1, 1, nullptr);
             SetViewportExtEx(dc, 1, 1, nullptr);
             SetWindowOrgEx(dc, -50, -20, nullptr);
             Ellipse(dc, -10, -10, 10, 10);
         },
         EMR_SETVIEWPORTEXTEX, {{8, 1000000}, {12, 1000000}}},
        {"a pen a million pixels wide",
         [](HDC dc) {
             HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
             HGDIOBJ old = SelectObject(dc, pen);
             MoveToEx(dc, 50, 0, nullptr);
             LineTo(dc, 50, 40);
             SelectObject(dc, old);
             DeleteObject(pen);
         },
         EMR_CREATEPEN, {{16, 1000000}}, true},
        {"a font a million pixels high",
         [](HDC dc) {
             HFONT font = CreateFontW(-30, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"DejaVu Sans");
             HGDIOBJ old = SelectObject(dc, font);
             SetBkMode(dc, TRANSPARENT);
             TextOutW(dc, 40, 5, L"W", 1);
             SelectObject(dc, old);
             DeleteObject(font);
         },
         EMR_EXTCREATEFONTINDIRECTW, {{12, static_cast<uint32_t>(-1000000)}}},
        // A polygon, a path and lines whose points or mapping reach billions of pixels: GDI fills
        // the path and strokes a wide line through every device row they span.
        {"a polygon with a point two billion pixels away",
         [](HDC dc) {
             const POINT points[4] = {{40, 5}, {60, 5}, {50, 35}, {40000, 20}};
             Polygon(dc, points, 4);
         },
         EMR_POLYGON, {{28 + 3 * 8, 0x7FFFFFFF}}},
        {"a path with a point two billion pixels away, filled under a turning transform",
         [](HDC dc) {
             SetGraphicsMode(dc, GM_ADVANCED);
             BeginPath(dc);
             const POINT points[4] = {{40, 5}, {60, 5}, {50, 35}, {40000, 20}};
             Polygon(dc, points, 4);
             EndPath(dc);
             const XFORM turn = {0.9962f, 0.0872f, -0.0872f, 0.9962f, 0, 0};   // 5 degrees
             ModifyWorldTransform(dc, &turn, MWT_LEFTMULTIPLY);
             StrokeAndFillPath(dc);
         },
         EMR_POLYGON, {{28 + 3 * 8, 0x7FFFFFFF}}},
        {"wide lines at a viewport two billion pixels wide",
         [](HDC dc) {
             SetMapMode(dc, MM_ANISOTROPIC);
             SetWindowExtEx(dc, 100, 40, nullptr);
             SetViewportExtEx(dc, 100, 40, nullptr);
             HPEN pen = CreatePen(PS_SOLID, 6, RGB(0, 0, 0));
             HGDIOBJ old = SelectObject(dc, pen);
             MoveToEx(dc, 50, 0, nullptr);
             LineTo(dc, 50, 40);
             SelectObject(dc, old);
             DeleteObject(pen);
         },
         EMR_SETVIEWPORTEXTEX, {{8, 0x7FFFFFFF}}},
    };
    HDC screen = GetDC(nullptr);
    const RECT frame = {0, 0, MulDiv(100, GetDeviceCaps(screen, HORZSIZE) * 100, GetDeviceCaps(screen, HORZRES)),
                        MulDiv(40, GetDeviceCaps(screen, VERTSIZE) * 100, GetDeviceCaps(screen, VERTRES))};
    ReleaseDC(nullptr, screen);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
        FillBox(dc, 0, 0, 20, 40, kRed);
        FillBox(dc, 80, 0, 100, 40, kBlue);
        c.draw(dc);
        HENHMETAFILE recorded = CloseEnhMetaFile(dc);
        std::vector<uint8_t> emf(GetEnhMetaFileBits(recorded, 0, nullptr));
        GetEnhMetaFileBits(recorded, static_cast<UINT>(emf.size()), emf.data());
        DeleteEnhMetaFile(recorded);

        // At its own size the shape is painted ...
        NImageFileEMF plain;
        plain.loadOptions.backgroundColour = kGreen;
        ASSERT_EQ(plain.Load(Write(emf, L"plain.emf").c_str(), 0, 0, nullptr), NR_OK);
        EXPECT_TRUE(MiddlePainted(plain.picture, kGreen));

        // ... and enlarged it is not, while the rest of the drawing is.
        const size_t at = FindRecord(emf, c.record);
        ASSERT_NE(at, 0u);
        for (const auto& field : c.fields)
            PutU32At(emf, at + field.first, field.second);
        NImageFileEMF large;
        large.loadOptions.backgroundColour = kGreen;
        ASSERT_EQ(large.Load(Write(emf, L"large.emf").c_str(), 0, 0, nullptr), NR_OK);
        if (c.narrowerPen) {
            for (const POINT p : {POINT{0, 0}, POINT{large.picture.width / 2, large.picture.height / 2},
                                  POINT{large.picture.width - 1, large.picture.height - 1}})
                EXPECT_EQ(ColourAt(large.picture, p.x, p.y), RGB(0, 0, 0));
            continue;
        }
        EXPECT_TRUE(ShowsTheDrawing(large.picture, kGreen));
        EXPECT_FALSE(MiddlePainted(large.picture, kGreen));
    }
}

// An enhanced metafile of a 100 x 40 frame drawn by `draw`, as its bytes.
std::vector<uint8_t> RecordFrame(void (*draw)(HDC dc))
{
    HDC screen = GetDC(nullptr);
    const RECT frame = {0, 0, MulDiv(100, GetDeviceCaps(screen, HORZSIZE) * 100, GetDeviceCaps(screen, HORZRES)),
                        MulDiv(40, GetDeviceCaps(screen, VERTSIZE) * 100, GetDeviceCaps(screen, VERTRES))};
    ReleaseDC(nullptr, screen);
    HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    draw(dc);
    HENHMETAFILE recorded = CloseEnhMetaFile(dc);
    std::vector<uint8_t> emf(GetEnhMetaFileBits(recorded, 0, nullptr));
    GetEnhMetaFileBits(recorded, static_cast<UINT>(emf.size()), emf.data());
    DeleteEnhMetaFile(recorded);
    return emf;
}

// GDI renders each new glyph of a font whole: texts are drawn while the glyphs they render for
// the first time fit in the metafile's budget (64 megapixels); a text drawn again in the same
// font renders nothing new. Each text here also paints its opaque box, so that it shows.
// "WMB" in glyphs of 4000 pixels (or `height` units), over an opaque box of `colour`.
void LargeText(HDC dc, const wchar_t* face, const RECT& box, COLORREF colour, int height = -4000)
{
    HFONT font = CreateFontW(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkColor(dc, colour);
    ExtTextOutW(dc, 0, 100, ETO_OPAQUE, &box, L"WMB", 3, nullptr);
    SelectObject(dc, old);
    DeleteObject(font);
}

// A full block in a font `height` units high, drawn in the compatible graphics mode under a world
// transform that squeezes across by a million and down by ten million.
void SqueezedBlock(HDC dc, int height)
{
    SetGraphicsMode(dc, GM_ADVANCED);
    const XFORM squeeze = {1e-6f, 0, 0, 1e-7f, 0, 0};
    SetWorldTransform(dc, &squeeze);
    SetGraphicsMode(dc, GM_COMPATIBLE);
    HFONT font = CreateFontW(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"DejaVu Sans");
    HGDIOBJ old = SelectObject(dc, font);
    TextOutW(dc, 0, 0, L"\u2588", 1);
    SelectObject(dc, old);
    DeleteObject(font);
}

TEST_F(Metafiles, TextsAreDrawnWhileTheirNewGlyphsFitTheBudget)
{
    // Three glyphs of one font fit (48 megapixels), three more of another do not.
    struct Case {
        const char* what;
        void (*draw)(HDC dc);
        bool rightPainted;
    } const cases[] = {
        {"one font, its glyphs drawn twice",
         [](HDC dc) {
             LargeText(dc, L"DejaVu Sans", {0, 0, 50, 40}, kRed);
             LargeText(dc, L"DejaVu Sans", {50, 0, 100, 40}, kBlue);
         },
         true},
        {"two fonts",
         [](HDC dc) {
             LargeText(dc, L"DejaVu Sans", {0, 0, 50, 40}, kRed);
             LargeText(dc, L"DejaVu Serif", {50, 0, 100, 40}, kBlue);
         },
         false},
        {"the second font alone", [](HDC dc) { LargeText(dc, L"DejaVu Serif", {50, 0, 100, 40}, kBlue); }, true},
        // A mapping 200 times taller than wide: GDI renders the glyphs as wide as the font is at
        // their height, so three of 8000 pixels do not fit and three of 200 do.
        {"glyphs 8000 pixels high at a mapping that narrows them",
         [](HDC dc) {
             SetMapMode(dc, MM_ANISOTROPIC);
             SetWindowExtEx(dc, 100, 40, nullptr);
             SetViewportExtEx(dc, 100, 8000, nullptr);
             LargeText(dc, L"DejaVu Sans", {50, 0, 100, 40}, kBlue, -40);
         },
         false},
        {"glyphs 200 pixels high at a mapping that narrows them",
         [](HDC dc) {
             SetMapMode(dc, MM_ANISOTROPIC);
             SetWindowExtEx(dc, 100, 40, nullptr);
             SetViewportExtEx(dc, 100, 8000, nullptr);
             LargeText(dc, L"DejaVu Sans", {50, 0, 100, 40}, kBlue, -1);
         },
         true},
        // A transform that squeezes by millions cannot be inverted, and GDI renders a
        // text of the compatible graphics mode at the font's own size: a full block 9,000 units
        // high is 9,000 pixels high, and one of 4,000 fits (either covers the picture).
        {"a full block 9,000 units high under a transform GDI cannot invert",
         [](HDC dc) { SqueezedBlock(dc, -9000); }, false},
        {"a full block 4,000 units high under a transform GDI cannot invert",
         [](HDC dc) { SqueezedBlock(dc, -4000); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NImageFileEMF file;
        file.loadOptions.backgroundColour = kGreen;
        ASSERT_EQ(file.Load(Write(RecordFrame(c.draw), L"texts.emf").c_str(), 0, 0, nullptr), NR_OK);
        const NImageBuffer& pic = file.picture;
        EXPECT_EQ(ColourAt(pic, pic.width * 3 / 4, pic.height / 2) != kGreen, c.rightPainted);
    }
}

// GDI paints a character's glyph wherever the character stands, however often the glyph was
// drawn before: the glyphs a text paints within the picture count in the records' budget of
// painted pixels (2^30), each at the size GDI renders it. A placeable metafile of 2000 x 2000
// units at 192 an inch (a picture of about 2000 x 2000 pixels) writes periods 2,000 units high
// (a glyph box of 4 megapixels) over an opaque box in blue on the right half: a hundred of them at
// one place fit, three hundred do not and the text is passed over, three hundred a glyph apart
// run off the picture after the first and fit.
TEST_F(Metafiles, GlyphsOfTextsCountInThePaintingBudget)
{
    struct Case {
        const char* what;
        int characters;
        int apart;
        const char* colours;   // of the box, as the three loads show it
    } const cases[] = {
        {"a hundred periods at one place", 100, 0, "blue/blue/blue"},
        {"three hundred periods at one place", 300, 0, "white/white/white"},
        {"three hundred periods a glyph apart", 300, 2000, "blue/blue/blue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HDC dc = CreateMetaFileW(nullptr);
        SetWindowOrgEx(dc, 0, 0, nullptr);
        SetWindowExtEx(dc, 2000, 2000, nullptr);
        HFONT font = CreateFontW(-2000, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"DejaVu Sans");
        SelectObject(dc, font);
        SetBkColor(dc, kBlue);
        const std::wstring periods(c.characters, L'.');
        const std::vector<INT> distances(c.characters, c.apart);
        const RECT box = {1000, 0, 2000, 2000};
        ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, periods.c_str(), c.characters, distances.data());
        HMETAFILE recorded = CloseMetaFile(dc);
        DeleteObject(font);
        std::vector<uint8_t> wmf(GetMetaFileBitsEx(recorded, 0, nullptr));
        GetMetaFileBitsEx(recorded, static_cast<UINT>(wmf.size()), wmf.data());
        DeleteMetaFile(recorded);
        Bytes placeable = PlaceableHeader(0, 0, 2000, 2000, 192);
        placeable.raw(wmf);

        std::string colours;
        const WayAnswers answers = LoadThreeWaysAs<NImageFileEMF>(
            Write(placeable.data, L"periods.wmf"), [&](const LoadWay&, NImageFile& file, NRESULT) {
                const NImageBuffer& pic = static_cast<NImageFileEMF&>(file).picture;
                const COLORREF colour = pic.valid ? ColourAt(pic, pic.width * 3 / 4, pic.height / 4) : CLR_INVALID;
                colours += std::string(colours.empty() ? "" : "/") +
                           (colour == kBlue ? "blue" : colour == RGB(255, 255, 255) ? "white" : "other");
            });
        EXPECT_EQ(AnswersText(answers), "0/0/0");
        EXPECT_EQ(colours, c.colours);
    }
}

// GDI paints every pixel a record covers, however often the metafile paints them over: the
// records together paint at most 2^30 device pixels, sixty-four times a picture of 4096 x 4096.
// Rectangles of the whole picture in red, then one in green: the green one is painted after ten
// red ones and passed over after seventy.
TEST_F(Metafiles, RecordsPaintWhileTheirPixelsFitTheBudget)
{
    HDC screen = GetDC(nullptr);
    const RECT frame = {0, 0, MulDiv(4096, GetDeviceCaps(screen, HORZSIZE) * 100, GetDeviceCaps(screen, HORZRES)),
                        MulDiv(4096, GetDeviceCaps(screen, VERTSIZE) * 100, GetDeviceCaps(screen, VERTRES))};
    ReleaseDC(nullptr, screen);
    struct Case {
        int reds;
        COLORREF centre;
    } const cases[] = {{10, kGreen}, {70, kRed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reds);
        HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
        SelectObject(dc, GetStockObject(NULL_PEN));
        HBRUSH red = CreateSolidBrush(kRed);
        HBRUSH green = CreateSolidBrush(kGreen);
        SelectObject(dc, red);
        for (int i = 0; i < c.reds; ++i)
            Rectangle(dc, 0, 0, 4097, 4097);
        SelectObject(dc, green);
        Rectangle(dc, 0, 0, 4097, 4097);
        SelectObject(dc, GetStockObject(WHITE_BRUSH));
        HENHMETAFILE recorded = CloseEnhMetaFile(dc);
        DeleteObject(red);
        DeleteObject(green);
        std::vector<uint8_t> emf(GetEnhMetaFileBits(recorded, 0, nullptr));
        GetEnhMetaFileBits(recorded, static_cast<UINT>(emf.size()), emf.data());
        DeleteEnhMetaFile(recorded);
        NImageFileEMF file;
        ASSERT_EQ(file.Load(Write(emf, L"fills.emf").c_str(), 0, 0, nullptr), NR_OK);
        ASSERT_NEAR(file.picture.width, 4096, 2);
        EXPECT_EQ(ColourAt(file.picture, file.picture.width / 2, file.picture.height / 2), c.centre);
    }
}

// A state is restored only when the metafile saved it: a level of 0x80000000 once sent GDI's walk
// of its saved states past their end.
TEST_F(Metafiles, RestoredStatesAreOnesTheMetafileSaved)
{
    const std::vector<uint8_t> emf = RecordFrame([](HDC dc) {
        SelectObject(dc, GetStockObject(WHITE_BRUSH));
        SaveDC(dc);
        HBRUSH red = CreateSolidBrush(kRed);
        SelectObject(dc, red);
        Rectangle(dc, 0, 0, 50, 40);
        RestoreDC(dc, -1);
        Rectangle(dc, 50, 0, 100, 40);
        DeleteObject(red);
    });
    const size_t restore = FindRecord(emf, EMR_RESTOREDC);
    ASSERT_NE(restore, 0u);
    struct Case {
        uint32_t level;
        COLORREF right;   // white when the state of the save is restored
    } const cases[] = {
        {static_cast<uint32_t>(-1), RGB(255, 255, 255)},
        {0x80000000, kRed},
        {static_cast<uint32_t>(-2), kRed},
        {1, kRed},
        {0, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int32_t>(c.level));
        std::vector<uint8_t> bytes = emf;
        PutU32At(bytes, restore + 8, c.level);
        NImageFileEMF file;
        ASSERT_EQ(file.Load(Write(bytes, L"restore.emf").c_str(), 0, 0, nullptr), NR_OK);
        const NImageBuffer& pic = file.picture;
        EXPECT_EQ(ColourAt(pic, pic.width / 4, pic.height / 2), kRed);
        EXPECT_EQ(ColourAt(pic, pic.width * 3 / 4, pic.height / 2), c.right);
    }
}

// A path stroked after twenty transforms that each double the scale: a pen 8 units wide is then
// 8 million device pixels wide, and one unit a million; GDI's wide stroke of such a pen spoilt
// its heap and ended the process. The pen is bounded by its width in device pixels: where even
// one unit is wider than the widest pen, the path is stroked one device pixel wide.
TEST_F(Metafiles, PenUnderAMagnifyingTransformIsBoundedInDevicePixels)
{
    const std::vector<uint8_t> emf = RecordFrame([](HDC dc) {
        FillBox(dc, 0, 0, 20, 40, kRed);
        FillBox(dc, 80, 0, 100, 40, kBlue);
        SetGraphicsMode(dc, GM_ADVANCED);
        BeginPath(dc);
        MoveToEx(dc, 10, 10, nullptr);
        LineTo(dc, 90, 10);
        const XFORM twice = {2, 0, 0, 2, 0, 0};
        for (int i = 0; i < 20; ++i)
            ModifyWorldTransform(dc, &twice, MWT_LEFTMULTIPLY);
        EndPath(dc);
        HPEN pen = CreatePen(PS_SOLID, 8, RGB(0, 0, 0));
        HGDIOBJ old = SelectObject(dc, pen);
        StrokePath(dc);
        SelectObject(dc, old);
        DeleteObject(pen);
    });
    ASSERT_NE(FindRecord(emf, EMR_STROKEPATH), 0u);
    NImageFileEMF file;
    file.loadOptions.backgroundColour = kGreen;
    ASSERT_EQ(file.Load(Write(emf, L"doubled.emf").c_str(), 0, 0, nullptr), NR_OK);
    const NImageBuffer& pic = file.picture;
    EXPECT_TRUE(ShowsTheDrawing(pic, kGreen));
    // The stroke is a line one pixel high near a quarter of the height.
    int stroked = 0;
    for (int y = 0; y < pic.height; ++y)
        stroked += ColourAt(pic, pic.width / 2, y) == RGB(0, 0, 0);
    EXPECT_EQ(stroked, 1);
}

// Arcs added to a path under a transform that turns them: Wine's path code maps only the corners
// of an arc's box, and one turned by 45 degrees has a box of no height, on which it stopped the
// process. They are added as the curves they stand for. A path of pyemf's draws an arc at
// three transforms (pyemf-worldtransform1.emf, from calligra's tests); the arcs close circles.
TEST_F(Metafiles, ArcsInPathsAreDrawnUnderTurningTransforms)
{
    NImageFileEMF file;
    file.loadOptions.backgroundColour = kGreen;
    ASSERT_EQ(file.Load(TestDataPath(L"metafile\\pyemf-worldtransform1.emf").c_str(), 0, 0, nullptr), NR_OK);
    const NImageBuffer& pic = file.picture;
    const auto at = [&pic](double x, double y) {
        return ColourAt(pic, static_cast<int>(pic.width * x), static_cast<int>(pic.height * y));
    };
    const COLORREF fill = RGB(127, 127, 255);
    EXPECT_EQ(at(0.55, 0.877), fill);    // inside the circle turned by 45 degrees
    EXPECT_EQ(at(0.837, 0.747), fill);   // inside the circle turned by 30 degrees
    EXPECT_EQ(at(0.55, 0.56), kGreen);   // above the first, outside any shape

}

TEST_F(Metafiles, DrawingBitmapPreviewTakesTheBackgroundForIndexZero)
{
    NImageFileDWG file;
    file.loadOptions.backgroundColour = kGreen;
    const Bytes drawing = Drawing({{5, {1, 2, 3}}, {2, FourBitBitmap()}});
    const std::wstring path = Write(drawing.data, L"house.dwg");
    ASSERT_EQ(file.Load(path.c_str(), 0, 0, nullptr), NR_OK);
    ASSERT_EQ(file.picture.bpp, 4);
    EXPECT_EQ(ColourAt(file.picture, 0, 0), kGreen);
    EXPECT_EQ(ColourAt(file.picture, 3, 1), kRed);
    EXPECT_EQ(file.GetConsumedSize(), drawing.size());
    EXPECT_EQ(file.fullWidth, 4);
    EXPECT_STREQ(file.GetFileName(), path.c_str());
}

TEST_F(Metafiles, DrawingMetafilePreviewIsPainted)
{
    NImageFileDWG file;
    file.loadOptions.backgroundColour = kGreen;
    const std::vector<uint8_t> metafile = RecordWindowsMetafile(false);
    const Bytes drawing = Drawing({{3, metafile}});
    ASSERT_EQ(file.Load(Write(drawing.data, L"plan.dwg").c_str(), 0, 0, nullptr), NR_OK);
    // Sized by the bounds of what was drawn, at the reference device's pixels.
    EXPECT_NEAR(file.picture.width, 100, 1);
    EXPECT_NEAR(file.picture.height, 40, 1);
    EXPECT_TRUE(ShowsTheDrawing(file.picture, kGreen));
    EXPECT_EQ(file.GetConsumedSize(), drawing.size());
}

TEST_F(Metafiles, DrawingRefusals)
{
    std::vector<uint8_t> shortBitmap = FourBitBitmap();
    shortBitmap.resize(shortBitmap.size() - 1);
    std::vector<uint8_t> rle = FourBitBitmap();
    rle[16] = BI_RLE4;
    Bytes outside = Drawing({{2, FourBitBitmap()}});
    outside.data.resize(outside.size() - 4);
    Bytes metafileOutside = Drawing({{3, RecordWindowsMetafile(false)}});
    metafileOutside.data.resize(metafileOutside.size() - 2);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        NRESULT expected;
    } const cases[] = {
        {"sound", Drawing({{2, FourBitBitmap()}}).data, NR_OK},
        {"no sentinel", Drawing({{2, FourBitBitmap()}}, false).data, NR_SUBFEATURE_NOT_SUPPORTED},
        {"no preview entry", Drawing({{4, {1, 2}}}).data, NR_SUBFEATURE_NOT_SUPPORTED},
        {"bitmap without all its pixels", Drawing({{2, shortBitmap}}).data, NR_SUBFEATURE_NOT_SUPPORTED},
        {"compressed bitmap", Drawing({{2, rle}}).data, NR_SUBFEATURE_NOT_SUPPORTED},
        {"bitmap entry past the file", outside.data, NR_SUBFEATURE_NOT_SUPPORTED},
        {"metafile entry past the file", metafileOutside.data, NR_SUBFEATURE_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NImageFileDWG file;
        EXPECT_EQ(file.Load(Write(c.bytes, L"case.dwg").c_str(), 0, 0, nullptr), c.expected);
    }
    NImageFileDWG file;
    EXPECT_EQ(file.Load(Write({'A', 'C', '9', '9', 0}, L"old.dwg").c_str(), 0, 0, nullptr), NR_NOT_THIS_FORMAT);
    const uint8_t signature[] = {'A', 'C', '1', '0', '1'};
    EXPECT_TRUE(NImageFileDWG::IsFormat(signature, 0, 5));
    EXPECT_FALSE(NImageFileDWG::IsFormat(signature, 0, 4));
}

TEST_F(Metafiles, EpsShowsItsTiffPreviewFirst)
{
    NImageBuffer source;
    ASSERT_TRUE(source.Create(6, 3, 24, kBlue));
    const std::wstring tiffPath = dir.File(L"preview.tif");
    ASSERT_EQ(SaveImageFile(&source, tiffPath.c_str(), FT_TIF, nullptr), NR_OK);
    std::vector<uint8_t> tiff;
    ASSERT_TRUE(ReadWholeFile(tiffPath, tiff));
    const int tempFiles = CountDlvTempFiles();

    const std::vector<uint8_t> both = Eps(RecordWindowsMetafile(false), tiff);
    NImageFileEPS file;
    ASSERT_EQ(file.Load(Write(both, L"both.eps").c_str(), 0, 0, nullptr), NR_OK);
    EXPECT_EQ(file.picture.width, 6);
    EXPECT_EQ(file.picture.height, 3);
    EXPECT_EQ(ColourAt(file.picture, 5, 2), kBlue);
    EXPECT_EQ(file.GetConsumedSize(), both.size());
    EXPECT_EQ(CountDlvTempFiles(), tempFiles);

    // Only a metafile preview: painted onto the background, which becomes the transparent colour.
    NImageFileEPS painted;
    painted.loadOptions.backgroundColour = kGreen;
    const std::vector<uint8_t> metafileOnly = Eps(RecordWindowsMetafile(false), {});
    ASSERT_EQ(painted.Load(Write(metafileOnly, L"wmf.eps").c_str(), 0, 0, nullptr), NR_OK);
    EXPECT_TRUE(ShowsTheDrawing(painted.picture, kGreen));
    EXPECT_TRUE(painted.picture.hasTransparency);
    EXPECT_EQ(painted.GetConsumedSize(), metafileOnly.size());
}

TEST_F(Metafiles, EpsRefusals)
{
    std::vector<uint8_t> outside = Eps({}, {1, 2, 3, 4});
    outside.resize(outside.size() - 1);
    const int tempFiles = CountDlvTempFiles();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        NRESULT expected;
    } const cases[] = {
        {"no preview", Eps({}, {}), NR_SUBFEATURE_NOT_SUPPORTED},
        {"a TIFF preview that is no picture", Eps({}, std::vector<uint8_t>(64, 0x11)), NR_DECODE_FAILED},
        {"a TIFF preview past the file", outside, NR_INVALID_DATA},
        {"a metafile preview that is not sound", Eps(std::vector<uint8_t>(40, 0x22), {}), NR_DECODE_FAILED},
        {"header cut short", {0xC5, 0xD0, 0xD3, 0xC6, 0, 0, 0}, NR_INVALID_DATA},
        {"reversed magic", {0xC6, 0xD3, 0xD0, 0xC5, 0, 0, 0, 0, 0, 0}, NR_NOT_THIS_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NImageFileEPS file;
        EXPECT_EQ(file.Load(Write(c.bytes, L"case.eps").c_str(), 0, 0, nullptr), c.expected);
    }
    EXPECT_EQ(CountDlvTempFiles(), tempFiles);
    const uint8_t good[] = {0xC5, 0xD0, 0xD3, 0xC6, 0};
    const uint8_t reversed[] = {0xC6, 0xD3, 0xD0, 0xC5, 0};
    EXPECT_TRUE(NImageFileEPS::IsFormat(good, 0, 5));
    EXPECT_FALSE(NImageFileEPS::IsFormat(reversed, 0, 5));
}
