/*
 * Reads and writes SGI image files. Load parses the 512-byte big-endian header and checks that the
 * data can fill the picture. It then reads channel planes one after another, verbatim or through
 * the per-row start table with DecodeRow or DecodeRow16, into scan lines that start at the bottom.
 * Save converts the picture to 24 or 32 bits and calls the writer in a fixed order: WriteHeader
 * sets up the header and the storage mode's state, WriteRow stores each row of each channel once,
 * and WriteTables writes the tables and releases that state. In storage mode 2, WriteRow reuses
 * identical coded rows already in the file, found through the last row or a hash of the coded
 * bytes.
 */
#include "imagefile/extra/NImageFileSGI.h"

#include "base/ByteOrder.h"
#include "imagefile/DataBound.h"
#include "imagefile/SignatureWindow.h"
#include "imagefile/extra/AnsiField.h"
#include "imagefile/extra/RowsAtDepth.h"
#include "imagefile/extra/StdioStream.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint16_t kMagic = 474;
constexpr uint32_t kHeaderBytes = 512;
constexpr uint32_t kLargestSize = 65535;
constexpr size_t kLongestPacket = 126;   // the writer's; the reader takes up to 127
constexpr char kWriterName[] = "NImageFileSGI 1.0.0";

// The pixel byte that channel c of a picture of `channels` channels fills.
constexpr int kChannelByte[4] = {2, 1, 0, 3};

// A 16-bit sample scaled to 8 bits.
uint8_t SampleTo8(unsigned value)
{
    // Rounds to the nearest step: 65535 gives 255, 32768 gives 128, 257 gives 1.
    return static_cast<uint8_t>((value * 255 + 32767) / 65535);
}

// Decodes the packets of one run-length row into row (cleared first); every packet is clipped to
// the row, and the row ends at a 0 count or at the end of the file. A full row's closing 0 is read
// too, so that the stream stands behind the row.
void DecodeRow(StdioStream& in, std::vector<uint8_t>& row)
{
    std::fill(row.begin(), row.end(), 0);
    const size_t count = row.size();
    size_t filled = 0;
    for (;;) {
        // After a full row one more byte is read: a 0 terminator is consumed, and anything else is
        // given back by seeking to where it began.
        if (filled == count) {
            const int64_t end = in.Tell();
            if (in.ReadByte() != 0 && end >= 0)
                in.Seek(static_cast<uint64_t>(end));
            return;
        }
        const int c = in.ReadByte();
        if (c < 0)
            return;
        // The low seven bits are the count and the high bit picks a literal (set) or a run
        // (clear): 85 is followed by 5 bytes, 04 41 gives four 41s.
        const size_t n = static_cast<size_t>(c & 0x7F);
        if (n == 0)
            return;
        const size_t kept = std::min(n, count - filled);
        if (c & 0x80) {
            // Only the part of a literal that fits the row is read; at a short read the row keeps
            // what came.
            const size_t got = in.Read(row.data() + filled, kept);
            filled += got;
            if (got < kept)
                return;
        } else {
            const int value = in.ReadByte();
            if (value < 0)
                return;
            memset(row.data() + filled, value, kept);
            filled += kept;
        }
    }
}

// DecodeRow for samples of two bytes: packets of big-endian 16-bit counts and values, each
// sample kept as its high byte rounded (row holds one byte a sample).
void DecodeRow16(StdioStream& in, std::vector<uint8_t>& row)
{
    std::fill(row.begin(), row.end(), 0);
    const size_t count = row.size();
    size_t filled = 0;
    auto read16 = [&in]() -> int {
        const int high = in.ReadByte();
        const int low = in.ReadByte();
        return high < 0 || low < 0 ? -1 : (high << 8) | low;
    };
    for (;;) {
        if (filled == count) {
            const int64_t end = in.Tell();
            if (read16() != 0 && end >= 0)
                in.Seek(static_cast<uint64_t>(end));
            return;
        }
        const int c = read16();
        if (c < 0)
            return;
        const size_t n = static_cast<size_t>(c & 0x7F);
        if (n == 0)
            return;
        const size_t kept = std::min(n, count - filled);
        if (c & 0x80) {
            for (size_t i = 0; i < kept; ++i) {
                const int value = read16();
                if (value < 0)
                    return;
                row[filled++] = SampleTo8(static_cast<unsigned>(value));
            }
            // Literal samples past the row's end are read and dropped, so the stream stays on a
            // packet boundary.
            for (size_t i = kept; i < n; ++i) {
                if (read16() < 0)
                    return;
            }
        } else {
            const int value = read16();
            if (value < 0)
                return;
            memset(row.data() + filled, SampleTo8(static_cast<unsigned>(value)), kept);
            filled += kept;
        }
    }
}

