// The image-file base class: fresh state, option records, frame tables, paging, the writers'
// SaveFrom rule and the helpers of the format classes (picture choice, opening a header).
#include "imagefile/NImageFile.h"

#include "base/InputFile.h"
#include "common/TestFiles.h"
#include "imagefile/extra/FormatStream.h"
#include "imagefile/extra/StdioStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

namespace {

// A class of any format id that records what its Save was given; BMP (a writer) unless told.
class RecordingWriter : public NImageFile {
public:
    FileType GetFormatId() const override { return id; }
    NRESULT Save(const wchar_t* path, NImageBuffer* picture, ImageMetadata* metadata) override
    {
        ++saves;
        savedPath = path;
        savedPicture = picture;
        savedMetadata = metadata;
        return NR_OK;
    }

    FileType id = FT_BMP;
    int saves = 0;
    const wchar_t* savedPath = nullptr;
    NImageBuffer* savedPicture = nullptr;
    ImageMetadata* savedMetadata = nullptr;
};

// A multi-page class whose page index is limited to the last page.
class LimitedPages : public NImageFile {
public:
    void SetPage(int32_t index) override { SetPageLimitedToLast(index); }
};

}  // namespace

// A default-built base object answers zero, false or empty for everything, except a colour count
// of 256 and a resolution of 96 in both directions.
TEST(NImageFile, FreshObjectAnswersTheBaseDefaults)
{
    NImageFile file;
    EXPECT_EQ(file.GetFormatId(), 0);
    // The colour count starts at 256 even though no picture has been loaded.
    EXPECT_EQ(file.GetColorCount(), 256);
    EXPECT_EQ(file.GetConsumedSize(), 0u);
    EXPECT_EQ(file.GetPageCount(), 0);
    EXPECT_FALSE(file.IsMultiImage());
    EXPECT_FALSE(file.IsAnimated());
    EXPECT_FALSE(file.IsHighDynamicRange());
    EXPECT_EQ(file.ReservedOperation(), 0);
    // The file name starts as an empty string rather than null, so callers can print it without
    // checking.
    ASSERT_NE(file.GetFileName(), nullptr);
    EXPECT_STREQ(file.GetFileName(), L"");
    EXPECT_FALSE(file.picture.valid);
    EXPECT_EQ(file.fullWidth, 0);
    EXPECT_EQ(file.fullHeight, 0);
    EXPECT_EQ(file.currentPage, 0);
    EXPECT_EQ(file.pageTotal, 0u);
    EXPECT_EQ(file.progressOverlay, nullptr);

    EXPECT_EQ(file.metadata.resolutionX, 96);
    EXPECT_EQ(file.metadata.resolutionY, 96);
    EXPECT_FALSE(file.metadata.exif.hasExif);
    EXPECT_EQ(file.metadata.exif.data, nullptr);
    EXPECT_FALSE(file.metadata.iptc.hasIptc);
    EXPECT_TRUE(file.metadata.xmp.empty());
    EXPECT_TRUE(file.metadata.make.IsEmpty());

    // The base uses two refusal codes: the load and save calls answer NR_FORMAT_NOT_SUPPORTED,
    // while the page writer calls answer NR_NOT_IMPLEMENTED.
    EXPECT_EQ(file.Load(L"x.jpg", 0, 0, nullptr), NR_FORMAT_NOT_SUPPORTED);
    EXPECT_EQ(file.Save(L"x.jpg", nullptr, nullptr), NR_FORMAT_NOT_SUPPORTED);
    // SaveFrom refuses even though the source here is a real object, so the refusal does not come
    // from a null source.
    EXPECT_EQ(file.SaveFrom(L"x.jpg", &file), NR_FORMAT_NOT_SUPPORTED);
    EXPECT_EQ(file.BeginPages(L"x.tif", nullptr), NR_NOT_IMPLEMENTED);
    EXPECT_EQ(file.AddPage(nullptr), NR_NOT_IMPLEMENTED);
    EXPECT_EQ(file.EndPages(), NR_NOT_IMPLEMENTED);
}

