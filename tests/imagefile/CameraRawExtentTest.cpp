// How far a TIFF picture and a camera's raw file reach, walked from their structures: directories
// built byte by byte (offsets far away, directories that describe no picture, sub-directories,
// damaged branches) and real raw files of the camera makers, followed by noise. A walk believes
// no offset beyond what the reader would read: no candidate runs on for hundreds of MiB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/TestFiles.h"
#include "imagefile/ByteSource.h"
#include "imagefile/CameraRawExtent.h"
#include "imagefile/ImageFactory.h"
#include "imagefile/formats/NImageFileTIF.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;
constexpr uint16_t kUndefined = 7;
constexpr uint64_t kMiB = uint64_t{1} << 20;

Bytes Noise(size_t size, uint32_t seed)
{
    Bytes bytes(size);
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

// Bytes laid out by hand: a TIFF header, directories and whatever the test puts where.
class Layout {
public:
    explicit Layout(size_t size, bool big = false, uint16_t version = 42) : m_bytes(Noise(size, 11)), m_big(big)
    {
        m_bytes[0] = m_bytes[1] = big ? 'M' : 'I';
        Put16(2, version);
        Put32(4, 0);
    }

    struct Entry {
        uint16_t tag;
        uint16_t type;
        uint32_t count;
        uint32_t value;   // in the entry (SHORT: the first two bytes) or the offset of the values
    };

    Layout& First(uint32_t offset) { return Put32(4, offset); }
    Layout& Directory(size_t at, const std::vector<Entry>& entries, uint32_t next = 0)
    {
        Put16(at, static_cast<uint16_t>(entries.size()));
        size_t e = at + 2;
        for (const Entry& entry : entries) {
            Put16(e, entry.tag);
            Put16(e + 2, entry.type);
            Put32(e + 4, entry.count);
            if (entry.type == kShort && entry.count == 1) {
                Put32(e + 8, 0);
                Put16(e + 8, static_cast<uint16_t>(entry.value));
            } else {
                Put32(e + 8, entry.value);
            }
            e += 12;
        }
        Put32(e, next);
        return *this;
    }
    Layout& Put16(size_t at, uint16_t v)
    {
        m_bytes[at + (m_big ? 1 : 0)] = static_cast<uint8_t>(v);
        m_bytes[at + (m_big ? 0 : 1)] = static_cast<uint8_t>(v >> 8);
        return *this;
    }
    Layout& Put32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + (m_big ? 3 - i : i)] = static_cast<uint8_t>(v >> (8 * i));
        return *this;
    }
    Layout& Text(size_t at, const char* text)
    {
        for (size_t i = 0; text[i] != 0; ++i)
            m_bytes.at(at + i) = static_cast<uint8_t>(text[i]);
        return *this;
    }
    const Bytes& Get() const { return m_bytes; }

private:
    Bytes m_bytes;
    bool m_big;
};

// A source that goes on for `size` bytes: the given bytes, then noise computed on the fly. Lets a
// walk meet offsets gigabytes away without the memory behind them.
class FarSource final : public ByteSource {
public:
    FarSource(const Bytes& bytes, uint64_t size) : m_bytes(bytes), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    bool ReadAt(uint64_t position, void* buffer, size_t count) override
    {
        if (!Holds(position, count))
            return false;
        auto* out = static_cast<uint8_t*>(buffer);
        for (size_t i = 0; i < count; ++i) {
            const uint64_t at = position + i;
            out[i] = at < m_bytes.size() ? m_bytes[at] : static_cast<uint8_t>((at * 2654435761u) >> 13);
        }
        return true;
    }

private:
    const Bytes& m_bytes;
    uint64_t m_size;
};

constexpr uint64_t kFar = uint64_t{3} << 30;

PictureExtent Picture(const Bytes& bytes, uint64_t size = kFar)
{
    FarSource source(bytes, size);
    return NImageFileTIF::FindExtent(source);
}

