#include "imagefile/extra/NImageFilePSD.h"

#include "base/ByteOrder.h"
#include "docobjects/NObjectDocument.h"
#include "imagefile/ByteCursor.h"
#include "imagefile/DataBound.h"
#include "imagefile/SignatureWindow.h"
#include "imagefile/extra/BigEndianIO.h"
#include "imagefile/extra/FormatStream.h"
#include "imagefile/extra/PackBits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kMaxSavedSide = 30000;
// Channels after those shown (masks, spot colours, further alpha channels) are skipped, however
// many the file has.
constexpr unsigned kMaxChannels = 0xFFFF;
constexpr unsigned kModeCmyk = 4;
constexpr unsigned kModeLab = 9;
// Layers of a document's objects: rendered with this margin around the object (half of it on
// each side), with shadows offset by 3 and blurred by 4. A file holds at most 32767 layers.
constexpr int kLayerMargin = 50;
constexpr int kLayerShadowOffset = 3;
constexpr int kLayerShadowBlur = 4;
constexpr size_t kMaxLayers = 0x7FFF;

bool IsReadColourMode(unsigned mode)
{
    return mode <= 4 || mode == 7 || mode == 8 || mode == 9;
}

// Skips count bytes of a section, which must lie inside the file.
bool SkipSection(FormatStream& in, uint64_t count)
{
    return count <= in.Remaining() && in.Seek(in.Tell() + count);
}

// One PackBits row as ReadPackBitsRow reads it, without the bytes. False at the cursor's limit
// or once the reading passes `stop`.
bool SkipPackBitsRow(ByteCursor& in, size_t length, uint64_t stop)
{
    size_t filled = 0;
    while (filled < length) {
        if (in.Position() > stop)
            return false;
        const int header = in.Byte();
        if (header < 0)
            return false;
        if (header < 128) {
            if (!in.Skip(static_cast<uint64_t>(header) + 1))
                return false;
            filled += std::min<size_t>(static_cast<size_t>(header) + 1, length - filled);
        } else if (header > 128) {
            if (in.Byte() < 0)
                return false;
            filled += std::min(257 - static_cast<size_t>(header), length - filled);
        }
    }
    return true;
}

// Bytes of one sample at a depth that is read (8, 16 or 32 bits), 0 for the others.
size_t SampleBytes(unsigned depth)
{
    return depth == 8 ? 1 : depth == 16 ? 2 : depth == 32 ? 4 : 0;
}

// Samples of one plane row in place as 8-bit values: 16-bit ones by their high byte, 32-bit
// floating-point ones (0 to 1, big-endian) scaled and clipped.
void RowTo8Bits(uint8_t* row, size_t samples, size_t sampleBytes)
{
    if (sampleBytes == 2) {
        for (size_t x = 0; x < samples; ++x)
            row[x] = row[2 * x];
    } else if (sampleBytes == 4) {
        for (size_t x = 0; x < samples; ++x) {
            const uint32_t bits = LoadU32BE(row + 4 * x);
            float value = 0;
            memcpy(&value, &bits, sizeof value);
            row[x] = !(value > 0) ? 0 : value >= 1 ? 255 : static_cast<uint8_t>(value * 255 + 0.5f);
        }
    }
}

// CIE L*a*b* (D50, 8-bit coded: L 0..255 for 0..100, a and b offset by 128) to sRGB bytes. The
// lightness's share comes from a table, and the sRGB curve's 8-bit steps are found among the
// linear values where they begin, so that no pixel needs a power function.
class LabToRgb {
public:
    LabToRgb()
    {
        for (int l = 0; l < 256; ++l)
            lightness_[l] = (l * 100.0 / 255.0 + 16.0) / 116.0;
        // Byte k stands for the curve's values from (k - 0.5) / 255 up to (k + 0.5) / 255.
        for (int k = 0; k < 255; ++k) {
            const double curve = (k + 0.5) / 255.0;
            stepStart_[k] = curve <= 0.04045 ? curve / 12.92 : std::pow((curve + 0.055) / 1.055, 2.4);
        }
    }

