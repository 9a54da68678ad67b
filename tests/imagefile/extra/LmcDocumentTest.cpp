// The document file through NObjectDocument::Save and Load: every object type written and read
// back, the old versions and record forms built by hand, and damaged files (sizes, counts and
// lengths that do not fit, truncation).
#include "docobjects/DocFileStream.h"
#include "LmcFixtures.h"
#include "common/MessageBoxAnswerer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <memory>

using namespace lmc;

namespace {

// Fills the fields every object shares, with values worked out from the id so that each object
// differs and a mix-up between two records shows in ExpectSameCommon. For example, id 3 gives rect
// {3, 6, 53, 46}, shadowColour 0x0A0B0F and opacity 103.
void Common(DocObject& o, int32_t type, int32_t id, float angle = 0.0f)
{
    // Init runs first because the caller reuses one DocObject for every object. Without it, a
    // field set for an earlier object, such as hidden, would carry over into the next one.
    o.Init();
    o.type = type;
    o.id = id;
    o.rect = RECT{id, 2 * id, id + 50, 2 * id + 40};
    o.shadow = 1;
    o.shadowColour = 0x0A0B0C + id;
    // 100 + id stays below 256 for the twelve ids used here, so the cast to uint8_t never wraps.
    o.opacity = static_cast<uint8_t>(100 + id);
    o.angle = angle;
    o.locked = 1;
    // Only byte 2 is marked. ExpectSameCommon compares the first six bytes, so a reader that drops
    // or shifts these bytes fails that check.
    o.furtherBytes[2] = static_cast<uint8_t>(id);
}

// Builds a test picture of the given size and depth, filled by FillPattern. An 8 bpp picture gets
// its own 256-entry palette. Each ASSERT only ends this helper, not the calling test, so callers
// go on to check the result.
void Picture(NImageBuffer& pic, int width, int height, int bpp = 24)
{
    if (bpp == 8) {
        // The palette has 256 entries of three bytes each. The three channels follow different
        // rules so that a swapped or shifted palette is caught.
        uint8_t palette[256 * 3];
        for (int i = 0; i < 256; ++i) {
            palette[3 * i] = static_cast<uint8_t>(i);
            palette[3 * i + 1] = static_cast<uint8_t>(255 - i);
            // The cast keeps only the low byte of i * 7. For example, i = 40 gives 280, which is
            // stored as 24.
            palette[3 * i + 2] = static_cast<uint8_t>(i * 7);
        }
        ASSERT_TRUE(pic.Create(width, height, 8, 0, palette));
    } else {
        ASSERT_TRUE(pic.Create(width, height, bpp, 0, nullptr));
    }
    FillPattern(pic);
    // The two axes get different resolutions so that a reader that swaps dpiX and dpiY is caught.
    pic.dpiX = 150;
    pic.dpiY = 72;
}

// One object of every type that a document holds.
void FillDocument(NObjectDocument& doc)
{
    // A single DocObject is reused for every object. Common re-initialises it before each Add
    // call.
    DocObject o;
    {
        RectanglePayload p{0x111111, 0x222222, 1, 3, 2, 9};
        Common(o, DOC_RECTANGLE, 1, 15.0f);
        doc.AddRectangle(o, &p);
    }
    {
        EllipsePayload p{0x333333, 0x444444, 0, 5, 1};
        Common(o, DOC_ELLIPSE, 2, -30.0f);
        doc.AddEllipse(o, &p);
    }
    {
        // Read back, the line is checked as a curve with id 3, pen width 4, dash style 3 and
        // colour 0x555555, from (1, 2) to (30, 40).
        LinePayload p{0x555555, 4, 3, {1, 2}, {30, 40}};
        Common(o, DOC_LINE, 3);
        doc.AddLine(o, &p);
    }
    {
        PolylinePayload p;
        p.colour = 0x666666;
        p.penWidth = 2;
        p.dashStyle = 4;
        p.storedCount = 99;   // brought in line when written
        p.points = {{0, 0}, {5, -5}, {10, 20}};
        Common(o, DOC_POLYLINE, 4);
        doc.AddPolyline(o, &p);
    }
    {
        // Callouts, image texts and curve images have no typed Add call here. Their payload is
        // moved into o and the object goes in through AddObjectCopy.
        auto p = std::make_unique<CalloutPayload>();
        wcscpy(p->text, L"callout text");
        p->textColour = 0x777777;
        p->fontSize = 14;
        wcscpy(p->font.lfFaceName, L"DejaVu Sans");
        p->font.lfWeight = 700;
        p->alignment = 2;
        p->frameColour = 0x888888;
        p->fillColour = 0x999999;
        p->filled = 1;
        p->cornerRadius = 6;
        p->dashStyle = 1;
        p->frameWidth = 2;
        p->pointerStart = {3, 4};
        p->pointerEnd = {-7, 8};
        Common(o, DOC_CALLOUT, 5);
        o.payload = std::move(p);
        doc.AddObjectCopy(&o);
        // Reset clears o after AddObjectCopy, before the next block fills it again.
        o.Reset();
    }
    {
        ArrowPayload p{0xAAAAAA, 6, 0, {5, 6}, {70, 80}, 3};
        Common(o, DOC_ARROW, 6);
        doc.AddArrow(o, &p);
    }
    {
        auto p = std::make_unique<ImageTextPayload>();
        wcscpy(p->text, L"under the picture");
        p->textColour = 0xBBBBBB;
        p->fontSize = 9;
        p->alignment = 1;
        p->furtherValues[0] = 41;
        p->furtherValues[1] = -42;
        Picture(p->picture, 7, 5);
        Common(o, DOC_IMAGE_TEXT, 7, 45.0f);
        o.payload = std::move(p);
        doc.AddObjectCopy(&o);
        o.Reset();
    }
    {
        TextPayload p;
        // Besides plain letters, the heading holds two characters outside ASCII, so the text must
        // survive the round trip as wide characters.
        p.text = L"Heading \x00e9\x4e2d";
        p.fontSize = 22;
        wcscpy(p.font.lfFaceName, L"Liberation Serif");
        p.font.lfItalic = 1;
        p.alignment = 2;
        p.reserved = 5;
        p.textColour = 0x0000FF;
        p.outline = 1;
        p.outlineColour = 0x00FF00;
        p.effectStyle = 3;
        p.effectColour1 = 0x123456;
        p.effectColour2 = 0x654321;
        p.effectValue1 = 4;
        p.effectValue2 = 6;
        p.reflection = 1;
        p.furtherValues[0] = 77;
        p.furtherValues[1] = -78;
        Common(o, DOC_TEXT, 8, 90.0f);
        doc.AddText(o, &p);
    }
    {
        // One curve payload serves two objects: id 9 as an arrow curve and id 10 as a plain curve.
        // The round-trip test expects endHead 4 back for id 9 but 0 for id 10.
        CurvePayload p;
        p.penWidth = 3;
        p.dashStyle = 2;
        p.gradientMode = 1;
        p.endHead = 4;
        p.colour1 = 1;
        p.colour2 = 2;
        p.colour3 = 3;
        p.points[0] = {0, 0};
        p.points[1] = {10, 0};
        p.points[2] = {10, 10};
        p.points[3] = {20, 10};
        Common(o, DOC_ARROW_CURVE, 9);
        doc.AddArrowCurve(o, &p);
        Common(o, DOC_CURVE, 10);
        doc.AddCurve(o, &p);
    }
    {
        auto p = std::make_unique<CurveImagePayload>();
        p->penWidth = 1;
        p->dashStyle = 3;
        p->gradientMode = 2;
        p->colour1 = 0xA;
        p->colour2 = 0xB;
        p->colour3 = 0xC;
        p->hidePictures = 1;
        // Unlike the fixed four points of CurvePayload, this payload holds a point list. The
        // round-trip test checks that all four points come back.
        p->points = {{1, 1}, {2, 3}, {5, 8}, {13, 21}};
        Picture(p->picture, 4, 3, 32);
        Common(o, DOC_CURVE_IMAGE, 11);
        o.payload = std::move(p);
        doc.AddObjectCopy(&o);
        o.Reset();
    }
    {
        PicturePayload p;
        p.saturation = -20;
        p.contrast = 30;
        p.brightness = -40;
        p.warpMode = 1;
        // The warp values run from -4 upward in steps of 3, so warp[7] = 7 * 3 - 4 = 17, the value
        // checked after loading.
        for (int i = 0; i < 8; ++i)
            p.warp[i] = static_cast<int16_t>(i * 3 - 4);
        // The picture object holds an 8 bpp palette picture, the one depth the round trip stores
        // with its palette.
        Picture(p.picture, 6, 9, 8);
        Common(o, DOC_PICTURE, 12, 180.0f);
        doc.AddPicture(o, &p);
    }
}

// Finds an object by id with a linear search over Objects(doc). Returns nullptr when no object has
// that id, which the callers check with ASSERT before using the result.
const DocObject* ById(const NObjectDocument& doc, int32_t id)
{
    for (const DocObject* o : Objects(doc))
        if (o->id == id)
            return o;
    return nullptr;
}

// Compares the shared fields that a round trip must keep. The type is left out on purpose, because
// lines and arrows change type when read back.
void ExpectSameCommon(const DocObject& a, const DocObject& b)
{
    EXPECT_EQ(a.id, b.id);
    // RECT is compared as raw bytes, so all four edges must match.
    EXPECT_EQ(memcmp(&a.rect, &b.rect, sizeof(RECT)), 0);
    EXPECT_EQ(a.shadow, b.shadow);
    EXPECT_EQ(a.shadowColour, b.shadowColour);
    EXPECT_EQ(a.opacity, b.opacity);
    EXPECT_EQ(a.angle, b.angle);
    EXPECT_EQ(a.locked, b.locked);
    EXPECT_EQ(a.hidden, b.hidden);
    EXPECT_EQ(memcmp(a.furtherBytes, b.furtherBytes, 6), 0);
}

// Each test gets its own TestDir, so the files one test writes do not meet another test's files.
class LmcDocumentTest : public ::testing::Test {
protected:
    TestDir dir;
};

// Every type written and read back, with raw and with compressed pictures.
TEST_F(LmcDocumentTest, EveryObjectTypeRoundTrips)
{
    // Both passes write and read the same twelve objects. Only the way pictures are stored changes
    // between them.
    for (bool compressed : {true, false}) {
        SCOPED_TRACE(compressed);
        NObjectDocument doc;
        FillDocument(doc);
        NImageBuffer base;
        Picture(base, 33, 17);
        const std::string xmp = "<x:xmpmeta>document</x:xmpmeta>";
        // The length is given so that the string keeps its embedded zero bytes. Built from the
        // literal alone, it would end at the first zero.
        const std::string exif("Exif\0\0II*\0", 10);
        const std::wstring path = dir.File(compressed ? L"packed.lmcdoc" : L"raw.lmcdoc");
        // The arguments are the base picture, the path, whether pictures are packed, no preview,
        // then the XMP and Exif blocks.
        ASSERT_EQ(doc.Save(base, path.c_str(), compressed, nullptr, xmp, exif), NR_OK);

        NObjectDocument back;
        Loaded l;
        l.From(back, path);
        ASSERT_EQ(l.result, NR_OK);
        EXPECT_TRUE(SamePixels(l.picture, base));
        EXPECT_EQ(l.picture.dpiX, 150);
        EXPECT_EQ(l.picture.dpiY, 72);
        EXPECT_EQ(l.width, 33);
        EXPECT_EQ(l.height, 17);
        EXPECT_EQ(l.xmp, xmp);
        EXPECT_EQ(l.exif, exif);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(ReadWholeFile(path, bytes));
        // The reader must consume exactly the bytes of the file, no more and no fewer.
        EXPECT_EQ(l.consumed, bytes.size());

        const auto objects = Objects(back);
        // FillDocument adds twelve objects with ids 1 to 12, and all of them must come back.
        ASSERT_EQ(objects.size(), 12u);
        for (int id = 1; id <= 12; ++id) {
            SCOPED_TRACE(id);
            const DocObject* a = ById(doc, id);
            const DocObject* b = ById(back, id);
            ASSERT_TRUE(a && b);
            ExpectSameCommon(*a, *b);
        }

        const auto* rect = ById(back, 1)->PayloadAs<RectanglePayload>();
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->fillColour, 0x222222u);
        EXPECT_EQ(rect->cornerRadius, 9);
        const auto* ellipse = ById(back, 2)->PayloadAs<EllipsePayload>();
        ASSERT_NE(ellipse, nullptr);
        EXPECT_EQ(ellipse->penWidth, 5);

        // Lines and arrows come back as straight curves.
        const DocObject* line = ById(back, 3);
        ASSERT_EQ(line->type, DOC_CURVE);
        const auto* lc = line->PayloadAs<CurvePayload>();
        EXPECT_EQ(lc->penWidth, 4);
        EXPECT_EQ(lc->dashStyle, 3);
        EXPECT_EQ(lc->colour1, 0x555555u);
        EXPECT_EQ(lc->colour3, 0x555555u);
        // Read back, the line's start is points[0], and its end shows up in points[1].y and
        // points[3].x. Both points[1] and points[3] carry the line's end.
        EXPECT_EQ(lc->points[0].x, 1);
        EXPECT_EQ(lc->points[1].y, 40);
        EXPECT_EQ(lc->points[3].x, 30);
        const DocObject* arrow = ById(back, 6);
        ASSERT_EQ(arrow->type, DOC_ARROW_CURVE);
        EXPECT_EQ(arrow->PayloadAs<CurvePayload>()->endHead, 3);
        EXPECT_EQ(arrow->PayloadAs<CurvePayload>()->points[2].y, 80);

        const auto* poly = ById(back, 4)->PayloadAs<PolylinePayload>();
        ASSERT_NE(poly, nullptr);
        EXPECT_EQ(poly->colour, 0x666666u);
        EXPECT_EQ(poly->penWidth, 2);
        EXPECT_EQ(poly->dashStyle, 4);
        // FillDocument set storedCount to 99 on purpose. It comes back as 3, the real number of
        // points.
        EXPECT_EQ(poly->storedCount, 3);
        ASSERT_EQ(poly->points.size(), 3u);
        EXPECT_EQ(poly->points[1].y, -5);

        const auto* callout = ById(back, 5)->PayloadAs<CalloutPayload>();
        ASSERT_NE(callout, nullptr);
        EXPECT_STREQ(callout->text, L"callout text");
        EXPECT_STREQ(callout->font.lfFaceName, L"DejaVu Sans");
        EXPECT_EQ(callout->font.lfWeight, 700);
        EXPECT_EQ(callout->fillColour, 0x999999u);
        EXPECT_EQ(callout->frameWidth, 2);
        EXPECT_EQ(callout->pointerEnd.x, -7);

        const auto* imageText = ById(back, 7)->PayloadAs<ImageTextPayload>();
        ASSERT_NE(imageText, nullptr);
        EXPECT_STREQ(imageText->text, L"under the picture");
        EXPECT_EQ(imageText->furtherValues[1], -42);
        // Pictures inside objects are compared pixel by pixel with the ones in the document that
        // was saved.
        EXPECT_TRUE(SamePixels(imageText->picture, ById(doc, 7)->PayloadAs<ImageTextPayload>()->picture));

        const auto* text = ById(back, 8)->PayloadAs<TextPayload>();
        const auto* textBefore = ById(doc, 8)->PayloadAs<TextPayload>();
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text->text.c_str(), textBefore->text.c_str());
        // The whole LOGFONTW is compared as bytes, including face name, italic and every unset
        // field.
        EXPECT_EQ(memcmp(&text->font, &textBefore->font, sizeof(LOGFONTW)), 0);
        EXPECT_EQ(text->fontSize, 22);
        EXPECT_EQ(text->alignment, 2);
        EXPECT_EQ(text->reserved, 5);
        EXPECT_EQ(text->textColour, 0x0000FFu);
        EXPECT_EQ(text->outline, 1);
        EXPECT_EQ(text->outlineColour, 0x00FF00u);
        EXPECT_EQ(text->effectStyle, 3);
        EXPECT_EQ(text->effectColour1, 0x123456u);
        EXPECT_EQ(text->effectColour2, 0x654321u);
        EXPECT_EQ(text->effectValue1, 4);
        EXPECT_EQ(text->effectValue2, 6);
        EXPECT_EQ(text->reflection, 1);
        EXPECT_EQ(text->furtherValues[1], -78);

