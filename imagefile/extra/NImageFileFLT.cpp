/*
 * Reads a raw grey picture made of an 8-byte signature, a 24-byte header with size and depth (1,
 * 8, 16 or 32 bits), a block that is skipped, and then the samples row by row. The length of the
 * skipped block is the difference of two header words. FindExtent works out from the header alone
 * where such a picture ends. Load decodes the samples into a 1- or 8-bit grey picture, reducing
 * each 16-bit sample to one byte and each 32-bit float sample through FloatSampleToIndex.
 */
#include "imagefile/extra/NImageFileFLT.h"

#include "base/ByteOrder.h"
#include "imagefile/ByteCursor.h"
#include "imagefile/DataBound.h"
#include "imagefile/SignatureWindow.h"
#include "imagefile/extra/StdioStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Samples decoded per read for the 16- and 32-bit depths.
constexpr size_t kChunkSamples = 16384;

}  // namespace

bool NImageFileFLT::IsFormat(const uint8_t* bytes, size_t offset, size_t length)
{
    if (!SignatureFits(bytes, offset, length, 9))
        return false;
    const uint8_t* p = bytes + offset;
    return SignatureIs(p, "IMAGE11\0");
}

uint8_t NImageFileFLT::FloatSampleToIndex(float sample)
{
    if (std::isnan(sample) || sample == 0.0f)
        return 0;
    // Positive samples are offset by 189, and negative ones are doubled first; the index is the
    // low byte of the truncated value. Examples: 10.0 gives 199, -50.0 gives 89, 100.0 gives 289 &
    // 0xFF = 33, and -100.0 gives -11, whose low byte is 245.
    double value = sample > 0 ? double{sample} + 189.0 : 2.0 * sample + 189.0;
    // Out-of-range values are held to a range that converts without overflow.
    value = std::clamp(value, -9.0e15, 9.0e15);
    return static_cast<uint8_t>(static_cast<int64_t>(value) & 0xFF);
}

PictureExtent NImageFileFLT::FindExtent(ByteSource& source)
{
    ByteCursor in(source);
    uint8_t header[24];
    if (!in.Read(header, sizeof(header)))
        return PictureExtent::Unknown();
    if (!SignatureIs(header, "IMAGE11\0"))
        return PictureExtent::Broken();
    // After the signature come two words at 8 and 10, an unused word at 12, the width at 14, the
    // height at 18 and the depth at 22.
    const uint16_t a = LoadU16LE(header + 8);
    const uint16_t b = LoadU16LE(header + 10);
    const uint32_t width = LoadU32LE(header + 14);
    const uint32_t height = LoadU32LE(header + 18);
    const uint16_t depth = LoadU16LE(header + 22);
    if ((depth != 1 && depth != 8 && depth != 16 && depth != 32) ||
        !NImageBuffer::CreatableSize(width, height, depth == 1 ? 1 : 8, true) ||
        !DataBound::Fits(width, height, depth, kLargestPicture, DataBound::kRawCutShort))
        return PictureExtent::Broken();
    // 1 bit: the picture's padded rows in one read; else width samples a row.
    const uint64_t rowBytes = depth == 1 ? static_cast<uint64_t>(NImageBuffer::StrideFor(static_cast<int>(width), 1))
                                         : uint64_t{width} * (depth / 8);
    // The skipped block is b - a taken modulo 65536, the same way Load skips it. Example: depth 8,
    // width 100, height 50 and a equal to b give 24 + 5000 = 5024.
    const uint64_t end = sizeof(header) + static_cast<uint16_t>(b - a) + rowBytes * height;
    // A picture that would end past the source's limit has no known end yet.
    if (end > in.Limit() || !DataBound::Fits(width, height, depth, end, DataBound::kRawCutShort))
        return PictureExtent::Unknown();
    return PictureExtent::Complete(end);
}