PictureExtent Raw(const Bytes& bytes, uint64_t size = kFar)
{
    FarSource source(bytes, size);
    return FindCameraRawExtent(source);
}

// The entries of a w x h grey picture, 8 bits, uncompressed, one strip at `strip` of `length`
// bytes (sorted by tag once the caller's extra entries are merged in).
std::vector<Layout::Entry> Grey(uint32_t w, uint32_t h, uint32_t strip, uint32_t length,
                                std::vector<Layout::Entry> extra = {})
{
    std::vector<Layout::Entry> entries = {
        {256, kLong, 1, w},     {257, kLong, 1, h},       {258, kShort, 1, 8},
        {259, kShort, 1, 1},    {262, kShort, 1, 1},      {273, kLong, 1, strip},
        {277, kShort, 1, 1},    {278, kLong, 1, h},       {279, kLong, 1, length},
    };
    entries.insert(entries.end(), extra.begin(), extra.end());
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.tag < b.tag; });
    return entries;
}

std::string Expect(const PictureExtent& extent)
{
    switch (extent.kind) {
    case PictureExtent::Kind::Complete: return "Complete " + std::to_string(extent.end);
    case PictureExtent::Kind::Broken: return "Broken";
    default: return "Unknown";
    }
}

std::string Complete(uint64_t end)
{
    return "Complete " + std::to_string(end);
}

}  // namespace