        EXPECT_EQ(ById(back, 9)->PayloadAs<CurvePayload>()->endHead, 4);
        // The plain curve made from the same payload comes back with endHead 0, while its points
        // still match.
        EXPECT_EQ(ById(back, 10)->PayloadAs<CurvePayload>()->endHead, 0);
        EXPECT_EQ(ById(back, 10)->PayloadAs<CurvePayload>()->points[2].y, 10);

        const auto* curveImage = ById(back, 11)->PayloadAs<CurveImagePayload>();
        ASSERT_NE(curveImage, nullptr);
        EXPECT_EQ(curveImage->dashStyle, 3);
        EXPECT_EQ(curveImage->colour3, 0xCu);
        EXPECT_EQ(curveImage->hidePictures, 1);
        ASSERT_EQ(curveImage->points.size(), 4u);
        EXPECT_EQ(curveImage->points[3].y, 21);
        EXPECT_TRUE(SamePixels(curveImage->picture, ById(doc, 11)->PayloadAs<CurveImagePayload>()->picture));

        const auto* pic = ById(back, 12)->PayloadAs<PicturePayload>();
        ASSERT_NE(pic, nullptr);
        EXPECT_EQ(pic->saturation, -20);
        EXPECT_EQ(pic->contrast, 30);
        EXPECT_EQ(pic->brightness, -40);
        EXPECT_EQ(pic->warpMode, 1);
        EXPECT_EQ(pic->warp[7], 17);
        EXPECT_TRUE(SamePixels(pic->picture, ById(doc, 12)->PayloadAs<PicturePayload>()->picture));
        // Besides the whole-picture comparison, one pixel of the 8 bpp picture is compared through
        // PixelAt.
        EXPECT_EQ(PixelAt(pic->picture, 2, 1), PixelAt(ById(doc, 12)->PayloadAs<PicturePayload>()->picture, 2, 1));
    }
}

