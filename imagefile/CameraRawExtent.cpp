/*
 * Finds where camera raw data ends by checking the signature at byte 0 and choosing a walk for
 * that format. The TIFF-like headers go to the shared TIFF walk. Canon CRW, Canon CR3 and Fujifilm
 * RAF each have a walk of their own here, and the remaining signatures get a fixed cap. Every walk
 * reads only through the ByteSource, so it works the same on a loaded file and on a candidate
 * still being scanned. A walk answers Unknown when the available bytes cannot settle the end, and
 * Broken when the structure itself shows there is no usable picture.
 */
#include "imagefile/CameraRawExtent.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/ByteOrder.h"
#include "imagefile/formats/NImageFileTIF.h"

namespace {

constexpr uint64_t kSmallRaw = uint64_t{4} << 20;
constexpr uint64_t kLargestCrw = uint64_t{64} << 20;
constexpr uint64_t kLargestRafPiece = uint64_t{256} << 20;
constexpr uint32_t kCrwMostRootEntries = 1024;
// Each search block is read with 3 extra bytes while the base advances by kSearchBlock only. A
// 4-byte offset that straddles two blocks is therefore still seen whole in the earlier block.
constexpr size_t kSearchBlock = 64 * 1024;

// Compares only strlen(text) bytes, never the terminator; the caller must have that many bytes
// available.
bool Is(const uint8_t* bytes, const char* text)
{
    return std::memcmp(bytes, text, std::strlen(text)) == 0;
}

// A root directory table of n entries at tablePos, values stored up to valueEnd (heap-relative).
bool CrwRootTableHolds(ByteSource& source, uint64_t tablePos, uint32_t n, uint32_t valueEnd)
{
    // Reads all entries in one go, after the two-byte count. Each entry is 10 bytes: a tag, a size
    // and an offset. Values kept in the heap must end by valueEnd. For example, offset 100 and
    // size 50 fail against a valueEnd of 140, because 150 > 140. Tags whose top two bits are
    // neither 00 nor 01 reject the table.
    std::vector<uint8_t> table(10 * size_t{n});
    if (!source.ReadAt(tablePos + 2, table.data(), table.size()))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = table.data() + 10 * size_t{i};
        const uint16_t tag = LoadU16LE(e);
        const uint32_t size = LoadU32LE(e + 2);
        const uint32_t offset = LoadU32LE(e + 6);
        switch (tag & 0xC000) {
        case 0x0000:   // the value lies in the heap, before the table
            if (uint64_t{offset} + size > valueEnd)
                return false;
            break;
        case 0x4000:   // the value is in the entry itself
            break;
        default:
            return false;
        }
    }
    return true;
}

// The end of a Canon edit-recipe block at `at`, or `at` when there is none.
uint64_t AfterCanonRecipe(ByteSource& source, uint64_t at)
{
    // The head is the 20-byte marker, 4 more bytes, then a big-endian length at byte 24. The
    // footer starts at at + 28 + length. It must repeat the marker and have 64 bytes. For example,
    // at 5000 with length 1000 gives a footer at 6028 and an end of 6092. Any mismatch leaves the
    // end at `at`.
    static const char kRecipe[] = "CANON OPTIONAL DATA";   // with its terminating zero: 20 bytes
    uint8_t head[28];
    if (!source.ReadAt(at, head, sizeof(head)) || std::memcmp(head, kRecipe, sizeof(kRecipe)) != 0)
        return at;
    const uint64_t footer = at + sizeof(head) + LoadU32BE(head + 24);
    uint8_t tail[20];
    if (!source.ReadAt(footer, tail, sizeof(tail)) || std::memcmp(tail, kRecipe, sizeof(kRecipe)) != 0 ||
        !source.Holds(footer, 64))
        return at;
    return footer + 64;
}