uint64_t HashBytes(const uint8_t* p, size_t n)
{
    // A 64-bit FNV-1a hash of the coded bytes; it only groups candidate rows, and WriteRow checks
    // each candidate byte for byte.
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

bool PutBigEndian32(StdioStream& out, uint32_t value)
{
    uint8_t b[4];
    StoreU32BE(b, value);
    return out.Write(b, 4);
}

bool PutBigEndian16(StdioStream& out, uint32_t value)
{
    uint8_t b[2];
    StoreU16BE(b, static_cast<uint16_t>(value));
    return out.Write(b, 2);
}

// Writes count zero bytes in pieces of at most 4096.
bool PutZeros(StdioStream& out, uint64_t count)
{
    static const uint8_t zeros[4096] = {};
    while (count > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count, sizeof(zeros)));
        if (!out.Write(zeros, n))
            return false;
        count -= n;
    }
    return true;
}

}  // namespace

bool NImageFileSGI::IsFormat(const uint8_t* bytes, size_t offset, size_t length)
{
    if (!SignatureFits(bytes, offset, length, 5))
        return false;
    const uint8_t* p = bytes + offset;
    // Bytes 0 and 1 are the magic, and byte 3 must be 1, so only one-byte samples are recognised
    // here, though Load also reads two-byte ones. Byte 2 may hold anything.
    return p[0] == 0x01 && p[1] == 0xDA && p[3] == 1;
}