// Two checks on the writer. A rectangle with no width is left out of the file. A picture object is
// written with its unwarpedCache picture instead of its payload's picture.
TEST_F(LmcDocumentTest, WriterSkipsEmptyRectanglesAndWritesTheUnwarpedPicture)
{
    NObjectDocument doc;
    DocObject o;
    RectanglePayload r;
    o.Init();
    o.id = 1;
    o.rect = RECT{5, 5, 5, 20};   // no width
    doc.AddRectangle(o, &r);
    o.rect = RECT{0, 0, 3, 3};
    o.id = 2;
    PicturePayload p;
    Picture(p.picture, 4, 4);
    doc.AddPicture(o, &p);
    // GetObject(2) gives the object as the document holds it. Its cache is set there, not on the
    // local o.
    DocObject* listed = doc.GetObject(2);
    ASSERT_NE(listed, nullptr);
    // The cache is 9 x 2, while the payload's picture is 4 x 4, so the width read back shows which
    // picture was written.
    Picture(listed->unwarpedCache, 9, 2);

    NImageBuffer base;
    Picture(base, 3, 3);
    const std::wstring path = dir.File(L"skip.lmcdoc");
    ASSERT_EQ(doc.Save(base, path.c_str(), true, nullptr, "", ""), NR_OK);
    NObjectDocument back;
    Loaded l;
    l.From(back, path);
    ASSERT_EQ(l.result, NR_OK);
    const auto objects = Objects(back);
    // Only the picture object comes back. The zero-width rectangle (left 5, right 5) never reached
    // the file.
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->id, 2);
    EXPECT_EQ(objects[0]->PayloadAs<PicturePayload>()->picture.width, 9);
    // The payload's own picture is untouched.
    EXPECT_EQ(listed->PayloadAs<PicturePayload>()->picture.width, 4);
}

