#include "imagefile/extra/NImageFileICO.h"

#include "base/ByteOrder.h"
#include "imagefile/ByteCursor.h"
#include "imagefile/SignatureWindow.h"
#include "imagefile/extra/DlvTempFile.h"
#include "imagefile/extra/EmbeddedPicture.h"
#include "imagefile/extra/StdioStream.h"
#include "imagefile/formats/NImageFilePNG.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int kMaxEntries = 32;
constexpr uint32_t kHeaderBytes = 6;
constexpr uint32_t kEntryBytes = 16;
constexpr uint32_t kBitmapHeaderBytes = 40;

struct IconEntry {
    uint32_t size;
    uint32_t offset;
};

struct IconDirectory {
    uint16_t count = 0;                // as the header says
    std::vector<IconEntry> entries;    // those the file holds in full
    uint64_t fileLength = 0;
};

// 200 for a header that is not an icon's, 300 when the directory's memory is missing.
NRESULT ReadDirectory(StdioStream& in, IconDirectory& dir)
{
    uint16_t reserved = 0;
    uint16_t type = 0;
    dir.fileLength = in.Length();
    if (!in.Seek(0) || !in.ReadU16(reserved) || !in.ReadU16(type) || !in.ReadU16(dir.count))
        return NR_NOT_THIS_FORMAT;
    if (reserved != 0 || (type != 1 && type != 2) || dir.count == 0)
        return NR_NOT_THIS_FORMAT;
    try {
        dir.entries.reserve(dir.count);
    } catch (const std::bad_alloc&) {
        return NR_ALLOCATION_FAILED;
    }
    for (int i = 0; i < dir.count; ++i) {
        uint8_t raw[kEntryBytes];
        if (!in.ReadExact(raw, sizeof(raw)))
            break;
        dir.entries.push_back({LoadU32LE(raw + 8), LoadU32LE(raw + 12)});
    }
    return NR_OK;
}

