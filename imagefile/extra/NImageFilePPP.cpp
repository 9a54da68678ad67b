/*
 * Reads and writes two PPP variants. The binary one is "PP", a byte 2, little-endian width,
 * height, unpacked and packed lengths, then one zlib stream holding the 24-bit rows exactly as the
 * picture buffer lays them out. Load uses it when the signature matches, and Save always writes
 * it. Any other file goes to LoadText, which needs "Punk" and reads whitespace-separated decimal
 * numbers through TextNumbers. After a header these are either one red, green, blue triple per
 * pixel, or groups of a count and a colour, optionally with random noise added.
 */
#include "imagefile/extra/NImageFilePPP.h"

#include "base/ByteOrder.h"
#include "imagefile/DataBound.h"
#include "imagefile/SignatureWindow.h"
#include "imagefile/extra/RowsAtDepth.h"
#include "imagefile/extra/StdioStream.h"

#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr size_t kHeaderBytes = 15;
// Width and height are 16-bit header fields.
constexpr uint32_t kLargestSize = 65535;
// zlib's densest stream unpacks to a little over 1000 bytes for every byte.
constexpr uint64_t kInflateRatio = 1032;
// A plain text pixel takes at least 6 characters ("0 0 0 "); a run group of 8 ("1 0 0 0 ") may
// fill a great many pixels, but a picture larger than 65535 pixels a group is not believed.
constexpr uint64_t kPlainPixelBytes = 6;
// Run-mode text is bounded by treating every 8 bytes as one group of at most kRunGroupPixels
// pixels.
constexpr uint64_t kRunGroupBytes = 8;
constexpr uint64_t kRunGroupPixels = 65535;

// The numbers of the text variant, read from a C stream.
class TextNumbers {
public:
    // Reads from in's current position and shares it: every read advances the same stream.
    explicit TextNumbers(StdioStream& in) : in_(in) {}

    // Skips separators and comments; false at the end of the file or at anything else.
    bool SkipSeparators()
    {
        // '#' starts a comment running to the end of the line. The first byte that is neither a
        // separator nor a comment is pushed back for the next reader.
        for (;;) {
            const int c = in_.ReadByte();
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                continue;
            if (c == '#') {
                int d;
                do
                    d = in_.ReadByte();
                while (d >= 0 && d != '\n');
                continue;
            }
            if (c < 0)
                return false;
            in_.UnreadByte(c);
            return true;
        }
    }

    // Consumes one token of anything but separators and '#', keeping no value. The character that
    // ended the token is pushed back.
    bool Word()
    {
        if (!SkipSeparators())
            return false;
        int c;
        while ((c = in_.ReadByte()) >= 0 && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '#') {
        }
        if (c >= 0)
            in_.UnreadByte(c);
        return true;
    }

    // A decimal integer with an optional sign, held to the int range.
    bool Number(int64_t& value)
    {
        // Returns false when no digit follows the optional sign. Each digit step clamps at
        // INT32_MAX, so "99999999999" gives 2147483647, while "-5" gives -5.
        if (!SkipSeparators())
            return false;
        int c = in_.ReadByte();
        const bool negative = c == '-';
        if (c == '-' || c == '+')
            c = in_.ReadByte();
        if (c < '0' || c > '9')
            return false;
        int64_t number = 0;
        for (; c >= '0' && c <= '9'; c = in_.ReadByte())
            number = std::min<int64_t>(number * 10 + (c - '0'), INT32_MAX);
        if (c >= 0)
            in_.UnreadByte(c);
        value = negative ? -number : number;
        return true;
    }

private:
    StdioStream& in_;
};

}  // namespace

bool NImageFilePPP::IsFormat(const uint8_t* bytes, size_t offset, size_t length)
{
    if (!SignatureFits(bytes, offset, length, 5))
        return false;
    const uint8_t* p = bytes + offset;
    // Only the first 3 of the 5 required bytes are tested.
    return p[0] == 'P' && p[1] == 'P' && p[2] == 2;
}