TEST(TiffWalk, BelievesOnlyWhatTheReaderReads)
{
    // A 16 x 16 grey picture: directory at 8 (9 entries: 8 + 2 + 108 + 4 = 122), strip at 200.
    struct Case {
        const char* name;
        Bytes bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"a plain picture", Layout(4096).First(8).Directory(8, Grey(16, 16, 200, 256)).Get(), Complete(456)},
        {"big-endian", Layout(4096, true).First(8).Directory(8, Grey(16, 16, 200, 256)).Get(), Complete(456)},
        // libtiff reads a strip of more than 1 MiB only to ten times its decoded size plus 4096.
        {"a strip count of 656 MiB", Layout(4096).First(8).Directory(8, Grey(16, 16, 200, 656 << 20)).Get(),
         Complete(200 + 2560 + 4096)},
        {"a strip count of 1 MiB is read whole",
         Layout(4096).First(8).Directory(8, Grey(16, 16, 200, 1 << 20)).Get(), Complete(200 + kMiB)},
        // A tag value of 600 MiB is nothing the reader needs.
        {"a huge tag value", Layout(4096).First(8).Directory(8, Grey(16, 16, 200, 256, {{37724, kUndefined, 600u << 20, 300}})).Get(),
         Complete(456)},
        // Strips beyond the picture's own count (one strip of 16 rows) are never read.
        {"more strip offsets than strips",
         Layout(4096).First(8).Directory(8, Grey(16, 16, 200, 256, {}))
             .Put16(8 + 2 + 5 * 12 + 2, kLong).Put32(8 + 2 + 5 * 12 + 4, 2).Put32(8 + 2 + 5 * 12 + 8, 600)
             .Put32(600, 200).Put32(604, 2000000000)
             .Put32(8 + 2 + 8 * 12 + 4, 2).Put32(8 + 2 + 8 * 12 + 8, 608).Put32(608, 256).Put32(612, 1000)
             .Get(),
         Complete(616)},
        // EXIF data: directories without a picture are refused whatever they point at.
        {"a directory that describes no picture",
         Layout(4096).First(8).Directory(8, {{271, 2, 20, 100}, {34665, kLong, 1, 300}}).Directory(300, {{33434, 5, 1, 400}}).Get(),
         "Broken"},
        // Without byte counts libtiff takes one strip as uncompressed data, and refuses more.
        {"one strip without a byte count",
         Layout(4096).First(8).Directory(8, {{256, kLong, 1, 16}, {257, kLong, 1, 16}, {258, kShort, 1, 8}, {273, kLong, 1, 200}}).Get(),
         Complete(456)},
        {"two strips without byte counts",
         Layout(4096).First(8).Directory(8, {{256, kLong, 1, 16}, {257, kLong, 1, 16}, {258, kShort, 1, 8}, {273, kLong, 1, 200},
                                             {278, kLong, 1, 8}}).Get(),
         "Broken"},
        {"strips but no height", Layout(4096).First(8).Directory(8, {{256, kLong, 1, 16}, {273, kLong, 1, 200}, {279, kLong, 1, 256}}).Get(),
         "Broken"},
        // libtiff reads the first of two entries of one tag (here the height) and ignores the other.
        {"a repeated tag",
         Layout(4096).First(8).Directory(8, [] {
             auto entries = Grey(16, 16, 200, 256);
             entries.insert(entries.begin() + 2, {257, kLong, 1, 40000});
             return entries;
         }()).Get(),
         Complete(456)},
        {"too little data for its size", Layout(4096).First(8).Directory(8, Grey(40000, 40000, 200, 256)).Get(), "Broken"},
        {"an empty first directory", Layout(4096).First(8).Directory(8, {}).Get(), "Broken"},
        {"a first directory of 5000 entries", Layout(4096).First(8).Put16(8, 5000).Get(), "Broken"},
        {"a first directory inside the header", Layout(4096).First(4).Get(), "Broken"},
        {"a first directory past the data", Layout(4096).First(0xFFFFFFF0u).Get(), "Unknown"},
        {"a strip past the data", Layout(4096).First(8).Directory(8, Grey(16, 16, 0xFFFFFF00u, 256)).Get(), "Unknown"},
        // Further pages count; a damaged one (an entry of no type) ends the chain before it.
        {"two pages", Layout(4096).First(8).Directory(8, Grey(16, 16, 200, 256), 500).Directory(500, Grey(16, 16, 700, 256)).Get(),
         Complete(956)},
        {"a damaged second page",
         Layout(4096).First(8).Directory(8, Grey(16, 16, 200, 256), 500)
             .Directory(500, Grey(16, 16, 3000, 256, {{40000, 0x4444, 1, 0}})).Get(),
         Complete(456)},
        // An EXIF pointer into noise (as cameras that write absolute offsets give) adds nothing.
        {"an EXIF pointer into noise", Layout(4096).First(8).Directory(8, Grey(16, 16, 200, 256, {{34665, kLong, 1, 2048}})).Get(),
         Complete(456)},
        {"an EXIF directory", Layout(4096).First(8).Directory(8, Grey(16, 16, 200, 256, {{34665, kLong, 1, 1000}}))
             .Directory(1000, {{36867, 2, 20, 1100}}).Get(),
         Complete(1120)},
        // A sub-directory's strips without a size of their own (a camera's raw data) count up to
        // 128 MiB.
        {"raw strips in a sub-directory", Layout(4096).First(8).Directory(8, Grey(16, 16, 200, 256, {{330, kLong, 1, 1000}}))
             .Directory(1000, {{259, kShort, 1, 6}, {273, kLong, 1, 1200}, {279, kLong, 1, 20000}}).Get(),
         Complete(21200)},
        {"raw strips of 200 MiB", Layout(4096).First(8).Directory(8, Grey(16, 16, 200, 256, {{330, kLong, 1, 1000}}))
             .Directory(1000, {{259, kShort, 1, 6}, {273, kLong, 1, 1200}, {279, kLong, 1, 200u << 20}}).Get(),
         Complete(456)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, Expect(Picture(c.bytes)));
    }
}

TEST(TiffWalk, TheLoaderReportsTheWalksEnd)
{
    // A candidate of the reader's own making with 20000 bytes of noise after it: the reader
    // consumes exactly the walked end and still loads the picture.
    const Bytes grey = Layout(8192).First(8).Directory(8, Grey(16, 16, 200, 256, {{37724, kUndefined, 600u << 20, 300}})).Get();
    TestDir dir;
    const std::wstring path = dir.File(L"carved.tif");
    ASSERT_TRUE(WriteWholeFile(path, grey));
    std::unique_ptr<NImageFile> file;
    ASSERT_EQ(NR_OK, LoadImageFile(file, path.c_str(), 0, 1, nullptr, 0));
    EXPECT_EQ(456u, file->GetConsumedSize());
    EXPECT_EQ(16, file->picture.width);
}

