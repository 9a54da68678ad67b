// Writing JPEG files: the frame and segments written, grey and colour palettes, EXIF brought up
// to date, comments, XMP, IPTC, the colour order of a round trip, and failures that leave no
// file behind.
#include "imagefile/formats/NImageFileJPG.h"

#include "common/TestFiles.h"
#include "JpegTestCodec.h"

#include <libexif/exif-data.h>
#include <libiptcdata/iptc-data.h>
#include <libiptcdata/iptc-dataset.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using jpegtest::Bytes;

namespace {

// Rows of an NImageBuffer are stored bottom-up, so row y counted from the top is stored row height
// - 1 - y. In a 16-row picture, y = 0 is stored row 15, at bits + 15 * stride.
uint8_t* RowFromTop(NImageBuffer& picture, int y)
{
    return picture.bits + static_cast<size_t>(picture.height - 1 - y) * picture.stride;
}

// Blue-first pixel (x, y from the top) of a 24-bit picture.
void SetPixel(NImageBuffer& picture, int x, int y, uint8_t red, uint8_t green, uint8_t blue)
{
    // Each 24-bit pixel takes three bytes, so pixel x starts at byte 3 * x of its row. The bytes
    // go blue, green, red, and the round-trip test checks that order again after decoding.
    uint8_t* p = RowFromTop(picture, y) + 3 * x;
    p[0] = blue;
    p[1] = green;
    p[2] = red;
}

// A 24-bit picture with four flat quarters: red, green (top), blue, white (bottom).
void MakeQuarters(NImageBuffer& picture, int width, int height)
{
    ASSERT_TRUE(picture.Create(width, height, 24, 0));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The quarters split at width / 2 and height / 2. For the 32 x 16 picture, x 0..15 is
            // the left half and y 0..7 the top half, giving red top-left, green top-right, blue
            // bottom-left and white bottom-right.
            const bool left = x < width / 2;
            if (y < height / 2)
                SetPixel(picture, x, y, left ? 255 : 0, left ? 0 : 255, 0);
            else
                SetPixel(picture, x, y, left ? 0 : 255, left ? 0 : 255, 255);
        }
    }
}

// Gives an entry's value as libexif formats it as text (for example "Inch" or "Top-left"), or
// "<absent>" when the IFD has no entry for the tag. The 256-byte buffer caps the text.
std::string EntryText(ExifData* data, ExifIfd ifd, ExifTag tag)
{
    ExifEntry* entry = exif_content_get_entry(data->ifd[ifd], tag);
    if (!entry)
        return "<absent>";
    char value[256] = {};
    exif_entry_get_value(entry, value, sizeof(value));
    return value;
}

class JpegWriteTest : public ::testing::Test {
protected:
    // Every call saves to the same out.jpg, so a second call overwrites the first file, while the
    // bytes already returned stay in the caller's copy. The result is checked with EXPECT, not
    // ASSERT, so the file is read whatever Save answered.
    Bytes SaveAndRead(NImageFileJPG& jpeg, NImageBuffer* picture, ImageMetadata* metadata, NRESULT expected = NR_OK)
    {
        const std::wstring path = dir.File(L"out.jpg");
        EXPECT_EQ(expected, jpeg.Save(path.c_str(), picture, metadata));
        Bytes bytes;
        ReadWholeFile(path, bytes);
        return bytes;
    }
    // Each test gets its own folder, and every path in these tests is made inside it with
    // dir.File.
    TestDir dir;
};

