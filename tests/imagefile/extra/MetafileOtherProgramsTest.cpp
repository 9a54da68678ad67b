// Metafiles written by other programs, and metafiles whose records read soundly but that the
// system's converter and player mishandle (tests/data/fuzz, made by make-metafile-fixtures.py):
// each is shown, with what cannot be trusted left out, and nothing crashes or hangs.
#include "imagefile/extra/MetafilePicture.h"
#include "imagefile/extra/NImageFileEMF.h"
#include "imagefile/extra/NImageFileEPS.h"

#include "RasterFixtures.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr COLORREF kGreen = RGB(0, 255, 0);

COLORREF ColourAt(const NImageBuffer& pic, int x, int y)
{
    const Rgba p = PixelAt(pic, x, y);
    return RGB(p.r, p.g, p.b);
}

// The pixels that are not the background.
int Painted(const NImageBuffer& pic, COLORREF background)
{
    int painted = 0;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x)
            painted += ColourAt(pic, x, y) != background;
    return painted;
}

class OtherMetafiles : public ::testing::Test {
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

// Inkscape's and libUEMF's metafiles carry a description in their header; a converter put a JPEG
// inside a bitmap record (left out, the rest drawn); libUEMF's Windows metafile holds a pattern
// brush of the first Windows (a hollow brush stands for it).
TEST_F(OtherMetafiles, MetafilesOfOtherProgramsAreShown)
{
    struct Case {
        const wchar_t* name;
        bool everyRecordSound;   // for the enhanced metafiles: the strict length is the file's
    } const cases[] = {
        {L"metafile\\drawing.emf", true},
        {L"metafile\\test_mm_text_ref.emf", true},
        {L"metafile\\JPGinside.emf", false},
        {L"metafile\\drawing.wmf", true},
        {L"metafile\\test_libuemf_ref.wmf", false},
        // Files of pyemf, libUEMF, libemf2svg's tests and LibreOffice's tests; the cut ones keep
        // the first record of each type: between them, every record type GDI plays.
        {L"metafile\\pyemf-worldtransform1.emf", true},
        {L"metafile\\pyemf-paths1.emf", true},
        {L"metafile\\test_libuemf_ref30-cut.emf", false},
        {L"metafile\\sine_wave-cut.emf", true},
        {L"metafile\\TestEmfPlusGetDC-cut.emf", true},
        {L"metafile\\TestPalette.wmf", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        const std::vector<uint8_t> bytes = ReadDataFile(c.name);
        ASSERT_FALSE(bytes.empty());
        if (std::wstring(c.name).ends_with(L".emf")) {
            EXPECT_EQ(EnhancedMetafileLength(bytes.data(), bytes.size()), c.everyRecordSound ? bytes.size() : 0u);
        }
        NImageFileEMF file;
        file.loadOptions.backgroundColour = kGreen;
        ASSERT_EQ(file.Load(TestDataPath(c.name).c_str(), 0, 0, nullptr), NR_OK);
        ASSERT_TRUE(file.picture.valid);
        EXPECT_GT(Painted(file.picture, kGreen), 0);
    }
}

// An enhanced metafile cut short plays as far as its records go; cut inside its header it is
// refused.
TEST_F(OtherMetafiles, EnhancedMetafileCutShortPlaysItsWholeRecords)
{
    const std::vector<uint8_t> bytes = ReadDataFile(L"metafile\\test_mm_text_ref.emf");
    ASSERT_GT(bytes.size(), 2000u);
    NImageFileEMF whole;
    whole.loadOptions.backgroundColour = kGreen;
    ASSERT_EQ(whole.Load(Write(bytes, L"whole.emf").c_str(), 0, 0, nullptr), NR_OK);

    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + bytes.size() * 2 / 3 + 3);
    EXPECT_EQ(EnhancedMetafileLength(cut.data(), cut.size()), 0u);
    NImageFileEMF file;
    file.loadOptions.backgroundColour = kGreen;
    ASSERT_EQ(file.Load(Write(cut, L"cut.emf").c_str(), 0, 0, nullptr), NR_OK);
    EXPECT_EQ(file.picture.width, whole.picture.width);
    const int painted = Painted(file.picture, kGreen);
    EXPECT_GT(painted, 0);
    EXPECT_NE(painted, Painted(whole.picture, kGreen));

    const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 100);
    EXPECT_EQ(file.Load(Write(header, L"header.emf").c_str(), 0, 0, nullptr), NR_DECODE_FAILED);
}