// A 1 x 1 first page, then `pages` chained directories of six entries (78 bytes each), each of
// 300000 strips whose SHORT offsets and byte counts are one array, at 256 + 2 * step * k for
// directory k (step 0: every directory shares the same array). Noise fills the arrays, so every
// strip lies in the first 128 KiB; the file ends 16 bytes after the last directory.
Bytes ManyDirectories(uint32_t pages, uint32_t step)
{
    constexpr uint32_t kStrips = 300000;
    constexpr uint32_t kArrayAt = 256;
    const uint32_t chainAt = kArrayAt + 2 * kStrips + 2 * step * pages;
    Layout layout(chainAt + 78 * pages + 16);
    layout.First(8).Directory(8, Grey(1, 1, 200, 1), chainAt);
    for (uint32_t k = 0; k < pages; ++k) {
        const uint32_t at = chainAt + 78 * k;
        const uint32_t array = kArrayAt + 2 * step * k;
        layout.Directory(at,
                         {{256, kShort, 1, 1}, {257, kLong, 1, kStrips}, {258, kShort, 1, 8},
                          {273, kShort, kStrips, array}, {278, kShort, 1, 1}, {279, kShort, kStrips, array}},
                         k + 1 < pages ? at + 78 : 0);
    }
    return layout.Get();
}

TEST(TiffWalk, DirectoriesSharingTheirStripArraysEndRightAndTheWorkStaysBounded)
{
    // 4000 directories over one shared array: the array is read once, and the walk, like the
    // loader, ends after the last directory.
    const Bytes shared = ManyDirectories(4000, 0);
    const uint64_t end = shared.size() - 16;
    EXPECT_EQ(Complete(end), Expect(Picture(shared)));
    TestDir dir;
    const std::wstring path = dir.File(L"shared.tif");
    ASSERT_TRUE(WriteWholeFile(path, shared));
    std::unique_ptr<NImageFile> file;
    ASSERT_EQ(NR_OK, LoadImageFile(file, path.c_str(), 0, 1, nullptr, 0));
    EXPECT_EQ(end, file->GetConsumedSize());
    EXPECT_EQ(4001, file->GetPageCount());
    EXPECT_EQ(1, file->picture.width);

    // Arrays that each start one entry further on are read one by one: a few still give their
    // end; past 16 Mi strips in all the walk cannot tell.
    const Bytes few = ManyDirectories(8, 1);
    EXPECT_EQ(Complete(few.size() - 16), Expect(Picture(few)));
    EXPECT_EQ("Unknown", Expect(Picture(ManyDirectories(60, 1))));

    // Pages made by ImageMagick whose later directories point at the first page's strips.
    Bytes pages;
    ASSERT_TRUE(ReadWholeFile(TestDataPath(L"tiff\\pages-shared-strips.tif"), pages));
    EXPECT_EQ(Complete(1104), Expect(Picture(pages)));
}