TEST_F(JpegWriteTest, DefaultSaveIsBaselineQuality85With2x1ChromaAndJfifDensity)
{
    NImageBuffer picture;
    MakeQuarters(picture, 32, 16);
    picture.dpiX = 300;
    picture.dpiY = 150;
    NImageFileJPG jpeg;
    const Bytes file = SaveAndRead(jpeg, &picture, nullptr);
    ASSERT_GT(file.size(), 100u);

    // 0xE0 is the APP0 marker, and exactly one is expected, holding the JFIF header.
    const auto app0 = jpegtest::FindSegments(file, 0xE0);
    ASSERT_EQ(1u, app0.size());
    const Bytes jfif = jpegtest::SegmentBody(file, app0[0]);
    // Comparing five bytes checks the NUL after "JFIF" too. The body then has the version at bytes
    // 5 and 6, the density unit at byte 7 and the two big-endian densities at bytes 8 to 11.
    EXPECT_EQ(0, std::memcmp(jfif.data(), "JFIF", 5));
    EXPECT_EQ(1, jfif[7]);                       // dots per inch
    // The densities come from picture.dpiX and dpiY, so 300 and 150 must arrive unchanged.
    EXPECT_EQ(300, (jfif[8] << 8) | jfif[9]);
    EXPECT_EQ(150, (jfif[10] << 8) | jfif[11]);

    // 0xC0 marks a baseline frame and 0xC2 a progressive one, and the default save must write only
    // the former.
    ASSERT_EQ(1u, jpegtest::FindSegments(file, 0xC0).size());   // baseline frame
    EXPECT_TRUE(jpegtest::FindSegments(file, 0xC2).empty());
    const Bytes sof = jpegtest::SegmentBody(file, jpegtest::FindSegments(file, 0xC0)[0]);
    // In the frame body, byte 5 is the component count, and each component then takes three bytes
    // (id, sampling factors, table). So bytes 7, 10 and 13 are the sampling factors of the three
    // components.
    ASSERT_EQ(3, sof[5]);
    // 0x21 means the first component is sampled 2 across by 1 down and the other two 1 by 1, so
    // chroma is halved horizontally only.
    EXPECT_EQ(0x21, sof[7]);
    EXPECT_EQ(0x11, sof[10]);
    EXPECT_EQ(0x11, sof[13]);
    // The luminance table's DC entry: 16 at quality 85 is 16 * 30 / 100 = 5.
    const Bytes dqt = jpegtest::SegmentBody(file, jpegtest::FindSegments(file, 0xDB).at(0));
    // The first DQT byte holds precision and table id. 0 means an 8-bit table number 0, so byte 1
    // is that table's first (DC) entry.
    EXPECT_EQ(0, dqt[0]);
    EXPECT_EQ(5, dqt[1]);

    // Optimised Huffman tables make the file smaller than the standard ones.
    ImageSaveOptions standard;
    // With optimisation off, the writer uses the standard Huffman tables, which serve as the
    // baseline for the size comparison.
    standard.jpegOptimize = 0;
    NImageFileJPG plain;
    plain.SetSaveOptions(&standard);
    // This second save overwrites out.jpg, which does not matter because the default file's bytes
    // were read already.
    EXPECT_LT(file.size(), SaveAndRead(plain, &picture, nullptr).size());
}

TEST_F(JpegWriteTest, ProgressiveOptionWritesAProgressiveFrame)
{
    NImageBuffer picture;
    MakeQuarters(picture, 32, 16);
    ImageSaveOptions options;
    // A progressive frame must replace the baseline one, not appear beside it.
    options.jpegProgressive = 1;
    NImageFileJPG jpeg;
    jpeg.SetSaveOptions(&options);
    const Bytes file = SaveAndRead(jpeg, &picture, nullptr);
    EXPECT_EQ(1u, jpegtest::FindSegments(file, 0xC2).size());
    EXPECT_TRUE(jpegtest::FindSegments(file, 0xC0).empty());
}

TEST_F(JpegWriteTest, RoundTripKeepsTheColoursInTheirChannels)
{
    NImageBuffer picture;
    // The 32 x 32 picture has quarters of 16 x 16 pixels.
    MakeQuarters(picture, 32, 32);
    NImageFileJPG writer;
    const std::wstring path = dir.File(L"quarters.jpg");
    ASSERT_EQ(NR_OK, writer.Save(path.c_str(), &picture, nullptr));
    NImageFileJPG reader;
    ASSERT_EQ(NR_OK, reader.Load(path.c_str(), 0, 0, nullptr));
    ASSERT_EQ(24, reader.picture.bpp);
    struct Probe {
        int x, y;
        int red, green, blue;
    };
    // Each probe sits at coordinate 4 or 27, well away from the quarter edge at 16, so smearing
    // along the borders does not reach it. The tolerance of 12 absorbs the lossy coding.
    const Probe probes[] = {{4, 4, 255, 0, 0}, {27, 4, 0, 255, 0}, {4, 27, 0, 0, 255}, {27, 27, 255, 255, 255}};
    for (const Probe& p : probes) {
        const uint8_t* px = RowFromTop(reader.picture, p.y) + 3 * p.x;
        // If red and blue were swapped on the way through, byte 0 of the red quarter would read
        // 255 and fail here.
        EXPECT_NEAR(p.blue, px[0], 12) << p.x << "," << p.y;
        EXPECT_NEAR(p.green, px[1], 12) << p.x << "," << p.y;
        EXPECT_NEAR(p.red, px[2], 12) << p.x << "," << p.y;
    }
}