// Each field of both option records is pinned to its starting value, so a changed default shows up
// here.
TEST(NImageFile, OptionRecordsStartAtTheirDefaults)
{
    NImageFile file;
    const ImageLoadOptions& load = file.loadOptions;
    EXPECT_EQ(load.backgroundColour, 0xFFFFFFu);
    EXPECT_EQ(load.applyOrientation, 0);
    EXPECT_EQ(load.shrinkLargePictures, 0);
    EXPECT_EQ(load.toneParameter, 0);
    EXPECT_EQ(load.plugInFlag, 0);
    EXPECT_TRUE(load.plugInPath.IsEmpty());
    EXPECT_EQ(load.document, nullptr);
    EXPECT_EQ(load.reservedFlag1, 1);
    EXPECT_EQ(load.reservedFlag2, 1);

    const ImageSaveOptions& save = file.saveOptions;
    EXPECT_EQ(save.animationOff, 0);
    EXPECT_EQ(save.jpegQuality, 85);
    EXPECT_EQ(save.jpegOptimize, 1);
    EXPECT_EQ(save.jpegProgressive, 0);
    EXPECT_EQ(save.jpegSmoothing, 0.0f);
    EXPECT_TRUE(save.jpegComment.IsEmpty());
    EXPECT_EQ(save.jngQuality, 85);
    EXPECT_EQ(save.jngOptimize, 1);
    EXPECT_EQ(save.jngFlag, 0);
    EXPECT_EQ(save.jp2Rate, 30);
    EXPECT_EQ(save.jp2Lossless, 1);
    EXPECT_EQ(save.jxrQuality, 85);
    EXPECT_EQ(save.jxrLossless, 1);
    EXPECT_EQ(save.webpQuality, 85);
    EXPECT_EQ(save.webpLossless, 1);
    EXPECT_EQ(save.pngCompressionLevel, 5);
    EXPECT_EQ(save.pngInterlace, 0);
    EXPECT_EQ(save.tgaRunLength, 0);
    EXPECT_EQ(save.sgiStorage, 1);
    EXPECT_EQ(save.rasRunLength, 1);
    EXPECT_EQ(save.tiffCompression, 2);
    EXPECT_EQ(save.documentCompression, 0);
    EXPECT_EQ(save.document, nullptr);
    EXPECT_EQ(save.documentPreview, nullptr);
}

// The setters take null as "change nothing" and otherwise copy the given record into the file's
// own one.
TEST(NImageFile, OptionSettersCopyDeeplyAndIgnoreNull)
{
    NImageFile file;
    file.SetLoadOptions(nullptr);
    file.SetSaveOptions(nullptr);
    EXPECT_EQ(file.loadOptions.backgroundColour, 0xFFFFFFu);
    EXPECT_EQ(file.saveOptions.jpegQuality, 85);

    NImageBuffer preview;
    auto load = std::make_unique<ImageLoadOptions>();
    load->backgroundColour = 0x102030;
    load->toneParameter = -4;
    load->plugInPath = L"C:\\PlugIns\\LMC_a.dll";
    auto save = std::make_unique<ImageSaveOptions>();
    save->jpegQuality = 40;
    save->jpegComment = L"hello";
    save->documentPreview = &preview;
    file.SetLoadOptions(load.get());
    file.SetSaveOptions(save.get());
    // Destroying both records before the checks proves the file owns its own copies, including the
    // strings; a kept pointer would read freed memory below.
    load.reset();
    save.reset();

    EXPECT_EQ(file.loadOptions.backgroundColour, 0x102030u);
    EXPECT_EQ(file.loadOptions.toneParameter, -4);
    EXPECT_STREQ(file.loadOptions.plugInPath.c_str(), L"C:\\PlugIns\\LMC_a.dll");
    EXPECT_EQ(file.saveOptions.jpegQuality, 40);
    EXPECT_STREQ(file.saveOptions.jpegComment.c_str(), L"hello");
    // documentPreview is copied as the pointer itself, so it still points at the caller's buffer;
    // only the record is owned.
    EXPECT_EQ(file.saveOptions.documentPreview, &preview);

    // Reset restores every field to its default, including clearing the preview pointer and both
    // strings.
    file.ResetLoadOptions();
    file.ResetSaveOptions();
    EXPECT_EQ(file.loadOptions.backgroundColour, 0xFFFFFFu);
    EXPECT_TRUE(file.loadOptions.plugInPath.IsEmpty());
    EXPECT_EQ(file.saveOptions.jpegQuality, 85);
    EXPECT_TRUE(file.saveOptions.jpegComment.IsEmpty());
    EXPECT_EQ(file.saveOptions.documentPreview, nullptr);
}