TEST(CameraRawWalk, TiffLikeRawsWalkEveryDirectory)
{
    const auto rawDirectory = [](uint32_t strip, uint32_t length) {
        return std::vector<Layout::Entry>{{256, kLong, 1, 4000}, {257, kLong, 1, 3000}, {258, kShort, 1, 12},
                                          {259, kShort, 1, 1},   {273, kLong, 1, strip}, {279, kLong, 1, length}};
    };
    struct Case {
        const char* name;
        Bytes bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"Olympus", Layout(4096, false, 0x4F52).First(8).Directory(8, rawDirectory(100, 3000)).Get(), Complete(3100)},
        {"big-endian TIFF", Layout(4096, true).First(8).Directory(8, rawDirectory(100, 3000)).Get(), Complete(3100)},
        // A raw strip whose length is in the maker's own fields: the end cannot be told.
        {"Panasonic, no byte count", Layout(4096, false, 0x55).First(8).Directory(8, rawDirectory(100, 0)).Get(), "Unknown"},
        // The first directory a preview, the raw data one directory further (as Canon's).
        {"raw data in the next directory",
         Layout(4096).First(8).Directory(8, Grey(16, 16, 200, 256), 1000)
             .Directory(1000, {{259, kShort, 1, 6}, {273, kLong, 1, 1200}, {279, kLong, 1, 50000}}).Get(),
         Complete(51200)},
        // EXIF-like data: no directory holds a picture.
        {"no strips anywhere", Layout(4096).First(8).Directory(8, {{271, 2, 20, 100}, {34665, kLong, 1, 300}})
             .Directory(300, {{33434, 5, 1, 400}}).Get(),
         "Broken"},
        {"a first directory of noise", Layout(4096).First(8).Directory(8, {{256, 0x4141, 1, 3}}).Get(), "Broken"},
        {"a plain TIFF header in noise", Layout(4096).First(1234).Get(), "Broken"},
        {"no raw signature", Noise(4096, 2), "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, Expect(Raw(c.bytes)));
    }
}