NRESULT NImageFilePPP::Load(const wchar_t* path, uint8_t, uint8_t, NImageBuffer* target)
{
    fileName = path;
    NImageBuffer& pic = PictureOrOwn(target);
    StdioStream in;
    uint8_t h[kHeaderBytes] = {};
    const NRESULT opened = OpenHeader(in, path, h, sizeof(h), [](const uint8_t* head, size_t got) {
        return got >= 3 && head[0] == 'P' && head[1] == 'P' && head[2] == 2;
    }, kHeaderBytes);
    // With no binary signature Load falls back to text. The stream is closed first because
    // LoadText opens the file again.
    if (opened == NR_NOT_THIS_FORMAT) {
        in.Close();
        return LoadText(path, pic);
    }
    if (opened != NR_OK)
        return opened;
    const uint32_t width = LoadU16LE(h + 3);
    const uint32_t height = LoadU16LE(h + 5);
    const uint32_t unpackedBytes = LoadU32LE(h + 7);
    const uint32_t packedBytes = LoadU32LE(h + 11);
    if (width == 0 || height == 0)
        return NR_PICTURE_CREATE_FAILED;
    // The bytes the buffer needs at 24 bits with its own row stride; the declared unpacked length
    // must cover them.
    const uint64_t rowsBytes = uint64_t(NImageBuffer::StrideFor(static_cast<int>(width), 24)) * height;
    // Rejects a packed length beyond the file, an unpacked length too small for the rows, and an
    // unpacked length above 1032 times the packed length.
    if (packedBytes > in.Length() - kHeaderBytes || unpackedBytes < rowsBytes ||
        !DataBound::Yields(unpackedBytes, packedBytes, kInflateRatio, 1))
        return NR_INVALID_DATA;

    std::vector<uint8_t> packed;
    std::vector<uint8_t> unpacked;
    try {
        packed.resize(packedBytes);
        unpacked.resize(unpackedBytes);
    } catch (const std::bad_alloc&) {
        return NR_ALLOCATION_FAILED;
    }
    if (!in.ReadExact(packed.data(), packed.size()))
        return NR_INVALID_DATA;
    // size passes in the room available and comes back as the bytes actually produced.
    uLongf size = unpackedBytes;
    if (uncompress(unpacked.data(), &size, packed.data(), packedBytes) != Z_OK)
        return NR_DECOMPRESSION_FAILED;
    // A stream that inflates to fewer bytes than the rows is rejected even though it decoded
    // without error.
    if (size < rowsBytes)
        return NR_INVALID_DATA;
    // The unpacked bytes become the picture's rows in buffer order, the same order Save compresses
    // them in.
    if (!pic.CreateFromBits(static_cast<int>(width), static_cast<int>(height), 24, unpacked.data(), nullptr))
        return NR_PICTURE_CREATE_FAILED;

    consumedSize = kHeaderBytes + uint64_t{packedBytes};
    fullWidth = pic.width;
    fullHeight = pic.height;
    return NR_OK;
}

NRESULT NImageFilePPP::LoadText(const wchar_t* path, NImageBuffer& target)
{
    StdioStream in;
    uint8_t magic[4] = {};
    const NRESULT opened = OpenHeader(in, path, magic, sizeof(magic), [](const uint8_t* head, size_t got) {
        return got == 4 && memcmp(head, "Punk", 4) == 0;
    }, sizeof(magic));
    if (opened != NR_OK)
        return opened;
    // Rewinds so the first word read is the "Punk" token itself.
    in.Seek(0);
    TextNumbers text(in);
    int64_t values[6] = {};
    bool complete = text.Word();
    // && stops reading at the first failure, leaving complete false.
    for (int64_t& v : values)
        complete = complete && text.Number(v);
    const int64_t width = values[1];
    const int64_t height = values[2];
    const bool runMode = values[3] != 0;
    const int64_t noise = values[4];
    if (!complete || width <= 0 || height <= 0)
        return NR_PICTURE_CREATE_FAILED;
    const uint64_t textBytes = in.Length();
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    // Plain pixels need at least 6 bytes each. A run group of 8 bytes counts as at most 65535
    // pixels.
    if (runMode ? !DataBound::Yields(pixels, textBytes, kRunGroupPixels, kRunGroupBytes)
                : !DataBound::Yields(pixels, textBytes, 1, kPlainPixelBytes))
        return NR_INVALID_DATA;
    if (!target.Create(static_cast<int>(width), static_cast<int>(height), 24, 0))
        return NR_PICTURE_CREATE_FAILED;
    memset(target.bits, 0, static_cast<size_t>(target.stride) * target.height);

    // Pixel n counted from the top-left corner, row by row.
    auto put = [&](uint64_t n, int64_t red, int64_t green, int64_t blue) {
        // Example: with width 10, pixel 23 is row 2 from the top and column 3, stored in buffer
        // row height − 3.
        const uint64_t y = n / uint64_t(width);
        uint8_t* p = target.bits + static_cast<size_t>(uint64_t(height) - 1 - y) * target.stride +
                     static_cast<size_t>(n % uint64_t(width)) * 3;
        // Stored as blue, green, red. The casts keep the low 8 bits, so 300 becomes 44 and −1
        // becomes 255.
        p[0] = static_cast<uint8_t>(blue);
        p[1] = static_cast<uint8_t>(green);
        p[2] = static_cast<uint8_t>(red);
    };
    uint64_t n = 0;
    int64_t v[4];
    if (!runMode) {
        while (n < pixels && text.Number(v[0]) && text.Number(v[1]) && text.Number(v[2]))
            put(n++, v[0], v[1], v[2]);
    } else {
        while (n < pixels && text.Number(v[0]) && text.Number(v[1]) && text.Number(v[2]) && text.Number(v[3])) {
            // Groups with a count below 1 are skipped whole.
            if (v[0] < 1)
                continue;
            // Noise applies only when every component is below 255 − noise. Each pixel then gets
            // its own rand() % noise added per component, so noise 10 turns red 100 into 100 to
            // 109.
            const bool noisy = noise != 0 && v[1] < 255 - noise && v[2] < 255 - noise && v[3] < 255 - noise;
            // The group is cut off once the last pixel is filled.
            for (int64_t i = 0; i < v[0] && n < pixels; ++i) {
                if (noisy) {
                    const int64_t r1 = rand();
                    const int64_t r2 = rand();
                    const int64_t r3 = rand();
                    put(n++, v[1] + r1 % noise, v[2] + r2 % noise, v[3] + r3 % noise);
                } else {
                    put(n++, v[1], v[2], v[3]);
                }
            }
        }
    }

    // Text files report how far the reading got, not the file length.
    consumedSize = in.PositionInFile();
    fullWidth = target.width;
    fullHeight = target.height;
    return NR_OK;
}