// Each frame getter answers the stored entry inside the table's length and 0 outside it.
TEST(NImageFile, FrameTablesAnswerZeroOutsideTheirLength)
{
    NImageFile file;
    file.frameDelays = {10, 20, 30};
    file.frameDisposals = {1, 2, 3};
    file.frameTransparentIndexes = {0xFFFF, 5, 7};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(file.GetFrameDelay(i), file.frameDelays[i]);
        EXPECT_EQ(file.GetFrameDisposal(i), file.frameDisposals[i]);
        EXPECT_EQ(file.GetFrameTransparentIndex(i), file.frameTransparentIndexes[i]);
    }
    // Indexes of 3, -1, INT32_MIN and INT32_MAX all answer 0, so both a negative index and one
    // past the end are checked before the table is read.
    for (int index : {3, -1, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(file.GetFrameDelay(index), 0) << index;
        EXPECT_EQ(file.GetFrameDisposal(index), 0) << index;
        EXPECT_EQ(file.GetFrameTransparentIndex(index), 0) << index;
    }
}

// Each case sets pageCount and an index, then checks where currentPage ends up.
TEST(NImageFile, PageIndexLimitedToTheLastPage)
{
    struct Case {
        int32_t pages;
        int32_t index;
        int32_t current;
    };
    // With 3 pages, index 7 becomes 2 and indexes 1 and 2 stay as they are. Indexes -1 and
    // INT32_MIN also become 2, so a negative index goes to the last page, not the first. With 0
    // pages, any index gives 0.
    const Case cases[] = {
        {3, 7, 2}, {3, 1, 1}, {3, 2, 2}, {3, -1, 2}, {3, INT32_MIN, 2}, {0, 5, 0}, {0, -1, 0}, {1, 0, 0},
    };
    for (const Case& c : cases) {
        LimitedPages file;
        // The limit is read from pageCount, not from pageTotal.
        file.pageCount = c.pages;
        file.SetPage(c.index);
        EXPECT_EQ(file.currentPage, c.current) << c.pages << " pages, index " << c.index;
    }

    // The base SetPage ignores the index: after SetPage(7), currentPage is still 0.
    NImageFile plain;
    plain.SetPage(7);
    EXPECT_EQ(plain.currentPage, 0);
}

TEST(NImageFile, WriterSaveFromUsesTheSourcePictureAndMetadata)
{
    RecordingWriter writer;
    // A null source answers NR_INVALID_DATA, and Save is never called.
    EXPECT_EQ(writer.SaveFrom(L"out.bmp", nullptr), NR_INVALID_DATA);
    EXPECT_EQ(writer.saves, 0);

    NImageFile source;
    EXPECT_EQ(writer.SaveFrom(L"out.bmp", &source), NR_OK);
    EXPECT_EQ(writer.saves, 1);
    EXPECT_STREQ(writer.savedPath, L"out.bmp");
    // SaveFrom hands Save the addresses of the source's own picture and metadata, not copies of
    // them.
    EXPECT_EQ(writer.savedPicture, &source.picture);
    EXPECT_EQ(writer.savedMetadata, &source.metadata);
}

// Every format id from 0 through FT_LAST is tried on the same recording class, so only the writer
// check decides the outcome.
TEST(NImageFile, SaveFromOfReadOnlyFormatsAnswersNotSupported)
{
    NImageFile source;
    int writers = 0;
    // For ids without a built-in writer, even a null source answers NR_FORMAT_NOT_SUPPORTED. So
    // the writer check runs before the null check.
    for (FileType id = 0; id <= FT_LAST; ++id) {
        RecordingWriter file;
        file.id = id;
        if (HasBuiltInWriter(id)) {
            ++writers;
            EXPECT_EQ(file.SaveFrom(L"out.x", nullptr), NR_INVALID_DATA) << id;
            EXPECT_EQ(file.SaveFrom(L"out.x", &source), NR_OK) << id;
            EXPECT_EQ(file.saves, 1) << id;
        } else {
            EXPECT_EQ(file.SaveFrom(L"out.x", nullptr), NR_FORMAT_NOT_SUPPORTED) << id;
            EXPECT_EQ(file.SaveFrom(L"out.x", &source), NR_FORMAT_NOT_SUPPORTED) << id;
            EXPECT_EQ(file.saves, 0) << id;
        }
    }
    // Exactly 20 ids report a built-in writer, and FT_PLUGIN is not one of them.
    EXPECT_EQ(writers, 20);
    EXPECT_FALSE(HasBuiltInWriter(FT_PLUGIN));

    // A holder answering a writer's id still writes nothing.
    NImageFileGeneric holder;
    // The generic holder refuses SaveFrom even while it answers a writer's id, so its refusal does
    // not depend on the stored id.
    holder.formatId = FT_JPG;
    EXPECT_EQ(holder.SaveFrom(L"out.jpg", nullptr), NR_FORMAT_NOT_SUPPORTED);
    EXPECT_EQ(holder.SaveFrom(L"out.jpg", &source), NR_FORMAT_NOT_SUPPORTED);
}