    void Convert(uint8_t lByte, uint8_t aByte, uint8_t bByte, uint8_t rgb[3]) const
    {
        const double fy = lightness_[lByte];
        const double fx = fy + (aByte - 128.0) / 500.0;
        const double fz = fy - (bByte - 128.0) / 200.0;
        auto inverse = [](double t) {
            return t > 6.0 / 29.0 ? t * t * t : 3.0 * (6.0 / 29.0) * (6.0 / 29.0) * (t - 4.0 / 29.0);
        };
        const double x = 0.9642 * inverse(fx);
        const double y = inverse(fy);
        const double z = 0.8251 * inverse(fz);
        // XYZ (D50) to linear sRGB (D65), Bradford-adapted.
        const double linear[3] = {3.1338561 * x - 1.6168667 * y - 0.4906146 * z,
                                  -0.9787684 * x + 1.9161415 * y + 0.0334540 * z,
                                  0.0719453 * x - 0.2289914 * y + 1.4052427 * z};
        for (int c = 0; c < 3; ++c)
            rgb[c] = static_cast<uint8_t>(std::upper_bound(stepStart_, stepStart_ + 255, linear[c]) - stepStart_);
    }

private:
    double lightness_[256];
    double stepStart_[255];
};

// Reads the layer and mask section (its length already read) and answers whether the file says
// that its composite carries transparency in the first channel after the colours: a layer count
// below 0, or a merged-transparency block ("Mt16", "Mt32", "MTrn"). Leaves the stream at the
// section's end; false when that end lies past the file.
bool ReadLayerSection(FormatStream& in, uint32_t length, bool& mergedAlpha)
{
    mergedAlpha = false;
    const uint64_t end = in.Tell() + uint64_t{length};
    if (length > in.Remaining())
        return false;
    uint8_t field[4];
    if (length >= 6 && in.ReadExact(field, 4)) {
        const uint64_t infoEnd = in.Tell() + LoadU32BE(field);
        uint8_t count[2];
        if (LoadU32BE(field) >= 2 && infoEnd <= end && in.ReadExact(count, 2))
            mergedAlpha = LoadS16BE(count) < 0;
        // The global layer mask, then tagged blocks up to the end.
        if (infoEnd + 4 <= end && in.Seek(infoEnd) && in.ReadExact(field, 4)) {
            uint64_t at = in.Tell() + LoadU32BE(field);
            uint8_t block[12];
            while (at + sizeof block <= end && in.Seek(at) && in.ReadExact(block, sizeof block)) {
                if (memcmp(block, "8BIM", 4) != 0 && memcmp(block, "8B64", 4) != 0)
                    break;
                if (memcmp(block + 4, "Mt16", 4) == 0 || memcmp(block + 4, "Mt32", 4) == 0 ||
                    memcmp(block + 4, "MTrn", 4) == 0)
                    mergedAlpha = true;
                at += sizeof block + LoadU32BE(block + 8);
            }
        }
    }
    return in.Seek(end);
}

// Removes a file whose writing failed.
void RemovePartial(const wchar_t* path)
{
    if (path)
        DeleteFileW(path);
}

}  // namespace

NImageFilePSD::NImageFilePSD() = default;

NImageFilePSD::~NImageFilePSD() = default;

bool NImageFilePSD::IsFormat(const uint8_t* bytes, size_t offset, size_t length)
{
    if (!SignatureFits(bytes, offset, length, 4))
        return false;
    const uint8_t* p = bytes + offset;
    return SignatureIs(p, "8BPS");
}

FileType NImageFilePSD::GetFormatId() const
{
    return FT_PSD;
}

void NImageFilePSD::ClearLayers()
{
    std::vector<std::unique_ptr<NImageBuffer>>().swap(layerPictures);
    std::vector<RECT>().swap(layerRects);
}

// ---- Reading ----