// Each fixture once crashed the converter or the player, hung it, or took seconds a load.
TEST_F(OtherMetafiles, RecordsTheSystemMishandlesAreMadeSafe)
{
    constexpr COLORREF kRed = RGB(255, 0, 0);
    constexpr COLORREF kBlue = RGB(0, 0, 255);
    constexpr COLORREF kNone = 0xFFFFFFFF;
    struct Case {
        const wchar_t* name;
        COLORREF centre;   // the colour at the picture's centre, or kNone for the background
    } const cases[] = {
        // A bitmap with no colour count: the converter sized its table by the count and copied
        // 1 << bits entries into it. Rebuilt with its count, it is drawn.
        {L"fuzz\\wmf-dib-stretch-no-colour-count.wmf", kRed},
        {L"fuzz\\wmf-dib-blit-no-colour-count.wmf", kRed},
        {L"fuzz\\wmf-stretchdib-no-colour-count.wmf", kRed},
        {L"fuzz\\wmf-setdibtodev-no-colour-count.wmf", kRed},
        {L"fuzz\\eps-wmf-dib-no-colour-count.eps", kRed},
        // Runs claiming 64 MB: left out. Runs of 66 bytes: padded to whole words, drawn.
        {L"fuzz\\wmf-rle8-count-64mb.wmf", kNone},
        {L"fuzz\\wmf-rle8-count-66.wmf", kRed},
        // A blit of no bitmap reading a source: left out (the player read a bitmap behind it).
        {L"fuzz\\wmf-dib-stretch-without-bitmap.wmf", kNone},
        // Runs with no end code claiming a bitmap of 268 million rows: left out.
        {L"fuzz\\emf-rle8-no-end-code.emf", kNone},
        // Embedded enhanced metafiles: a pen made far past the object table, a record of no size.
        {L"fuzz\\wmf-embedded-emf-pen-index.wmf", RGB(255, 255, 255)},
        {L"fuzz\\wmf-embedded-emf-record-size-0.wmf", RGB(255, 255, 255)},
        // A pen 32767 units wide: stroked at twice the picture's sides, it covers the picture.
        {L"fuzz\\wmf-wide-pen-arcs.wmf", kBlue},
        // A flood fill on a picture of 16,307 rows: GDI fills each row from the one before, and
        // ran out of stack. Passed over.
        {L"fuzz\\emf-flood-fill-tall.emf", kNone},
        // A stretched bitmap of no sizes whose header is said to lie 2 GB on: the player reads
        // it there. Left out.
        {L"fuzz\\emf-stretch-bitmap-far-offset.emf", kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        std::unique_ptr<NImageFile> file;
        if (std::wstring(c.name).ends_with(L".eps"))
            file = std::make_unique<NImageFileEPS>();
        else
            file = std::make_unique<NImageFileEMF>();
        file->loadOptions.backgroundColour = kGreen;
        ASSERT_EQ(file->Load(TestDataPath(c.name).c_str(), 0, 0, nullptr), NR_OK);
        const NImageBuffer& pic = file->picture;
        ASSERT_TRUE(pic.valid);
        EXPECT_EQ(ColourAt(pic, pic.width / 2, pic.height / 2), c.centre == kNone ? kGreen : c.centre)
            << pic.width << " x " << pic.height;
    }
}
