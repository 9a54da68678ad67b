/*
 * Loads the first device-independent bitmap held in a clipboard file. The file starts with a
 * 16-bit magic and an entry count, followed by a directory of 89-byte entries. The first entry
 * whose format is a bitmap gives the offset and length of its data. That data is read whole into
 * one buffer and checked: its info header, then its palette, then its rows. The palette is turned
 * into red, green, blue triplets and everything is passed to CreateFromBits, with a vertical flip
 * for top-down rows.
 */
#include "imagefile/extra/NImageFileCLP.h"

#include "base/ByteOrder.h"
#include "imagefile/SignatureWindow.h"
#include "imagefile/extra/FormatStream.h"
#include "imaging/DecodeBudget.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr uint16_t kMagic = 0xC350;
constexpr unsigned kMaxEntries = 200;
constexpr size_t kEntryBytes = 89;     // format, data length, data offset, 79 bytes of name
constexpr uint16_t kBitmapFormat = 8;  // a device-independent bitmap
constexpr uint32_t kInfoHeaderBytes = 40;

bool IsBitmapDepth(unsigned bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

bool NImageFileCLP::IsFormat(const uint8_t* bytes, size_t offset, size_t length)
{
    if (!SignatureFits(bytes, offset, length, 5))
        return false;
    const uint8_t* p = bytes + offset;
    if (LoadU16LE(p) != kMagic)
        return false;
    const uint16_t count = LoadU16LE(p + 2);
    return count >= 1 && count <= 199;
}

FileType NImageFileCLP::GetFormatId() const
{
    return FT_CLP;
}

NRESULT NImageFileCLP::Load(const wchar_t* path, uint8_t, uint8_t, NImageBuffer* target)
{
    fileName = path;
    FormatStream in;
    uint8_t head[4];
    const NRESULT opened = OpenHeader(in, path, head, sizeof head, [](const uint8_t* h, size_t got) {
        return got == 4 && LoadU16LE(h) == kMagic;
    }, sizeof head);
    if (opened != NR_OK)
        return opened;
    const unsigned count = LoadU16LE(head + 2);
    if (count < 1 || count > kMaxEntries)
        return NR_SUBFEATURE_NOT_SUPPORTED;

    // The first bitmap entry; only that one is tried, and the entries after it need not be there.
    uint32_t dataLength = 0;
    uint32_t dataOffset = 0;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        uint8_t entry[kEntryBytes];
        if (!in.ReadExact(entry, sizeof entry))
            return NR_INVALID_DATA;
        if (LoadU16LE(entry) == kBitmapFormat) {
            dataLength = LoadU32LE(entry + 2);
            dataOffset = LoadU32LE(entry + 6);
            found = true;
        }
    }
    if (!found)
        return NR_SUBFEATURE_NOT_SUPPORTED;
    // The sum is taken in 64 bits so that a large offset plus a large length cannot wrap past the
    // file length. The data must also hold at least the 40-byte info header.
    if (uint64_t{dataOffset} + dataLength > in.Length() || dataLength < kInfoHeaderBytes || !in.Seek(dataOffset))
        return NR_INVALID_DATA;
    // The data's size must be granted by the decode budget before the buffer is allocated; either
    // failure gives NR_ALLOCATION_FAILED.
    NDecodeLease dataMemory;
    if (!dataMemory.Take(dataLength))
        return NR_ALLOCATION_FAILED;
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[dataLength]);
    if (!data)
        return NR_ALLOCATION_FAILED;
    if (!in.ReadExact(data.get(), dataLength))
        return NR_INVALID_DATA;

    // The bitmap header, its palette (the entries in use, blue, green, red, reserved) right after
    // it, then the rows; all of them must lie inside the entry's data.
    const uint8_t* d = data.get();
    const uint32_t headerBytes = LoadU32LE(d);
    const int32_t width = LoadS32LE(d + 4);
    const int32_t height = LoadS32LE(d + 8);
    const unsigned bits = LoadU16LE(d + 14);
    const uint32_t coloursUsed = LoadU32LE(d + 32);
    if (headerBytes < kInfoHeaderBytes || headerBytes > dataLength)
        return NR_INVALID_DATA;
    // INT32_MIN is refused because negating it to get the row count would overflow.
    if (!IsBitmapDepth(bits) || width <= 0 || height == 0 || height == INT32_MIN)
        return NR_PICTURE_CREATE_FAILED;
    const uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
    uint32_t paletteEntries = 0;
    if (bits <= 8) {
        // Example: at 4 bits the palette has 16 entries, so a colours-used value of 6 gives 6
        // entries. A value of 0 or of 300 leaves 16.
        paletteEntries = 1u << bits;
        if (coloursUsed != 0 && coloursUsed < paletteEntries)
            paletteEntries = coloursUsed;
    }
    const uint64_t pixelsStart = uint64_t{headerBytes} + uint64_t{paletteEntries} * 4;
    // Each row is padded to whole 32-bit words. For example, 10 pixels at 4 bits is 40 bits, which
    // rounds up to 2 words, or 8 bytes.
    const uint64_t stride = (uint64_t{static_cast<uint32_t>(width)} * bits + 31) / 32 * 4;
    // pixelsStart is checked first, so the subtraction cannot wrap.
    if (pixelsStart > dataLength || stride * rows > dataLength - pixelsStart)
        return NR_INVALID_DATA;

    // Holds 256 triplets; entries past paletteEntries stay black.
    uint8_t paletteRgb[768] = {};
    for (uint32_t i = 0; i < paletteEntries; ++i) {
        const uint8_t* quad = d + headerBytes + i * 4;
        // The stored order is blue, green, red; it is reversed here.
        paletteRgb[i * 3] = quad[2];
        paletteRgb[i * 3 + 1] = quad[1];
        paletteRgb[i * 3 + 2] = quad[0];
    }
    NImageBuffer& out = PictureOrOwn(target);
    if (!out.CreateFromBits(width, static_cast<int>(rows), static_cast<int>(bits), d + pixelsStart,
                            bits <= 8 ? paletteRgb : nullptr))
        return NR_PICTURE_CREATE_FAILED;
    if (height < 0)
        out.FlipVertical();   // rows stored top row first

    // The stream now stands just past the bitmap data, at dataOffset + dataLength.
    consumedSize = in.Tell();
    in.Close();
    fullWidth = width;
    fullHeight = static_cast<int32_t>(rows);
    return NR_OK;
}