PictureExtent NImageFilePSD::FindExtent(ByteSource& source)
{
    ByteCursor in(source);
    uint8_t head[26];
    if (!in.Read(head, sizeof head))
        return PictureExtent::Unknown();
    if (!SignatureIs(head, "8BPS") || LoadU16BE(head + 4) != 1)
        return PictureExtent::Broken();
    const unsigned channels = LoadU16BE(head + 12);
    const uint32_t height = LoadU32BE(head + 14);
    const uint32_t width = LoadU32BE(head + 18);
    const unsigned depth = LoadU16BE(head + 22);
    const unsigned mode = LoadU16BE(head + 24);
    if (channels == 0 || channels > kMaxChannels || !IsReadColourMode(mode))
        return PictureExtent::Broken();
    int pictureBits = 0;
    unsigned planesRead = 0;
    if (depth == 1 && channels == 1) {
        pictureBits = 1;
        planesRead = 1;
    } else if (SampleBytes(depth) != 0) {
        pictureBits = channels <= 2 ? 8 : channels == 3 ? 24 : 32;
        planesRead = channels <= 2 ? 1 : channels == 3 ? 3 : 4;
    } else {
        return PictureExtent::Broken();
    }
    if (!NImageBuffer::CreatableSize(width, height, pictureBits, pictureBits <= 8))
        return PictureExtent::Broken();
    const size_t planeRow = pictureBits == 1 ? (static_cast<size_t>(width) + 7) / 8 : width;
    const size_t fileRow = planeRow * std::max<size_t>(SampleBytes(depth), 1);

    // Colour mode data, image resources, layers and masks: each a length and its bytes, which
    // Load needs in the file.
    for (int section = 0; section < 3; ++section) {
        uint32_t length = 0;
        if (!in.U32BE(length))
            return PictureExtent::Unknown();
        if (!in.Skip(length))
            return in.PastLargest(length) ? PictureExtent::Broken() : PictureExtent::Unknown();
    }
    uint16_t compression = 0;
    if (!in.U16BE(compression))
        return PictureExtent::Unknown();
    if (compression > 1)
        return PictureExtent::Broken();
    const uint64_t rows = uint64_t{channels} * height;
    // Load believes the header's size only as far as the first plane can fit into the file after
    // the row counts (at two bytes for 128 when run-length coded; raw, a sixteenth of it at least).
    const uint64_t counts = compression == 0 ? 0 : rows * 2;
    const uint64_t firstPlaneBytes =
        compression == 0 ? uint64_t{height} * fileRow / DataBound::kRawCutShort
                         : uint64_t{height} * 2 * ((uint64_t{fileRow} + 127) / 128);
    if (in.PastLargest(counts) || firstPlaneBytes > kLargestPicture - in.Position() - counts)
        return PictureExtent::Broken();
    if (compression == 0) {
        const uint64_t end = in.Position() + rows * fileRow;
        return end <= in.Limit() ? PictureExtent::Complete(end) : PictureExtent::Unknown();
    }

    // Run-length rows: the byte counts of every row of every channel give the composite's end;
    // Load also decodes the rows of the planes it shows, which end there in any real file.
    if (!in.Holds(counts))
        return PictureExtent::Unknown();
    uint64_t sum = 0;
    for (uint64_t i = 0; i < rows; ++i) {
        uint16_t count = 0;
        if (!in.U16BE(count))
            return PictureExtent::Unknown();
        sum += count;
    }
    const uint64_t compositeEnd = in.Position() + sum;
    if (compositeEnd > in.Limit())
        return PictureExtent::Unknown();
    const uint64_t shownRows = uint64_t{planesRead} * height;
    for (uint64_t y = 0; y < shownRows; ++y) {
        if (!SkipPackBitsRow(in, fileRow, compositeEnd) || in.Position() > compositeEnd)
            return PictureExtent::Unknown();
    }
    return PictureExtent::Complete(compositeEnd);
}