TEST(NImageFile, PictureChoiceTakesTheGivenOrTheOwn)
{
    NImageFile file;
    NImageBuffer given;
    // The OrOwn helpers return the given object when it is non-null and the file's own member
    // otherwise.
    EXPECT_EQ(&file.PictureOrOwn(&given), &given);
    EXPECT_EQ(&file.PictureOrOwn(nullptr), &file.picture);
    ImageMetadata givenMetadata;
    EXPECT_EQ(&file.MetadataOrOwn(&givenMetadata), &givenMetadata);
    EXPECT_EQ(&file.MetadataOrOwn(nullptr), &file.metadata);

    // Only a picture with pixels is saved; an empty given picture does not fall back to the own.
    EXPECT_EQ(file.PictureToSave(nullptr), nullptr);
    // Once the own picture has pixels, PictureToSave(nullptr) returns it. An empty given picture
    // still returns null, so the choice falls back to the own picture only when none is given.
    ASSERT_TRUE(file.picture.Create(3, 1, 8, 0));
    EXPECT_EQ(file.PictureToSave(nullptr), &file.picture);
    EXPECT_EQ(file.PictureToSave(&given), nullptr);
    ASSERT_TRUE(given.Create(2, 2, 24, 0));
    EXPECT_EQ(file.PictureToSave(&given), &given);
}

namespace {

// The signature check receives the header and the number of bytes read. It accepts only when at
// least two bytes arrived and they are 'A' then 'B'.
bool StartsAb(const uint8_t* header, size_t got)
{
    return got >= 2 && header[0] == 'A' && header[1] == 'B';
}

// Opens the path through either stream and answers the result, the count read and the byte after
// the header (-1 when none).
template <class Stream>
NRESULT OpenAndPeek(const std::wstring& path, size_t needed, size_t& got, int& next,
                    NImageFile::SignatureCheck check = StartsAb)
{
    Stream in;
    uint8_t header[6] = {};
    // Presetting got to 99 lets the cases tell whether OpenHeader wrote the count at all; when the
    // file cannot be opened, it stays 99.
    got = 99;
    const NRESULT result = NImageFile::OpenHeader(in, path.c_str(), header, sizeof(header), check, needed, &got);
    next = -1;
    uint8_t byte = 0;
    if (result == NR_OK) {
        // The byte after the header shows where the stream is left: right after the bytes
        // OpenHeader read. StdioStream returns that byte from ReadByte, while FormatStream fills
        // it through ReadExact.
        if constexpr (std::is_same_v<Stream, StdioStream>)
            next = in.ReadByte();
        else if (in.ReadExact(&byte, 1))
            next = byte;
    }
    return result;
}

}  // namespace