NRESULT NImageFileFLT::Load(const wchar_t* path, uint8_t, uint8_t, NImageBuffer* target)
{
    fileName = path;
    NImageBuffer& pic = PictureOrOwn(target);
    StdioStream in;
    uint8_t signature[8];
    const NRESULT opened = OpenHeader(in, path, signature, sizeof(signature), [](const uint8_t* head, size_t got) {
        return got == 8 && SignatureIs(head, "IMAGE11\0");
    }, sizeof(signature));
    if (opened != NR_OK)
        return opened;

    uint16_t a = 0;
    uint16_t b = 0;
    uint16_t ignored = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t depth = 0;
    // These reads follow the layout FindExtent uses, which leaves the stream at byte 24.
    in.ReadU16(a);
    in.ReadU16(b);
    in.ReadU16(ignored);
    in.ReadU32(width);
    in.ReadU32(height);
    in.ReadU16(depth);
    if (depth != 1 && depth != 8 && depth != 16 && depth != 32)
        return NR_FORMAT_INIT_FAILED;
    in.Skip(static_cast<uint16_t>(b - a));

    // A grey ramp: depth 1 gives two entries, 0 and 255, and deeper samples give 256 entries from
    // 0 to 255.
    const int paletteBits = std::min<int>(depth, 8);
    const int entries = 1 << paletteBits;
    const int step = 255 / (entries - 1);
    uint8_t paletteRgb[256 * 3] = {};
    for (int i = 0; i < entries; ++i)
        paletteRgb[i * 3] = paletteRgb[i * 3 + 1] = paletteRgb[i * 3 + 2] = static_cast<uint8_t>(i * step);

    pic.Destroy();
    // Sizes beyond the int range cannot become a picture.
    if (width == 0 || width > INT32_MAX || height == 0 || height > INT32_MAX)
        return NR_PICTURE_CREATE_FAILED;
    // Raw samples: a file cut short keeps its rows, when they are enough.
    if (!DataBound::Fits(width, height, depth, in.Length(), DataBound::kRawCutShort))
        return NR_INVALID_DATA;
    // Depths 16 and 32 are also stored as 8-bit pictures.
    if (!pic.Create(static_cast<int>(width), static_cast<int>(height), depth == 1 ? 1 : 8, 0, paletteRgb))
        return NR_PICTURE_CREATE_FAILED;
    const size_t stride = static_cast<size_t>(pic.stride);
    // Zeroed so that rows the file does not supply stay at index 0.
    memset(pic.bits, 0, stride * pic.height);

    // The first stored row goes to buffer row 0; the flip below puts it at the top.
    if (depth == 1) {
        // 1-bit rows are stored in the file at the picture's own stride, so a single read fills
        // them all.
        in.Read(pic.bits, stride * pic.height);
    } else if (depth == 8) {
        for (int y = 0; y < pic.height; ++y) {
            // A short row ends the reading, and the rows read before it are kept.
            if (in.Read(pic.bits + y * stride, width) < width)
                break;
        }
    } else {
        const size_t sampleBytes = depth / 8;
        std::vector<uint8_t> chunk(kChunkSamples * sampleBytes);
        bool complete = true;
        for (int y = 0; y < pic.height && complete; ++y) {
            uint8_t* out = pic.bits + y * stride;
            for (size_t x = 0; x < width && complete;) {
                const size_t wanted = std::min<size_t>(kChunkSamples, width - x);
                // A partial chunk still stores every whole sample it holds before both loops end.
                const size_t got = in.Read(chunk.data(), wanted * sampleBytes) / sampleBytes;
                for (size_t i = 0; i < got; ++i, ++x) {
                    const uint8_t* s = chunk.data() + i * sampleBytes;
                    if (depth == 16) {
                        // Only the second of the two bytes of each sample is kept.
                        out[x] = s[1];
                    } else {
                        float sample;
                        memcpy(&sample, s, sizeof(sample));
                        out[x] = FloatSampleToIndex(sample);
                    }
                }
                complete = got == wanted;
            }
        }
    }
    pic.FlipVertical();

    // The position where reading stopped, which is also correct for a file cut short.
    consumedSize = in.PositionInFile();
    fullWidth = pic.width;
    fullHeight = pic.height;
    return NR_OK;
}

FileType NImageFileFLT::GetFormatId() const
{
    return FT_FLT;
}