NRESULT NImageFilePSD::Load(const wchar_t* path, uint8_t, uint8_t, NImageBuffer* target)
{
    fileName = path;
    FormatStream in;
    uint8_t head[26];
    const NRESULT opened = OpenHeader(in, path, head, sizeof head, [](const uint8_t* h, size_t got) {
        return got >= 4 && SignatureIs(h, "8BPS");
    }, sizeof head);
    if (opened != NR_OK)
        return opened;
    InputFile& file = in.Input();
    if (LoadU16BE(head + 4) != 1)
        return NR_SUBFEATURE_NOT_SUPPORTED;
    const unsigned channels = LoadU16BE(head + 12);
    const uint32_t height = LoadU32BE(head + 14);
    const uint32_t width = LoadU32BE(head + 18);
    const unsigned depth = LoadU16BE(head + 22);
    const unsigned mode = LoadU16BE(head + 24);
    if (channels == 0 || channels > kMaxChannels || !IsReadColourMode(mode))
        return NR_SUBFEATURE_NOT_SUPPORTED;

    // Layout of the picture read: bit depth, planes read at most (the fourth of RGB and Lab
    // files only when the file says it is transparency), bytes per sample.
    int pictureBits = 0;
    unsigned planesRead = 0;
    const size_t sampleBytes = depth == 1 && channels == 1 ? 1 : SampleBytes(depth);
    if (depth == 1 && channels == 1) {
        pictureBits = 1;
        planesRead = 1;
    } else if (sampleBytes != 0) {
        if (channels <= 2) {
            pictureBits = 8;
            planesRead = 1;
        } else if (channels == 3) {
            pictureBits = 24;
            planesRead = 3;
        } else {
            pictureBits = 32;
            planesRead = 4;
        }
    } else {
        return NR_SUBFEATURE_NOT_SUPPORTED;   // other depths and bit-plane layouts are not read
    }
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return NR_PICTURE_CREATE_FAILED;
    const size_t planeRow = pictureBits == 1 ? (static_cast<size_t>(width) + 7) / 8 : width;
    const size_t fileRow = planeRow * sampleBytes;

    // The palette (red, green, blue triplets) from the colour mode and its data.
    uint8_t paletteRgb[768] = {};
    uint8_t modeLength[4];
    if (!in.ReadExact(modeLength, 4))
        return NR_INVALID_DATA;
    const uint32_t modeDataLength = LoadU32BE(modeLength);
    if (modeDataLength > in.Remaining())
        return NR_INVALID_DATA;
    uint32_t modeDataTaken = 0;
    if (mode == 0) {
        paletteRgb[0] = paletteRgb[1] = paletteRgb[2] = 0xFF;
    } else if (mode == 2) {
        uint8_t thirds[768] = {};
        modeDataTaken = std::min<uint32_t>(modeDataLength, sizeof thirds);
        if (!in.ReadExact(thirds, modeDataTaken))
            return NR_INVALID_DATA;
        for (int i = 0; i < 256; ++i) {
            paletteRgb[i * 3] = thirds[i];
            paletteRgb[i * 3 + 1] = thirds[256 + i];
            paletteRgb[i * 3 + 2] = thirds[512 + i];
        }
    } else {
        // Grey and duotone files, and single channels of the other modes, show as grey.
        for (int i = 0; i < 256; ++i)
            paletteRgb[i * 3] = paletteRgb[i * 3 + 1] = paletteRgb[i * 3 + 2] = static_cast<uint8_t>(i);
    }
    if (!SkipSection(in, modeDataLength - modeDataTaken))
        return NR_INVALID_DATA;
    uint8_t length[4];
    if (!in.ReadExact(length, 4) || !SkipSection(in, LoadU32BE(length)))   // image resources
        return NR_INVALID_DATA;
    // A file without layers keeps its transparency in the fourth channel; one with layers says
    // so, its further channels being masks and spot colours.
    bool mergedAlpha = true;
    if (!in.ReadExact(length, 4))
        return NR_INVALID_DATA;
    if (LoadU32BE(length) != 0 && !ReadLayerSection(in, LoadU32BE(length), mergedAlpha))
        return NR_INVALID_DATA;
    if (planesRead == 4 && mode != kModeCmyk && !mergedAlpha) {
        pictureBits = 24;
        planesRead = 3;
    }
    uint8_t compressionField[2];
    if (!in.ReadExact(compressionField, 2))
        return NR_INVALID_DATA;
    const unsigned compression = LoadU16BE(compressionField);
    if (compression > 1)
        return NR_SUBFEATURE_NOT_SUPPORTED;

    // Where the composite ends: every channel, also those not read.
    uint64_t compositeEnd = 0;
    if (compression == 1) {
        // The byte counts of all rows of all channels come first; their sum gives the end.
        const uint64_t countBytes = uint64_t{channels} * height * 2;
        if (countBytes > in.Remaining())
            return NR_INVALID_DATA;
        uint64_t sum = 0;
        uint8_t block[4096];
        for (uint64_t left = countBytes; left > 0;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left, sizeof block));
            if (!in.ReadExact(block, n))
                return NR_INVALID_DATA;
            for (size_t i = 0; i < n; i += 2)
                sum += LoadU16BE(block + i);
            left -= n;
        }
        compositeEnd = in.Tell() + sum;
    } else {
        compositeEnd = in.Tell();   // plus the planes, once the picture's size is known to fit
    }
    // The header's size is believed only as far as the file can hold it: raw, at least a
    // sixteenth of the planes read must lie in the bytes left (a file cut short keeps the rows it
    // has, the rest stays empty); run-length coded, every plane read, at two bytes for every 128
    // bytes of a row (the densest run). A header that claims far more rows than the file could
    // hold would only make a huge, empty picture.
    if (compression == 0) {
        if (!DataBound::Fits(uint64_t{fileRow} * planesRead, height, 8, in.Remaining(), DataBound::kRawCutShort))
            return NR_INVALID_DATA;
    } else if (uint64_t{height} * 2 * ((uint64_t{fileRow} + 127) / 128) * planesRead > in.Remaining()) {
        return NR_INVALID_DATA;
    }

    NImageBuffer& out = PictureOrOwn(target);
    if (!out.Create(static_cast<int>(width), static_cast<int>(height), pictureBits, 0,
                    pictureBits <= 8 ? paletteRgb : nullptr))
        return NR_PICTURE_CREATE_FAILED;

    if (compression == 0)
        compositeEnd += uint64_t{channels} * height * fileRow;

    // Plane k of the file goes to byte k of each pixel in red, green, blue, alpha order.
    static const unsigned kPlaneByte[4] = {2, 1, 0, 3};
    const size_t stride = static_cast<size_t>(out.stride);
    const size_t pixelBytes = static_cast<size_t>(pictureBits / 8);
    std::vector<uint8_t> row((fileRow + 3) & ~size_t{3});
    bool complete = true;
    for (unsigned plane = 0; plane < planesRead && complete; ++plane) {
        for (uint32_t y = 0; y < height; ++y) {
            std::fill(row.begin(), row.end(), 0);
            complete = compression == 0 ? file.Read(row.data(), fileRow) == fileRow
                                        : ReadPackBitsRow(file, row.data(), fileRow);
            RowTo8Bits(row.data(), planeRow, sampleBytes);
            uint8_t* line = out.bits + static_cast<size_t>(height - 1 - y) * stride;
            if (planesRead == 1) {
                memcpy(line, row.data(), std::min(planeRow, stride));
            } else {
                const unsigned byte = kPlaneByte[plane];
                for (size_t x = 0; x < width; ++x)
                    line[x * pixelBytes + byte] = row[x];
            }
            if (!complete)
                break;   // the file ends here: what was not read stays as created
        }
    }
    // Channels after those read belong to the file too; a file that ends early ends there.
    consumedSize = complete ? std::max(in.Tell(), std::min(compositeEnd, in.Length())) : in.Length();
    in.Close();

    if (mode == kModeCmyk && pictureBits == 32) {
        // Inverted CMYK (255 = no ink) to RGB; the 32-bit picture stays when this fails.
        NImageBuffer rgb;
        if (rgb.Create(out.width, out.height, 24, 0x00FFFFFF, nullptr)) {
            for (int y = 0; y < out.height; ++y) {
                const uint8_t* s = out.bits + static_cast<size_t>(y) * out.stride;
                uint8_t* d = rgb.bits + static_cast<size_t>(y) * rgb.stride;
                for (int x = 0; x < out.width; ++x, s += 4, d += 3) {
                    d[0] = static_cast<uint8_t>(s[0] * s[3] / 255);
                    d[1] = static_cast<uint8_t>(s[1] * s[3] / 255);
                    d[2] = static_cast<uint8_t>(s[2] * s[3] / 255);
                }
            }
            out.Copy(rgb);
        }
    } else if (mode == kModeLab && pictureBits >= 24) {
        // L, a and b stand where red, green and blue were read. A colour is worked out once for
        // each run of equal pixels, so that the work follows the file's data rather than the
        // picture's size (run-length rows, rows the file did not hold).
        const LabToRgb lab;
        uint32_t lastLab = UINT32_MAX;
        uint8_t rgb[3] = {};
        for (int y = 0; y < out.height; ++y) {
            uint8_t* p = out.bits + static_cast<size_t>(y) * out.stride;
            for (int x = 0; x < out.width; ++x, p += pixelBytes) {
                const uint32_t key = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
                if (key != lastLab) {
                    lab.Convert(p[2], p[1], p[0], rgb);
                    lastLab = key;
                }
                p[2] = rgb[0];
                p[1] = rgb[1];
                p[0] = rgb[2];
            }
        }
    }
    fullWidth = static_cast<int32_t>(width);
    fullHeight = static_cast<int32_t>(height);
    return NR_OK;
}