// Palette pictures cannot be stored in the forms without a palette; they are written at 24 bpp.
TEST_F(LmcDocumentTest, PalettePicturesInsideTextAndCurveObjectsAreWidened)
{
    // Two objects that carry pictures, an image text and a curve image, both get 8 bpp palette
    // pictures.
    NObjectDocument doc;
    DocObject o;
    auto it = std::make_unique<ImageTextPayload>();
    Picture(it->picture, 5, 4, 8);
    Common(o, DOC_IMAGE_TEXT, 1);
    o.payload = std::move(it);
    doc.AddObjectCopy(&o);
    o.Reset();
    auto ci = std::make_unique<CurveImagePayload>();
    Picture(ci->picture, 3, 6, 8);
    Common(o, DOC_CURVE_IMAGE, 2);
    o.payload = std::move(ci);
    doc.AddObjectCopy(&o);
    o.Reset();

    NImageBuffer base;
    Picture(base, 2, 2);
    const std::wstring path = dir.File(L"palette.lmcdoc");
    ASSERT_EQ(doc.Save(base, path.c_str(), false, nullptr, "", ""), NR_OK);
    NObjectDocument back;
    Loaded l;
    l.From(back, path);
    ASSERT_EQ(l.result, NR_OK);
    const auto objects = Objects(back);
    ASSERT_EQ(objects.size(), 2u);
    const NImageBuffer& a = objects[0]->PayloadAs<ImageTextPayload>()->picture;
    const NImageBuffer& b = objects[1]->PayloadAs<CurveImagePayload>()->picture;
    // Both pictures must load as valid pictures, not just as objects without a picture.
    ASSERT_TRUE(a.valid && b.valid);
    EXPECT_EQ(a.bpp, 24);
    EXPECT_EQ(b.bpp, 24);
    // The first object held in the saved document is the image text added first. Its pixel (3, 2)
    // after the palette lookup must equal the widened pixel read back.
    const NImageBuffer& source = doc.First()->PayloadAs<ImageTextPayload>()->picture;
    EXPECT_EQ(PixelAt(a, 3, 2), PixelAt(source, 3, 2));
}

// Version 1: no metadata strings, no preview flag; the base picture follows the signature.
TEST_F(LmcDocumentTest, VersionOneAndTwoFiles)
{
    NImageBuffer base;
    Picture(base, 6, 5);
    // Both version 1 and version 2 files load, and the mixed-case signatures load as well. Only
    // version 1 files are built without metadata lengths or a preview flag.
    for (const char* signature : {"LMCDOC1", "LMCDOC2", "lmcdoc2", "LmCdOc3"}) {
        SCOPED_TRACE(signature);
        DocBytes b = MinimalDocument(base, signature);
        AppendRectangle(b, 4, 0xABCDEF);
        const std::wstring path = WriteFixture(dir, L"old.lmcdoc", b);
        for (int mode : {0, 1}) {
            // Mode 1 without a preview decodes everything.
            NObjectDocument doc;
            Loaded l;
            // l.xmp starts as "stale", so the empty XMP after loading shows that the reader
            // cleared it rather than leaving it untouched.
            l.xmp = "stale";
            l.From(doc, path, mode);
            ASSERT_EQ(l.result, NR_OK);
            EXPECT_TRUE(SamePixels(l.picture, base));
            EXPECT_TRUE(l.xmp.empty());
            // consumed must cover the whole file, including the rectangle record after the base
            // picture.
            EXPECT_EQ(l.consumed, b.size());
            ASSERT_EQ(Objects(doc).size(), 1u);
            EXPECT_EQ(Objects(doc)[0]->PayloadAs<RectanglePayload>()->outlineColour, 0xABCDEFu);
        }
    }
}

TEST_F(LmcDocumentTest, SignatureMustNameAKnownVersion)
{
    NImageBuffer base;
    Picture(base, 2, 2);
    // These are a version past the known ones, version 0, a wrong letter, and a signature one
    // character short.
    for (const char* signature : {"LMCDOC4", "LMCDOC0", "LMCDOX3", "LMCDOC"}) {
        SCOPED_TRACE(signature);
        DocBytes b = Signature(signature);
        // After the signature come two zero words and a zero byte: XMP length 0, Exif length 0 and
        // no preview. Only the signature is wrong.
        b.u32(0).u32(0).u8(0);
        AppendPicture(b, base, true);
        NObjectDocument doc;
        Loaded l;
        l.From(doc, WriteFixture(dir, L"bad.lmcdoc", b));
        EXPECT_EQ(l.result, NR_NOT_THIS_FORMAT);
    }
    NObjectDocument doc;
    Loaded l;
    // A path that does not exist gives NR_FILE_OPEN_READ, an answer apart from the bad-format one.
    l.From(doc, dir.File(L"missing.lmcdoc"));
    EXPECT_EQ(l.result, NR_FILE_OPEN_READ);
    // A valid signature with nothing behind it is NR_INVALID_DATA, not NR_NOT_THIS_FORMAT.
    l.From(doc, WriteFixture(dir, L"short.lmcdoc", Signature("LMCDOC3").fill(0, 0)));
    EXPECT_EQ(l.result, NR_INVALID_DATA);   // signature, then nothing
}

// Mode 1 takes the preview and reports the base picture's size.
TEST_F(LmcDocumentTest, PreviewModeReadsThePreview)
{
    NImageBuffer preview;
    Picture(preview, 4, 3);
    NImageBuffer base;
    // The base picture is 40 x 30 at 32 bpp and the preview is 4 x 3, so size and depth show which
    // of the two was read.
    Picture(base, 40, 30, 32);
    NObjectDocument doc;
    const std::wstring path = dir.File(L"preview.lmcdoc");
    ASSERT_EQ(doc.Save(base, path.c_str(), true, &preview, "", ""), NR_OK);

    Loaded l;
    l.From(doc, path, 1);
    ASSERT_EQ(l.result, NR_OK);
    // The preview comes back at 24 bpp, although the base picture is 32 bpp.
    EXPECT_EQ(l.picture.bpp, 24);
    EXPECT_TRUE(SamePixels(l.picture, preview));
    // In mode 1, width and height give the base picture's size, not the preview's size.
    EXPECT_EQ(l.width, 40);
    EXPECT_EQ(l.height, 30);
    EXPECT_GT(l.consumed, 0u);

    Loaded full;
    full.From(doc, path, 0);
    ASSERT_EQ(full.result, NR_OK);
    EXPECT_TRUE(SamePixels(full.picture, base));
}

// Old common parts keep only type, id, rectangle and shadow; the rest is the empty object's.
TEST_F(LmcDocumentTest, OldRecordFormsAndDuplicateIds)
{
    NImageBuffer base;
    Picture(base, 2, 2);
    DocBytes b = MinimalDocument(base, "LMCDOC2");
    // The first word of each old record is its common-part length, counted after that word. After
    // it come 32 bytes of fields: type, id, four rectangle edges, shadow flag and shadow colour.
    for (uint32_t recordId : {7836u, 3936u}) {
        b.u32(recordId).u32(DOC_RECTANGLE).u32(5).u32(1).u32(2).u32(31).u32(42).u32(7).u32(0x00C0FFEE);
        // This pads the common part to its declared length. For example, 7836 - 32 = 7804 filler
        // bytes. The reader must pass over them to reach the payload.
        b.fill(recordId - 32, 0x5A);   // the rest of the old common part
        // Then the payload size, 24, and a 24-byte rectangle payload: 4 + 4 + 1 + 3 + 4 + 4 + 4 =
        // 24, with outline colour 0x123.
        b.u32(24).u32(0x123).u32(0).u8(0).fill(3, 0).u32(1).u32(0).u32(0);
    }
    const std::wstring path = WriteFixture(dir, L"oldrecords.lmcdoc", b);
    NObjectDocument doc;
    Loaded l;
    l.From(doc, path);
    ASSERT_EQ(l.result, NR_OK);
    const auto objects = Objects(doc);
    ASSERT_EQ(objects.size(), 2u);
    for (const DocObject* o : objects) {
        // Fields the old common part does not hold keep the values an empty object has: opacity
        // 255, angle 0, not locked, not hidden.
        EXPECT_EQ(o->opacity, 255);
        EXPECT_EQ(o->angle, 0.0f);
        EXPECT_EQ(o->locked, 0);
        EXPECT_EQ(o->hidden, 0);
        EXPECT_EQ(o->shadow, 1);
        EXPECT_EQ(o->shadowColour, 0x00C0FFEEu);
        EXPECT_EQ(o->rect.right, 31);
        EXPECT_EQ(o->PayloadAs<RectanglePayload>()->outlineColour, 0x123u);
    }
    // Both records said id 5: the second takes the smallest free id.
    EXPECT_EQ(objects[0]->id, 5);
    EXPECT_EQ(objects[1]->id, 1);
    // The document's currentId follows the id given to the second record.
    EXPECT_EQ(doc.currentId, 1);
}

