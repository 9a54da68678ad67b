// The load and save factories: the order in which a load tries the extension's class, detection
// and the embedded-JPEG fallback, the opaque-alpha rule, what the caller receives, the save
// factory's writers, and pictures loaded from resources.
#include "imagefile/ImageFactory.h"

#include "base/TestResourceModule.h"
#include "common/TestFiles.h"
#include "imagefile/FormatDetect.h"
#include "imagefile/NImageFile.h"
#include "imagefile/formats/NImageFileJPG.h"
#include "JpegTestCodec.h"
#include "PngTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

using jpegtest::Bytes;

namespace {

// ---- A stand-in format for the search order ----

enum class Alpha { None, Zero, Some };

// The scripted answer of one fake class, keyed by FileType in g_fakes. The default answer
// NR_NOT_THIS_FORMAT makes the class refuse, so the factory goes on searching.
struct FakeBehaviour {
    NRESULT answer = NR_NOT_THIS_FORMAT;
    Alpha alpha = Alpha::None;   // with answer 0: the picture made
    bool outOfMemory = false;    // Load throws std::bad_alloc
};

// MakeFake consults g_fakes to decide which ids get a class. g_loads records the order of Load
// calls, and g_destroyed counts fake objects destroyed. SetUp resets all three for each test.
std::map<FileType, FakeBehaviour> g_fakes;
std::vector<FileType> g_loads;
int g_destroyed = 0;

class FakeFormat : public NImageFile {
public:
    explicit FakeFormat(FileType id) : id_(id) {}
    ~FakeFormat() override { ++g_destroyed; }
    // The id is recorded before the out-of-memory check, so a load that throws still appears in
    // g_loads. Picture data goes into the caller's target when one is given, otherwise into the
    // object's own picture.
    NRESULT Load(const wchar_t*, uint8_t, uint8_t, NImageBuffer* target) override
    {
        g_loads.push_back(id_);
        const FakeBehaviour& b = g_fakes[id_];
        if (b.outOfMemory)
            throw std::bad_alloc();
        // A picture is drawn only for a successful answer with an alpha setting, so a refusing or
        // failing fake leaves the picture untouched.
        if (b.answer == NR_OK && b.alpha != Alpha::None) {
            NImageBuffer& p = target ? *target : picture;
            p.Create(4, 4, 32, 0);
            // Every byte is filled with 0x40 and then each pixel's fourth byte is cleared. With 16
            // pixels of 4 bytes, the indices 4*i+3 cover bytes 3, 7, … 63.
            std::memset(p.bits, 0x40, static_cast<size_t>(p.stride) * p.height);
            for (int i = 0; i < 16; ++i)
                p.bits[4 * i + 3] = 0;
            // A single alpha byte of 1 is enough to make the alpha channel not all zero. The
            // factory must then keep 32 bpp.
            if (b.alpha == Alpha::Some)
                p.bits[3] = 1;
        }
        return b.answer;
    }
    FileType GetFormatId() const override { return id_; }

private:
    FileType id_;
};

// Ids without an entry in g_fakes get nullptr. The tests use this to make FT_AUDIO, and any format
// not set up, an id with no class.
std::unique_ptr<NImageFile> MakeFake(FileType id)
{
    return g_fakes.count(id) ? std::make_unique<FakeFormat>(id) : nullptr;
}

class FactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_fakes.clear();
        g_loads.clear();
        g_destroyed = 0;
    }
    // A failed write is recorded as a test failure, but the path is still returned so the test can
    // carry on.
    std::wstring Write(const std::wstring& name, const Bytes& bytes)
    {
        const std::wstring path = dir.File(name);
        EXPECT_TRUE(WriteWholeFile(path, bytes));
        return path;
    }
    // A BMP header: detection answers 2 for it.
    Bytes BmpLooking() const
    {
        // 64 zero bytes carrying the "BM" signature, with 40 at offset 14, where a BMP's info
        // header size is stored.
        Bytes bytes(64, 0);
        bytes[0] = 'B';
        bytes[1] = 'M';
        bytes[14] = 40;
        return bytes;
    }
    TestDir dir;
};