TEST(NImageFile, OpenHeaderAnswersTheReadersCodesInTheirOrder)
{
    TestDir dir;
    struct Case {
        const char* name;
        const char* bytes;      // null: no file
        size_t needed;
        NRESULT result;
        size_t got;            // 99: not set
        int next;
    };
    // Tracing the cases in order: a missing file fails to open. An empty file is not this format,
    // with 0 read. "XB" fails the signature before its shortness counts. "ABcd" needs 6 but has 4,
    // so it answers NR_INVALID_DATA. With needed set to 4, it succeeds, and no byte follows. A
    // 7-byte file reads the 6-byte buffer and leaves 'g' next. "BAcdefg" fails the signature even
    // with needed at 0.
    const Case cases[] = {
        {"no file", nullptr, 6, NR_FILE_OPEN_READ, 99, -1},
        {"empty", "", 6, NR_NOT_THIS_FORMAT, 0, -1},
        // The signature is checked before the length: a short file of another format is not ours.
        {"short, other", "XB", 6, NR_NOT_THIS_FORMAT, 2, -1},
        {"short, ours", "ABcd", 6, NR_INVALID_DATA, 4, -1},
        {"short, enough", "ABcd", 4, NR_OK, 4, -1},
        {"whole", "ABcdefg", 6, NR_OK, 6, 'g'},
        {"long, other", "BAcdefg", 0, NR_NOT_THIS_FORMAT, 6, -1},
    };
    for (const Case& c : cases) {
        // The name is widened one char at a time, which gives the right path only for the ASCII
        // names used here.
        const std::wstring path = dir.File(std::wstring(c.name, c.name + strlen(c.name)) + L".bin");
        if (c.bytes) {
            ASSERT_TRUE(WriteWholeFile(path, c.bytes, strlen(c.bytes)));
        }
        size_t got = 0;
        int next = 0;
        // Both stream types must give the same result, count and next byte for every case.
        EXPECT_EQ(OpenAndPeek<StdioStream>(path, c.needed, got, next), c.result) << c.name;
        EXPECT_EQ(got, c.got) << c.name;
        EXPECT_EQ(next, c.next) << c.name;
        EXPECT_EQ(OpenAndPeek<FormatStream>(path, c.needed, got, next), c.result) << c.name;
        EXPECT_EQ(got, c.got) << c.name;
        EXPECT_EQ(next, c.next) << c.name;
    }

    // Without a signature only the length counts.
    const std::wstring other = dir.File(L"long, other.bin");
    size_t got = 0;
    int next = 0;
    // These reuse the files the loop wrote in the same directory. With a null check, "ABcd" is
    // still too short, while "BAcdefg" now opens with 6 bytes read and 'g' left next.
    EXPECT_EQ(OpenAndPeek<StdioStream>(dir.File(L"short, ours.bin"), 6, got, next, nullptr), NR_INVALID_DATA);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(OpenAndPeek<StdioStream>(other, 6, got, next, nullptr), NR_OK);
    EXPECT_EQ(next, 'g');
    EXPECT_EQ(OpenAndPeek<FormatStream>(other, 6, got, next, nullptr), NR_OK);
    EXPECT_EQ(got, 6u);
}

TEST(NImageFile, OpenHeaderReadsTheBytesStandingInForTheFile)
{
    TestDir dir;
    const std::wstring path = dir.File(L"absent.bin");
    const char bytes[] = "ABcdefXYZ";
    // sizeof minus 1 leaves out the string's terminating zero, giving 9 bytes.
    InputBuffer buffer(bytes, sizeof(bytes) - 1);
    InputStandIn standIn(path.c_str(), buffer);
    size_t got = 0;
    int next = 0;
    // No file exists at the path, yet both streams open it and read the registered bytes, leaving
    // 'X' after the 6-byte header.
    EXPECT_EQ(OpenAndPeek<StdioStream>(path, 6, got, next), NR_OK);
    EXPECT_EQ(got, 6u);
    EXPECT_EQ(next, 'X');
    EXPECT_EQ(OpenAndPeek<FormatStream>(path, 6, got, next), NR_OK);
    EXPECT_EQ(next, 'X');
}

TEST(NImageFile, FileNameIsStoredAndNeverNull)
{
    NImageFile file;
    file.SetFileName(L"C:\\pictures\\a.jpg");
    EXPECT_STREQ(file.GetFileName(), L"C:\\pictures\\a.jpg");
    // A null name is stored as an empty string, so GetFileName never returns null.
    file.SetFileName(nullptr);
    ASSERT_NE(file.GetFileName(), nullptr);
    EXPECT_STREQ(file.GetFileName(), L"");
}

TEST(NImageFile, GenericHolderAnswersItsStoredId)
{
    NImageFileGeneric generic;
    EXPECT_EQ(generic.GetFormatId(), 0);
    generic.formatId = FT_RAW;
    NImageFile* base = &generic;
    // The id is read through a base pointer, which shows GetFormatId is dispatched to the stored
    // formatId. The check also pins FT_RAW's numeric value.
    EXPECT_EQ(base->GetFormatId(), 36);
    EXPECT_EQ(base->Load(L"x.raw", 0, 1, nullptr), NR_FORMAT_NOT_SUPPORTED);
}

TEST(NImageFile, OwnerDeletesThroughTheBaseReleasingDerivedMembers)
{
    // The counter is static so the local struct's destructor can reach it without a capture.
    static int destroyed = 0;
    struct WithMember : NImageFile {
        ~WithMember() override { ++destroyed; }
        NString own = L"decoder message";
    };
    // destroyed becomes 1 only if deleting through a NImageFile pointer runs the derived
    // destructor. The picture and EXIF data are filled first so the base also has owned data to
    // release.
    std::unique_ptr<NImageFile> owner(new WithMember);
    ASSERT_TRUE(owner->picture.Create(4, 3, 24, 0));
    ASSERT_TRUE(owner->metadata.exif.Reset());
    owner.reset();
    EXPECT_EQ(destroyed, 1);
}