bool IsBitmapDepth(int depth)
{
    return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// The limits of a bitmap entry that can be decoded: width 1..1024, stored height (colour and
// mask, so at least 2 for one row) 2..2049.
bool BitmapEntryFits(int32_t width, int32_t storedHeight, int depth)
{
    return width >= 1 && width <= 1024 && storedHeight >= 2 && storedHeight <= 2049 && IsBitmapDepth(depth);
}

struct EntryRating {
    bool usable = false;
    int32_t width = 0;
    int32_t height = 0;
    int depth = 0;
};

// The bytes of a PNG entry that tell whether it can be decoded: the signature and the IHDR chunk
// up to the colour type.
constexpr size_t kPngHeadBytes = 26;
// Chunk headers one icon's PNG entries are walked over to find where their data ends; past
// them, an entry ends where the directory's size says.
constexpr uint32_t kMaxPngChunksWalked = 4096;

// A PNG entry whose IHDR chunk describes a picture, rated as a 16 x 16 entry of 1 bit whatever
// its size.
EntryRating RatePngHead(const uint8_t* head)
{
    EntryRating rating;
    const uint32_t width = LoadU32BE(head + 16);
    const uint32_t height = LoadU32BE(head + 20);
    static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
    const int colourType = head[25];
    if (memcmp(head + 12, "IHDR", 4) != 0 || width == 0 || height == 0 || colourType > 6 || channels[colourType] == 0)
        return rating;
    rating.usable = true;
    rating.width = 16;
    rating.height = 16;
    rating.depth = 1;
    return rating;
}

// Where a PNG entry's data ends: just past its IEND chunk, when its chunks lead there inside the
// bytes the directory gives the entry (an overstated size is not believed); otherwise where that
// size says. readAt(position, 8 bytes) reads a chunk's length and type; chunksLeft is the icon's
// budget of chunk headers.
template <typename ReadAt>
uint64_t PngEntryEnd(const IconEntry& entry, ReadAt&& readAt, uint32_t& chunksLeft)
{
    const uint64_t declared = uint64_t{entry.offset} + std::max<uint64_t>(entry.size, kPngHeadBytes);
    uint64_t at = uint64_t{entry.offset} + 8;
    while (chunksLeft > 0 && at + 12 <= declared) {
        --chunksLeft;
        uint8_t chunk[8];
        if (!readAt(at, chunk))
            break;
        const uint64_t next = at + 12 + LoadU32BE(chunk);
        if (next > declared)
            break;
        if (memcmp(chunk + 4, "IEND", 4) == 0)
            return next;
        at = next;
    }
    return declared;
}

EntryRating RateEntry(StdioStream& in, const IconEntry& entry)
{
    EntryRating rating;
    uint8_t head[kBitmapHeaderBytes];
    if (!in.Seek(entry.offset) || !in.ReadExact(head, 8))
        return rating;
    if (NImageFilePNG::IsFormat(head, 0, 8))
        return in.ReadExact(head + 8, kPngHeadBytes - 8) ? RatePngHead(head) : rating;
    if (!in.ReadExact(head + 8, kBitmapHeaderBytes - 8))
        return rating;
    const int32_t width = LoadS32LE(head + 4);
    const int32_t storedHeight = LoadS32LE(head + 8);
    const int depth = LoadU16LE(head + 14);
    if (!BitmapEntryFits(width, storedHeight, depth))
        return rating;
    rating.usable = true;
    rating.width = width;
    rating.height = storedHeight / 2;
    rating.depth = depth;
    return rating;
}

// Where an entry's data ends: a PNG entry's data (pngEnd, see PngEntryEnd); a bitmap entry's
// header, palette, colour rows and mask as its decoder reads them, or further where the
// directory's size says so and the entry could hold that much (colour rows and mask both of the
// stored height, as some writers make them). 0 for an entry that cannot be decoded.
uint64_t EntryEnd(const IconEntry& entry, const uint8_t* head, bool png, uint64_t pngEnd)
{
    const uint64_t at = entry.offset;
    if (png)
        return RatePngHead(head).usable ? pngEnd : 0;
    const uint32_t headerSize = LoadU32LE(head);
    const int32_t width = LoadS32LE(head + 4);
    const int32_t storedHeight = LoadS32LE(head + 8);
    const int depth = LoadU16LE(head + 14);
    if (!BitmapEntryFits(width, storedHeight, depth))
        return 0;
    const uint64_t height = static_cast<uint64_t>(storedHeight / 2);
    const uint64_t paletteStart = headerSize > kBitmapHeaderBytes && headerSize <= 124 ? headerSize : kBitmapHeaderBytes;
    const uint64_t palette = depth <= 8 ? (uint64_t{4} << depth) : 0;
    const uint64_t stride = static_cast<uint64_t>(NImageBuffer::StrideFor(width, depth));
    const uint64_t maskStride = ((static_cast<uint64_t>(width) + 31) / 32) * 4;
    const uint64_t read = at + paletteStart + palette + (stride + maskStride) * height;
    const uint64_t most = at + paletteStart + palette + (stride + maskStride) * static_cast<uint64_t>(storedHeight);
    const uint64_t declared = at + entry.size;
    return declared > read && declared <= most ? declared : read;
}

// The end of the icon: its directory and every entry that can be decoded (entries that cannot
// are no pictures, whatever sizes the directory gives them), never past the file.
uint64_t IconEnd(StdioStream& in, const IconDirectory& dir)
{
    uint64_t end = kHeaderBytes + uint64_t{kEntryBytes} * dir.entries.size();
    uint32_t chunksLeft = kMaxPngChunksWalked;
    const auto readAt = [&in](uint64_t position, uint8_t* out) { return in.Seek(position) && in.ReadExact(out, 8); };
    for (const IconEntry& entry : dir.entries) {
        uint8_t head[kBitmapHeaderBytes];
        if (!in.Seek(entry.offset) || !in.ReadExact(head, kPngHeadBytes))
            continue;
        const bool png = NImageFilePNG::IsFormat(head, 0, 8);
        if (!png && !in.ReadExact(head + kPngHeadBytes, kBitmapHeaderBytes - kPngHeadBytes))
            continue;
        const uint64_t pngEnd = png && RatePngHead(head).usable ? PngEntryEnd(entry, readAt, chunksLeft) : 0;
        end = std::max(end, EntryEnd(entry, head, png, pngEnd));
    }
    return std::min(end, dir.fileLength);
}

bool Masked(const std::vector<uint8_t>& mask, size_t maskStride, int x, int y)
{
    return (mask[static_cast<size_t>(y) * maskStride + static_cast<size_t>(x) / 8] & (0x80 >> (x & 7))) != 0;
}

int IndexAt(const NImageBuffer& pic, int x, int y)
{
    const uint8_t* row = pic.bits + static_cast<size_t>(y) * pic.stride;
    if (pic.bpp == 8)
        return row[x];
    return (x & 1) ? (row[x / 2] & 0x0F) : (row[x / 2] >> 4);
}

void SetIndex(NImageBuffer& pic, int x, int y, int index)
{
    uint8_t* row = pic.bits + static_cast<size_t>(y) * pic.stride;
    if (pic.bpp == 8) {
        row[x] = static_cast<uint8_t>(index);
    } else if (x & 1) {
        row[x / 2] = static_cast<uint8_t>((row[x / 2] & 0xF0) | (index & 0x0F));
    } else {
        row[x / 2] = static_cast<uint8_t>((row[x / 2] & 0x0F) | ((index & 0x0F) << 4));
    }
}

void PaintMaskedPixels(NImageBuffer& pic, const std::vector<uint8_t>& mask, size_t maskStride, COLORREF background)
{
    const int bytesPerPixel = pic.bpp / 8;
    for (int y = 0; y < pic.height; ++y) {
        uint8_t* row = pic.bits + static_cast<size_t>(y) * pic.stride;
        for (int x = 0; x < pic.width; ++x) {
            if (!Masked(mask, maskStride, x, y))
                continue;
            uint8_t* p = row + static_cast<size_t>(x) * bytesPerPixel;
            p[0] = GetBValue(background);
            p[1] = GetGValue(background);
            p[2] = GetRValue(background);
        }
    }
}

// Palette pictures: the masked pixels take one palette index that no visible pixel uses (the
// first masked pixel's own index when it is free), and that entry becomes the background
// colour and the picture's transparent index. When every index is in use the picture becomes
// 24 bits and the masked pixels are painted.
void ApplyMaskToPalette(NImageBuffer& pic, const std::vector<uint8_t>& mask, size_t maskStride, COLORREF background)
{
    const int entries = 1 << pic.bpp;
    bool visibleUses[256] = {};
    int firstMasked = -1;
    for (int y = 0; y < pic.height; ++y) {
        for (int x = 0; x < pic.width; ++x) {
            const int index = IndexAt(pic, x, y);
            if (!Masked(mask, maskStride, x, y))
                visibleUses[index] = true;
            else if (firstMasked < 0)
                firstMasked = index;
        }
    }
    if (firstMasked < 0)
        return;
    int chosen = visibleUses[firstMasked] ? -1 : firstMasked;
    for (int i = 0; chosen < 0 && i < entries; ++i) {
        if (!visibleUses[i])
            chosen = i;
    }
    if (chosen < 0) {
        if (pic.ConvertToBpp(24, false))
            PaintMaskedPixels(pic, mask, maskStride, background);
        return;
    }

    for (int y = 0; y < pic.height; ++y) {
        for (int x = 0; x < pic.width; ++x) {
            if (Masked(mask, maskStride, x, y))
                SetIndex(pic, x, y, chosen);
        }
    }
    RGBQUAD quads[256];
    for (int i = 0; i < entries; ++i) {
        quads[i].rgbBlue = pic.palette[i][0];
        quads[i].rgbGreen = pic.palette[i][1];
        quads[i].rgbRed = pic.palette[i][2];
        quads[i].rgbReserved = 0;
    }
    quads[chosen].rgbBlue = GetBValue(background);
    quads[chosen].rgbGreen = GetGValue(background);
    quads[chosen].rgbRed = GetRValue(background);
    pic.SetPaletteRGBQuad(quads, entries);
    pic.hasTransparency = 1;
    pic.transparentIndex = static_cast<uint8_t>(chosen);
    pic.transparentColour = static_cast<int32_t>(background);
}

// A PNG entry: its bytes, up to where its data ends (end), go through a temporary file to the
// PNG reader.
NRESULT LoadPngEntry(StdioStream& in, const IconEntry& entry, uint64_t end, uint64_t fileLength, NImageBuffer& target)
{
    const uint64_t last = std::min(end, fileLength);
    const size_t size = static_cast<size_t>(last > entry.offset ? last - entry.offset : 0);
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return NR_ALLOCATION_FAILED;
    }
    if (!in.Seek(entry.offset))
        return NR_DECODE_FAILED;
    bytes.resize(in.Read(bytes.data(), size));
    in.Close();

    DlvTempFile temp;
    if (!temp.CreateWith(bytes.data(), bytes.size()))
        return NR_DECODE_FAILED;
    const NRESULT result = LoadEmbeddedPicture(target, temp.Path(), FT_PNG);
    if (result == NR_FORMAT_NOT_SUPPORTED)
        return NR_SUBFEATURE_NOT_SUPPORTED;
    if (result == NR_NOT_THIS_FORMAT || result == NR_NO_WRITER)
        return NR_DECODE_FAILED;
    return result;
}

}  // namespace

