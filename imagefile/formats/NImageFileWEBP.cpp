#include "imagefile/formats/NImageFileWEBP.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/ByteOrder.h"
#include "base/ReadTarget.h"
#include "base/InputFile.h"
#include "base/ScopedFile.h"
#include "imagefile/DataBound.h"
#include "imagefile/SignatureWindow.h"
#include "imaging/DecodeBudget.h"

namespace {

// How many pixels the bytes of a WebP container are believed to code. Lossy data spends at least
// 3.4 bits on the modes of every 16 x 16 macroblock, about 600 pixels a byte (cwebp's one-colour
// pictures have 563), so that a lossy picture is held to its data at every size.
constexpr uint64_t kLossyPixelsPerByte = 1024;
// Lossless data stores a plain picture in next to nothing (cwebp puts a one-colour 1920 x 1080
// slide in 132 bytes, a white 4000 x 4000 picture in 680): such a picture up to this many pixels
// a side is believed whatever its length, as is an animation's canvas, ...
constexpr int kFreeSide = 4096;
// ... and a larger one as far as its data could fill it at the densest coding cwebp gives it (a
// one-colour palette, eight pixels a code, repeated 4096 codes at a time: 25,500 pixels a byte).
// A larger canvas is held to the lossy density: no frame's data codes the canvas around it.
constexpr uint64_t kLosslessPixelsPerByte = 32768;

struct Demuxer {
    WebPDemuxer* demuxer = nullptr;
    ~Demuxer()
    {
        if (demuxer)
            WebPDemuxDelete(demuxer);
    }
};

struct FrameIterator {
    WebPIterator frame{};
    bool held = false;
    ~FrameIterator()
    {
        if (held)
            WebPDemuxReleaseIterator(&frame);
    }
};

// Decodes WebP data (a still file, or one frame of an animation) straight into the rectangle of
// the picture whose top left corner is at left, top and whose size is the data's (scaled when
// the configuration says so): blue, green, red and, in a 32-bit picture, alpha. The decoder
// writes its rows top first from the rectangle's top scan line down through the bottom-up
// picture's memory. A size other than the rectangle's is refused by the decoder.
VP8StatusCode DecodeInto(const uint8_t* data, size_t size, WebPDecoderConfig& config, NImageBuffer& picture, int left,
                         int top, int width, int height)
{
    const int pixelBytes = picture.bpp / 8;
    config.output.colorspace = pixelBytes == 4 ? MODE_BGRA : MODE_BGR;
    config.output.is_external_memory = 1;
    WebPRGBABuffer& rows = config.output.u.RGBA;
    rows.rgba = picture.bits + static_cast<size_t>(picture.height - top - height) * picture.stride +
                static_cast<size_t>(left) * pixelBytes;
    rows.stride = picture.stride;
    rows.size = static_cast<size_t>(height - 1) * picture.stride + static_cast<size_t>(width) * pixelBytes;
    config.options.flip = 1;
    return WebPDecode(data, size, &config);
}

}  // namespace

bool NImageFileWEBP::IsFormat(const uint8_t* bytes, uint64_t offset, uint64_t length)
{
    if (!SignatureFits(bytes, offset, length, 16))
        return false;
    const uint8_t* p = bytes + offset;
    return SignatureIs(p, "RIFF") && SignatureIs(p + 8, "WEBP") && SignatureIs(p + 12, "VP");
}

FileType NImageFileWEBP::GetFormatId() const
{
    return FT_WEBP;
}