NRESULT NImageFileSGI::Load(const wchar_t* path, uint8_t, uint8_t, NImageBuffer* target)
{
    fileName = path;
    NImageBuffer& pic = PictureOrOwn(target);
    StdioStream in;
    uint8_t h[kHeaderBytes] = {};
    const NRESULT opened = OpenHeader(in, path, h, sizeof(h), [](const uint8_t* head, size_t got) {
        return got >= 2 && LoadU16BE(head) == kMagic;
    }, kHeaderBytes);
    if (opened != NR_OK)
        return opened;
    // Any nonzero storage byte means run-length rows.
    const bool runLength = h[2] != 0;
    // Samples of two bytes are read scaled to 8 bits.
    const uint32_t sampleBytes = h[3] == 2 ? 2 : 1;
    const uint32_t xsize = LoadU16BE(h + 6);
    const uint32_t ysize = LoadU16BE(h + 8);
    const uint32_t zsize = LoadU16BE(h + 10);
    // The 80-byte text field at offset 24 becomes the comment.
    metadata.comment = AnsiFieldText(h + 24, 80);
    if (xsize == 0 || ysize == 0 || zsize == 0)
        return NR_PICTURE_CREATE_FAILED;

    // Channels past four are not read. Two channels (grey and alpha) and four channels both give
    // 32-bit pictures.
    const uint32_t channels = std::min<uint32_t>(zsize, 4);
    const int depth = channels == 1 ? 8 : channels == 3 ? 24 : 32;
    const uint64_t fileLength = in.Length();
    const uint64_t dataBytes = fileLength > kHeaderBytes ? fileLength - kHeaderBytes : 0;
    // Verbatim rows are stored byte for byte. Run-length rows need their two offset tables, and
    // may share their coded bytes, of which 2 give at most 127 bytes of a row.
    const uint64_t tableBytes = uint64_t{8} * ysize * zsize;
    // For verbatim data, only the kept channels need to be present.
    if (runLength ? (tableBytes > dataBytes || !DataBound::Yields(xsize, dataBytes - tableBytes, 127, 2 * sampleBytes))
                  : !DataBound::Fits(uint64_t{xsize} * channels * sampleBytes, ysize, 8, dataBytes,
                                     DataBound::kRawCutShort))
        return NR_INVALID_DATA;

    uint8_t grey[256 * 3];
    for (int i = 0; i < 256; ++i)
        grey[i * 3] = grey[i * 3 + 1] = grey[i * 3 + 2] = static_cast<uint8_t>(i);
    if (!pic.Create(static_cast<int>(xsize), static_cast<int>(ysize), depth, 0, depth == 8 ? grey : nullptr))
        return NR_PICTURE_CREATE_FAILED;
    memset(pic.bits, 0, static_cast<size_t>(pic.stride) * pic.height);

    std::vector<uint32_t> starts;
    std::vector<uint8_t> row;
    std::vector<uint8_t> raw;   // one verbatim row of two-byte samples
    try {
        row.resize(xsize);
        if (sampleBytes == 2 && !runLength)
            raw.resize(static_cast<size_t>(xsize) * 2);
        if (runLength)
            starts.resize(static_cast<size_t>(ysize) * channels);
    } catch (const std::bad_alloc&) {
        pic.Destroy();
        return NR_ALLOCATION_FAILED;
    }
    // Only the start table is read, and only its entries for the kept channels, which come first
    // because the table runs channel by channel. Lengths are not used; a row ends at its width or
    // its terminator.
    for (uint32_t& start : starts)
        in.ReadU32BE(start);

    const size_t step = static_cast<size_t>(depth / 8);
    uint64_t furthest = runLength ? kHeaderBytes + tableBytes : kHeaderBytes;
    bool ended = false;
    // Channels form the outer loop because verbatim files store each channel's rows as one plane
    // after another.
    for (uint32_t c = 0; c < channels && !ended; ++c) {
        for (uint32_t y = 0; y < ysize; ++y) {
            if (runLength) {
                const uint32_t start = starts[static_cast<size_t>(c) * ysize + y];
                // A start outside the file leaves that row of the channel zero.
                if (start >= fileLength || !in.Seek(start))
                    continue;
                if (sampleBytes == 2)
                    DecodeRow16(in, row);
                else
                    DecodeRow(in, row);
                furthest = std::max<uint64_t>(furthest, in.PositionInFile());
            } else if (sampleBytes == 2) {
                const size_t read = in.Read(raw.data(), raw.size());
                for (size_t x = 0; x < xsize; ++x)
                    row[x] = 2 * x + 1 < read ? SampleTo8(LoadU16BE(raw.data() + 2 * x)) : 0;
                // A short verbatim read ends both loops; the partly read row is still stored.
                ended = read < raw.size();
                furthest = in.PositionInFile();
            } else {
                const size_t read = in.Read(row.data(), row.size());
                if (read < row.size()) {
                    std::fill(row.begin() + static_cast<ptrdiff_t>(read), row.end(), 0);
                    ended = true;
                }
                furthest = in.PositionInFile();
            }
            // Scan line 0 is the bottom row, as in the file.
            uint8_t* out = pic.bits + static_cast<size_t>(y) * pic.stride;
            if (channels == 1) {
                memcpy(out, row.data(), xsize);
            } else if (channels == 2) {
                // Two channels: the first is grey, copied into all three colour bytes, and the
                // second is alpha.
                for (uint32_t x = 0; x < xsize; ++x) {
                    if (c == 0)
                        out[x * 4] = out[x * 4 + 1] = out[x * 4 + 2] = row[x];
                    else
                        out[x * 4 + 3] = row[x];
                }
            } else {
                // Three or more channels: each fills its own byte of every pixel, step bytes
                // apart.
                uint8_t* p = out + kChannelByte[c];
                for (uint32_t x = 0; x < xsize; ++x, p += step)
                    *p = row[x];
            }
            if (ended)
                break;
        }
    }

    consumedSize = std::min(furthest, fileLength);
    fullWidth = pic.width;
    fullHeight = pic.height;
    return NR_OK;
}

// Codes one row and ends it with a 0 byte; WriteRow gives out 2*count+2 bytes. Example: A A A B C
// D D D gives 03 A, 82 B C, 03 D, 00, 8 bytes in all.
size_t NImageFileSGI::EncodeRow(const uint8_t* values, size_t count, uint8_t* out)
{
    size_t o = 0;
    size_t i = 0;
    while (i < count) {
        // A literal stretch up to the first place where three values in a row are equal (or up to
        // two values before the end)...
        size_t j = i + 2;
        // j stops at the third of three equal values, or at count; moving back two leaves it at
        // the first of the three, or at count-2 when no three are equal.
        while (j < count && (values[j - 2] != values[j - 1] || values[j - 1] != values[j]))
            ++j;
        j -= 2;
        for (size_t at = i; at < j;) {
            const size_t n = std::min(j - at, kLongestPacket);
            out[o++] = static_cast<uint8_t>(0x80 | n);
            memcpy(out + o, values + at, n);
            o += n;
            at += n;
        }
        // ...then the run of the value found there.
        const uint8_t value = values[j];
        size_t runEnd = j + 1;
        while (runEnd < count && values[runEnd] == value)
            ++runEnd;
        // Runs longer than 126 are split: 300 equal values give packets of 126, 126 and 48.
        for (size_t left = runEnd - j; left > 0;) {
            const size_t n = std::min(left, kLongestPacket);
            out[o++] = static_cast<uint8_t>(n);
            out[o++] = value;
            left -= n;
        }
        i = runEnd;
    }
    out[o++] = 0;
    return o;
}