bool NImageFileICO::IsFormat(const uint8_t* bytes, size_t offset, size_t length)
{
    if (!SignatureFits(bytes, offset, length, 7))
        return false;
    const uint8_t* p = bytes + offset;
    if (LoadU16LE(p) != 0)
        return false;
    const uint16_t type = LoadU16LE(p + 2);
    const uint16_t count = LoadU16LE(p + 4);
    return (type == 1 || type == 2) && count >= 1 && count <= 31;
}

PictureExtent NImageFileICO::FindExtent(ByteSource& source)
{
    ByteCursor in(source);
    uint16_t reserved = 0;
    uint16_t type = 0;
    uint16_t count = 0;
    if (!in.U16LE(reserved) || !in.U16LE(type) || !in.U16LE(count))
        return PictureExtent::Unknown();
    if (reserved != 0 || (type != 1 && type != 2) || count == 0)
        return PictureExtent::Broken();
    // The directory as ReadDirectory reads it.
    if (!in.Skip(uint64_t{kEntryBytes} * count))
        return PictureExtent::Unknown();

    // Every entry measured as IconEnd measures it; the first 32 (the pages) rated as ChooseEntry
    // rates them. An entry whose header lies past the largest picture is in no file Load could
    // read it from; one past what can be read leaves the answer open. Where the data ends for
    // good, no file Load could be given reaches further either.
    const uint64_t reach = source.EndIsFinal() ? source.Size() : kLargestPicture;
    uint64_t end = kHeaderBytes + uint64_t{kEntryBytes} * count;
    uint32_t chunksLeft = kMaxPngChunksWalked;
    const auto readAt = [&in](uint64_t position, uint8_t* out) { return in.Seek(position) && in.Read(out, 8); };
    bool usable = false;
    bool unread = false;
    for (int i = 0; i < count; ++i) {
        uint8_t raw[kEntryBytes];
        if (!in.Seek(kHeaderBytes + uint64_t{kEntryBytes} * i) || !in.Read(raw, sizeof(raw)))
            return PictureExtent::Unknown();
        const IconEntry entry = {LoadU32LE(raw + 8), LoadU32LE(raw + 12)};
        const uint64_t at = entry.offset;
        uint8_t head[kBitmapHeaderBytes];
        if (!in.Seek(at) || !in.Read(head, kPngHeadBytes)) {
            unread = unread || at + kPngHeadBytes <= reach;
            continue;
        }
        const bool png = NImageFilePNG::IsFormat(head, 0, 8);
        if (!png && !in.Read(head + kPngHeadBytes, sizeof(head) - kPngHeadBytes)) {
            unread = unread || at + sizeof(head) <= reach;
            continue;
        }
        const uint64_t pngEnd = png && RatePngHead(head).usable ? PngEntryEnd(entry, readAt, chunksLeft) : 0;
        const uint64_t entryEnd = EntryEnd(entry, head, png, pngEnd);
        usable = usable || (entryEnd != 0 && i < kMaxEntries);
        end = std::max(end, entryEnd);
    }
    // An icon whose entry 0 cannot be decoded is still no broken one: a plain load and a
    // verification refuse it, but a preview shows its preferred entry.
    if (!usable && !unread)
        return PictureExtent::Broken();
    if (unread || end > in.Limit())
        return PictureExtent::Unknown();
    return PictureExtent::Complete(end);
}