TEST(CameraRawWalk, OtherRawsEndWhereTheirFieldsSay)
{
    // Canon CRW: a heap from byte 26 whose last four bytes point at its root table.
    Layout crw(8192);
    crw.Text(0, "II").Put32(2, 26).Text(6, "HEAPCCDR");
    // Table at heap offset 1000 (byte 1026): two entries, a value of 900 bytes at heap offset 10
    // and one held in the entry; the table ends at 1026 + 2 + 20 = 1048, the offset after it.
    crw.Put16(1026, 2).Put16(1028, 0x2005).Put32(1030, 900).Put32(1034, 10);
    crw.Put16(1038, 0x5029).Put32(1040, 7).Put32(1044, 0).Put32(1048, 1000);
    // An edit recipe after the heap: its length big-endian at 24, a 64-byte footer after the data.
    Bytes withRecipe = crw.Get();
    std::memcpy(withRecipe.data() + 1052, "CANON OPTIONAL DATA\0\0\1\0\0\0\0\0\x64", 28);
    std::memcpy(withRecipe.data() + 1080 + 100, "CANON OPTIONAL DATA\0", 20);

    // Canon CR3: ftyp, moov, mdat (64-bit size), then noise.
    Layout cr3(8192, true);
    cr3.Put32(0, 24).Text(4, "ftypcrx ").Put32(24, 500).Text(28, "moov");
    cr3.Put32(524, 1).Text(528, "mdat").Put32(532, 0).Put32(536, 3000);
    Layout noMovie(8192, true);
    noMovie.Put32(0, 24).Text(4, "ftypcrx ").Put32(24, 500).Text(28, "uuid");

    // Fujifilm RAF: preview at 0x94, raw header, raw data; a second set for two sensors.
    Layout raf(8192, true);
    raf.Text(0, "FUJIFILMCCD-RAW 0201FF392201");
    raf.Put32(0x54, 0x94).Put32(0x58, 1000).Put32(0x5C, 1200).Put32(0x60, 300).Put32(0x64, 1600).Put32(0x68, 2000);
    raf.Put32(0x6C, 0).Put32(0x70, 0xBFC800).Put32(0x74, 0).Put32(0x78, 3600).Put32(0x7C, 100).Put32(0x80, 3700).Put32(0x84, 900);
    Layout rafNoPreview = raf;
    rafNoPreview.Put32(0x54, 0);

    Layout nokia(8192);
    nokia.Text(0, "NOKIARAW");

    struct Case {
        const char* name;
        Bytes bytes;
        uint64_t size;
        std::string expected;
    };
    const Case cases[] = {
        {"CRW", crw.Get(), kFar, Complete(1052)},
        {"CRW with an edit recipe", withRecipe, kFar, Complete(1080 + 100 + 64)},
        {"CRW without its heap signature", Layout(crw).Text(6, "HEAPXXXX").Get(), kFar, "Broken"},
        {"CRW whose heap runs past the data", Bytes(crw.Get().begin(), crw.Get().begin() + 1040), 1040, "Unknown"},
        {"CR3", cr3.Get(), kFar, Complete(524 + 3000)},
        {"CR3 without a movie box", noMovie.Get(), kFar, "Broken"},
        {"CR3 seen four bytes late", Bytes(cr3.Get().begin() + 4, cr3.Get().end()), kFar, "Broken"},
        {"CR3 whose data runs past the data", cr3.Get(), 3000, "Unknown"},
        {"RAF", raf.Get(), kFar, Complete(4600)},
        {"RAF without a preview", rafNoPreview.Get(), kFar, "Broken"},
        {"RAF whose raw data runs past the data", raf.Get(), 4000, "Unknown"},
        {"Nokia: a small block", nokia.Get(), kFar, Complete(4 * kMiB)},
        {"Nokia near the end of the data", nokia.Get(), 5000, Complete(5000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, Expect(Raw(c.bytes, c.size)));
    }
}

TEST(CameraRawWalk, RealRawFilesEndWithTheirLastPiece)
{
    struct Case {
        const wchar_t* fixture;
        std::string expected;   // followed by noise for gigabytes
    };
    const Case cases[] = {
        {L"raw\\CanonRaw.crw", Complete(6816)},
        {L"raw\\CanonRaw.cr3", Complete(52502)},
        // The last 18 bytes are a text no directory names ("Non-TIFF data test").
        {L"raw\\CanonRaw.cr2", Complete(8706)},
        {L"raw\\FujiFilm.raf", Complete(38452)},
        {L"raw\\Nikon.nef", Complete(6188)},
        {L"raw\\DNG.dng", Complete(13662)},
        {L"raw\\Panasonic.rw2", "Unknown"},
    };
    for (const Case& c : cases) {
        const std::wstring name = c.fixture;
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        Bytes raw;
        ASSERT_TRUE(ReadWholeFile(TestDataPath(c.fixture), raw));
        EXPECT_EQ(c.expected, Expect(Raw(raw)));
        // Cut inside, never complete.
        const Bytes half(raw.begin(), raw.begin() + raw.size() / 2);
        EXPECT_FALSE(Raw(half, half.size()).IsComplete());
    }
}

TEST(CameraRawWalk, DamagedRawsNeverEndPastTheirData)
{
    const wchar_t* fixtures[] = {L"raw\\CanonRaw.crw", L"raw\\CanonRaw.cr3", L"raw\\CanonRaw.cr2", L"raw\\FujiFilm.raf",
                                 L"raw\\Nikon.nef",    L"raw\\DNG.dng",      L"raw\\Panasonic.rw2"};
    uint32_t seed = 1;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (const wchar_t* fixture : fixtures) {
        const std::wstring name = fixture;
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        Bytes raw;
        ASSERT_TRUE(ReadWholeFile(TestDataPath(fixture), raw));
        for (int round = 0; round < 400; ++round) {
            Bytes damaged = raw;
            const int flips = 1 + static_cast<int>(next() % 8);
            for (int i = 0; i < flips; ++i) {
                // Mostly the header and first directories, where the offsets are.
                const size_t at = next() % 2 ? next() % std::min<size_t>(damaged.size(), 1024) : next() % damaged.size();
                damaged[at] = static_cast<uint8_t>(next());
            }
            if (next() % 4 == 0)
                damaged.resize(next() % damaged.size() + 1);
            MemoryByteSource source(damaged.data(), damaged.size());
            for (const PictureExtent extent : {FindCameraRawExtent(source), NImageFileTIF::FindExtent(source)}) {
                if (extent.IsComplete()) {
                    ASSERT_LE(extent.end, damaged.size()) << "round " << round;
                }
            }
        }
    }
}