// ---- Writing ----

bool NImageFilePSD::WriteLayers(FILE* file)
{
    const size_t count = layerPictures.size();
    if (!file || count == 0 || count > 0x7FFF || layerRects.size() != count)
        return false;
    for (const auto& layer : layerPictures) {
        if (!layer || !layer->valid)
            return false;
    }

    // Records and channel blocks in writing order: the background (last entry) first.
    std::vector<size_t> order;
    order.push_back(count - 1);
    for (size_t i = 0; i + 1 < count; ++i)
        order.push_back(i);

    // Every length is known beforehand.
    auto nameUnits = [](size_t number) {
        char text[32];
        const int n = snprintf(text, sizeof text, "Glim Layer %u", static_cast<unsigned>(number));
        return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
    };
    auto extraLength = [&](size_t number) -> uint64_t {
        const uint64_t units = nameUnits(number).size();
        const uint64_t evenUnits = (units + 1) & ~uint64_t{1};
        return 4 + 4 + 12 + 8 + 4 + (4 + 2 * evenUnits);
    };
    auto channelBytes = [&](size_t i) -> uint64_t {
        return uint64_t{static_cast<uint32_t>(layerPictures[i]->width)} * static_cast<uint32_t>(layerPictures[i]->height);
    };
    uint64_t infoLength = 2;
    for (size_t k = 0; k < count; ++k) {
        const size_t i = order[k];
        infoLength += 16 + 2 + 4 * 6 + 4 + 4 + 4 + 4 + extraLength(count - k);
        infoLength += 4 * (2 + channelBytes(i));
        if (2 + channelBytes(i) > UINT32_MAX)
            return false;
    }
    const bool pad = (infoLength & 1) != 0;   // the layer information is kept to an even length
    infoLength += pad ? 1 : 0;
    const uint64_t sectionLength = 4 + infoLength + 4;
    if (sectionLength > UINT32_MAX)
        return false;

    bool ok = WriteBigEndianU32(file, static_cast<uint32_t>(sectionLength));
    ok = ok && WriteBigEndianU32(file, static_cast<uint32_t>(infoLength));
    ok = ok && WriteBigEndianU16(file, static_cast<uint32_t>(count));

    for (size_t k = 0; k < count && ok; ++k) {
        const size_t i = order[k];
        const size_t number = count - k;
        const RECT& r = layerRects[i];
        ok = WriteBigEndianU32(file, static_cast<uint32_t>(r.top)) &&
             WriteBigEndianU32(file, static_cast<uint32_t>(r.left)) &&
             WriteBigEndianU32(file, static_cast<uint32_t>(r.bottom)) &&
             WriteBigEndianU32(file, static_cast<uint32_t>(r.right)) && WriteBigEndianU16(file, 4);
        const uint32_t dataLength = static_cast<uint32_t>(2 + channelBytes(i));
        for (int id = -1; id <= 2 && ok; ++id)
            ok = WriteBigEndianU16(file, static_cast<uint16_t>(id)) && WriteBigEndianU32(file, dataLength);
        static const uint8_t blend[12] = {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 255, 0, 0, 0};
        ok = ok && fwrite(blend, 1, sizeof blend, file) == sizeof blend;
        ok = ok && WriteBigEndianU32(file, static_cast<uint32_t>(extraLength(number)));
        ok = ok && WriteBigEndianU32(file, 0) && WriteBigEndianU32(file, 0);
        static const uint8_t pascalName[12] = {10, 'l', 'a', 'y', 'e', 'r', ' ', 'n', 'a', 'm', 'e', 0};
        ok = ok && fwrite(pascalName, 1, sizeof pascalName, file) == sizeof pascalName;
        const std::string name = nameUnits(number);
        const uint32_t units = static_cast<uint32_t>(name.size());
        const uint32_t evenUnits = (units + 1) & ~1u;
        ok = ok && fwrite("8BIMluni", 1, 8, file) == 8;
        ok = ok && WriteBigEndianU32(file, 4 + 2 * evenUnits) && WriteBigEndianU32(file, units);
        for (uint32_t u = 0; u < evenUnits && ok; ++u)
            ok = WriteBigEndianU16(file, u < units ? static_cast<uint8_t>(name[u]) : 0);
    }

    // Channel blocks: alpha, red, green, blue, each rows of bytes from the top.
    for (size_t k = 0; k < count && ok; ++k) {
        const NImageBuffer& layer = *layerPictures[order[k]];
        const size_t w = static_cast<size_t>(layer.width);
        std::vector<uint8_t> plane(w);
        RowBlock converted;
        if (layer.bpp != 32 && layer.bpp != 24) {
            converted = layer.GetBitsAs(24);
            if (!converted)
                return false;
        }
        const size_t pixelBytes = layer.bpp == 32 ? 4 : 3;
        const size_t stride = converted ? static_cast<size_t>(NImageBuffer::StrideFor(layer.width, 24))
                                        : static_cast<size_t>(layer.stride);
        const uint8_t* bits = converted ? converted.get() : layer.bits;
        static const int kChannelByte[4] = {3, 2, 1, 0};
        for (int c = 0; c < 4 && ok; ++c) {
            ok = WriteBigEndianU16(file, 0);
            for (int y = 0; y < layer.height && ok; ++y) {
                const uint8_t* line = bits + static_cast<size_t>(layer.height - 1 - y) * stride;
                for (size_t x = 0; x < w; ++x)
                    plane[x] = (kChannelByte[c] == 3 && pixelBytes == 3) ? 255 : line[x * pixelBytes + kChannelByte[c]];
                ok = fwrite(plane.data(), 1, w, file) == w;
            }
        }
    }
    if (ok && pad)
        ok = fputc(0, file) != EOF;
    return ok && WriteBigEndianU32(file, 0);   // no global layer mask
}