PictureExtent FindCrwExtent(ByteSource& source)
{
    uint8_t header[14];
    if (!source.ReadAt(0, header, sizeof(header)))
        return PictureExtent::Unknown();
    // The heap offset is read from bytes 2 to 5. It must leave room for the 14-byte header and be
    // at most 1024.
    const uint32_t heap = LoadU32LE(header + 2);
    if (!Is(header + 6, "HEAPCCDR") || heap < sizeof(header) || heap > 1024)
        return PictureExtent::Broken();
    // The last four bytes of the root heap hold the offset of its directory table (from the heap's
    // start); the table (a count and ten bytes an entry) ends right before them.
    const uint64_t searchEnd = std::min(source.Size(), heap + kLargestCrw);
    std::vector<uint8_t> block(kSearchBlock + 3);
    // Every position from heap+2 on is tried as the place of the offset. The offset read there
    // names a table, which must end exactly at that position. For example, with heap 26, a
    // candidate at 1000 and a stored offset 902, the table is at 928. Then 1000 - 928 - 2 = 70, so
    // there are 7 entries, and the count at 928 must read 7. The first candidate that passes every
    // check is taken.
    for (uint64_t base = heap + 2; base + 4 <= searchEnd; base += kSearchBlock) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(kSearchBlock + 3, searchEnd - base));
        if (!source.ReadAt(base, block.data(), count))
            return PictureExtent::Unknown();
        for (size_t i = 0; i + 4 <= count; ++i) {
            const uint64_t at = base + i;   // where the offset would lie
            const uint64_t tablePos = heap + uint64_t{LoadU32LE(block.data() + i)};
            if (tablePos + 2 > at || (at - tablePos - 2) % 10 != 0)
                continue;
            const uint64_t entries = (at - tablePos - 2) / 10;
            if (entries == 0 || entries > kCrwMostRootEntries)
                continue;
            uint8_t countBytes[2];
            if (!source.ReadAt(tablePos, countBytes, 2) || LoadU16LE(countBytes) != entries)
                continue;
            if (!CrwRootTableHolds(source, tablePos, static_cast<uint32_t>(entries),
                                   static_cast<uint32_t>(tablePos - heap)))
                continue;
            // The heap ends after the 4 offset bytes; a recipe block found there is added to the
            // extent.
            return PictureExtent::Complete(AfterCanonRecipe(source, at + 4));
        }
    }
    // Also reached when nothing matched within 64 MiB of the heap, or within the bytes available
    // so far.
    return PictureExtent::Unknown();
}

// These are the only box types accepted after the first box; any other type ends the walk.
bool IsTopLevelBox(const uint8_t* type)
{
    static const char* const kTypes[] = {"moov", "uuid", "mdat", "free", "skip", "wide", "meta"};
    for (const char* known : kTypes) {
        if (Is(type, known))
            return true;
    }
    return false;
}

PictureExtent FindCr3Extent(ByteSource& source)
{
    uint64_t at = 0;
    bool movie = false;
    // The first box must be ftyp and at least 12 bytes long. A size field of 1 means a 64-bit size
    // follows. An unknown type, or a box too small, ends the walk at that box's start. For
    // example, ftyp 24, moov 1000 and mdat 50000 followed by other bytes give an end of 51024.
    for (int index = 0;; ++index) {
        uint8_t head[16];
        if (!source.ReadAt(at, head, 8))
            break;   // the boxes end with the data
        if (index == 0 ? !Is(head + 4, "ftyp") : !IsTopLevelBox(head + 4))
            break;
        uint64_t size = LoadU32BE(head);
        if (size == 1) {
            if (!source.ReadAt(at + 8, head + 8, 8))
                return PictureExtent::Unknown();
            size = LoadU64BE(head + 8);
        } else if (size == 0) {
            return PictureExtent::Unknown();   // runs to the end of a file no longer there
        }
        if (size < 8 || (index == 0 && size < 12))
            break;
        // A box that runs past the available bytes might still be completed by data not yet read,
        // so the result is Unknown rather than a shorter end.
        if (!source.Holds(at, size))
            return PictureExtent::Unknown();
        movie = movie || Is(head + 4, "moov");
        at += size;
    }
    if (!movie)
        return PictureExtent::Broken();
    return PictureExtent::Complete(at);
}