NRESULT NImageFileWEBP::Load(const wchar_t* path, uint8_t, uint8_t, NImageBuffer* target)
{
    SetFileName(path);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return NR_FORMAT_INIT_FAILED;

    // The whole file, which is also the consumed size.
    InputFile in;
    if (!in.Open(path))
        return NR_FILE_OPEN_READ;
    const uint64_t length = in.Length();
    if (length >= SIZE_MAX)
        return NR_FILE_OPEN_READ;
    consumedSize = length;
    // One byte more than the file so that an empty file still gets a buffer.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(length) + 1]);
    if (!bytes)
        return NR_ALLOCATION_FAILED;
    PrepareReadTarget(bytes.get(), static_cast<size_t>(length));
    const size_t size = in.Read(bytes.get(), static_cast<size_t>(length));
    in.Close();
    {
        // The picture ends with its RIFF container; bytes after it belong to something else.
        MemoryByteSource whole(bytes.get(), size);
        const PictureExtent extent = FindExtent(whole);
        if (extent.IsComplete())
            consumedSize = extent.end;
    }

    if (!IsFormat(bytes.get(), 0, size))
        return NR_INVALID_DATA;
    // Only the container's bytes code the picture: what follows it (the rest of a carved
    // candidate) is no part of it, and a container that claims more than the file holds has
    // the file's bytes.
    const size_t container = static_cast<size_t>(std::min<uint64_t>(uint64_t{LoadU32LE(bytes.get() + 4)} + 8, size));
    WebPBitstreamFeatures& features = config.input;
    if (WebPGetFeatures(bytes.get(), container, &features) != VP8_STATUS_OK)
        return NR_INVALID_DATA;
    const bool alpha = features.has_alpha != 0;
    const int bitsPerPixel = alpha ? 32 : 24;
    // The size the header gives (an animation's canvas) must make a picture before the decoder
    // reserves memory for it.
    const int stride = NImageBuffer::StrideFor(features.width, bitsPerPixel);
    if (features.height <= 0 || stride <= 0 || static_cast<int64_t>(stride) * features.height > INT32_MAX)
        return NR_PICTURE_CREATE_FAILED;
    // Nor may it claim more pixels than the container's data can code.
    const bool lossless = features.format == 2 && !features.has_animation;
    const bool anyLength =
        (lossless || features.has_animation) && features.width <= kFreeSide && features.height <= kFreeSide;
    if (!anyLength && !DataBound::Fits(static_cast<uint64_t>(features.width), static_cast<uint64_t>(features.height),
                                       8, container, lossless ? kLosslessPixelsPerByte : kLossyPixelsPerByte))
        return NR_INVALID_DATA;

    // The decoder writes straight into the picture; its own blocks (a lossless picture's pixels,
    // an alpha plane) come from the decode budget.
    NImageBuffer picture;
    NDecodeLease decoderMemory;
    if (features.has_animation) {
        // The first frame on a transparent canvas, as it is shown before the second one comes:
        // the frame's own rectangle is decoded, the rest of the canvas is never touched.
        WebPData data = {bytes.get(), container};
        Demuxer demux;
        demux.demuxer = WebPDemux(&data);
        FrameIterator first;
        if (!demux.demuxer || !(first.held = WebPDemuxGetFrame(demux.demuxer, 1, &first.frame) != 0))
            return NR_DECODE_FAILED;
        const WebPIterator& frame = first.frame;
        if (frame.width <= 0 || frame.height <= 0 || frame.x_offset < 0 || frame.y_offset < 0 ||
            frame.x_offset > features.width - frame.width || frame.y_offset > features.height - frame.height)
            return NR_DECODE_FAILED;
        if (!decoderMemory.Take(uint64_t{static_cast<uint32_t>(frame.width)} * static_cast<uint32_t>(frame.height) * 4))
            return NR_NOT_ENOUGH_MEMORY;
        if (!picture.Create(features.width, features.height, bitsPerPixel, 0))
            return NR_PICTURE_CREATE_FAILED;
        if (DecodeInto(frame.fragment.bytes, frame.fragment.size, config, picture, frame.x_offset, frame.y_offset,
                       frame.width, frame.height) != VP8_STATUS_OK)
            return NR_DECODE_FAILED;
    } else {
        // A verification decodes every block but keeps only an eighth of each side, and skips
        // the smoothing steps (the in-loop filter, the fancy upsampling) whose result it never
        // looks at: whether the bytes decode does not depend on them.
        if (loadOptions.verifyOnly != 0) {
            config.options.bypass_filtering = 1;
            config.options.no_fancy_upsampling = 1;
        }
        const bool scaled = loadOptions.verifyOnly != 0 && (features.width >= 16 || features.height >= 16);
        int width = features.width;
        int height = features.height;
        if (scaled) {
            width = config.options.scaled_width = std::max(1, features.width / 8);
            height = config.options.scaled_height = std::max(1, features.height / 8);
            config.options.use_scaling = 1;
        }
        if (!decoderMemory.Take(uint64_t{static_cast<uint32_t>(features.width)} * static_cast<uint32_t>(features.height) *
                                4))
            return NR_NOT_ENOUGH_MEMORY;
        if (!picture.Create(width, height, bitsPerPixel, 0))
            return NR_PICTURE_CREATE_FAILED;
        if (DecodeInto(bytes.get(), container, config, picture, 0, 0, width, height) != VP8_STATUS_OK)
            return NR_DECODE_FAILED;
        if (scaled) {
            PictureOrOwn(target).Adopt(picture);
            verifiedSmaller = 1;
            fullWidth = features.width;
            fullHeight = features.height;
            return NR_OK;
        }
    }
    NImageBuffer& out = PictureOrOwn(target);
    out.Adopt(picture);
    fullWidth = out.width;
    fullHeight = out.height;
    return NR_OK;
}

