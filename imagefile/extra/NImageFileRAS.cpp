/*
 * Reads and writes Sun raster files through a StdioStream. Load checks the 32-byte big-endian
 * header and builds a palette from the colour map, or a white-and-black pair or grey ramp when
 * there is no map. It then checks that the remaining bytes can fill the picture, and decodes rows
 * top-first into bottom-up scan lines, either raw or through NextRunByte. Save writes the header
 * with a zero length field, the colour map and every row (through PutRunByte and FlushRun when
 * run-length coding is on), then seeks back to patch the length. The run-length decoder and
 * encoder share runValue_ and runCount_; Load and Save each reset them before the first row, so a
 * run may cross a row boundary.
 */
#include "imagefile/extra/NImageFileRAS.h"

#include "base/ByteOrder.h"
#include "imagefile/DataBound.h"
#include "imagefile/SignatureWindow.h"
#include "imagefile/extra/RowsAtDepth.h"
#include "imagefile/extra/StdioStream.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The header is eight big-endian 32-bit words: magic, width, height, depth, data length, type, map
// type and map length, at offsets 0, 4, 8 up to 28.
constexpr uint32_t kMagic = 0x59A66A95;
constexpr uint32_t kHeaderBytes = 32;
constexpr uint32_t kTypeRunLength = 2;
constexpr uint32_t kTypeRgb = 3;
constexpr uint32_t kLargestType = 5;
constexpr uint32_t kMapRgb = 1;
// A run is coded as this marker, a count n and a value, and gives n+1 copies; a count of 0 stands
// for one literal marker byte, so the largest count byte, 255, gives the longest run of 256.
constexpr int kRunMarker = 0x80;
constexpr int kLongestRun = 256;

// Bytes of one stored row: the pixels, then one zero byte when that count is odd.
uint64_t StoredRowBytes(uint64_t width, uint32_t depth)
{
    // Example: width 5 at depth 24 packs 15 bytes, stored as 16. A UINT64_MAX result from
    // PackedBytes is passed on unchanged, so adding the pad byte cannot wrap.
    const uint64_t bytes = DataBound::PackedBytes(width, 1, depth);
    return bytes == UINT64_MAX ? bytes : bytes + (bytes & 1);
}

// One stored row into a scan line of the picture.
void StoreRow(const uint8_t* row, uint32_t depth, bool rgbOrder, NImageBuffer& pic, uint8_t* out)
{
    const size_t width = static_cast<size_t>(pic.width);
    // Depths 1 and 8 already match the picture's layout and are copied without the pad byte; 24
    // and 32 reorder bytes so that type 3's red-first pixels land in the same picture bytes as
    // other types' blue-first ones.
    switch (depth) {
    case 1:
    case 8:
        memcpy(out, row, static_cast<size_t>(DataBound::PackedBytes(width, 1, depth)));
        break;
    case 24:
        for (size_t x = 0; x < width; ++x, row += 3, out += 3) {
            out[0] = rgbOrder ? row[2] : row[0];
            out[1] = row[1];
            out[2] = rgbOrder ? row[0] : row[2];
        }
        break;
    // Byte 0 of each file pixel becomes byte 3 of the picture's pixel.
    default:   // 32: alpha (or pad), then the three colours
        for (size_t x = 0; x < width; ++x, row += 4, out += 4) {
            out[0] = rgbOrder ? row[3] : row[1];
            out[1] = row[2];
            out[2] = rgbOrder ? row[1] : row[3];
            out[3] = row[0];
        }
        break;
    }
}

bool WriteBigEndian32(StdioStream& out, uint32_t value)
{
    uint8_t b[4];
    StoreU32BE(b, value);
    return out.Write(b, 4);
}

}  // namespace

bool NImageFileRAS::IsFormat(const uint8_t* bytes, size_t offset, size_t length)
{
    if (!SignatureFits(bytes, offset, length, 5))
        return false;
    const uint8_t* p = bytes + offset;
    return SignatureIs(p, "\x59\xA6\x6A\x95");
}

