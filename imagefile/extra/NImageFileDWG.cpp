/*
 * Reads the preview picture stored inside an AC10 drawing file. Load checks the signature, follows
 * the little-endian pointer at byte 13 to a 16-byte sentinel, then walks the entry table after it
 * and hands the first bitmap entry to LoadBitmap or the first metafile entry to LoadMetafile.
 * LoadBitmap decodes an uncompressed DIB read through the open stream. LoadMetafile maps the file
 * again by path, so Load closes its stream before calling it. Both set consumedSize to the entry's
 * end and fullWidth and fullHeight to the picture's size.
 */
#include "imagefile/extra/NImageFileDWG.h"

#include "base/ByteOrder.h"
#include "imagefile/DataBound.h"
#include "imagefile/SignatureWindow.h"
#include "imagefile/extra/MetafilePicture.h"
#include "imagefile/extra/StdioStream.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr uint8_t kSentinel[16] = {0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28,
                                   0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};
// Offset of the 32-bit pointer to the preview section; Load reads the header up to and including
// these four bytes.
constexpr uint64_t kImageDataPointerAt = 13;
// Entry codes in the preview table; an entry with any other code is passed over.
constexpr uint8_t kBitmapEntry = 2;
constexpr uint8_t kMetafileEntry = 3;
// Size of the DIB information header, the shortest header LoadBitmap accepts.
constexpr uint32_t kInfoHeaderBytes = 40;

}  // namespace

bool NImageFileDWG::IsFormat(const uint8_t* bytes, size_t offset, size_t length)
{
    if (!SignatureFits(bytes, offset, length, 5))
        return false;
    return SignatureIs(bytes + offset, "AC10");
}

bool NImageFileDWG::IsPreviewSentinel(const uint8_t* bytes)
{
    // A null buffer never matches.
    return bytes && memcmp(bytes, kSentinel, sizeof(kSentinel)) == 0;
}

NRESULT NImageFileDWG::LoadBitmap(StdioStream& in, uint32_t start, uint32_t size, NImageBuffer& pic)
{
    std::vector<uint8_t> dib;
    try {
        // A huge entry size makes allocation fail, which is turned into an error result instead of
        // an exception.
        dib.resize(size);
    } catch (const std::bad_alloc&) {
        return NR_ALLOCATION_FAILED;
    }
    // The entry's bytes are read whole before any field is looked at; Load has already checked the
    // range against the file length.
    if (!in.Seek(start) || !in.ReadExact(dib.data(), dib.size()))
        return NR_SUBFEATURE_NOT_SUPPORTED;
    if (size < kInfoHeaderBytes)
        return NR_SUBFEATURE_NOT_SUPPORTED;
    // Fields of the information header at their fixed offsets: header size, width, height, bit
    // count, compression and colours used.
    const uint32_t headerBytes = LoadU32LE(dib.data());
    const int32_t width = LoadS32LE(dib.data() + 4);
    const int32_t height = LoadS32LE(dib.data() + 8);
    const uint16_t bitCount = LoadU16LE(dib.data() + 14);
    const uint32_t compression = LoadU32LE(dib.data() + 16);
    const uint32_t coloursUsed = LoadU32LE(dib.data() + 32);
    // The header must lie inside the entry, and the pixels must be uncompressed.
    if (headerBytes < kInfoHeaderBytes || headerBytes > size || compression != BI_RGB)
        return NR_SUBFEATURE_NOT_SUPPORTED;
    // Only a positive height (a bottom-up DIB) with one of the standard bit counts becomes a
    // picture.
    if (width <= 0 || height <= 0 ||
        (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32))
        return NR_PICTURE_CREATE_FAILED;

    uint8_t paletteRgb[256 * 3] = {};
    uint64_t paletteBytes = 0;
    // A palette follows the header only for 1 to 8 bits. Example: 4 bits with coloursUsed 0 gives
    // 16 entries and 64 palette bytes; coloursUsed 5 gives 5 entries and 20 bytes.
    if (bitCount <= 8) {
        const uint32_t full = 1u << bitCount;
        const uint32_t entries = coloursUsed != 0 && coloursUsed < full ? coloursUsed : full;
        paletteBytes = uint64_t{entries} * 4;
        if (paletteBytes > size - headerBytes)
            return NR_SUBFEATURE_NOT_SUPPORTED;
        const uint8_t* quad = dib.data() + headerBytes;
        // Each 4-byte entry holds blue, green, red and a reserved byte; it is stored as red,
        // green, blue.
        for (uint32_t i = 0; i < entries; ++i) {
            paletteRgb[i * 3] = quad[i * 4 + 2];
            paletteRgb[i * 3 + 1] = quad[i * 4 + 1];
            paletteRgb[i * 3 + 2] = quad[i * 4];
        }
        const COLORREF background = loadOptions.backgroundColour;
        // Palette entry 0 is replaced by the load options' background colour.
        paletteRgb[0] = GetRValue(background);
        paletteRgb[1] = GetGValue(background);
        paletteRgb[2] = GetBValue(background);
    }
    // The pixels must all be there.
    const uint64_t pixelsAt = headerBytes + paletteBytes;
    const uint64_t pixelBytes = DataBound::PackedBytes(static_cast<uint64_t>(NImageBuffer::StrideFor(width, bitCount)), height, 8);
    // A zero pixel count, or more pixel bytes than the entry has left after the header and
    // palette, is refused.
    if (pixelBytes == 0 || pixelBytes > size - pixelsAt)
        return NR_SUBFEATURE_NOT_SUPPORTED;
    if (!pic.CreateFromBits(width, height, bitCount, dib.data() + pixelsAt, paletteRgb))
        return NR_PICTURE_CREATE_FAILED;
    // After ReadExact the stream stands at the entry's end, start plus size.
    consumedSize = in.PositionInFile();
    fullWidth = pic.width;
    fullHeight = pic.height;
    return NR_OK;
}