NRESULT NImageFileICO::Load(const wchar_t* path, uint8_t preview, uint8_t quick, NImageBuffer* target)
{
    fileName = path;
    if (pageCount == 0) {
        StdioStream in;
        if (!in.Open(path, L"rb"))
            return NR_FILE_OPEN_READ;
        IconDirectory dir;
        const NRESULT result = ReadDirectory(in, dir);
        if (result != NR_OK)
            return result;
        in.Close();
        int chosen = 0;
        if (!ChooseEntry(path, &chosen))
            return NR_DECODE_FAILED;
        pageCount = std::min<int>(dir.count, kMaxEntries);
        multiImage = pageCount > 1;
        currentPage = (preview || quick) ? chosen : 0;
        // A verification answers for every load of the file: a plain load shows entry 0, a
        // preview the preferred entry, and both must decode.
        if (loadOptions.verifyOnly && currentPage != 0) {
            NImageBuffer first;
            const NRESULT result = LoadEntry(&first, path, 0);
            if (result != NR_OK)
                return result;
        }
    }
    return LoadEntry(&PictureOrOwn(target), path, currentPage);
}

bool NImageFileICO::ChooseEntry(const wchar_t* path, int* chosen)
{
    if (chosen)
        *chosen = 0;
    StdioStream in;
    IconDirectory dir;
    if (!in.Open(path, L"rb") || ReadDirectory(in, dir) != NR_OK)
        return false;
    const int entries = std::min<int>(static_cast<int>(dir.entries.size()), kMaxEntries);
    EntryRating ratings[kMaxEntries];
    int best = -1;
    for (int i = 0; i < entries; ++i) {
        ratings[i] = RateEntry(in, dir.entries[i]);
        if (best < 0 && ratings[i].usable)
            best = i;
    }
    if (best < 0)
        return false;
    // For each entry in turn, the first entry both wider and taller and at least as deep becomes
    // the choice; the last such finding stands.
    for (int i = 0; i < entries; ++i) {
        const EntryRating& small = ratings[i];
        if (!small.usable)
            continue;
        for (int j = 0; j < entries; ++j) {
            const EntryRating& large = ratings[j];
            if (large.usable && large.width > small.width && large.height > small.height &&
                large.depth >= small.depth) {
                best = j;
                break;
            }
        }
    }
    if (chosen)
        *chosen = best;
    return true;
}