// Flags above 1 are read as clear; an unknown common-part length is passed over.
TEST_F(LmcDocumentTest, OutOfRangeFlagsAndUnknownCommonParts)
{
    NImageBuffer base;
    Picture(base, 2, 2);
    // MinimalDocument is called without a signature here, so the current record form is used.
    DocBytes b = MinimalDocument(base);
    // locked is given as 2 and hidden as 7. Neither is 0 or 1, so both must be read as clear.
    AppendCommon(b, DOC_ELLIPSE, 3, RECT{0, 0, 4, 4}, 9, 0x10, 128, 12.0f, 2, 7);
    // A 20-byte ellipse payload: 4 + 4 + 4 + 1 + 3 + 4, which counts the pen width of 3 among the
    // fields.
    b.u32(20).u32(1).u32(2).u8(1).fill(3, 0).u32(3).u32(0);
    b.u32(12).fill(12, 0xEE);   // a common part of unknown length: type 0, skipped as unknown
    // The payload that belongs to the unknown record: a size of 5 and five bytes, passed over with
    // it.
    b.u32(5).fill(5, 0x11);
    AppendRectangle(b, 8, 0x42);
    NObjectDocument doc;
    Loaded l;
    l.From(doc, WriteFixture(dir, L"flags.lmcdoc", b));
    ASSERT_EQ(l.result, NR_OK);
    const auto objects = Objects(doc);
    ASSERT_EQ(objects.size(), 2u);
    // Only the two flags that were above 1 are cleared. Shadow, opacity and angle keep their
    // written values.
    EXPECT_EQ(objects[0]->locked, 0);
    EXPECT_EQ(objects[0]->hidden, 0);
    EXPECT_EQ(objects[0]->shadow, 1);
    EXPECT_EQ(objects[0]->opacity, 128);
    EXPECT_EQ(objects[0]->angle, 12.0f);
    EXPECT_EQ(objects[1]->id, 8);
}

// The old types 1, 5 and 10 become texts and pictures.
TEST_F(LmcDocumentTest, LegacyTypesAreConverted)
{
    NImageBuffer base;
    Picture(base, 3, 3);
    NImageBuffer inner;
    Picture(inner, 5, 2);
    DocBytes b = MinimalDocument(base, "LMCDOC1");

    AppendCommon(b, DOC_OLD_TEXT, 1, RECT{0, 0, 10, 10}, 0, 0, 255, 33.0f);
    // The old text payload size is 16492 = 16384 bytes of text area + 4 for colour + 4 for font
    // size + sizeof(LOGFONTW), which is 92, + 8 trailing bytes.
    b.u32(16492);
    DocBytes area;
    area.units("old words");
    // The text is padded with zeros to fill the 16384-byte area, so it ends at its first zero
    // unit.
    area.fill(16384 - area.size(), 0);
    b.raw(area.data.data(), area.size());
    LOGFONTW font = {};
    wcscpy(font.lfFaceName, L"Liberation Mono");
    font.lfHeight = -13;
    b.u32(0x0000AA).u32(17).raw(&font, sizeof(font)).u8(1).fill(7, 0);

    AppendCommon(b, DOC_OLD_PICTURE, 2, RECT{0, 0, 10, 10}, 0, 0, 200, 10.0f);
    // The plain old picture is only a common part followed by a packed picture. The last argument
    // to AppendPicture picks packed (true) or raw (false) rows.
    AppendPicture(b, inner, true);

    AppendCommon(b, DOC_OLD_PICTURE_STYLED, 3, RECT{0, 0, 10, 10});
    // The styled form puts a zero word, an angle of 270 and the signed values -8, 9 and -10 as two
    // bytes and one 16-bit word, then three words, ahead of a raw picture.
    b.u32(0).f32(270.0f).u8(static_cast<uint8_t>(-8)).u8(9).u16(static_cast<uint16_t>(-10)).u32(1).u32(2).u32(3);
    AppendPicture(b, inner, false);

    NObjectDocument doc;
    Loaded l;
    l.From(doc, WriteFixture(dir, L"legacy.lmcdoc", b));
    ASSERT_EQ(l.result, NR_OK);
    const auto objects = Objects(doc);
    ASSERT_EQ(objects.size(), 3u);

    ASSERT_EQ(objects[0]->type, DOC_TEXT);
    EXPECT_EQ(objects[0]->angle, 33.0f);
    const auto* text = objects[0]->PayloadAs<TextPayload>();
    EXPECT_STREQ(text->text.c_str(), L"old words");
    EXPECT_EQ(text->textColour, 0x0000AAu);
    EXPECT_EQ(text->fontSize, 17);
    EXPECT_STREQ(text->font.lfFaceName, L"Liberation Mono");
    EXPECT_EQ(text->alignment, 1);
    EXPECT_EQ(text->outline, 0);
    // The colours and values that the old form does not hold come back as fixed values: white
    // outline and first effect colour, black second effect colour, and 2 for both effect values.
    EXPECT_EQ(text->outlineColour, 0xFFFFFFu);
    EXPECT_EQ(text->effectColour1, 0xFFFFFFu);
    EXPECT_EQ(text->effectColour2, 0u);
    EXPECT_EQ(text->effectValue1, 2);
    EXPECT_EQ(text->effectValue2, 2);

    ASSERT_EQ(objects[1]->type, DOC_PICTURE);
    EXPECT_EQ(objects[1]->opacity, 200);
    const auto* plain = objects[1]->PayloadAs<PicturePayload>();
    EXPECT_EQ(plain->saturation, 0);
    EXPECT_EQ(plain->warpMode, 0);
    EXPECT_TRUE(SamePixels(plain->picture, inner));

    ASSERT_EQ(objects[2]->type, DOC_PICTURE);
    EXPECT_EQ(objects[2]->angle, 270.0f);
    const auto* styled = objects[2]->PayloadAs<PicturePayload>();
    // The signed bytes written as uint8_t are read back as negative values where the test expects
    // them.
    EXPECT_EQ(styled->saturation, -8);
    EXPECT_EQ(styled->contrast, 9);
    EXPECT_EQ(styled->brightness, -10);
    EXPECT_EQ(styled->furtherValues[3], 0);
    EXPECT_TRUE(SamePixels(styled->picture, inner));
}