NRESULT NImageFilePPP::Save(const wchar_t* path, NImageBuffer* source, ImageMetadata*)
{
    NImageBuffer* pic = PictureToSave(source);
    if (!pic)
        return NR_PICTURE_NOT_VALID;
    const uint32_t width = static_cast<uint32_t>(pic->width);
    const uint32_t height = static_cast<uint32_t>(pic->height);
    const uint64_t unpackedBytes = uint64_t(NImageBuffer::StrideFor(pic->width, 24)) * height;
    // The limits match the 16-bit width and height fields and the 32-bit unpacked length field.
    if (width > kLargestSize || height > kLargestSize || unpackedBytes > UINT32_MAX)
        return NR_FORMAT_INIT_FAILED;
    RowsAtDepth rows;
    if (!rows.Prepare(*pic, 24))
        return NR_ALLOCATION_FAILED;
    StdioStream out;
    if (!out.Open(path, L"wb"))
        return NR_FILE_OPEN_WRITE;

    std::vector<uint8_t> packed;
    // room is the larger of zlib's compressBound and the unpacked size plus a thousandth plus 12.
    const uLong room = std::max<uLong>(static_cast<uLong>(unpackedBytes + unpackedBytes / 1000 + 12),
                                       compressBound(static_cast<uLong>(unpackedBytes)));
    try {
        packed.resize(room);
    } catch (const std::bad_alloc&) {
        out.Close();
        DeleteFileW(path);
        return NR_ALLOCATION_FAILED;
    }
    uLongf packedBytes = room;
    // The whole unpackedBytes starting at rows.Row(0) is compressed in one call, so the prepared
    // rows must lie one after another at the 24-bit stride, the layout Load passes to
    // CreateFromBits.
    if (compress2(packed.data(), &packedBytes, rows.Row(0), static_cast<uLong>(unpackedBytes), 9) != Z_OK) {
        out.Close();
        DeleteFileW(path);
        return NR_COMPRESSION_FAILED;
    }
    // Fields are written in the order Load reads them, at offsets 0, 2, 3, 5, 7 and 11, followed
    // by the stream.
    bool ok = out.Write("PP", 2) && out.WriteByte(2) && out.WriteU16(width) && out.WriteU16(height) &&
              out.WriteU32(static_cast<uint32_t>(unpackedBytes)) && out.WriteU32(static_cast<uint32_t>(packedBytes)) &&
              out.Write(packed.data(), packedBytes);
    // Close runs even after a failed write. Any failure deletes the file.
    ok = out.Close() && ok;
    if (!ok) {
        DeleteFileW(path);
        return NR_FILE_ERROR;
    }
    return NR_OK;
}

FileType NImageFilePPP::GetFormatId() const
{
    return FT_PPP;
}