NRESULT NImageFileICO::LoadEntry(NImageBuffer* target, const wchar_t* path, int index)
{
    NImageBuffer& pic = PictureOrOwn(target);
    StdioStream in;
    if (!in.Open(path, L"rb"))
        return NR_FILE_OPEN_READ;
    IconDirectory dir;
    NRESULT result = ReadDirectory(in, dir);
    if (result != NR_OK)
        return result;
    if (index < 0 || index >= std::min<int>(static_cast<int>(dir.entries.size()), kMaxEntries))
        return NR_INVALID_DATA;
    const IconEntry entry = dir.entries[index];
    // The icon ends where its entries end, whichever one is shown.
    const uint64_t end = IconEnd(in, dir);

    uint8_t head[kBitmapHeaderBytes];
    if (!in.Seek(entry.offset) || !in.ReadExact(head, 8))
        return NR_INVALID_DATA;
    if (NImageFilePNG::IsFormat(head, 0, 8)) {
        uint32_t chunksLeft = kMaxPngChunksWalked;
        const auto readAt = [&in](uint64_t position, uint8_t* out) {
            return in.Seek(position) && in.ReadExact(out, 8);
        };
        result = LoadPngEntry(in, entry, PngEntryEnd(entry, readAt, chunksLeft), dir.fileLength, pic);
        if (result == NR_OK) {
            consumedSize = end;
            fullWidth = pic.width;
            fullHeight = pic.height;
        }
        return result;
    }

    if (!in.ReadExact(head + 8, kBitmapHeaderBytes - 8))
        return NR_INVALID_DATA;
    const uint32_t headerSize = LoadU32LE(head);
    const int32_t width = LoadS32LE(head + 4);
    const int32_t storedHeight = LoadS32LE(head + 8);
    const int depth = LoadU16LE(head + 14);
    if (!BitmapEntryFits(width, storedHeight, depth))
        return NR_INVALID_DATA;
    const int height = storedHeight / 2;

    // The palette follows the bitmap header (40 bytes, or the larger size the header gives).
    const uint32_t paletteStart = headerSize > kBitmapHeaderBytes && headerSize <= 124 ? headerSize : kBitmapHeaderBytes;
    uint8_t paletteRgb[256 * 3] = {};
    if (!in.Seek(uint64_t{entry.offset} + paletteStart))
        return NR_INVALID_DATA;
    if (depth <= 8) {
        const size_t entries = size_t{1} << depth;
        uint8_t quads[256 * 4] = {};
        in.Read(quads, entries * 4);
        for (size_t i = 0; i < entries; ++i) {
            paletteRgb[i * 3 + 0] = quads[i * 4 + 2];
            paletteRgb[i * 3 + 1] = quads[i * 4 + 1];
            paletteRgb[i * 3 + 2] = quads[i * 4 + 0];
        }
    }

    const COLORREF background = loadOptions.backgroundColour;
    pic.Destroy();
    if (!pic.Create(width, height, depth, background, paletteRgb))
        return NR_PICTURE_CREATE_FAILED;
    in.Read(pic.bits, static_cast<size_t>(pic.stride) * pic.height);

    const size_t maskStride = ((static_cast<size_t>(width) + 31) / 32) * 4;
    std::vector<uint8_t> mask(maskStride * height);
    // A mask that is cut short, or that marks every pixel, is not applied.
    const bool wholeMask = in.ReadExact(mask.data(), mask.size());
    bool everyPixel = true;
    for (int y = 0; y < height && everyPixel; ++y) {
        for (int x = 0; x < width && everyPixel; ++x)
            everyPixel = Masked(mask, maskStride, x, y);
    }
    if (wholeMask && !everyPixel) {
        if (depth == 24 || depth == 32)
            PaintMaskedPixels(pic, mask, maskStride, background);
        else if (depth == 4 || depth == 8)
            ApplyMaskToPalette(pic, mask, maskStride, background);
    }

    consumedSize = end;
    fullWidth = width;
    fullHeight = height;
    return NR_OK;
}