// Records whose size field does not match their type are passed over whole; reading goes on.
TEST_F(LmcDocumentTest, MismatchedSizesAndUnknownTypesAreSkipped)
{
    NImageBuffer base;
    Picture(base, 2, 2);
    NImageBuffer inner;
    Picture(inner, 3, 3);
    DocBytes b = MinimalDocument(base);
    AppendCommon(b, DOC_RECTANGLE, 1, RECT{0, 0, 5, 5});
    // 28 bytes is not the 24-byte rectangle payload used elsewhere in these tests, so the record
    // is passed over whole.
    b.u32(28).fill(28, 0x33);                     // a rectangle of 28 bytes
    AppendCommon(b, DOC_LINE, 2, RECT{0, 0, 5, 5});
    b.u32(24).fill(24, 0x33);
    AppendCommon(b, DOC_IMAGE_TEXT, 3, RECT{0, 0, 5, 5});
    b.u32(17400).fill(17400, 0x44);               // not the known layout: passed over with its picture
    // The picture that follows the odd-sized image text must be passed over too, or the records
    // after it would be read out of step.
    AppendPicture(b, inner, true, true, false);
    AppendCommon(b, 42, 4, RECT{0, 0, 5, 5});     // unknown type
    b.u32(6).fill(6, 0x55);
    AppendRectangle(b, 5, 0x77);

    NObjectDocument doc;
    Loaded l;
    l.From(doc, WriteFixture(dir, L"mismatch.lmcdoc", b));
    ASSERT_EQ(l.result, NR_OK);
    const auto objects = Objects(doc);
    // Of the five records, only the last rectangle matches its declared size and known type.
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->id, 5);
    EXPECT_EQ(l.consumed, b.size());
}

// A record id 0 ends the list; what follows is not read.
TEST_F(LmcDocumentTest, RecordIdZeroEndsTheList)
{
    NImageBuffer base;
    Picture(base, 2, 2);
    DocBytes b = MinimalDocument(base);
    AppendRectangle(b, 1, 1);
    // end points just past the zero word about to be written. The reader must stop there, so the
    // rectangle after it is not consumed.
    const size_t end = b.size() + 4;
    b.u32(0);
    AppendRectangle(b, 2, 2);
    NObjectDocument doc;
    Loaded l;
    l.From(doc, WriteFixture(dir, L"zero.lmcdoc", b));
    ASSERT_EQ(l.result, NR_OK);
    EXPECT_EQ(Objects(doc).size(), 1u);
    EXPECT_EQ(l.consumed, end);
}

// A reader that wants the picture only reads the same records and keeps none of them.
TEST_F(LmcDocumentTest, ObjectsCanBeReadWithoutKeepingThem)
{
    NObjectDocument doc;
    FillDocument(doc);
    NImageBuffer base;
    Picture(base, 8, 8);
    const std::wstring path = dir.File(L"dropped.lmcdoc");
    ASSERT_EQ(doc.Save(base, path.c_str(), true, nullptr, "", ""), NR_OK);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));

    NObjectDocument passing;
    // With keepLoadedObjects false, the loader still parses every record but keeps none. The
    // picture and consumed size must match a normal load.
    passing.keepLoadedObjects = false;
    Loaded l;
    l.From(passing, path);
    ASSERT_EQ(l.result, NR_OK);
    EXPECT_EQ(passing.First(), nullptr);
    EXPECT_EQ(l.consumed, bytes.size());
    EXPECT_TRUE(SamePixels(l.picture, base));
}

// Cut anywhere inside the records, a file keeps the objects before the cut; the consumed size
// is the whole file.
TEST_F(LmcDocumentTest, TruncatedRecordsEndTheList)
{
    NObjectDocument doc;
    FillDocument(doc);
    NImageBuffer base;
    Picture(base, 8, 8);
    const std::wstring full = dir.File(L"full.lmcdoc");
    ASSERT_EQ(doc.Save(base, full.c_str(), true, nullptr, "", ""), NR_OK);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(full, bytes));

    // Where the records start: after the base picture.
    DocBytes start = MinimalDocument(base);
    // A minimal document built from the same base picture gives the offset where the records start
    // in the saved file.
    const size_t recordsAt = start.size();
    ASSERT_LT(recordsAt, bytes.size());

    size_t previous = 0;
    // The cut moves in steps of 97 bytes, so cuts land at varied places inside the records. Cuts
    // before recordsAt are not tried.
    for (size_t cut = recordsAt; cut < bytes.size(); cut += 97) {
        const std::wstring path = dir.File(L"cut.lmcdoc");
        ASSERT_TRUE(WriteWholeFile(path, bytes.data(), cut));
        NObjectDocument back;
        Loaded l;
        l.From(back, path);
        ASSERT_EQ(l.result, NR_OK) << cut;
        // Even when the file ends inside a record, the answer is NR_OK and every byte counts as
        // consumed.
        EXPECT_EQ(l.consumed, cut);
        EXPECT_TRUE(SamePixels(l.picture, base));
        const size_t n = Objects(back).size();
        // A longer cut never yields fewer objects. It stays below 12, because every cut is shorter
        // than the whole file.
        EXPECT_GE(n, previous);
        EXPECT_LT(n, 12u);
        previous = n;
    }
}

// Counts and lengths far beyond the file end the list instead of being allocated.
TEST_F(LmcDocumentTest, CountsBeyondTheFileAreNotTrusted)
{
    NImageBuffer base;
    Picture(base, 2, 2);
    // Each case pairs a name with the payload bytes written after an ordinary common part. The
    // matching type is at the same index in types below.
    struct Case {
        const char* name;
        void (*payload)(DocBytes&);
    };
    const Case cases[] = {
        {"polyline", [](DocBytes& b) { b.u32(16).u32(1).u32(0).u32(1).u32(0x7FFFFFFF).u32(1).u32(2); }},
        {"text", [](DocBytes& b) { b.u32(0).u32(0xFFFFFFF0).units("abc"); }},
        {"curve image", [](DocBytes& b) { b.u32(0).fill(28, 0).u32(0x40000000).u32(1).u32(1); }},
        {"picture", [](DocBytes& b) {
             // The picture header declares 60000 x 60000 at 32 bpp, about 14.4 billion bytes, in a
             // file of a few hundred bytes.
             b.u32(41).fill(37, 0).u32(60000).u32(60000).u32(32).u32(96).u32(96).u32(0).fill(64, 0);
         }},
        {"packed picture", [](DocBytes& b) {
             // The picture is 4 x 4 and packed, but the packed length is 0xFFFFFF00 with only
             // eight bytes behind it.
             b.u32(41).fill(37, 0).u32(4).u32(4).u32(24).u32(96).u32(96).u32(1).u32(0xFFFFFF00).fill(8, 0);
         }},
        {"unknown", [](DocBytes& b) { b.u32(0xFFFFFFFF).fill(8, 0); }},
    };
    // Type 99 is one FillDocument never uses. It goes with the last case, which declares a payload
    // size of 0xFFFFFFFF.
    const uint32_t types[] = {DOC_POLYLINE, DOC_TEXT, DOC_CURVE_IMAGE, DOC_PICTURE, DOC_PICTURE, 99};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        DocBytes b = MinimalDocument(base);
        // A valid rectangle with id 1 comes before each damaged record, and it must survive when
        // the list ends.
        AppendRectangle(b, 1, 0x1);
        AppendCommon(b, types[i], 2, RECT{0, 0, 5, 5});
        cases[i].payload(b);
        NObjectDocument doc;
        Loaded l;
        l.From(doc, WriteFixture(dir, L"counts.lmcdoc", b));
        ASSERT_EQ(l.result, NR_OK);
        EXPECT_EQ(Objects(doc).size(), 1u);
        // The answer stays NR_OK and the whole file counts as consumed. None of the oversized
        // counts leads to a failure answer.
        EXPECT_EQ(l.consumed, b.size());
    }
}