bool NImageFilePSD::RenderDocumentLayers(NObjectDocument& document, const NImageBuffer& image)
{
    for (DocObject* o = document.First(); o; o = o->next) {
        if (o->hidden)
            continue;
        if (layerPictures.size() + 1 >= kMaxLayers)
            break;   // the background needs its place too
        // Layers larger than a PSD file may be are left out, as are objects that draw nothing.
        const int64_t width = std::abs(int64_t{o->rect.right} - o->rect.left) + kLayerMargin;
        const int64_t height = std::abs(int64_t{o->rect.bottom} - o->rect.top) + kLayerMargin;
        if (width > kMaxSavedSide || height > kMaxSavedSide)
            continue;
        auto layer = std::make_unique<NImageBuffer>();
        if (!document.RenderObjectToBitmap(o, *layer, kLayerMargin, kLayerShadowOffset, kLayerShadowBlur, true))
            continue;
        const LONG left = std::min(o->rect.left, o->rect.right) - kLayerMargin / 2;   // inside +-2^30
        const LONG top = std::min(o->rect.top, o->rect.bottom) - kLayerMargin / 2;
        layerRects.push_back(RECT{left, top, left + layer->width, top + layer->height});
        layerPictures.push_back(std::move(layer));
    }
    auto background = std::make_unique<NImageBuffer>();
    if (!background->Copy(image))
        return false;
    if (background->bpp != 32 && (!background->ConvertToBpp(32, false) || !background->SetChannel(4, 255)))
        return false;
    layerRects.push_back(RECT{0, 0, image.width, image.height});
    layerPictures.push_back(std::move(background));
    return true;
}