NRESULT NImageFileICO::Save(const wchar_t* path, NImageBuffer* source, ImageMetadata*)
{
    NImageBuffer* pic = PictureToSave(source);
    if (!pic)
        return NR_PICTURE_NOT_VALID;
    StdioStream out;
    if (!out.Open(path, L"wb"))
        return NR_FILE_OPEN_WRITE;
    auto fail = [&](NRESULT code) {
        out.Close();
        DeleteFileW(path);
        return code;
    };

    const uint8_t sizeByteX = pic->width < 256 ? static_cast<uint8_t>(pic->width) : 0;
    const uint8_t sizeByteY = pic->height < 256 ? static_cast<uint8_t>(pic->height) : 0;
    bool ok = out.WriteU16(0) && out.WriteU16(1) && out.WriteU16(1);
    ok = ok && out.WriteByte(sizeByteX) && out.WriteByte(sizeByteY) && out.WriteByte(0) && out.WriteByte(0) &&
         out.WriteU16(1) && out.WriteU16(pic->bpp) && out.WriteU32(0) && out.WriteU32(0);
    if (!ok)
        return fail(NR_FILE_ERROR);

    DlvTempFile temp;
    if (!temp.Create() || SaveEmbeddedPicture(*pic, temp.Path(), FT_PNG) != NR_OK)
        return fail(NR_ENCODE_FAILED);
    StdioStream png;
    if (!png.Open(temp.Path(), L"rb"))
        return fail(NR_ENCODE_FAILED);
    uint64_t size = 0;
    uint8_t buffer[65536];
    for (;;) {
        const size_t got = png.Read(buffer, sizeof(buffer));
        if (got == 0)
            break;
        if (!out.Write(buffer, got))
            return fail(NR_FILE_ERROR);
        size += got;
    }
    png.Close();
    temp.Remove();
    if (size == 0 || size > UINT32_MAX)
        return fail(NR_ENCODE_FAILED);

    ok = out.Seek(kHeaderBytes + 8) && out.WriteU32(static_cast<uint32_t>(size)) &&
         out.WriteU32(kHeaderBytes + kEntryBytes);
    ok = out.Close() && ok;
    if (!ok) {
        DeleteFileW(path);
        return NR_FILE_ERROR;
    }
    return NR_OK;
}

FileType NImageFileICO::GetFormatId() const
{
    return FT_ICO;
}

bool NImageFileICO::IsMultiImage() const
{
    return multiImage != 0;
}

int32_t NImageFileICO::GetPageCount() const
{
    return pageCount;
}

void NImageFileICO::SetPage(int32_t index)
{
    SetPageLimitedToLast(index);
}