TEST_F(JpegWriteTest, PalettePicturesAreWrittenGreyOrInColour)
{
    struct Case {
        const char* name;
        uint8_t (*entry)(int index, int channel);
        int components;
        int expected;   // the decoded grey of index 200 (first channel for colour)
    };
    // Both grey palettes must give a one-component file. The inverted one shows that palette
    // values, not indices, are written: 255 - 200 = 55. The third palette differs between
    // channels, so it needs three components, and index 200 must decode to 200 in the first
    // sample.
    const Case cases[] = {
        {"grey ramp", [](int i, int) { return static_cast<uint8_t>(i); }, 1, 200},
        {"inverted grey", [](int i, int) { return static_cast<uint8_t>(255 - i); }, 1, 55},
        {"colour", [](int i, int c) { return static_cast<uint8_t>(c == 0 ? i : 0); }, 3, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each palette entry takes three bytes, channel ch of entry i at 3 * i + ch.
        uint8_t palette[256 * 3];
        for (int i = 0; i < 256; ++i)
            for (int ch = 0; ch < 3; ++ch)
                palette[3 * i + ch] = c.entry(i, ch);
        NImageBuffer picture;
        ASSERT_TRUE(picture.Create(16, 16, 8, 0, palette));
        // Every pixel holds index 200, so every decoded sample should be that entry's value.
        for (int y = 0; y < 16; ++y)
            std::memset(RowFromTop(picture, y), 200, 16);
        NImageFileJPG jpeg;
        const Bytes file = SaveAndRead(jpeg, &picture, nullptr);
        // .at(0) throws, failing the case, if no baseline frame was written.
        const Bytes sof = jpegtest::SegmentBody(file, jpegtest::FindSegments(file, 0xC0).at(0));
        EXPECT_EQ(c.components, sof[5]);
        const jpegtest::Decoded decoded =
            jpegtest::DecodeReference(file, c.components == 1 ? JCS_GRAYSCALE : JCS_RGB);
        EXPECT_NEAR(c.expected, decoded.samples[0], 2);
    }
}

TEST_F(JpegWriteTest, ThirtyTwoBitPicturesAreFlattenedOntoWhite)
{
    NImageBuffer picture;
    ASSERT_TRUE(picture.Create(16, 16, 32, 0));
    // All four bytes of every pixel are zero, so alpha is 0 and flattening leaves only the white
    // background. Samples decode near 255, where black would give 0.
    std::memset(picture.bits, 0, static_cast<size_t>(picture.stride) * picture.height);   // transparent black
    NImageFileJPG jpeg;
    const Bytes file = SaveAndRead(jpeg, &picture, nullptr);
    const jpegtest::Decoded decoded = jpegtest::DecodeReference(file, JCS_RGB);
    EXPECT_NEAR(255, decoded.samples[0], 2);
}

TEST_F(JpegWriteTest, NewExifDescribesThePicture)
{
    NImageBuffer picture;
    MakeQuarters(picture, 40, 20);
    picture.dpiX = 300;
    picture.dpiY = 200;
    NImageFileJPG writer;
    const std::wstring path = dir.File(L"exif.jpg");
    // No metadata is passed, so the EXIF checked below is built from the picture alone.
    ASSERT_EQ(NR_OK, writer.Save(path.c_str(), &picture, nullptr));

    NImageFileJPG reader;
    ASSERT_EQ(NR_OK, reader.Load(path.c_str(), 0, 0, nullptr));
    ASSERT_TRUE(reader.metadata.exif.hasExif);
    ExifData* data = reader.metadata.exif.data;
    // find returning 0 means the Make text begins with the expected prefix; whatever follows it is
    // not checked.
    EXPECT_EQ(0u, EntryText(data, EXIF_IFD_0, EXIF_TAG_MAKE).find("Verolib "));
    EXPECT_EQ("NImageFileJPG 1.0.2", EntryText(data, EXIF_IFD_0, EXIF_TAG_SOFTWARE));
    // EXIF dates take the form YYYY:MM:DD HH:MM:SS, 14 digits plus 5 separators = 19 characters.
    // Only the length is checked because the time of the save varies.
    EXPECT_EQ(19u, EntryText(data, EXIF_IFD_0, EXIF_TAG_DATE_TIME).size());
    double x = 0;
    double y = 0;
    // The zero starting values cannot match 300 and 200, so a pass means the values came from the
    // tags.
    EXPECT_TRUE(reader.metadata.exif.GetTagDouble(x, EXIF_IFD_0, EXIF_TAG_X_RESOLUTION));
    EXPECT_TRUE(reader.metadata.exif.GetTagDouble(y, EXIF_IFD_0, EXIF_TAG_Y_RESOLUTION));
    EXPECT_EQ(300.0, x);
    EXPECT_EQ(200.0, y);
    EXPECT_EQ("Inch", EntryText(data, EXIF_IFD_0, EXIF_TAG_RESOLUTION_UNIT));
    // The dimensions are the picture's own 40 by 20, compared as libexif's text.
    EXPECT_EQ("40", EntryText(data, EXIF_IFD_0, EXIF_TAG_IMAGE_WIDTH));
    EXPECT_EQ("20", EntryText(data, EXIF_IFD_0, EXIF_TAG_IMAGE_LENGTH));
    EXPECT_EQ("Top-left", EntryText(data, EXIF_IFD_0, EXIF_TAG_ORIENTATION));
    // The EXIF block follows the JFIF segment.
    Bytes file;
    ReadWholeFile(path, file);
    const auto app1 = jpegtest::FindSegments(file, 0xE1);
    ASSERT_EQ(1u, app1.size());
    // Compares segment offsets: the APP0 segment must lie earlier in the file than the APP1 one.
    EXPECT_LT(jpegtest::FindSegments(file, 0xE0).at(0), app1[0]);
    // EXIF in APP1 starts with "Exif" and two NUL bytes, six bytes in all.
    EXPECT_EQ(0, std::memcmp(jpegtest::SegmentBody(file, app1[0]).data(), "Exif\0\0", 6));
}

TEST_F(JpegWriteTest, CameraExifIsKeptWithItsOrientationButResolutionAndThumbnailAreReplaced)
{
    NImageFileJPG camera;
    ASSERT_EQ(NR_OK, camera.Load(TestDataPath(L"jpeg\\exif-orientation6.jpg").c_str(), 0, 0, nullptr));
    ExifData* source = camera.metadata.exif.data;
    ASSERT_NE(nullptr, source);
    // Gives the loaded EXIF a 64-byte thumbnail of filler bytes so the save can be seen to drop
    // it; ExifData keeps its thumbnail in data and size.
    source->data = static_cast<unsigned char*>(std::malloc(64));
    std::memset(source->data, 0xAB, 64);
    source->size = 64;
    // The saved resolution is taken from the picture, so the 72 set here must replace whatever the
    // camera file held.
    camera.picture.dpiX = 72;
    camera.picture.dpiY = 72;

    const std::wstring path = dir.File(L"resaved.jpg");
    // With no picture and no metadata passed, Save writes the object's own loaded picture and
    // EXIF.
    ASSERT_EQ(NR_OK, camera.Save(path.c_str(), nullptr, nullptr));
    NImageFileJPG reader;
    ASSERT_EQ(NR_OK, reader.Load(path.c_str(), 0, 0, nullptr));
    ExifData* data = reader.metadata.exif.data;
    ASSERT_NE(nullptr, data);
    EXPECT_EQ("TestCam", EntryText(data, EXIF_IFD_0, EXIF_TAG_MAKE));
    EXPECT_EQ("2021:06:15 10:20:30", EntryText(data, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL));
    // The kept camera block gets no Software entry, unlike the new block made in the previous
    // test.
    EXPECT_EQ("<absent>", EntryText(data, EXIF_IFD_0, EXIF_TAG_SOFTWARE));
    // The pixels were saved as they were stored, so the file still has to be turned on showing.
    EXPECT_EQ("Right-top", EntryText(data, EXIF_IFD_0, EXIF_TAG_ORIENTATION));
    double x = 0;
    EXPECT_TRUE(reader.metadata.exif.GetTagDouble(x, EXIF_IFD_0, EXIF_TAG_X_RESOLUTION));
    EXPECT_EQ(72.0, x);
    // A size of 0 means the reloaded EXIF carries no thumbnail.
    EXPECT_EQ(0u, data->size);
    EXPECT_EQ(0u, camera.metadata.exif.data->size);   // the source's metadata was changed too

    // Loaded upright (turned by its orientation), the picture is saved with orientation 1.
    NImageFileJPG turned;
    ImageLoadOptions options;
    options.applyOrientation = 1;
    turned.SetLoadOptions(&options);
    ASSERT_EQ(NR_OK, turned.Load(TestDataPath(L"jpeg\\exif-orientation6.jpg").c_str(), 0, 0, nullptr));
    const std::wstring upright = dir.File(L"resaved-upright.jpg");
    ASSERT_EQ(NR_OK, turned.Save(upright.c_str(), nullptr, nullptr));
    NImageFileJPG again;
    ASSERT_EQ(NR_OK, again.Load(upright.c_str(), 0, 0, nullptr));
    ASSERT_NE(nullptr, again.metadata.exif.data);
    EXPECT_EQ("Top-left", EntryText(again.metadata.exif.data, EXIF_IFD_0, EXIF_TAG_ORIENTATION));
    // The reloaded picture must be 16 wide, the width of the picture as turned upright on load.
    EXPECT_EQ(16, again.picture.width);
    EXPECT_EQ("TestCam", EntryText(again.metadata.exif.data, EXIF_IFD_0, EXIF_TAG_MAKE));
}

TEST_F(JpegWriteTest, ExifToolFileKeepsItsCameraFactsButNotItsThumbnail)
{
    // Big-endian EXIF with a real 598-byte thumbnail in IFD1.
    NImageFileJPG camera;
    ASSERT_EQ(NR_OK, camera.Load(TestDataPath(L"jpeg\\exif-thumbnail.jpg").c_str(), 0, 0, nullptr));
    ASSERT_NE(nullptr, camera.metadata.exif.data);
    // Before the save, the loaded EXIF holds the 598-byte thumbnail in data->size.
    ASSERT_EQ(598u, camera.metadata.exif.data->size);

    const std::wstring path = dir.File(L"resaved-exiftool.jpg");
    ASSERT_EQ(NR_OK, camera.Save(path.c_str(), nullptr, nullptr));
    NImageFileJPG reader;
    ASSERT_EQ(NR_OK, reader.Load(path.c_str(), 0, 0, nullptr));
    ExifData* data = reader.metadata.exif.data;
    ASSERT_NE(nullptr, data);
    EXPECT_EQ("TestCam", EntryText(data, EXIF_IFD_0, EXIF_TAG_MAKE));
    EXPECT_EQ("TC-1 Mark II", EntryText(data, EXIF_IFD_0, EXIF_TAG_MODEL));
    EXPECT_EQ("2022:03:04 05:06:07", EntryText(data, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL));
    EXPECT_EQ(0u, data->size);
    EXPECT_EQ(70, reader.picture.width);
    EXPECT_EQ(46, reader.picture.height);
}

TEST_F(JpegWriteTest, CommentComesFromTheMetadataElseFromTheOptions)
{
    struct Case {
        const wchar_t* metadataComment;
        const wchar_t* optionsComment;
        const char* written;   // null: no COM segment
    };
    // As these cases show, a one-character comment counts as none. "x" gives way to the options
    // text, and "y" with an empty metadata comment writes no COM segment at all.
    const Case cases[] = {
        {L"Holiday", L"Default text", "Holiday"},
        {L"x", L"Default text", "Default text"},
        {L"", L"y", nullptr},
        {L"", L"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.optionsComment);
        NImageBuffer picture;
        MakeQuarters(picture, 8, 8);
        ImageSaveOptions options;
        options.jpegComment = c.optionsComment;
        NImageFileJPG jpeg;
        jpeg.SetSaveOptions(&options);
        jpeg.metadata.comment = c.metadataComment;
        const Bytes file = SaveAndRead(jpeg, &picture, nullptr);
        // 0xFE is the COM marker.
        const auto com = jpegtest::FindSegments(file, 0xFE);
        if (!c.written) {
            EXPECT_TRUE(com.empty());
            continue;
        }
        ASSERT_EQ(1u, com.size());
        const Bytes body = jpegtest::SegmentBody(file, com[0]);
        // The body holds exactly the comment's bytes, with no terminating NUL.
        EXPECT_EQ(std::string(c.written), std::string(body.begin(), body.end()));
    }

    // Long comments are cut to 254 bytes.
    NImageBuffer picture;
    MakeQuarters(picture, 8, 8);
    NImageFileJPG jpeg;
    // 600 one-byte characters, well past the cap.
    jpeg.metadata.comment = NString(L'c', 600);
    const Bytes file = SaveAndRead(jpeg, &picture, nullptr);
    EXPECT_EQ(254u, jpegtest::SegmentBody(file, jpegtest::FindSegments(file, 0xFE).at(0)).size());
}

TEST_F(JpegWriteTest, XmpPacketIsWrittenWhenLongerThanTenBytes)
{
    const std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
    // The ten-byte string sits exactly at the limit and must not be written; the longer packet
    // must be.
    for (const std::string& xmp : {std::string("0123456789"), packet}) {
        SCOPED_TRACE(xmp);
        NImageBuffer picture;
        MakeQuarters(picture, 8, 8);
        NImageFileJPG jpeg;
        jpeg.metadata.xmp = xmp;
        const std::wstring path = dir.File(L"xmp.jpg");
        ASSERT_EQ(NR_OK, jpeg.Save(path.c_str(), &picture, nullptr));
        Bytes file;
        ReadWholeFile(path, file);
        const auto app1 = jpegtest::FindSegments(file, 0xE1);   // EXIF, then XMP
        if (xmp.size() <= 10) {
            // When the packet is skipped, only the EXIF segment remains.
            EXPECT_EQ(1u, app1.size());
            continue;
        }
        ASSERT_EQ(2u, app1.size());
        const Bytes body = jpegtest::SegmentBody(file, app1[1]);
        // The body is the 29-byte namespace with its NUL, then the packet, then one trailing NUL.
        // For the 48-byte packet that is 29 + 48 + 1 = 78 bytes.
        ASSERT_EQ(29 + xmp.size() + 1, body.size());
        EXPECT_EQ(0, std::memcmp(body.data(), "http://ns.adobe.com/xap/1.0/\0", 29));
        EXPECT_EQ(0, body.back());
        NImageFileJPG reader;
        ASSERT_EQ(NR_OK, reader.Load(path.c_str(), 0, 0, nullptr));
        // Reading back yields the packet alone, without the namespace or the trailing NUL.
        EXPECT_EQ(xmp, reader.metadata.xmp);
    }
}

TEST_F(JpegWriteTest, IptcTravelsInAPhotoshopBlock)
{
    NImageBuffer picture;
    MakeQuarters(picture, 8, 8);
    NImageFileJPG jpeg;
    IptcData* iptc = iptc_data_new();
    IptcDataSet* caption = iptc_dataset_new();
    // The caption dataset in record 2 is the one looked up again after the reload.
    iptc_dataset_set_tag(caption, IPTC_RECORD_APP_2, IPTC_TAG_CAPTION);
    const char text[] = "Harbour at dusk";
    // sizeof(text) - 1 leaves out the string's NUL, so 15 bytes are stored.
    iptc_dataset_set_data(caption, reinterpret_cast<const unsigned char*>(text), sizeof(text) - 1,
                          IPTC_DONT_VALIDATE);
    iptc_data_add_dataset(iptc, caption);
    // The test's own reference is released once the dataset has been added to the IPTC data.
    iptc_dataset_unref(caption);
    // Both the pointer and hasIptc are set before the save.
    jpeg.metadata.iptc.data = iptc;
    jpeg.metadata.iptc.hasIptc = 1;

    const std::wstring path = dir.File(L"iptc.jpg");
    ASSERT_EQ(NR_OK, jpeg.Save(path.c_str(), &picture, nullptr));
    Bytes file;
    ReadWholeFile(path, file);
    // 0xED is the APP13 marker, and one such segment must carry the IPTC data.
    const auto app13 = jpegtest::FindSegments(file, 0xED);
    ASSERT_EQ(1u, app13.size());
    // Only the 13-byte signature at the start of the body is compared.
    EXPECT_EQ(0, std::memcmp(jpegtest::SegmentBody(file, app13[0]).data(), "Photoshop 3.0", 13));

    NImageFileJPG reader;
    ASSERT_EQ(NR_OK, reader.Load(path.c_str(), 0, 0, nullptr));
    ASSERT_TRUE(reader.metadata.iptc.hasIptc);
    IptcDataSet* found = iptc_data_get_dataset(reader.metadata.iptc.data, IPTC_RECORD_APP_2, IPTC_TAG_CAPTION);
    ASSERT_NE(nullptr, found);
    char value[64] = {};
    // The 64-byte buffer holds the 15-character caption with room for its NUL.
    iptc_dataset_get_as_str(found, value, sizeof(value));
    EXPECT_STREQ(text, value);
    iptc_dataset_unref(found);
}

TEST_F(JpegWriteTest, FailuresLeaveNoFile)
{
    NImageFileJPG jpeg;
    NImageBuffer empty;
    // An empty picture and no picture at all (the object's own picture is empty too) both fail
    // before any file is made.
    EXPECT_EQ(NR_PICTURE_NOT_VALID, jpeg.Save(dir.File(L"none.jpg").c_str(), &empty, nullptr));
    EXPECT_EQ(NR_PICTURE_NOT_VALID, jpeg.Save(dir.File(L"none.jpg").c_str(), nullptr, nullptr));
    EXPECT_FALSE(FileExists(dir.File(L"none.jpg")));

    NImageBuffer picture;
    MakeQuarters(picture, 8, 8);
    // The folder does not exist, so the file cannot be opened for writing.
    EXPECT_EQ(NR_FILE_OPEN_WRITE, jpeg.Save(dir.File(L"no-such-folder\\out.jpg").c_str(), &picture, nullptr));

    // An XMP packet too long for one segment.
    jpeg.metadata.xmp.assign(70000, 'x');
    const std::wstring path = dir.File(L"too-long.jpg");
    EXPECT_EQ(NR_ENCODE_FAILED, jpeg.Save(path.c_str(), &picture, nullptr));
    EXPECT_FALSE(FileExists(path));
    // The longest packet that fits: 65533 - 29 - 1 bytes.
    jpeg.metadata.xmp.assign(65503, 'x');
    // 65533 is the 65535 that a two-byte segment length can express, less the two bytes of the
    // length itself.
    EXPECT_EQ(NR_OK, jpeg.Save(path.c_str(), &picture, nullptr));
    // Deleting the file means the FileExists check after the next, failing save can only see a
    // file that save left behind.
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    jpeg.metadata.xmp.assign(65504, 'x');
    EXPECT_EQ(NR_ENCODE_FAILED, jpeg.Save(path.c_str(), &picture, nullptr));
    EXPECT_FALSE(FileExists(path));
}

TEST_F(JpegWriteTest, SaveFromWritesTheSourcesPictureAndMetadata)
{
    NImageFileJPG source;
    MakeQuarters(source.picture, 8, 8);
    source.metadata.comment = L"From the source";
    NImageFileJPG writer;
    // Without a source object, SaveFrom answers NR_INVALID_DATA.
    EXPECT_EQ(NR_INVALID_DATA, writer.SaveFrom(dir.File(L"a.jpg").c_str(), nullptr));
    // The writer's own picture is empty, so the file is made from the source's picture and
    // comment.
    ASSERT_EQ(NR_OK, writer.SaveFrom(dir.File(L"a.jpg").c_str(), &source));
    NImageFileJPG reader;
    ASSERT_EQ(NR_OK, reader.Load(dir.File(L"a.jpg").c_str(), 0, 0, nullptr));
    EXPECT_STREQ(L"From the source", reader.metadata.comment.c_str());
}

}  // namespace
