// NImageFilePLUGIN: choosing a plug-in by extension, loading and saving through the test
// plug-in, and the plug-in's camera data as EXIF.
#include <windows.h>

#include <gtest/gtest.h>

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/MessageBoxAnswerer.h"
#include "imagefile/PlugInTestSupport.h"
#include "imagefile/formats/NImageFilePLUGIN.h"

namespace {

class PlugInFormatTest : public PlugInTest {
protected:
    void SetUp() override
    {
        PlugInTest::SetUp();
        ASSERT_EQ(InitializePlugIns(PlugInFolder().c_str()), NR_OK);
        ASSERT_EQ(PlugInCount(), 1);
    }
    std::wstring WriteFile(const std::wstring& name, const std::vector<uint8_t>& bytes)
    {
        std::wstring path = dir.File(name);
        EXPECT_TRUE(WriteWholeFile(path, bytes));
        return path;
    }
    // Loads the file through a reader chosen by its extension.
    std::unique_ptr<NImageFilePLUGIN> Load(const std::wstring& path, NRESULT expected, bool preview = false)
    {
        std::unique_ptr<NImageFilePLUGIN> file = CreatePlugInReader(path.c_str(), nullptr);
        EXPECT_EQ(file->Load(path.c_str(), preview, 0, nullptr), expected);
        return file;
    }

