// The seam through which a format class hands a picture it took out of (or puts into) its own
// file to the factories: the writer's options reach the writer, and what was saved loads back.
#include "imagefile/extra/EmbeddedPicture.h"

#include "RasterFixtures.h"
#include "imagefile/ImageOptions.h"

#include <gtest/gtest.h>

TEST(EmbeddedPicture, SavesWithTheWritersOptionsAndLoadsBack)
{
    TestDir dir;
    NImageBuffer source;
    ASSERT_TRUE(source.Create(9, 5, 24, RGB(10, 200, 30)));
    ImageSaveOptions interlaced;
    interlaced.pngInterlace = 1;
    const struct {
        const wchar_t* name;
        ImageSaveOptions* options;
        uint8_t interlaceByte;  // of the PNG header
    } cases[] = {{L"defaults.png", nullptr, 0}, {L"interlaced.png", &interlaced, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        const std::wstring path = dir.File(c.name);
        ASSERT_EQ(SaveEmbeddedPicture(source, path.c_str(), FT_PNG, c.options), NR_OK);
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(ReadWholeFile(path, bytes));
        ASSERT_GT(bytes.size(), 28u);
        EXPECT_EQ(bytes[28], c.interlaceByte);

        NImageBuffer back;
        ASSERT_EQ(LoadEmbeddedPicture(back, path.c_str(), FT_PNG), NR_OK);
        EXPECT_EQ(back.width, 9);
        EXPECT_EQ(back.height, 5);
        const Rgba p = PixelAt(back, 8, 4);
        EXPECT_EQ(RGB(p.r, p.g, p.b), RGB(10, 200, 30));
    }
}