NRESULT NImageFileSGI::WriteHeader(StdioStream& out, int32_t storage, uint32_t xsize, uint32_t ysize, uint32_t zsize)
{
    // Sizes must fit the 16-bit fields and storage must be 0, 1 or 2; otherwise nothing is
    // written.
    if (xsize < 1 || ysize < 1 || zsize < 1 || xsize > kLargestSize || ysize > kLargestSize || zsize > kLargestSize ||
        storage < 0 || storage > 2)
        return NR_FORMAT_INIT_FAILED;
    storage_ = storage;
    xsize_ = static_cast<uint16_t>(xsize);
    ysize_ = static_cast<uint16_t>(ysize);
    zsize_ = static_cast<uint16_t>(zsize);
    uint8_t name[80] = {};
    memcpy(name, kWriterName, sizeof(kWriterName) - 1);
    // 512 bytes in all: 2+1+1 for the magic, storage flag and sample size 1, four 16-bit words
    // (the value 3 and the three sizes), 32-bit 0 and 255, 4 zeros, the 80-byte name and 408 bytes
    // of padding.
    bool ok = PutBigEndian16(out, kMagic) && out.WriteByte(storage == 0 ? 0 : 1) && out.WriteByte(1) &&
              PutBigEndian16(out, 3) && PutBigEndian16(out, xsize) && PutBigEndian16(out, ysize) &&
              PutBigEndian16(out, zsize) && PutBigEndian32(out, 0) && PutBigEndian32(out, 255) && PutZeros(out, 4) &&
              out.Write(name, sizeof(name)) && PutZeros(out, 408);
    const uint64_t rows = uint64_t{ysize} * zsize;
    startTable_.clear();
    lengthTable_.clear();
    lastRow_.clear();
    lastRowStart_ = lastRowLength_ = 0;
    writtenRows_.clear();
    // Verbatim files are filled with zero rows first so that WriteRow can seek to any row.
    // Run-length files reserve 8 bytes a row for the two tables, so 300 rows put the data at 2912.
    if (storage == 0) {
        ok = ok && PutZeros(out, rows * xsize);
        dataStart_ = nextFree_ = kHeaderBytes;
    } else {
        try {
            startTable_.assign(static_cast<size_t>(rows), 0);
            lengthTable_.assign(static_cast<size_t>(rows), 0);
        } catch (const std::bad_alloc&) {
            return NR_ALLOCATION_FAILED;
        }
        ok = ok && PutZeros(out, rows * 8);
        dataStart_ = nextFree_ = kHeaderBytes + rows * 8;
    }
    return ok ? NR_OK : NR_FILE_ERROR;
}