int NImageFileRAS::NextRunByte(StdioStream& in)
{
    // A pending run is served first. runCount_ outlives the call and the row, so one coded run may
    // cover the end of one row and the start of the next.
    if (runCount_ > 0) {
        --runCount_;
        return runValue_;
    }
    const int b = in.ReadByte();
    if (b != kRunMarker)
        return b;
    // Marker then count 0 is an escaped marker byte. A marker whose count or value byte is missing
    // ends decoding with -1.
    const int n = in.ReadByte();
    if (n <= 0)
        return n == 0 ? kRunMarker : -1;
    const int value = in.ReadByte();
    if (value < 0)
        return -1;
    runValue_ = value;
    runCount_ = n;   // n + 1 copies: this one and n more
    return value;
}

NRESULT NImageFileRAS::Load(const wchar_t* path, uint8_t, uint8_t, NImageBuffer* target)
{
    fileName = path;
    NImageBuffer& pic = PictureOrOwn(target);
    StdioStream in;
    uint8_t h[kHeaderBytes] = {};
    const NRESULT opened = OpenHeader(in, path, h, sizeof(h), [](const uint8_t* head, size_t got) {
        return got >= 4 && LoadU32BE(head) == kMagic;
    }, kHeaderBytes);
    if (opened != NR_OK)
        return opened;
    const uint32_t width = LoadU32BE(h + 4);
    const uint32_t height = LoadU32BE(h + 8);
    const uint32_t depth = LoadU32BE(h + 12);
    const uint32_t type = LoadU32BE(h + 20);
    const uint32_t mapType = LoadU32BE(h + 24);
    const uint32_t mapLength = LoadU32BE(h + 28);
    // Map types other than RGB are accepted only when the map is empty.
    if (type > kLargestType || (mapType != kMapRgb && mapLength != 0))
        return NR_FORMAT_NOT_SUPPORTED;
    if (depth != 1 && depth != 8 && depth != 24 && depth != 32)
        return NR_WRONG_BPP;

    const uint64_t fileLength = in.Length();
    // The map must fit in the bytes after the header; this is checked before any memory is taken
    // for it.
    if (mapLength > fileLength - kHeaderBytes)
        return NR_INVALID_DATA;
    std::vector<uint8_t> map;
    try {
        map.resize(mapLength);
    } catch (const std::bad_alloc&) {
        return NR_ALLOCATION_FAILED;
    }
    if (mapLength && !in.ReadExact(map.data(), mapLength))
        return NR_INVALID_DATA;

    uint8_t paletteRgb[256 * 3] = {};
    // The map holds three planes of mapLength/3 bytes each. Example: a 768-byte map gives 256
    // entries, entry i taken from bytes i, 256+i and 512+i. Entries past 256 are ignored.
    if (mapLength >= 3) {
        const size_t entries = mapLength / 3;
        for (size_t i = 0; i < std::min<size_t>(entries, 256); ++i) {
            paletteRgb[i * 3] = map[i];
            paletteRgb[i * 3 + 1] = map[entries + i];
            paletteRgb[i * 3 + 2] = map[2 * entries + i];
        }
    } else if (depth == 1) {
        paletteRgb[0] = paletteRgb[1] = paletteRgb[2] = 255;   // 0 white, 1 black
    } else {
        // Every other depth without a map gets the ramp entry i = (i, i, i); 24- and 32-bit
        // pictures are created without a palette.
        for (int i = 0; i < 256; ++i)
            paletteRgb[i * 3] = paletteRgb[i * 3 + 1] = paletteRgb[i * 3 + 2] = static_cast<uint8_t>(i);
    }

    // The picture must be one the rest of the file can fill: raw rows byte for byte (the last
    // one's padding may be missing), run-length rows at most 256 bytes from 3.
    const bool runLength = type == kTypeRunLength;
    const uint64_t rowBytes = StoredRowBytes(width, depth);
    const uint64_t dataBytes = fileLength - kHeaderBytes - mapLength;
    // decoded is the padded bytes of every row together, the amount the file's data must be able
    // to yield.
    const uint64_t decoded = DataBound::PackedBytes(rowBytes, height, 8);
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return NR_PICTURE_CREATE_FAILED;
    // The +1 credits the pad byte the last raw row may lack. For run-length data, every 3 coded
    // bytes are taken to give at most 256 decoded ones.
    if (!(runLength ? DataBound::Yields(decoded, dataBytes, kLongestRun, 3)
                     : DataBound::Yields(decoded, dataBytes + 1, DataBound::kRawCutShort, 1)))
        return NR_INVALID_DATA;
    if (!pic.Create(static_cast<int>(width), static_cast<int>(height), static_cast<int>(depth), 0,
                    depth <= 8 ? paletteRgb : nullptr))
        return NR_PICTURE_CREATE_FAILED;
    // Cleared so that rows a short file never reaches stay zero.
    memset(pic.bits, 0, static_cast<size_t>(pic.stride) * pic.height);

    std::vector<uint8_t> row;
    try {
        row.resize(static_cast<size_t>(rowBytes));
    } catch (const std::bad_alloc&) {
        pic.Destroy();
        return NR_ALLOCATION_FAILED;
    }
    // Reset once, not per row, because runs may cross row ends.
    runValue_ = 0;
    runCount_ = 0;
    const bool rgbOrder = type == kTypeRgb;
    for (uint32_t y = 0; y < height; ++y) {
        size_t filled = 0;
        if (runLength) {
            for (; filled < row.size(); ++filled) {
                const int b = NextRunByte(in);
                if (b < 0)
                    break;
                row[filled] = static_cast<uint8_t>(b);
            }
        } else {
            filled = in.Read(row.data(), row.size());
        }
        // A short row is zero-filled and stored, then ends the loop; the picture keeps every row
        // read up to that point.
        if (filled < row.size())
            std::fill(row.begin() + static_cast<ptrdiff_t>(filled), row.end(), 0);
        StoreRow(row.data(), depth, rgbOrder, pic, pic.bits + static_cast<size_t>(height - 1 - y) * pic.stride);
        if (filled < row.size())
            break;
    }

    // The stream position after the last row read; trailing bytes beyond it are not counted.
    consumedSize = in.PositionInFile();
    fullWidth = pic.width;
    fullHeight = pic.height;
    return NR_OK;
}