PictureExtent FindRafExtent(ByteSource& source)
{
    // The header holds big-endian offset/length pairs at 0x54 and onward. Its 0x88 bytes cover
    // every pair read below.
    uint8_t header[0x88];
    if (!source.ReadAt(0, header, sizeof(header)))
        return PictureExtent::Unknown();
    const uint32_t preview = LoadU32BE(header + 0x54);
    // The preview must start no earlier than 0x5C and have a nonzero length.
    if (preview < 0x5C || LoadU32BE(header + 0x58) == 0)
        return PictureExtent::Broken();
    // Preview, raw header, raw data; a second raw header and data when the header has room.
    std::vector<uint32_t> places = {0x54, 0x5C, 0x64};
    // The second raw header and data pair is used only when the preview starts at or after 0x88,
    // past where that pair lies.
    if (preview >= 0x88) {
        places.push_back(0x78);
        places.push_back(0x80);
    }
    // The end is the furthest offset+length, and never less than the header. For example, a
    // preview at 0x100 with length 0x2000 and raw data at 0x5000 with length 0x100000 give
    // 0x105000.
    uint64_t end = sizeof(header);
    for (const uint32_t place : places) {
        const uint32_t offset = LoadU32BE(header + place);
        const uint32_t length = LoadU32BE(header + place + 4);
        if (offset == 0 || length == 0)
            continue;
        if (length > kLargestRafPiece || !source.Holds(offset, length))
            return PictureExtent::Unknown();
        end = std::max<uint64_t>(end, uint64_t{offset} + length);
    }
    return PictureExtent::Complete(end);
}

}  // namespace

// The head is zero-filled, so the signature checks never see stale bytes when fewer than 32 are
// available. Four bytes are enough for the TIFF and CRW tests.
PictureExtent FindCameraRawExtent(ByteSource& source)
{
    uint8_t head[32] = {};
    const size_t have = static_cast<size_t>(std::min<uint64_t>(source.Size(), sizeof(head)));
    if (have < 4 || !source.ReadAt(0, head, have))
        return PictureExtent::Unknown();
    if (Is(head, "MM") && head[2] == 0 && head[3] == 0x2A)
        return FindTiffStructureExtent(source, TiffWalk::CameraRaw);
    if (Is(head, "II")) {
        if (head[3] == 0 && (head[2] == 0x2A || head[2] == 0x55))
            return FindTiffStructureExtent(source, TiffWalk::CameraRaw);
        if (Is(head + 2, "RO"))
            return FindTiffStructureExtent(source, TiffWalk::CameraRaw);
        if (head[2] == 0x1A && head[3] == 0)
            return FindCrwExtent(source);
    }
    // The ftyp tests need the 12 bytes of the brand.
    if (have >= 13 && Is(head + 4, "ftyp") && Is(head + 8, "crx "))
        return FindCr3Extent(source);
    if (have >= 13 && Is(head + 4, "ftyp") && Is(head + 8, " xrc"))
        return PictureExtent::Complete(std::min(kSmallRaw, source.Size()));
    // The remaining signatures need all 32 bytes; the test at 25 reads up to byte 31.
    if (have < 32)
        return PictureExtent::Unknown();
    // Bytes starting with "ftypcrx" are a CR3 seen four bytes late, so the file's real start lies
    // before this position.
    if (Is(head, "ftypcrx"))
        return PictureExtent::Broken();
    if (Is(head, "FUJIFILMCCD-RAW"))
        return FindRafExtent(source);
    if (Is(head + 25, "ARECOYK") || Is(head, "NOKIARAW") || Is(head, "DSC-Image") || Is(head, "PWAD"))
        return PictureExtent::Complete(std::min(kSmallRaw, source.Size()));
    return PictureExtent::Unknown();
}