int NImageFileSGI::WriteRow(StdioStream& out, const uint16_t* row, int32_t y, int32_t z)
{
    // Rows must lie within the sizes WriteHeader stored.
    if (!row || y < 0 || z < 0 || y >= ysize_ || z >= zsize_)
        return -1;
    std::vector<uint8_t> values(xsize_);
    // Each value keeps only its low byte.
    for (size_t x = 0; x < values.size(); ++x)
        values[x] = static_cast<uint8_t>(row[x]);
    // Rows are indexed y + z*ysize, channel by channel, the order Load reads starts in.
    const size_t index = static_cast<size_t>(y) + static_cast<size_t>(z) * ysize_;
    if (storage_ == 0) {
        const uint64_t at = kHeaderBytes + uint64_t{index} * xsize_;
        return out.Seek(at) && out.Write(values.data(), values.size()) ? static_cast<int>(values.size()) : -1;
    }
    // A start of 0 marks an unwritten row, since written rows start at 512 or later; writing the
    // same row twice is refused.
    if (index >= startTable_.size() || startTable_[index] != 0)
        return -1;
    std::vector<uint8_t> coded(2 * values.size() + 2);
    coded.resize(EncodeRow(values.data(), values.size(), coded.data()));
    const uint32_t length = static_cast<uint32_t>(coded.size());

    if (storage_ == 2) {
        // The row may already be in the file: the same values always give the same coding.
        if (coded == lastRow_) {
            startTable_[index] = lastRowStart_;
            lengthTable_[index] = lastRowLength_;
            return 0;
        }
        // Otherwise, rows with the same hash and length are read back from the file and compared;
        // a match writes nothing and returns 0.
        const uint64_t hash = HashBytes(coded.data(), coded.size());
        const auto range = writtenRows_.equal_range(hash);
        std::vector<uint8_t> stored(coded.size());
        for (auto it = range.first; it != range.second; ++it) {
            const uint32_t start = static_cast<uint32_t>(it->second >> 32);
            if (static_cast<uint32_t>(it->second) != length)
                continue;
            if (out.Seek(start) && out.ReadExact(stored.data(), stored.size()) && stored == coded) {
                startTable_[index] = start;
                lengthTable_[index] = length;
                return 0;
            }
        }
    }
    // Starts and lengths are 32-bit table entries, so the data cannot pass UINT32_MAX.
    if (nextFree_ + length > UINT32_MAX)
        return -1;
    // The seek is needed every time, because a read-back may have moved the stream.
    if (!out.Seek(nextFree_) || !out.Write(coded.data(), coded.size()))
        return -1;
    const uint32_t start = static_cast<uint32_t>(nextFree_);
    startTable_[index] = start;
    lengthTable_[index] = length;
    nextFree_ += length;
    if (storage_ == 2) {
        // The value packs the start into the high 32 bits and the length into the low 32.
        writtenRows_.emplace(HashBytes(coded.data(), coded.size()), (uint64_t{start} << 32) | length);
        lastRow_ = std::move(coded);
        lastRowStart_ = start;
        lastRowLength_ = length;
    }
    // Returns the bytes written, 0 for a reused row or -1 on failure.
    return static_cast<int>(length);
}

bool NImageFileSGI::WriteTables(StdioStream& out)
{
    bool ok = true;
    if (storage_ != 0) {
        // Start table, then length table, right after the header, each in y + z*ysize order.
        ok = out.Seek(kHeaderBytes);
        for (size_t i = 0; ok && i < startTable_.size(); ++i)
            ok = PutBigEndian32(out, startTable_[i]);
        for (size_t i = 0; ok && i < lengthTable_.size(); ++i)
            ok = PutBigEndian32(out, lengthTable_[i]);
    }
    // State is released whether or not the writes worked; WriteHeader must run again before more
    // rows.
    startTable_ = {};
    lengthTable_ = {};
    lastRow_ = {};
    writtenRows_ = {};
    return ok;
}

NRESULT NImageFileSGI::Save(const wchar_t* path, NImageBuffer* source, ImageMetadata*)
{
    NImageBuffer* pic = PictureToSave(source);
    if (!pic)
        return NR_PICTURE_NOT_VALID;
    // Only 32-bit pictures keep alpha; every other depth is written as three channels.
    const uint32_t channels = pic->bpp == 32 ? 4 : 3;
    const uint32_t width = static_cast<uint32_t>(pic->width);
    const uint32_t height = static_cast<uint32_t>(pic->height);
    if (width > kLargestSize || height > kLargestSize)
        return NR_FORMAT_INIT_FAILED;
    RowsAtDepth rows;
    if (!rows.Prepare(*pic, static_cast<int>(channels * 8)))
        return NR_ALLOCATION_FAILED;

    StdioStream out;
    // Opened for reading too, since WriteRow reads back earlier rows in storage mode 2.
    if (!out.Open(path, L"w+b"))
        return NR_FILE_OPEN_WRITE;
    NRESULT result = WriteHeader(out, saveOptions.sgiStorage, width, height, channels);
    if (result == NR_OK) {
        std::vector<uint16_t> values(width);
        for (uint32_t y = 0; y < height && result == NR_OK; ++y) {
            const uint8_t* row = rows.Row(static_cast<int>(y));
            for (uint32_t c = 0; c < channels && result == NR_OK; ++c) {
                for (uint32_t x = 0; x < width; ++x)
                    values[x] = row[x * channels + kChannelByte[c]];
                if (WriteRow(out, values.data(), static_cast<int32_t>(y), static_cast<int32_t>(c)) < 0)
                    result = NR_FILE_ERROR;
            }
        }
        // Tables are written and state freed even after a row failed; any failure removes the file
        // below.
        if (!WriteTables(out) && result == NR_OK)
            result = NR_FILE_ERROR;
    }
    if (!out.Close() && result == NR_OK)
        result = NR_FILE_ERROR;
    if (result != NR_OK)
        DeleteFileW(path);
    return result;
}

FileType NImageFileSGI::GetFormatId() const
{
    return FT_SGI;
}