bool NImageFileRAS::FlushRun(StdioStream& out, uint64_t& written)
{
    // Writes the pending run of runCount_ copies of runValue_ and zeroes the count. Three or more
    // copies become marker, n-1, value: 256 copies of 7 give 80 FF 07. The marker value is always
    // escaped: one copy becomes 80 00, two become 80 01 80. Any other value with one or two copies
    // is written as itself once or twice, shorter than a 3-byte run.
    const int n = runCount_;
    const uint8_t v = static_cast<uint8_t>(runValue_);
    runCount_ = 0;
    if (n <= 0)
        return true;
    uint8_t code[3];
    size_t length;
    if (n >= 3) {
        code[0] = kRunMarker;
        code[1] = static_cast<uint8_t>(n - 1);
        code[2] = v;
        length = 3;
    } else if (v == kRunMarker) {
        code[0] = kRunMarker;
        code[1] = static_cast<uint8_t>(n - 1);
        code[2] = kRunMarker;
        length = n == 2 ? 3 : 2;
    } else {
        code[0] = code[1] = v;
        length = static_cast<size_t>(n);
    }
    // written counts coded bytes for the header's length field; it grows even when the write
    // fails, but a failure also fails the save.
    written += length;
    return out.Write(code, length);
}

bool NImageFileRAS::PutRunByte(StdioStream& out, uint8_t value, uint64_t& written)
{
    // A repeat lengthens the run. The 257th copy is cut off: the run is clamped to 256 and
    // flushed, and a new run of one begins.
    if (runCount_ > 0 && value == runValue_) {
        if (++runCount_ > kLongestRun) {
            runCount_ = kLongestRun;
            if (!FlushRun(out, written))
                return false;
            runValue_ = value;
            runCount_ = 1;
        }
        return true;
    }
    // A different value closes the current run. The new value starts a run even when the flush
    // failed, and the failure is returned.
    const bool ok = FlushRun(out, written);
    runValue_ = value;
    runCount_ = 1;
    return ok;
}