NRESULT NImageFilePSD::Save(const wchar_t* path, NImageBuffer* source, ImageMetadata*)
{
    const NImageBuffer* toSave = PictureToSave(source);
    if (!toSave)
        return NR_PICTURE_NOT_VALID;
    const NImageBuffer& image = *toSave;
    if (image.width > kMaxSavedSide || image.height > kMaxSavedSide)
        return NR_SUBFEATURE_NOT_SUPPORTED;
    // The layer lists describe one save only: a document attached to the save options gives one
    // layer per visible object above a background layer of the picture.
    ClearLayers();
    if (saveOptions.document && !RenderDocumentLayers(*saveOptions.document, image)) {
        ClearLayers();
        return NR_ALLOCATION_FAILED;
    }

    FormatStream out;
    if (!out.OpenWrite(path)) {
        ClearLayers();
        return NR_FILE_OPEN_WRITE;
    }
    FILE* file = out.get();
    const uint32_t width = static_cast<uint32_t>(image.width);
    const uint32_t height = static_cast<uint32_t>(image.height);
    bool ok = fwrite("8BPS", 1, 4, file) == 4 && WriteBigEndianU16(file, 1) && WriteBigEndianU32(file, 0) &&
              WriteBigEndianU16(file, 0) && WriteBigEndianU16(file, 3) && WriteBigEndianU32(file, height) &&
              WriteBigEndianU32(file, width) && WriteBigEndianU16(file, 8) && WriteBigEndianU16(file, 3) &&
              WriteBigEndianU32(file, 0) && WriteBigEndianU32(file, 0);
    if (ok)
        ok = layerPictures.empty() ? WriteBigEndianU32(file, 0) : WriteLayers(file);
    ClearLayers();
    ok = ok && WriteBigEndianU16(file, 0);

    // The composite: the document preview when it has the picture's size, else the picture.
    const NImageBuffer* preview = saveOptions.documentPreview;
    const NImageBuffer& composite =
        (preview && preview->valid && preview->width == image.width && preview->height == image.height) ? *preview
                                                                                                       : image;
    RowBlock converted;
    if (composite.bpp != 24) {
        converted = composite.GetBitsAs(24);   // 32 bpp is laid over white
        if (!converted)
            ok = false;
    }
    const uint8_t* bits = converted ? converted.get() : composite.bits;
    const size_t stride = converted ? static_cast<size_t>(NImageBuffer::StrideFor(composite.width, 24))
                                    : static_cast<size_t>(composite.stride);
    std::vector<uint8_t> plane(width);
    for (int c = 0; c < 3 && ok; ++c) {
        const size_t byte = 2 - static_cast<size_t>(c);   // red, green, blue of B,G,R
        for (uint32_t y = 0; y < height && ok; ++y) {
            const uint8_t* line = bits + static_cast<size_t>(height - 1 - y) * stride;
            for (size_t x = 0; x < width; ++x)
                plane[x] = line[x * 3 + byte];
            ok = fwrite(plane.data(), 1, width, file) == width;
        }
    }
    if (!out.Close() || !ok) {
        RemovePartial(path);
        return NR_FILE_OPEN_WRITE;
    }
    return NR_OK;
}