TEST_F(FactoryTest, ExtensionThenDetectionThenFallbackAndNoIdTwice)
{
    g_fakes[FT_TGA] = {};
    g_fakes[FT_BMP] = {};
    // Each case gives the file name, the id passed to the factory, and the classes whose Load must
    // run, in order.
    struct Case {
        const wchar_t* name;
        FileType id;
        std::vector<FileType> loads;
    };
    const Case cases[] = {
        {L"a.tga", 0, {FT_TGA, FT_BMP}},   // the extension's class, then the detected one
        {L"a.bmp", 0, {FT_BMP}},           // detection names the class already tried
        {L"a.bmp", FT_AUDIO, {FT_BMP}},    // an id without a class goes straight to detection
        {L"a.bmp", FT_TGA, {FT_TGA, FT_BMP}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = Write(c.name, BmpLooking());
        // A precondition for the expected orders: the content detects as BMP whatever the name,
        // here a.tga or a.bmp.
        ASSERT_EQ(FT_BMP, DetectFormatFromFile(path.c_str()));
        // SetUp runs once per test, not once per case, so the earlier case's loads are cleared
        // here.
        g_loads.clear();
        std::unique_ptr<NImageFile> out;
        // Every fake refuses and the file holds no embedded JPEG. Each case therefore ends in the
        // refusal answer, with the fallback's holder in out.
        EXPECT_EQ(NR_NOT_THIS_FORMAT, LoadImageFileWith(MakeFake, out, path.c_str(), 0, 0, nullptr, c.id));
        EXPECT_EQ(c.loads, g_loads);
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(0, out->GetFormatId());   // the fallback's empty holder
        EXPECT_FALSE(out->picture.valid);
    }
}

// TGA is tried first because of the extension. Its decode failure ends the search, so detection's
// BMP never gets a Load.
TEST_F(FactoryTest, AnyAnswerButNotThisFormatEndsTheSearch)
{
    g_fakes[FT_TGA] = {NR_DECODE_FAILED, Alpha::None};
    g_fakes[FT_BMP] = {};
    const std::wstring path = Write(L"a.tga", BmpLooking());
    std::unique_ptr<NImageFile> out;
    EXPECT_EQ(NR_DECODE_FAILED, LoadImageFileWith(MakeFake, out, path.c_str(), 0, 0, nullptr, 0));
    EXPECT_EQ(std::vector<FileType>{FT_TGA}, g_loads);
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(FT_TGA, out->GetFormatId());   // the caller gets the object also on error
}

TEST_F(FactoryTest, ThirtyTwoBitPictureWithoutAlphaBecomesOpaque24Bit)
{
    const std::wstring path = Write(L"a.tga", BmpLooking());
    // Zero gives an all-zero alpha channel, which the factory turns into 24 bpp. Some keeps 32
    // bpp. Both load paths must agree.
    for (Alpha alpha : {Alpha::Zero, Alpha::Some}) {
        g_fakes[FT_TGA] = {NR_OK, alpha};
        const int expectedBpp = alpha == Alpha::Zero ? 24 : 32;

        std::unique_ptr<NImageFile> out;
        ASSERT_EQ(NR_OK, LoadImageFileWith(MakeFake, out, path.c_str(), 0, 0, nullptr, 0));
        EXPECT_EQ(expectedBpp, out->picture.bpp);

        // Cleared so the count covers only the object that LoadImageIntoBitmapWith creates. That
        // object must be destroyed exactly once after handing over its picture.
        g_destroyed = 0;
        NImageBuffer target;
        ASSERT_EQ(NR_OK, LoadImageIntoBitmapWith(MakeFake, target, path.c_str(), 0, 0, nullptr, 0));
        EXPECT_EQ(expectedBpp, target.bpp);
        EXPECT_EQ(1, g_destroyed);
        if (alpha == Alpha::Zero) {
            // The colour bytes survive the drop to 24 bpp: the first byte is still the fill value
            // 0x40.
            EXPECT_EQ(0x40, target.bits[0]);
        }
    }
}

// An animated PNG whose first frame is fully transparent: the strip keeps all its frames at 32 bpp
// (the empty-alpha rule sees one frame only). Loaded quick, only the default image comes back and
// the rule applies to it.
TEST_F(FactoryTest, FrameStripWithTransparentFirstFrameKeepsItsFramesAndAlpha)
{
    // A 3 x 2 APNG with two frames. The first frame is solid with alpha 0, the second solid and
    // opaque.
    pngtest::ApngBuilder b(3, 2);
    b.Actl(2);
    b.Fctl(3, 2, 0, 0, 1, 10, 0, 0);
    b.Idat(b.Solid(3, 2, {10, 20, 30, 0}), 3);
    b.Fctl(3, 2, 0, 0, 1, 10, 0, 0);
    b.Fdat(b.Solid(3, 2, {200, 100, 50, 255}), 3);
    b.Iend();
    const std::wstring path = Write(L"strip.png", b.out);

    // The check reads pixel (2,1) of frame 0 to confirm its alpha stayed 0. It then reads frame 1
    // to confirm the strip still holds the second frame's colours.
    auto checkStrip = [](const NImageBuffer& pic) {
        ASSERT_TRUE(pic.valid);
        EXPECT_EQ(32, pic.bpp);
        EXPECT_EQ(3, pic.width);
        EXPECT_EQ(2, pic.height);
        uint8_t rgba[4];
        pngtest::PixelRgba(pic, 2, 1, rgba, 0);
        EXPECT_EQ(0, rgba[3]);
        pngtest::PixelRgba(pic, 2, 1, rgba, 1);
        EXPECT_EQ((std::vector<uint8_t>{200, 100, 50, 255}), std::vector<uint8_t>(rgba, rgba + 4));
    };

    std::unique_ptr<NImageFile> out;
    ASSERT_EQ(NR_OK, LoadImageFile(out, path.c_str(), 0, 0, nullptr, 0));
    EXPECT_EQ(2, out->GetPageCount());
    checkStrip(out->picture);

    NImageBuffer target;
    ASSERT_EQ(NR_OK, LoadImageIntoBitmap(target, path.c_str(), 0, 0, nullptr, 0));
    checkStrip(target);

    NImageBuffer single;
    // The quick flag here yields one 24 bpp image of 2 rows rather than the two-frame strip.
    ASSERT_EQ(NR_OK, LoadImageIntoBitmap(single, path.c_str(), 0, 1, nullptr, 0));
    EXPECT_EQ(24, single.bpp);
    EXPECT_EQ(2, single.height);
}

TEST_F(FactoryTest, IntoBitmapDestroysEveryObjectAndLeavesTheTargetWhenNothingDecodes)
{
    g_fakes[FT_TGA] = {};
    g_fakes[FT_BMP] = {};
    const std::wstring path = Write(L"a.tga", BmpLooking());
    NImageBuffer target;
    // The target is made valid beforehand so the test can show it keeps its 3 x 5 size when no
    // class decodes.
    ASSERT_TRUE(target.Create(3, 5, 24, 0x123456));
    EXPECT_EQ(NR_NOT_THIS_FORMAT, LoadImageIntoBitmapWith(MakeFake, target, path.c_str(), 0, 0, nullptr, 0));
    // One object was created and destroyed for each class tried, TGA and BMP.
    EXPECT_EQ(2, g_destroyed);
    EXPECT_EQ(3, target.width);
    EXPECT_EQ(5, target.height);
}

// Memory running out inside a loader ends the search with "Memory insufficient"; nothing
// escapes the factory and the object is destroyed.
TEST_F(FactoryTest, OutOfMemoryInALoaderAnswersNotEnoughMemory)
{
    g_fakes[FT_TGA] = {};
    // TGA throws from Load. BMP would decode, but it must never be reached.
    g_fakes[FT_TGA].outOfMemory = true;
    g_fakes[FT_BMP] = {NR_OK, Alpha::Some};
    const std::wstring path = Write(L"a.tga", BmpLooking());
    std::unique_ptr<NImageFile> out;
    EXPECT_EQ(NR_NOT_ENOUGH_MEMORY, LoadImageFileWith(MakeFake, out, path.c_str(), 0, 0, nullptr, 0));
    EXPECT_EQ(nullptr, out);
    NImageBuffer target;
    EXPECT_EQ(NR_NOT_ENOUGH_MEMORY, LoadImageIntoBitmapWith(MakeFake, target, path.c_str(), 0, 0, nullptr, 0));
    EXPECT_FALSE(target.valid);
    // Each of the two factory calls tried TGA once and stopped there.
    EXPECT_EQ(std::vector<FileType>({FT_TGA, FT_TGA}), g_loads);
    EXPECT_EQ(2, g_destroyed);
}

TEST_F(FactoryTest, NullPathAnswers100AndStoresNothing)
{
    // A non-null object is placed in out so the test can show a null path leaves it untouched.
    std::unique_ptr<NImageFile> out = std::make_unique<NImageFileGeneric>();
    const NImageFile* before = out.get();
    EXPECT_EQ(NR_FILE_NOT_FOUND, LoadImageFile(out, nullptr, 0, 0, nullptr, 0));
    EXPECT_EQ(before, out.get());
    NImageBuffer target;
    EXPECT_EQ(NR_FILE_NOT_FOUND, LoadImageIntoBitmap(target, nullptr, 0, 0, nullptr, 0));
    // Both save routes answer NR_FILE_NOT_FOUND: a null path, and a null source object for
    // SaveFrom.
    EXPECT_EQ(NR_FILE_NOT_FOUND, SaveImageFile(&target, nullptr, FT_JPG, nullptr));
    EXPECT_EQ(NR_FILE_NOT_FOUND, SaveImageFileFrom(nullptr, dir.File(L"x.jpg").c_str(), 0, nullptr));
}

// ---- With the real classes ----

Bytes SmallJpeg(int width = 40, int height = 30)
{
    // A JPEG from the test encoder, 40 x 30 unless another size is asked for.
    jpegtest::EncodeSpec spec;
    spec.width = width;
    spec.height = height;
    return jpegtest::Encode(spec);
}

TEST_F(FactoryTest, JpegUnderAnotherNameIsFoundByContent)
{
    struct Case {
        const wchar_t* name;
        FileType id;
    };
    // Names with a foreign or unknown extension, plus an id that has no class. Content detection
    // must find the JPEG class in each case.
    const Case cases[] = {{L"photo.xyz", 0}, {L"track.mp3", 0}, {L"photo.dat", FT_AUDIO}, {L"photo.jpeg", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = Write(c.name, SmallJpeg());
        std::unique_ptr<NImageFile> out;
        ASSERT_EQ(NR_OK, LoadImageFile(out, path.c_str(), 0, 1, nullptr, c.id));
        EXPECT_EQ(FT_JPG, out->GetFormatId());
        EXPECT_EQ(40, out->picture.width);
        // The file is exactly the encoded JPEG, so the consumed size is the whole file.
        EXPECT_EQ(SmallJpeg().size(), out->GetConsumedSize());
    }
}

TEST_F(FactoryTest, HiddenJpegIsRecoveredIntoAGenericHolder)
{
    // 5000 filler bytes come before the JPEG, so detection at the file's start finds nothing. Only
    // the embedded-JPEG fallback can recover the picture.
    Bytes file(5000, 'x');
    const Bytes jpeg = SmallJpeg();
    file.insert(file.end(), jpeg.begin(), jpeg.end());
    struct Case {
        const wchar_t* name;
        FileType holderId;
    };
    // An unknown extension gives id 0; a ".jpg" name makes the JPEG class refuse the start of the
    // file first, and the holder takes the extension's id.
    const Case cases[] = {{L"camera.xyz", 0}, {L"camera.jpg", FT_JPG}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = Write(c.name, file);
        ASSERT_EQ(0, DetectFormatFromFile(path.c_str()));
        std::unique_ptr<NImageFile> out;
        ASSERT_EQ(NR_OK, LoadImageFile(out, path.c_str(), 0, 1, nullptr, 0));
        EXPECT_EQ(c.holderId, out->GetFormatId());
        // The fallback's holder reports no consumed size, although the JPEG inside the file was
        // decoded.
        EXPECT_EQ(0u, out->GetConsumedSize());
        EXPECT_EQ(40, out->picture.width);
        EXPECT_EQ(30, out->picture.height);
        EXPECT_STREQ(path.c_str(), out->GetFileName());

        NImageBuffer target;
        EXPECT_EQ(NR_OK, LoadImageIntoBitmap(target, path.c_str(), 0, 1, nullptr, 0));
        EXPECT_EQ(30, target.height);
    }
}

TEST_F(FactoryTest, NothingToDecodeGivesAnEmptyHolder)
{
    // Text with no picture in it: neither detection nor the fallback finds anything to decode.
    const std::wstring path = Write(L"notes.xyz", jpegtest::Text("Just some words, no picture at all."));
    std::unique_ptr<NImageFile> out;
    EXPECT_EQ(NR_NOT_THIS_FORMAT, LoadImageFile(out, path.c_str(), 0, 0, nullptr, 0));
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(0, out->GetFormatId());
    EXPECT_FALSE(out->picture.valid);

    NImageBuffer target;
    EXPECT_EQ(NR_NOT_THIS_FORMAT, LoadImageIntoBitmap(target, path.c_str(), 0, 0, nullptr, 0));
    EXPECT_FALSE(target.valid);
}

TEST_F(FactoryTest, LoadOptionsReachTheClass)
{
    // A 4004 x 4004 JPEG with shrinking enabled loads 1001 pixels wide, a quarter of the width.
    // That is only possible if the option reached the JPEG class.
    const std::wstring path = Write(L"big.jpg", SmallJpeg(4004, 4004));
    ImageLoadOptions options;
    options.shrinkLargePictures = 1;
    NImageBuffer target;
    ASSERT_EQ(NR_OK, LoadImageIntoBitmap(target, path.c_str(), 0, 0, &options, 0));
    EXPECT_EQ(1001, target.width);
}

// ---- Saving ----

TEST_F(FactoryTest, SaveChoosesTheWriterByIdOrExtension)
{
    NImageBuffer picture;
    ASSERT_TRUE(picture.Create(16, 16, 24, 0x3366CC));
    // An unknown extension with id 0 finds no writer, and no file is created.
    EXPECT_EQ(NR_NO_WRITER, SaveImageFile(&picture, dir.File(L"out.xyz").c_str(), 0, nullptr));
    EXPECT_FALSE(FileExists(dir.File(L"out.xyz")));
    EXPECT_EQ(NR_NO_WRITER, SaveImageFile(&picture, dir.File(L"out.hdr").c_str(), FT_HDR, nullptr));
    // An explicit id without a writer answers NR_NO_WRITER even though the name ends in .jpg. The
    // id is chosen before the extension.
    EXPECT_EQ(NR_NO_WRITER, SaveImageFile(&picture, dir.File(L"out.jpg").c_str(), 61, nullptr));
    EXPECT_FALSE(FileExists(dir.File(L"out.jpg")));

    ASSERT_EQ(NR_OK, SaveImageFile(&picture, dir.File(L"out.jpg").c_str(), 0, nullptr));
    // The FT_JPG id overrides the .bin extension. Reloading with FT_JPG confirms a JPEG was
    // written.
    ASSERT_EQ(NR_OK, SaveImageFile(&picture, dir.File(L"named.bin").c_str(), FT_JPG, nullptr));
    std::unique_ptr<NImageFile> out;
    ASSERT_EQ(NR_OK, LoadImageFile(out, dir.File(L"named.bin").c_str(), 0, 0, nullptr, FT_JPG));
    EXPECT_EQ(16, out->picture.width);

    // The options reach the writer.
    NImageBuffer detailed;
    ASSERT_TRUE(detailed.Create(64, 64, 24, 0));
    for (int i = 0; i < detailed.stride * 64; ++i)
        detailed.bits[i] = static_cast<uint8_t>(i * 37);
    ImageSaveOptions low;
    low.jpegQuality = 10;
    ASSERT_EQ(NR_OK, SaveImageFile(&detailed, dir.File(L"low.jpg").c_str(), 0, &low));
    ASSERT_EQ(NR_OK, SaveImageFile(&detailed, dir.File(L"default.jpg").c_str(), 0, nullptr));
    Bytes lowBytes;
    Bytes defaultBytes;
    ReadWholeFile(dir.File(L"low.jpg"), lowBytes);
    ReadWholeFile(dir.File(L"default.jpg"), defaultBytes);
    // Quality 10 must give a smaller file than the default quality, which shows the options were
    // used.
    EXPECT_LT(lowBytes.size(), defaultBytes.size());
}

TEST_F(FactoryTest, SaveFromWithoutIdWritesTheSourcesOwnFormatAndMetadata)
{
    const std::wstring source = Write(L"source.jpg", SmallJpeg());
    std::unique_ptr<NImageFile> loaded;
    ASSERT_EQ(NR_OK, LoadImageFile(loaded, source.c_str(), 0, 0, nullptr, 0));
    // The comment is changed after loading. Reading it back from the copy proves the saved
    // metadata came from the loaded object.
    loaded->metadata.comment = L"Kept through the source";
    const std::wstring copy = dir.File(L"copy.bin");
    ASSERT_EQ(NR_OK, SaveImageFileFrom(loaded.get(), copy.c_str(), 0, nullptr));
    NImageFileJPG reader;
    // The copy is named .bin and saved with id 0, yet it reads back as a JPEG: the source's own
    // format was used.
    ASSERT_EQ(NR_OK, reader.Load(copy.c_str(), 0, 0, nullptr));
    EXPECT_STREQ(L"Kept through the source", reader.metadata.comment.c_str());
    EXPECT_EQ(NR_NO_WRITER, SaveImageFileFrom(loaded.get(), dir.File(L"x.hdr").c_str(), FT_HDR, nullptr));
}

TEST_F(FactoryTest, EveryWriterSavesFromAnotherObjectAndEveryReaderRefuses)
{
    // A 6 x 4, 24 bpp source filled with 0x5A, saved through each format's SaveFrom.
    NImageFile source;
    ASSERT_TRUE(source.picture.Create(6, 4, 24, 0));
    std::memset(source.picture.bits, 0x5A, static_cast<size_t>(source.picture.stride) * source.picture.height);
    int written = 0;
    for (FileType id = 1; id <= FT_LAST; ++id) {
        // Plugin ids and ids for which CreateImageFileObject gives nothing are skipped.
        if (id == FT_PLUGIN)
            continue;
        std::unique_ptr<NImageFile> file = CreateImageFileObject(id);
        if (!file)
            continue;
        const std::wstring path = dir.File(L"from." + std::wstring(FileTypeToExtension(id)));
        if (!HasBuiltInWriter(id)) {
            EXPECT_EQ(NR_FORMAT_NOT_SUPPORTED, file->SaveFrom(path.c_str(), nullptr)) << id;
            EXPECT_EQ(NR_FORMAT_NOT_SUPPORTED, file->SaveFrom(path.c_str(), &source)) << id;
            EXPECT_FALSE(FileExists(path)) << id;
            continue;
        }
        // A writer given a null source answers NR_INVALID_DATA and creates no file.
        EXPECT_EQ(NR_INVALID_DATA, file->SaveFrom(path.c_str(), nullptr)) << id;
        EXPECT_FALSE(FileExists(path)) << id;
        // The answer and the file are those of Save with the source's picture and metadata.
        std::unique_ptr<NImageFile> direct = CreateImageFileObject(id);
        const std::wstring directPath = dir.File(L"direct." + std::wstring(FileTypeToExtension(id)));
        const NRESULT saved = direct->Save(directPath.c_str(), &source.picture, &source.metadata);
        // SaveFrom must give the same answer as a direct Save of the source's picture and
        // metadata. Formats that refuse this picture are then skipped.
        ASSERT_EQ(saved, file->SaveFrom(path.c_str(), &source)) << id;
        if (saved != NR_OK)
            continue;
        ++written;
        // MNG writes a still picture as PNG: the factory finds the class by content.
        std::unique_ptr<NImageFile> reader;
        ASSERT_EQ(NR_OK, LoadImageFile(reader, path.c_str(), 0, 0, nullptr, 0)) << id;
        EXPECT_EQ(6, reader->picture.width) << id;
        EXPECT_EQ(4, reader->picture.height) << id;
    }
    // At least 15 formats must have written the picture and loaded it back at 6 x 4.
    EXPECT_GE(written, 15);
}

// ---- Resources ----

class TempFolder {
public:
    // The current TMP and TEMP values are saved, then both are pointed at the given folder.
    // Temporary files made during the test therefore land there.
    explicit TempFolder(const std::wstring& folder)
    {
        Keep(L"TMP", tmp_);
        Keep(L"TEMP", temp_);
        SetEnvironmentVariableW(L"TMP", folder.c_str());
        SetEnvironmentVariableW(L"TEMP", folder.c_str());
    }
    ~TempFolder()
    {
        // A variable that was unset or empty is deleted rather than restored, because
        // SetEnvironmentVariableW removes a variable when given nullptr.
        SetEnvironmentVariableW(L"TMP", tmp_.empty() ? nullptr : tmp_.c_str());
        SetEnvironmentVariableW(L"TEMP", temp_.empty() ? nullptr : temp_.c_str());
    }

private:
    static void Keep(const wchar_t* name, std::wstring& value)
    {
        // A variable that is not found leaves value empty, so the destructor deletes it.
        wchar_t buffer[1024] = {};
        if (GetEnvironmentVariableW(name, buffer, 1024))
            value = buffer;
    }
    std::wstring tmp_;
    std::wstring temp_;
};

// Counts only non-directory entries. A missing folder gives 0.
size_t FilesIn(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    size_t count = 0;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            ++count;
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return count;
}

TEST_F(FactoryTest, ResourcePictureLoadsThroughATemporaryFileThatIsRemoved)
{
    // A module with two RT_RCDATA resources: a 24 x 12 JPEG and plain text.
    TestResourceModule module({{RT_RCDATA, L"PHOTO", SmallJpeg(24, 12)}, {RT_RCDATA, L"TEXT", jpegtest::Text("words")}});
    ASSERT_NE(nullptr, module.Get());
    TestDir temp;
    // With the temp folder redirected to an empty test folder, a count of 0 afterwards shows the
    // temporary file was removed.
    TempFolder redirect(temp.Path());

    NImageBuffer picture;
    ASSERT_EQ(NR_OK, LoadImageFromResource(picture, module.Get(), L"PHOTO", RT_RCDATA));
    EXPECT_EQ(24, picture.width);
    EXPECT_EQ(12, picture.height);
    EXPECT_EQ(0u, FilesIn(temp.Path()));

    // The text resource is refused with NR_NOT_THIS_FORMAT. Its temporary file is removed all the
    // same.
    EXPECT_EQ(NR_NOT_THIS_FORMAT, LoadImageFromResource(picture, module.Get(), L"TEXT", RT_RCDATA));
    EXPECT_EQ(0u, FilesIn(temp.Path()));
    // A name not present in the module answers NR_RESOURCE_NOT_VALID.
    EXPECT_EQ(NR_RESOURCE_NOT_VALID, LoadImageFromResource(picture, module.Get(), L"MISSING", RT_RCDATA));
}

}  // namespace