    TestDir dir;
};

ExifEntry* Entry(const NImageFile& file, int ifd, int tag)
{
    ExifData* data = file.metadata.exif.data;
    return data ? exif_content_get_entry(data->ifd[ifd], static_cast<ExifTag>(tag)) : nullptr;
}

std::string EntryText(const NImageFile& file, int ifd, int tag)
{
    ExifEntry* entry = Entry(file, ifd, tag);
    if (!entry)
        return "(none)";
    char value[256] = {};
    exif_entry_get_value(entry, value, sizeof value);
    return value;
}

double EntryDouble(const NImageFile& file, int ifd, int tag)
{
    double value = -1;
    file.metadata.exif.GetTagDouble(value, ifd, tag);
    return value;
}

// ---- Choosing a plug-in ----

TEST_F(PlugInFormatTest, ChoosesByExtensionIgnoringCase)
{
    std::unique_ptr<NImageFilePLUGIN> file = CreatePlugInReader(L"C:\\pictures\\Photo.RGY", nullptr);
    // The extension is matched without regard to case, so "Photo.RGY" still selects the raw grey
    // plug-in. SetUp guarantees it is the only plug-in found, which is why the current index is 0.
    EXPECT_STREQ(file->loadOptions.plugInPath.c_str(), RawGreyDll().c_str());
    EXPECT_EQ(file->GetFormatId(), FT_PLUGIN);
    EXPECT_EQ(GetCurrentPlugInIndex(), 0);

    // Given options receive the path; the object's own stay as they were.
    ImageLoadOptions options;
    // When options are passed in, the chosen plug-in path is written into them. The object's own
    // loadOptions stay empty, so callers must keep their options and use them for the load.
    file = CreatePlugInReader(L"x.RawGrey", &options);
    EXPECT_STREQ(options.plugInPath.c_str(), RawGreyDll().c_str());
    EXPECT_TRUE(file->loadOptions.plugInPath.IsEmpty());

    ImageSaveOptions saveOptions;
    // Writers follow the same rule: the path goes into the given saveOptions. With nullptr, as on
    // the next call, it goes into the object's own saveOptions.
    file = CreatePlugInWriter(L"out.rgy", &saveOptions);
    EXPECT_STREQ(saveOptions.plugInPath.c_str(), RawGreyDll().c_str());
    file = CreatePlugInWriter(L"out.rgy", nullptr);
    EXPECT_STREQ(file->saveOptions.plugInPath.c_str(), RawGreyDll().c_str());

    // Only the text after the last dot counts as the extension. "no-dot" has none, "photo.rgy.x"
    // ends in "x" and "photo." ends in an empty one, so none of them selects a plug-in. An object
    // is still returned and can be inspected.
    for (const wchar_t* name : {L"photo.png", L"no-dot", L"photo.rgy.x", L"photo."}) {
        file = CreatePlugInReader(name, nullptr);
        EXPECT_TRUE(file->loadOptions.plugInPath.IsEmpty()) << testing::PrintToString(std::wstring(name));
    }
    // A null file name is accepted and simply leaves the plug-in path empty.
    file = CreatePlugInReader(nullptr, nullptr);
    EXPECT_TRUE(file->loadOptions.plugInPath.IsEmpty());
}

TEST_F(PlugInFormatTest, FirstPlugInInListOrderWins)
{
    // Two records are appended after the one real plug-in, so they take indexes 1 and 2.
    std::vector<PlugInRecord>& records = GetPlugInHost().records;
    records.push_back(FakeRecord(L"C:\\first.dll", L"abc|abd", true, false));
    records.push_back(FakeRecord(L"C:\\second.dll", L"xyz|ABC", true, true));

    // Both records list "abc" ("ABC" in the second, matched regardless of case). The reader takes
    // the first, at index 1, because the list is searched in order.
    std::unique_ptr<NImageFilePLUGIN> file = CreatePlugInReader(L"picture.abc", nullptr);
    EXPECT_STREQ(file->loadOptions.plugInPath.c_str(), L"C:\\first.dll");
    EXPECT_EQ(GetCurrentPlugInIndex(), 1);

    // The first cannot write: the writer takes the second.
    file = CreatePlugInWriter(L"picture.abc", nullptr);
    EXPECT_STREQ(file->saveOptions.plugInPath.c_str(), L"C:\\second.dll");
    EXPECT_EQ(GetCurrentPlugInIndex(), 2);
    EXPECT_STREQ(GetCurrentPlugIn()->path, L"C:\\second.dll");
}

TEST_F(PlugInFormatTest, UnlistedExtensionAnswers600)
{
    const std::wstring path = WriteFile(L"a.png", RawGreyBytes(1, 1, {0}));
    // Loading fails because no plug-in claims ".png", yet the file name is still recorded and no
    // picture is produced.
    std::unique_ptr<NImageFilePLUGIN> file = Load(path, NR_PLUGIN_MISSING);
    EXPECT_STREQ(file->GetFileName(), path.c_str());
    EXPECT_FALSE(file->picture.valid);

    NImageBuffer picture;
    ASSERT_TRUE(picture.Create(1, 1, 24, 0));
    std::unique_ptr<NImageFilePLUGIN> writer = CreatePlugInWriter(dir.File(L"b.png").c_str(), nullptr);
    // A valid picture reaches the plug-in lookup and fails there.
    EXPECT_EQ(writer->Save(dir.File(L"b.png").c_str(), &picture, nullptr), NR_PLUGIN_MISSING);
    // With no source picture and an empty own picture, the result is the picture error rather than
    // the missing plug-in. The picture check therefore comes before the plug-in lookup.
    EXPECT_EQ(writer->Save(dir.File(L"b.png").c_str(), nullptr, nullptr), NR_PICTURE_NOT_VALID);
}

TEST_F(PlugInFormatTest, RefusedOrIncapableDllsAreNotReportedAsSuccess)
{
    const std::wstring path = WriteFile(L"a.rgy", RawGreyBytes(1, 1, {0}));
    NImageBuffer picture;
    ASSERT_TRUE(picture.Create(1, 1, 24, 0));
    // Each case pairs a DLL path with the code that both Load and Save must return. The last path
    // is never written, so the file does not exist.
    struct Case {
        std::wstring dll;
        NRESULT load;
        NRESULT save;
    } cases[] = {
        {BrokenPlugIn(L"LMC_BadVersion.dll"), NR_PLUGIN_INIT_FAILED, NR_PLUGIN_INIT_FAILED},
        {BrokenPlugIn(L"LMC_NoInfo.dll"), NR_FORMAT_NOT_SUPPORTED, NR_FORMAT_NOT_SUPPORTED},
        {dir.File(L"LMC_None.dll"), NR_PLUGIN_MISSING, NR_PLUGIN_MISSING},
    };
    // For every failing DLL, three things are checked: no picture appears, no output file is
    // created, and the DLL is not left loaded in the process.
    for (const Case& c : cases) {
        NImageFilePLUGIN file;
        ImageLoadOptions load;
        load.plugInPath = c.dll.c_str();
        file.SetLoadOptions(&load);
        EXPECT_EQ(file.Load(path.c_str(), 0, 0, nullptr), c.load) << testing::PrintToString(c.dll);
        EXPECT_FALSE(file.picture.valid);
        ImageSaveOptions save;
        save.plugInPath = c.dll.c_str();
        file.SetSaveOptions(&save);
        const std::wstring out = dir.File(L"out.rgy");
        EXPECT_EQ(file.Save(out.c_str(), &picture, nullptr), c.save) << testing::PrintToString(c.dll);
        EXPECT_FALSE(FileExists(out));
        EXPECT_FALSE(ModuleIsLoaded(c.dll));
    }

    // A file that is no DLL at all: reported once, then 603.
    const std::wstring garbage = WriteFile(L"LMC_Garbage.dll", {'M', 'Z', 0, 0});
    // The answerer replies IDOK to the message box raised for the unloadable file, so the test
    // does not block. It also counts how many boxes appeared.
    MessageBoxAnswerer answerer(IDOK);
    NImageFilePLUGIN file;
    ImageLoadOptions load;
    load.plugInPath = garbage.c_str();
    file.SetLoadOptions(&load);
    EXPECT_EQ(file.Load(path.c_str(), 0, 0, nullptr), NR_PLUGIN_INIT_FAILED);
    EXPECT_EQ(answerer.Count(), 1);
}

// ---- Loading ----

TEST_F(PlugInFormatTest, LoadsThePictureAndUnloadsTheDll)
{
    // The ramp gives each pixel a distinct grey, so a swapped row or column shows up as a
    // mismatch.
    const std::vector<uint8_t> grey = GreyRamp(4, 3);
    // The "hdr=1" line in the header text is what makes the loaded file report high dynamic range
    // below.
    const std::vector<uint8_t> bytes = RawGreyBytes(4, 3, grey, "hdr=1\n");
    const std::wstring path = WriteFile(L"ramp.rgy", bytes);
    std::unique_ptr<NImageFilePLUGIN> file = Load(path, NR_OK);

    ASSERT_TRUE(file->picture.valid);
    EXPECT_EQ(file->picture.bpp, 8);
    // The third argument to PixelAt is the picture height each time it is called (3 here, 2 in the
    // save test).
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(PixelAt(file->picture.bits, file->picture.stride, 3, x, y), grey[y * 4 + x]);
    EXPECT_EQ(file->fullWidth, 4);
    EXPECT_EQ(file->fullHeight, 3);
    // The consumed size equals the whole file, header text included.
    EXPECT_EQ(file->GetConsumedSize(), bytes.size());
    EXPECT_STREQ(file->GetFileName(), path.c_str());
    EXPECT_TRUE(file->metadata.comment.IsEmpty());
    EXPECT_TRUE(file->IsHighDynamicRange());
    EXPECT_EQ(file->metadata.exif.data, nullptr);  // no camera data, no EXIF
    // The DLL is released once Load returns, not kept for later calls.
    EXPECT_FALSE(ModuleIsLoaded(RawGreyDll()));

    // Into a caller's picture; the object's own stays empty.
    std::unique_ptr<NImageFilePLUGIN> other = CreatePlugInReader(path.c_str(), nullptr);
    EXPECT_FALSE(other->IsHighDynamicRange());  // false until a load says otherwise
    NImageBuffer target;
    // A caller's buffer receives the decoded picture, leaving the object's own picture invalid.
    ASSERT_EQ(other->Load(path.c_str(), 0, 0, &target), NR_OK);
    EXPECT_EQ(target.width, 4);
    EXPECT_FALSE(other->picture.valid);

    // Every load sets the flag afresh.
    const std::wstring plain = WriteFile(L"plain.rgy", RawGreyBytes(1, 1, {7}));
    // "plain.rgy" has no "hdr=1" line, so this second load clears the high dynamic range flag that
    // the earlier load set.
    ASSERT_EQ(other->Load(plain.c_str(), 0, 0, nullptr), NR_OK);
    EXPECT_FALSE(other->IsHighDynamicRange());
}

TEST_F(PlugInFormatTest, PreviewLoadKeepsTheFullSize)
{
    // A preview load of a 7 by 5 file yields a 4 by 3 picture, while fullWidth and fullHeight keep
    // the file's real size.
    const std::wstring path = WriteFile(L"big.rgy", RawGreyBytes(7, 5, GreyRamp(7, 5)));
    std::unique_ptr<NImageFilePLUGIN> file = Load(path, NR_OK, true);
    EXPECT_EQ(file->picture.width, 4);
    EXPECT_EQ(file->picture.height, 3);
    EXPECT_EQ(file->fullWidth, 7);
    EXPECT_EQ(file->fullHeight, 5);
}

TEST_F(PlugInFormatTest, FailedDecodeStillKeepsTextsAndFullSize)
{
    const std::wstring path =
        WriteFile(L"fail.rgy", RawGreyBytes(6, 2, GreyRamp(6, 2), "faildecode=302\nmake=Maker\n"));
    // Load reports a decode failure, yet the make from the header text and the full size are still
    // filled in. Callers can show them even without pixels.
    std::unique_ptr<NImageFilePLUGIN> file = Load(path, NR_DECOMPRESSION_FAILED);
    EXPECT_STREQ(file->metadata.make.c_str(), L"Maker");
    EXPECT_EQ(file->fullWidth, 6);
    EXPECT_EQ(file->fullHeight, 2);
}

TEST_F(PlugInFormatTest, CameraDataBecomesExif)
{
    // Each key in the header text feeds either a metadata string or an EXIF entry checked below.
    const std::string text =
        "make=Verolux\nmodel=VX 10\ndate=2021:06:30 12:34:56\ncomment=beach\n"
        "aperture=3\nfocal=35.5\niso=200\nshutter=7\nexposure=0.008\nfnumber=2.8\n"
        "whitebalance=1\nflash=16\nlightsource=4\nmetering=5\nlat=-33.5125\nlon=151.25\n";
    const std::wstring path = WriteFile(L"cam.rgy", RawGreyBytes(2, 2, GreyRamp(2, 2), text));
    std::unique_ptr<NImageFilePLUGIN> file = Load(path, NR_OK);
    const NImageFile& f = *file;

    EXPECT_STREQ(f.metadata.make.c_str(), L"Verolux");
    EXPECT_STREQ(f.metadata.model.c_str(), L"VX 10");
    EXPECT_STREQ(f.metadata.date.c_str(), L"2021:06:30 12:34:56");
    EXPECT_STREQ(f.metadata.comment.c_str(), L"beach");

    ASSERT_NE(f.metadata.exif.data, nullptr);
    EXPECT_TRUE(f.metadata.exif.hasExif);
    // The IFD 0 entries carry make, model and date. The same date string is also repeated in two
    // IFD 2 entries.
    EXPECT_EQ(EntryText(f, 0, 271), "Verolux");
    EXPECT_EQ(EntryText(f, 0, 272), "VX 10");
    EXPECT_EQ(EntryText(f, 0, 306), "2021:06:30 12:34:56");
    EXPECT_EQ(EntryText(f, 2, 36867), "2021:06:30 12:34:56");
    EXPECT_EQ(EntryText(f, 2, 36868), "2021:06:30 12:34:56");
    // EntryDouble returns -1 when a lookup leaves it unchanged, which lies outside every tolerance
    // used here.
    EXPECT_NEAR(EntryDouble(f, 2, 37378), 3.0, 1e-6);
    EXPECT_NEAR(EntryDouble(f, 2, 37386), 35.0, 1.0);  // rationals keep the whole part
    EXPECT_NEAR(EntryDouble(f, 2, 33437), 2.0, 1.0);
    // These entries are only checked for presence. Their values are not compared.
    ASSERT_NE(Entry(f, 2, 34855), nullptr);
    ASSERT_NE(Entry(f, 2, 33434), nullptr);
    ASSERT_NE(Entry(f, 2, 37377), nullptr);
    EXPECT_EQ(EntryText(f, 2, 37383), "Pattern");  // metering mode 5
    ASSERT_NE(Entry(f, 2, 41987), nullptr);
    ASSERT_NE(Entry(f, 2, 37385), nullptr);
    ASSERT_NE(Entry(f, 2, 37384), nullptr);

    // GPS: 33 degrees 30 minutes 45 seconds south, 151 degrees 15 minutes east.
    ExifEntry* latitude = Entry(f, 3, 2);
    ASSERT_NE(latitude, nullptr);
    EXPECT_EQ(latitude->format, EXIF_FORMAT_RATIONAL);
    ASSERT_EQ(latitude->components, 3u);
    const ExifByteOrder order = exif_data_get_byte_order(f.metadata.exif.data);
    // Each EXIF RATIONAL is 8 bytes (two 32-bit numbers), so minutes start at offset 8 and seconds
    // at 16. They are read in the data's own byte order.
    const ExifRational d = exif_get_rational(latitude->data, order);
    const ExifRational m = exif_get_rational(latitude->data + 8, order);
    const ExifRational s = exif_get_rational(latitude->data + 16, order);
    EXPECT_EQ(d.numerator, 33u);
    EXPECT_EQ(d.denominator, 1u);
    EXPECT_EQ(m.numerator, 30u);
    EXPECT_EQ(m.denominator, 1u);
    EXPECT_NEAR(static_cast<double>(s.numerator) / s.denominator, 45.0, 0.01);
    ExifEntry* longitude = Entry(f, 3, 4);
    ASSERT_NE(longitude, nullptr);
    // 151.25 gives 151 degrees and 0.25 * 60 = 15 minutes. The positive value becomes "E".
    EXPECT_EQ(exif_get_rational(longitude->data, order).numerator, 151u);
    EXPECT_EQ(exif_get_rational(longitude->data + 8, order).numerator, 15u);
    EXPECT_EQ(EntryText(f, 3, 1), "S");
    EXPECT_EQ(EntryText(f, 3, 3), "E");
}

TEST_F(PlugInFormatTest, ShortDatesAndIncompletePositionsAreLeftOut)
{
    // Every case includes "make=A", so EXIF data always exists and only the date and GPS entries
    // vary. The valid date line is appended only where "date" is true.
    struct Case {
        const char* text;
        bool date;
        bool position;
    } cases[] = {
        {"make=A\ndate=X\nlat=10\nlon=20\n", false, true},
        {"make=A\nlat=0\nlon=20\n", true, false},
        {"make=A\nlat=10\n", true, false},
        {"make=A\nlat=nan\nlon=20\n", true, false},
        {"make=A\nlat=inf\nlon=20\n", true, false},
    };
    // n gives each case its own file name, so earlier files are not overwritten.
    int n = 0;
    for (const Case& c : cases) {
        std::string text = c.text;
        if (c.date)
            text += "date=2020:01:02 03:04:05\n";
        const std::wstring path = WriteFile(L"c" + std::to_wstring(n++) + L".rgy", RawGreyBytes(1, 1, {9}, text));
        std::unique_ptr<NImageFilePLUGIN> file = Load(path, NR_OK);
        ASSERT_NE(file->metadata.exif.data, nullptr) << c.text;
        EXPECT_EQ(Entry(*file, 0, 306) != nullptr, c.date) << c.text;
        EXPECT_EQ(Entry(*file, 2, 36867) != nullptr, c.date) << c.text;
        EXPECT_EQ(Entry(*file, 3, 2) != nullptr, c.position) << c.text;
        EXPECT_EQ(Entry(*file, 3, 4) != nullptr, c.position) << c.text;
        EXPECT_EQ(Entry(*file, 3, 1) != nullptr, c.position) << c.text;
    }
}

// ---- Saving ----

TEST_F(PlugInFormatTest, SavesThroughTheWriterAndReadsBack)
{
    NImageBuffer picture;
    ASSERT_TRUE(picture.Create(2, 2, 32, 0));
    // Each pixel takes four bytes at 32 bits, and memset gives all four the same value. The
    // expected grey therefore does not depend on channel order.
    const uint8_t top[2] = {40, 160}, bottom[2] = {220, 5};
    for (int x = 0; x < 2; ++x) {
        memset(picture.bits + picture.stride + x * 4, top[x], 4);  // scan line 1 is the top row
        memset(picture.bits + x * 4, bottom[x], 4);
    }
    // The upper-case ".RGY" extension also selects the writer.
    const std::wstring path = dir.File(L"saved.RGY");
    std::unique_ptr<NImageFilePLUGIN> writer = CreatePlugInWriter(path.c_str(), nullptr);
    ASSERT_EQ(writer->Save(path.c_str(), &picture, nullptr), NR_OK);
    EXPECT_FALSE(ModuleIsLoaded(RawGreyDll()));

    // Reading the saved file back checks that the top row stayed on top through the save and load.
    std::unique_ptr<NImageFilePLUGIN> file = Load(path, NR_OK);
    EXPECT_EQ(PixelAt(file->picture.bits, file->picture.stride, 2, 0, 0), 40);
    EXPECT_EQ(PixelAt(file->picture.bits, file->picture.stride, 2, 1, 0), 160);
    EXPECT_EQ(PixelAt(file->picture.bits, file->picture.stride, 2, 0, 1), 220);
    EXPECT_EQ(PixelAt(file->picture.bits, file->picture.stride, 2, 1, 1), 5);

    // With no source the object's own picture is written.
    file->SetSaveOptions(&writer->saveOptions);
    const std::wstring copy = dir.File(L"copy.rgy");
    // A null source saves the object's own loaded picture. The copy must be byte-identical to the
    // first file, so a load followed by a save changes nothing.
    ASSERT_EQ(file->Save(copy.c_str(), nullptr, nullptr), NR_OK);
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(ReadWholeFile(path, a));
    ASSERT_TRUE(ReadWholeFile(copy, b));
    EXPECT_EQ(a, b);
}

// Runs without the fixture, since IsFormat is static and needs no plug-ins.
TEST(PlugInFormatSignature, NeverRecognisesContent)
{
    const uint8_t bytes[16] = {'R', 'G', 'R', 'Y', 1, 0, 0, 0, 1, 0, 0, 0, 0};
    // Even bytes laid out like a header are rejected. This plug-in format is only ever chosen by
    // extension, never by content.
    EXPECT_FALSE(NImageFilePLUGIN::IsFormat(bytes, 0, sizeof bytes));
}

}  // namespace