NRESULT NImageFileDWG::LoadMetafile(const wchar_t* path, uint32_t start, uint32_t size, NImageBuffer& pic)
{
    MappedFileBytes file;
    if (!file.Open(path))
        return NR_FILE_OPEN_READ;
    // The entry must lie inside the mapped file before any of its bytes is read.
    if (!file.Holds(start, size))
        return NR_SUBFEATURE_NOT_SUPPORTED;
    const NRESULT result = PaintMetafilePreview(file.Data() + start, size, loadOptions.backgroundColour, false, pic);
    if (result != NR_OK)
        return result;
    // Widened first so that start plus size cannot wrap in 32 bits.
    consumedSize = uint64_t{start} + size;
    fullWidth = pic.width;
    fullHeight = pic.height;
    return NR_OK;
}

NRESULT NImageFileDWG::Load(const wchar_t* path, uint8_t, uint8_t, NImageBuffer* target)
{
    fileName = path;
    NImageBuffer& pic = PictureOrOwn(target);
    StdioStream in;
    // Room for the signature and for the four pointer bytes at offset 13.
    uint8_t head[kImageDataPointerAt + 4] = {};
    size_t got = 0;
    // The file is accepted only when it starts with AC10; got receives the number of bytes read.
    const NRESULT opened = OpenHeader(in, path, head, sizeof(head), [](const uint8_t* h, size_t read) {
        return read >= 4 && memcmp(h, "AC10", 4) == 0;
    }, 0, &got);
    if (opened != NR_OK)
        return opened;
    uint8_t sentinel[16];
    // A short header, a failed seek or read, or a wrong sentinel each mean the file has no usable
    // preview.
    if (got < sizeof(head) || !in.Seek(LoadU32LE(head + kImageDataPointerAt)) ||
        !in.ReadExact(sentinel, sizeof(sentinel)) || !IsPreviewSentinel(sentinel))
        return NR_SUBFEATURE_NOT_SUPPORTED;
    uint32_t overall = 0;
    // An unused 32-bit value comes before the one-byte entry count; if it cannot be read, entries
    // is -1 and the loop does not run.
    const int entries = in.ReadU32(overall) ? in.ReadByte() : -1;
    for (int i = 0; i < entries; ++i) {
        const int code = in.ReadByte();
        uint32_t start = 0;
        uint32_t size = 0;
        // A truncated entry ends the walk, which then reports no preview.
        if (code < 0 || !in.ReadU32(start) || !in.ReadU32(size))
            break;
        if (code == kBitmapEntry) {
            // Summed in 64 bits so that a start near the 32-bit limit cannot wrap past the check.
            if (uint64_t{start} + size > in.Length())
                return NR_SUBFEATURE_NOT_SUPPORTED;
            return LoadBitmap(in, start, size, pic);
        }
        if (code == kMetafileEntry) {
            // The stream is closed before the file is mapped again by path.
            in.Close();
            return LoadMetafile(path, start, size, pic);
        }
    }
    // Reached when no entry is a bitmap or a metafile.
    return NR_SUBFEATURE_NOT_SUPPORTED;
}

FileType NImageFileDWG::GetFormatId() const
{
    return FT_DWG;
}