// Pictures inside objects: one that does not inflate drops its object (and says so in a message
// box), one that cannot be made leaves the object without a picture; either way the stream stays
// in step.
TEST_F(LmcDocumentTest, BrokenPayloadPicturesKeepTheStreamInStep)
{
    NImageBuffer base;
    Picture(base, 2, 2);
    DocBytes b = MinimalDocument(base);
    AppendCommon(b, DOC_PICTURE, 1, RECT{0, 0, 5, 5});
    // The picture says it is packed with 8 bytes, but those bytes are not zlib data. The object is
    // dropped and one message box is shown.
    b.u32(41).fill(37, 0).u32(4).u32(4).u32(24).u32(96).u32(96).u32(1).u32(8).fill(8, 0x99);   // not zlib
    AppendCommon(b, DOC_PICTURE, 2, RECT{0, 0, 5, 5});
    // Width 0 with raw rows: the picture cannot be made, but the object with id 2 is kept without
    // a picture.
    b.u32(41).fill(37, 0).u32(0).u32(4).u32(24).u32(96).u32(96).u32(0);                          // 0 wide
    AppendCommon(b, DOC_CURVE_IMAGE, 3, RECT{0, 0, 5, 5});
    // The curve image payload holds a leading word, 28 bytes, a point count of 1 and the single
    // point (3, 4).
    b.u32(0).fill(28, 0).u32(1).u32(3).u32(4);
    // The picture header is 2 x 2 at 8 bpp, unpacked, with eight bytes of rows but no palette. The
    // test expects the picture to be left invalid.
    b.u32(2).u32(2).u32(8).u32(0).fill(8, 0x10);   // 8 bpp without a palette: cannot be made
    AppendRectangle(b, 4, 0x4);

    NObjectDocument doc;
    Loaded l;
    // boxes is created before loading so that it catches the message box raised while reading.
    MessageBoxAnswerer boxes;
    l.From(doc, WriteFixture(dir, L"payloads.lmcdoc", b));
    ASSERT_EQ(l.result, NR_OK);
    // Only the picture that does not inflate raises a box. The two pictures that cannot be made
    // stay silent.
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.LastText(), L"Image Decode Error!");
    EXPECT_EQ(boxes.LastCaption(), L"ZUvo");
    const auto objects = Objects(doc);
    ASSERT_EQ(objects.size(), 3u);
    // The first record, whose picture failed to inflate, is gone, so the list starts at id 2.
    EXPECT_EQ(objects[0]->id, 2);
    EXPECT_FALSE(objects[0]->PayloadAs<PicturePayload>()->picture.valid);
    EXPECT_EQ(objects[1]->id, 3);
    EXPECT_FALSE(objects[1]->PayloadAs<CurveImagePayload>()->picture.valid);
    // The point before the failed picture was still read. Rectangle 4 after it loads too, so the
    // stream stayed in step.
    ASSERT_EQ(objects[1]->PayloadAs<CurveImagePayload>()->points.size(), 1u);
    EXPECT_EQ(objects[2]->id, 4);
}

// Base pictures: every stored depth, and the failures before the records.
TEST_F(LmcDocumentTest, BasePictureDepthsAndFailures)
{
    // Every depth the writer stores goes through the round trip, both packed and raw.
    for (int bpp : {8, 24, 32}) {
        for (bool compressed : {true, false}) {
            NImageBuffer base;
            Picture(base, 9, 7, bpp);
            NObjectDocument doc;
            const std::wstring path = dir.File(L"depth.lmcdoc");
            ASSERT_EQ(doc.Save(base, path.c_str(), compressed, nullptr, "", ""), NR_OK);
            Loaded l;
            l.From(doc, path);
            ASSERT_EQ(l.result, NR_OK);
            EXPECT_TRUE(SamePixels(l.picture, base)) << bpp << " " << compressed;
            if (bpp == 8) {
                // For 8 bpp, one pixel is also compared after the palette lookup.
                EXPECT_EQ(PixelAt(l.picture, 4, 3), PixelAt(base, 4, 3));
            }
        }
    }

    NImageBuffer base;
    Picture(base, 9, 7);
    struct Case {
        const char* name;
        DocBytes bytes;
        NRESULT expected;
    };
    // A valid signature, no XMP, no Exif and no preview, so each case fails on its base picture or
    // on a length in the header.
    DocBytes header = Signature();
    header.u32(0).u32(0).u8(0);
    std::vector<Case> cases;
    {
        DocBytes b = header;
        // The base picture header is width, height, bpp, dpiX, dpiY and a packed flag. With the
        // flag 1, a packed length follows, here ten bytes that are not zlib data.
        b.u32(9).u32(7).u32(24).u32(96).u32(96).u32(1).u32(10).fill(10, 0x77);
        cases.push_back({"does not inflate", b, NR_DECOMPRESSION_FAILED});
    }
    {
        DocBytes b = header;
        // The packed length claims 1000 bytes, but only 10 follow.
        b.u32(9).u32(7).u32(24).u32(96).u32(96).u32(1).u32(1000).fill(10, 0x77);
        cases.push_back({"packed data cut", b, NR_DECOMPRESSION_FAILED});
    }
    {
        DocBytes b = header;
        // Raw rows of 9 x 7 at 24 bpp need far more than the ten bytes present.
        b.u32(9).u32(7).u32(24).u32(96).u32(96).u32(0).fill(10, 0x77);
        cases.push_back({"raw rows cut", b, NR_INVALID_DATA});
    }
    {
        DocBytes b = header;
        // A width of 0 cannot make a picture, which is reported as NR_PICTURE_CREATE_FAILED.
        b.u32(0).u32(7).u32(24).u32(96).u32(96).u32(0);
        cases.push_back({"no width", b, NR_PICTURE_CREATE_FAILED});
    }
    {
        DocBytes b = header;
        // 100000 x 100000 at 32 bpp is 40 billion bytes, which the test expects to fail inflating
        // rather than to be allocated.
        b.u32(100000).u32(100000).u32(32).u32(96).u32(96).u32(1).u32(20).fill(20, 0);
        cases.push_back({"more than zlib can pack", b, NR_DECOMPRESSION_FAILED});
    }
    {
        DocBytes b = Signature();
        // The XMP length right after the signature is 0x7FFFFFFF, with only 20 bytes behind it.
        b.u32(0x7FFFFFFF).fill(20, 0);
        cases.push_back({"XMP beyond the file", b, NR_INVALID_DATA});
    }
    {
        DocBytes b = Signature();
        // The preview flag is set and a 2 x 2 preview header follows, whose next word, 0x10000,
        // has no data behind it.
        b.u32(0).u32(0).u8(1).u32(2).u32(2).u32(0x10000);
        cases.push_back({"preview beyond the file", b, NR_INVALID_DATA});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NObjectDocument doc;
        Loaded l;
        l.From(doc, WriteFixture(dir, L"fail.lmcdoc", c.bytes));
        EXPECT_EQ(l.result, c.expected);
        // Whatever the failure, the picture handed back is not valid.
        EXPECT_FALSE(l.picture.valid);
    }
}