NRESULT NImageFileWEBP::Save(const wchar_t* path, NImageBuffer* bitmap, ImageMetadata*)
{
    NImageBuffer* toSave = PictureToSave(bitmap);
    if (!toSave)
        return NR_PICTURE_NOT_VALID;
    NImageBuffer& source = *toSave;

    // The encoder takes rows top first: it starts at the top scan line and steps backwards
    // through memory, so the picture is never turned over in place.
    const bool alpha = source.bpp == 32;
    const uint8_t* rows = source.bits;
    int stride = source.stride;
    RowBlock converted;
    if (source.bpp != 24 && source.bpp != 32) {
        converted = source.GetBitsAs(24);
        if (!converted)
            return NR_ALLOCATION_FAILED;
        rows = converted.get();
        stride = NImageBuffer::StrideFor(source.width, 24);
    }
    const uint8_t* top = rows + static_cast<size_t>(source.height - 1) * static_cast<size_t>(stride);

    uint8_t* output = nullptr;
    size_t size = 0;
    const int width = source.width;
    const int height = source.height;
    if (saveOptions.webpLossless) {
        size = alpha ? WebPEncodeLosslessBGRA(top, width, height, -stride, &output)
                     : WebPEncodeLosslessBGR(top, width, height, -stride, &output);
    } else {
        const float quality = static_cast<float>(saveOptions.webpQuality);
        size = alpha ? WebPEncodeBGRA(top, width, height, -stride, quality, &output)
                     : WebPEncodeBGR(top, width, height, -stride, quality, &output);
    }
    converted.reset();
    std::unique_ptr<uint8_t, decltype(&WebPFree)> encoded(output, &WebPFree);
    if (!encoded || size == 0)
        return NR_ENCODE_FAILED;

    ScopedFile out;
    if (!out.Open(path, L"wb"))
        return NR_FILE_OPEN_WRITE;
    const bool written = fwrite(encoded.get(), 1, size, out.Get()) == size;
    if (!out.Close() || !written) {
        _wremove(path);
        return NR_FILE_ERROR;
    }
    return NR_OK;
}

PictureExtent NImageFileWEBP::FindExtent(ByteSource& source)
{
    uint8_t head[16];
    if (!source.ReadAt(0, head, 16))
        return PictureExtent::Unknown();
    if (!IsFormat(head, 0, 16))
        return PictureExtent::Broken();
    const uint32_t riffSize = LoadU32LE(head + 4);
    // "WEBP" and one chunk header at least; libwebp refuses less.
    if (riffSize < 12)
        return PictureExtent::Broken();
    const uint64_t end = uint64_t{riffSize} + 8;
    if (end > source.Size())
        return PictureExtent::Unknown();
    return PictureExtent::Complete(end);
}