NRESULT NImageFileRAS::Save(const wchar_t* path, NImageBuffer* source, ImageMetadata*)
{
    NImageBuffer* pic = PictureToSave(source);
    if (!pic)
        return NR_PICTURE_NOT_VALID;
    // Pictures at 1, 8 and 32 bits keep their depth; every other depth is written at 24 bits
    // through RowsAtDepth.
    const uint32_t depth = (pic->bpp == 1 || pic->bpp == 8 || pic->bpp == 32) ? pic->bpp : 24;
    if (depth == 1)
        saveOptions.rasRunLength = 0;
    const bool runLength = saveOptions.rasRunLength != 0;
    RowsAtDepth trueColour;
    // Only 24- and 32-bit output reads rows from trueColour; 1- and 8-bit rows come straight from
    // the picture's bits.
    if (depth >= 24 && !trueColour.Prepare(*pic, static_cast<int>(depth)))
        return NR_ALLOCATION_FAILED;

    StdioStream out;
    if (!out.Open(path, L"wb"))
        return NR_FILE_OPEN_WRITE;
    const uint32_t width = static_cast<uint32_t>(pic->width);
    const uint32_t height = static_cast<uint32_t>(pic->height);
    const size_t rowBytes = static_cast<size_t>(StoredRowBytes(width, depth));
    // The fifth word, the length, is written as 0 here and patched at the end. Raw files get type
    // 1 and run-length files type 2; only 8-bit files get an RGB map of 768 bytes.
    bool ok = WriteBigEndian32(out, kMagic) && WriteBigEndian32(out, width) && WriteBigEndian32(out, height) &&
              WriteBigEndian32(out, depth) && WriteBigEndian32(out, 0) &&
              WriteBigEndian32(out, runLength ? kTypeRunLength : 1) && WriteBigEndian32(out, depth == 8 ? kMapRgb : 0) &&
              WriteBigEndian32(out, depth == 8 ? 768 : 0);
    if (ok && depth == 8) {
        // Three 256-byte planes: the first takes byte 2 of each palette entry, the second byte 1
        // and the third byte 0.
        uint8_t map[768];
        for (int i = 0; i < 256; ++i) {
            map[i] = pic->palette[i][2];
            map[256 + i] = pic->palette[i][1];
            map[512 + i] = pic->palette[i][0];
        }
        ok = out.Write(map, sizeof(map));
    }

    std::vector<uint8_t> row;
    try {
        row.resize(rowBytes);
    } catch (const std::bad_alloc&) {
        out.Close();
        DeleteFileW(path);
        return NR_ALLOCATION_FAILED;
    }
    // A set bit is black in a file without a colour map.
    const bool invert = depth == 1 && pic->palette[0][0] == 0 && pic->palette[0][1] == 0 && pic->palette[0][2] == 0;
    runValue_ = 0;
    runCount_ = 0;
    uint64_t written = 0;
    for (uint32_t y = 0; ok && y < height; ++y) {
        // Rows go out top-first: file row 0 comes from the last scan line, mirroring Load.
        const int scanLine = static_cast<int>(height - 1 - y);
        const uint8_t* in = depth >= 24 ? trueColour.Row(scanLine) : pic->bits + static_cast<size_t>(scanLine) * pic->stride;
        // Clearing the row zeroes the pad byte.
        std::fill(row.begin(), row.end(), 0);
        // The alpha byte (byte 3) goes first and bytes 0 to 2 follow, the layout StoreRow undoes
        // for types other than 3.
        if (depth == 32) {
            for (size_t x = 0; x < width; ++x) {
                row[x * 4] = in[x * 4 + 3];
                row[x * 4 + 1] = in[x * 4];
                row[x * 4 + 2] = in[x * 4 + 1];
                row[x * 4 + 3] = in[x * 4 + 2];
            }
        } else {
            const size_t bytes = static_cast<size_t>(DataBound::PackedBytes(width, 1, depth));
            memcpy(row.data(), in, bytes);
            if (invert) {
                for (size_t i = 0; i < bytes; ++i)
                    row[i] = static_cast<uint8_t>(~row[i]);
            }
        }
        if (runLength) {
            // Run-length state carries across rows; only the final FlushRun writes the run still
            // open at the end of the picture.
            for (size_t i = 0; ok && i < rowBytes; ++i)
                ok = PutRunByte(out, row[i], written);
        } else {
            ok = out.Write(row.data(), rowBytes);
            written += rowBytes;
        }
    }
    if (ok && runLength)
        ok = FlushRun(out, written);
    // The header's length field: the bytes of image data actually written.
    if (ok)
        ok = out.Seek(16) && WriteBigEndian32(out, static_cast<uint32_t>(std::min<uint64_t>(written, UINT32_MAX)));
    // Close is tried even after a failure, and any failure removes the partial file.
    ok = out.Close() && ok;
    if (!ok) {
        DeleteFileW(path);
        return NR_FILE_ERROR;
    }
    return NR_OK;
}

FileType NImageFileRAS::GetFormatId() const
{
    return FT_RAS;
}