// Saving never leaves a partial file: a failure keeps what was at the path and leaves no
// working file behind.
TEST_F(LmcDocumentTest, FailedSaveLeavesNothingBehind)
{
    NImageBuffer base;
    Picture(base, 4, 4);
    NObjectDocument doc;
    // The target is a folder: the finished file cannot take its place.
    const std::wstring folder = dir.File(L"taken.lmcdoc");
    // A folder holds the target path, so the finished file cannot be put in its place.
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_EQ(doc.Save(base, folder.c_str(), true, nullptr, "", ""), NR_FILE_OPEN_WRITE);
    // A folder that does not exist.
    EXPECT_EQ(doc.Save(base, dir.File(L"none\\x.lmcdoc").c_str(), true, nullptr, "", ""), NR_FILE_OPEN_WRITE);
    // No picture.
    NImageBuffer empty;
    // Saving an empty NImageBuffer is refused with NR_PICTURE_NOT_VALID.
    EXPECT_EQ(doc.Save(empty, dir.File(L"empty.lmcdoc").c_str(), true, nullptr, "", ""), NR_PICTURE_NOT_VALID);

    WIN32_FIND_DATAW fd;
    // Lists the test folder. Only the folder made above may remain, so no temporary or partial
    // file was left by the three failed saves.
    HANDLE h = FindFirstFileW((dir.Path() + L"\\*").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<std::wstring> names;
    do {
        if (wcscmp(fd.cFileName, L".") != 0 && wcscmp(fd.cFileName, L"..") != 0)
            names.push_back(fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"taken.lmcdoc"}));
}

// A save over an existing file replaces it whole.
TEST_F(LmcDocumentTest, SaveReplacesAnExistingFile)
{
    const std::wstring path = dir.File(L"again.lmcdoc");
    // The old file is 100000 bytes, far larger than the new document.
    ASSERT_TRUE(WriteWholeFile(path, std::vector<unsigned char>(100000, 0xEE)));
    NImageBuffer base;
    Picture(base, 4, 4);
    NObjectDocument doc;
    ASSERT_EQ(doc.Save(base, path.c_str(), true, nullptr, "", ""), NR_OK);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    // Under 1000 bytes shows the old content was replaced, not written over from the start with
    // its tail left behind.
    EXPECT_LT(bytes.size(), 1000u);
    Loaded l;
    l.From(doc, path);
    EXPECT_EQ(l.result, NR_OK);
    EXPECT_EQ(l.consumed, bytes.size());
}

// Damaged copies of a full document (bytes changed at random places, some files cut short)
// load without a crash and with one of the reader's answers.
TEST_F(LmcDocumentTest, DamagedDocumentsLoadSafely)
{
    NObjectDocument doc;
    FillDocument(doc);
    NImageBuffer base;
    Picture(base, 12, 10);
    NImageBuffer preview;
    Picture(preview, 3, 2);
    const std::wstring path = dir.File(L"whole.lmcdoc");
    ASSERT_EQ(doc.Save(base, path.c_str(), false, &preview, "xmp packet text", "exif block bytes"), NR_OK);
    std::vector<uint8_t> original;
    ASSERT_TRUE(ReadWholeFile(path, original));

    // A fixed seed makes the 400 damaged files the same on every run, so a failing round can be
    // repeated.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        // The low bits of this kind of generator repeat quickly, so they are shifted away before
        // use.
        return seed >> 8;
    };
    const std::wstring damaged = dir.File(L"damaged.lmcdoc");
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes = original;
        // Each round makes 1 to 6 changes at random offsets inside the file.
        const int changes = 1 + next() % 6;
        for (int i = 0; i < changes; ++i) {
            const size_t at = next() % bytes.size();
            switch (next() % 3) {
            case 0:
                bytes[at] = static_cast<uint8_t>(next());
                break;
            case 1:
                // Flips the top bit of one byte, which turns small counts and lengths into large
                // ones.
                bytes[at] ^= 0x80;
                break;
            default:
                // A length field becomes huge.
                if (at + 4 <= bytes.size())
                    memset(&bytes[at], 0xFF, 4);
                break;
            }
        }
        // In about one round in four, the damaged file is also cut to a random length shorter than
        // the file.
        if (next() % 4 == 0)
            bytes.resize(next() % bytes.size());
        ASSERT_TRUE(WriteWholeFile(damaged, bytes));
        for (int mode : {0, 1}) {
            NObjectDocument back;
            Loaded l;
            l.From(back, damaged, mode);
            // These are the answers the reader gives for bad input. A crash or any other answer
            // fails the round.
            const NRESULT allowed[] = {NR_OK, NR_NOT_THIS_FORMAT, NR_INVALID_DATA, NR_ALLOCATION_FAILED,
                                       NR_DECOMPRESSION_FAILED, NR_PICTURE_CREATE_FAILED};
            EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), l.result), std::end(allowed))
                << "round " << round << " answered " << l.result;
            // The reader never claims to have consumed more bytes than the file holds.
            EXPECT_LE(l.consumed, bytes.size());
        }
    }
}

// Checks ReadFileU32 directly: it reads four bytes, low byte first. When fewer than four remain,
// it yields 0 and leaves the file at its end.
TEST(LmcStreamTest, ReadFileU32IsLittleEndianAndZeroAtTheEnd)
{
    TestDir dir;
    const std::wstring path = dir.File(L"u32.bin");
    // The first four bytes make 0x12345678, low byte first. Only two bytes follow, which is too
    // few for a second value.
    const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB};
    ASSERT_TRUE(WriteWholeFile(path, bytes, sizeof(bytes)));
    FILE* f = _wfopen(path.c_str(), L"rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadFileU32(f), 0x12345678u);
    // With only 0xAA and 0xBB left, the read comes up short and returns 0, not a partial value.
    EXPECT_EQ(ReadFileU32(f), 0u);
    EXPECT_TRUE(feof(f));
    fclose(f);
}

}  // namespace
