#include "imagefile/formats/NImageFileTIF.h"

#include <windows.h>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "base/ByteOrder.h"
#include "base/InputFile.h"
#include "base/Utf8.h"
#include "imagefile/ByteSource.h"
#include "imagefile/DataBound.h"
#include "imagefile/SignatureWindow.h"
#include "imaging/DecodeBudget.h"

namespace {

constexpr size_t kHeaderBytes = 128;
constexpr int kMaxTextCharacters = 1024;
constexpr uint64_t kMinLibraryBlock = uint64_t{16} << 20;
// A fax row of any width can be one bit; 2048 bytes of a 1-bit page a byte covers rows of 16384
// pixels, wider than any fax.
constexpr uint64_t kFaxRatio = 2048;
constexpr uint64_t kJpegPixelsPerByte = 512;

// libtiff's messages for one handle go nowhere: every failure that matters is seen in the
// results of the calls.
int QuietTiffHandler(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

TIFFOpenOptions* QuietOptions()
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options) {
        TIFFOpenOptionsSetErrorHandlerExtR(options, QuietTiffHandler, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, QuietTiffHandler, nullptr);
    }
    return options;
}

// A file for writing.
TIFF* OpenTiff(const wchar_t* path, const char* mode)
{
    TIFFOpenOptions* options = QuietOptions();
    TIFF* file = TIFFOpenWExt(path, mode, options);
    TIFFOpenOptionsFree(options);
    return file;
}

// libtiff reads through an InputFile: the file, or the bytes standing in for it.
tmsize_t InputRead(thandle_t handle, void* buffer, tmsize_t size)
{
    if (size < 0)
        return -1;
    return static_cast<tmsize_t>(static_cast<InputFile*>(handle)->Read(buffer, static_cast<size_t>(size)));
}

tmsize_t InputWrite(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t InputSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* input = static_cast<InputFile*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<uint64_t>(std::max<int64_t>(input->Tell(), 0));
    else if (whence == SEEK_END)
        base = input->Length();
    // The offset is unsigned: a step back arrives as its two's complement.
    const uint64_t position = base + offset;
    if ((whence != SEEK_SET && static_cast<int64_t>(offset) < 0 && position > base) || !input->Seek(position))
        return static_cast<toff_t>(-1);
    return position;
}

int InputClose(thandle_t)
{
    return 0;   // the InputFile is its opener's
}

toff_t InputSize(thandle_t handle)
{
    return static_cast<InputFile*>(handle)->Length();
}

int InputMap(thandle_t, void**, toff_t*)
{
    return 0;
}

void InputUnmap(thandle_t, void*, toff_t)
{
}

// A file for reading, through the InputFile, which must outlive the handle.
TIFF* OpenTiffInput(InputFile& input, const wchar_t* path)
{
    TIFFOpenOptions* options = QuietOptions();
    if (options) {
        // No block libtiff allocates for a strip, a tile or a tag may be larger than what the
        // file's data can give at deflate's best ratio.
        const uint64_t most = input.Length() * DataBound::kDeflate;
        TIFFOpenOptionsSetMaxSingleMemAlloc(
            options, static_cast<tmsize_t>(std::clamp<uint64_t>(most, kMinLibraryBlock, INT32_MAX)));
    }
    // libtiff reads its header from where the file stands.
    if (!input.Seek(0))
        return nullptr;
    // The name only appears in libtiff's messages.
    const std::string name = AnsiFromWideCut(path ? path : L"", MAX_PATH);
    TIFF* file = TIFFClientOpenExt(name.c_str(), "rM", &input, InputRead, InputWrite, InputSeek, InputClose, InputSize,
                                   InputMap, InputUnmap, options);
    TIFFOpenOptionsFree(options);
    return file;
}

// An 8-bit text of the directory, converted from the ANSI code page (at most 1024 characters).
void ReadTextTag(TIFF* file, uint32_t tag, NString& text)
{
    const char* value = nullptr;
    if (TIFFGetField(file, tag, &value) != 1 || !value)
        return;
    text = NStringFromAnsi(value, strnlen(value, kMaxTextCharacters), kMaxTextCharacters);
}

// One CIELab pixel of 8-bit samples (a and b signed) to blue, green, red bytes.
void LabToBgr(uint8_t lightness, uint8_t aByte, uint8_t bByte, uint8_t* out)
{
    const double a = static_cast<int8_t>(aByte);
    const double b = static_cast<int8_t>(bByte);
    const double fy = (lightness / 2.55 + 16.0) / 116.0;
    const double y = fy * fy * fy;
    const double fx = a * 0.002 + fy;
    const double fz = fy - b * 0.005;
    const double x = fx * fx * fx * 0.95047;
    const double z = fz * fz * fz * 1.0883;
    const double rgb[3] = {
        3.240479 * x - 1.53715 * y - 0.498535 * z,
        -0.969256 * x + 1.875992 * y + 0.041556 * z,
        0.055648 * x - 0.204043 * y + 1.057311 * z,
    };
    for (int channel = 0; channel < 3; ++channel) {
        double v = rgb[channel];
        v = v > 0.00304 ? 1.055 * std::pow(v, 0.41667) - 0.055 : 12.92 * v;
        double scaled = std::trunc(v * 255.0);
        scaled = std::clamp(scaled, 0.0, 255.0);
        out[2 - channel] = static_cast<uint8_t>(scaled);
    }
}

// The 2 % / 98 % stretch of samples collected from 32-bit pixels: each value goes back to its
// pixel's byte (byteIndex 2 red, 1 green, 0 blue) as 0..255.
void StretchChannel(const std::vector<float>& values, NImageBuffer& bitmap, int byteIndex)
{
    if (values.empty())
        return;
    std::vector<float> sorted(values);
    std::sort(sorted.begin(), sorted.end());
    const size_t count = sorted.size();
    const size_t loIndex = std::min(static_cast<size_t>(static_cast<float>(count) * 0.02f), count - 1);
    const size_t hiIndex = std::min(static_cast<size_t>(static_cast<float>(count) * 0.98f), count - 1);
    const float lo = sorted[loIndex];
    const float hi = sorted[hiIndex];
    const int step = bitmap.bpp / 8;
    size_t k = 0;
    for (int line = bitmap.height - 1; line >= 0; --line) {
        uint8_t* pixel = bitmap.bits + static_cast<size_t>(line) * bitmap.stride + byteIndex;
        for (int x = 0; x < bitmap.width && k < count; ++x, pixel += step, ++k) {
            float t;
            if (hi > lo)
                t = std::clamp((values[k] - lo) / (hi - lo), 0.0f, 1.0f);
            else
                t = values[k] > lo ? 1.0f : 0.0f;
            *pixel = static_cast<uint8_t>(t * 255.0f);
        }
    }
}

bool IsFullColourPhotometric(uint16_t photometric)
{
    return photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_SEPARATED ||
           photometric == PHOTOMETRIC_YCBCR || photometric == PHOTOMETRIC_LOGL ||
           photometric == PHOTOMETRIC_LOGLUV;
}

// libtiff reads a strip or tile that is not mapped into a buffer of its own whose size it rounds
// up to whole KiB, and its RGBA reader refuses an uncompressed tile unless that buffer is exactly
// one tile ("Invalid tile byte count for tile 0. Expected 768, got 1024"): every uncompressed
// tile of a size that is no multiple of 1 KiB failed. While this lives, an uncompressed tiled
// page is read into a buffer of exactly one tile (a tile's data, when whole, is no larger); then
// libtiff gets a buffer of its own again.
class ExactTileBuffer {
public:
    explicit ExactTileBuffer(TIFF* file) : file_(file)
    {
        uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(file, TIFFTAG_COMPRESSION, &compression);
        if (!TIFFIsTiled(file) || compression != COMPRESSION_NONE)
            return;
        const tmsize_t tileBytes = TIFFTileSize(file);
        const TIFFSizeProc sizeOf = TIFFGetSizeProc(file);
        const uint64_t length = sizeOf ? static_cast<uint64_t>(sizeOf(TIFFClientdata(file))) : 0;
        // A tile larger than the file cannot be read whole: libtiff refuses it either way.
        if (tileBytes <= 0 || static_cast<uint64_t>(tileBytes) > length)
            return;
        buffer_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(tileBytes)]);
        if (buffer_ && !TIFFReadBufferSetup(file, buffer_.get(), tileBytes))
            buffer_.reset();
    }
    ~ExactTileBuffer()
    {
        if (buffer_)
            TIFFReadBufferSetup(file_, nullptr, 1);
    }
    ExactTileBuffer(const ExactTileBuffer&) = delete;
    ExactTileBuffer& operator=(const ExactTileBuffer&) = delete;

private:
    TIFF* file_;
    std::unique_ptr<uint8_t[]> buffer_;
};

// RGB, CMYK, YCbCr and LogLuv pages through libtiff's RGBA reader, which goes on past a strip or
// tile that does not decode: the picture shows what decodes. The reader answers failure only
// when the page cannot be set up or its first strip or tile cannot be read, when nothing of the
// picture decoded; the page is then refused.
NRESULT ReadFullColour(TIFF* file, NImageBuffer& target, uint32_t width, uint32_t height, uint32_t bitsPerPixel)
{
    char message[1024] = {};
    if (!TIFFRGBAImageOK(file, message))
        return NR_DECODE_FAILED;
    if (width > INT32_MAX || height > INT32_MAX ||
        !target.Create(static_cast<int>(width), static_cast<int>(height), 32, 0, nullptr))
        return NR_PICTURE_CREATE_FAILED;
    ExactTileBuffer tiles(file);
    if (!TIFFReadRGBAImage(file, width, height, reinterpret_cast<uint32_t*>(target.bits), 0))
        return NR_DECODE_FAILED;
    // libtiff hands out alpha premultiplied; the picture keeps it straight.
    target.UnpremultiplyAlpha();
    if (bitsPerPixel == 24)
        target.ConvertToBpp(24, false);
    else if (bitsPerPixel == 16)
        target.ConvertToBpp(16, false);
    target.SwapRedBlue();
    return NR_OK;
}

// The 256-entry palette (red, green, blue triplets) of a page read with a palette.
void BuildPalette(TIFF* file, uint16_t photometric, uint16_t bitsPerSample, int depth, uint8_t* palette)
{
    std::memset(palette, 0, 256 * 3);
    const int entries = 1 << depth;
    if (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) {
        if (bitsPerSample == 1) {
            const int white = photometric == PHOTOMETRIC_MINISWHITE ? 0 : 1;
            std::memset(palette + white * 3, 255, 3);
            return;
        }
        const int step = 255 / (entries - 1);
        for (int i = 0; i < entries; ++i) {
            const int level = photometric == PHOTOMETRIC_MINISBLACK ? i * step : 255 - i * step;
            std::memset(palette + i * 3, level, 3);
        }
        return;
    }
    if (photometric == PHOTOMETRIC_PALETTE && bitsPerSample <= 8) {
        uint16_t* red = nullptr;
        uint16_t* green = nullptr;
        uint16_t* blue = nullptr;
        if (TIFFGetField(file, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || !red || !green || !blue)
            return;
        const int count = 1 << bitsPerSample;
        const bool wide = TiffColorMapBits(count, red, green, blue) == 16;
        for (int i = 0; i < count && i < 256; ++i) {
            const uint16_t values[3] = {red[i], green[i], blue[i]};
            for (int c = 0; c < 3; ++c)
                palette[i * 3 + c] = wide ? static_cast<uint8_t>(values[c] * 255u / 65535u)
                                          : static_cast<uint8_t>(values[c] & 0xFF);
        }
    }
}

// Verification of a page ReadFullColour reads, which answers as that load does: libtiff's RGBA
// reader must accept the page and read its first strip or tile, the one whose failure alone
// fails the whole picture; later strips and tiles do not change the answer. It reads the top
// left corner of the picture (at most 64 x 2 pixels) the way the whole picture is read, which
// reads that first strip or tile whole, and the picture kept is a single pixel.
NRESULT VerifyFullColour(TIFF* file, NImageBuffer& target, uint32_t width, uint32_t height)
{
    char message[1024] = {};
    if (!TIFFRGBAImageOK(file, message))
        return NR_DECODE_FAILED;
    ExactTileBuffer tiles(file);
    TIFFRGBAImage reader;
    if (!TIFFRGBAImageBegin(&reader, file, 0, message))
        return NR_DECODE_FAILED;
    reader.req_orientation = ORIENTATION_BOTLEFT;   // as TIFFReadRGBAImage reads
    const uint32_t columns = std::min<uint32_t>(width, 64);
    const uint32_t rows = std::min<uint32_t>(height, 2);
    uint32_t corner[64 * 2];
    const int read = TIFFRGBAImageGet(&reader, corner, columns, rows);
    TIFFRGBAImageEnd(&reader);
    if (!read)
        return NR_DECODE_FAILED;
    return target.Create(1, 1, 32, 0, nullptr) ? NR_OK : NR_PICTURE_CREATE_FAILED;
}

// Which sample layouts the row converter below handles.
bool IsConvertibleLayout(uint16_t samples, uint16_t bits, uint16_t photometric)
{
    switch (samples) {
    case 1:
        return bits == 1 || bits == 4 || bits == 8 || bits == 16;
    case 2:
        return bits == 8 || bits == 16;
    case 3:
    case 4:
        if (photometric == PHOTOMETRIC_CIELAB)
            return bits == 8;
        return bits == 8 || bits == 16 || bits == 32;
    default:
        return false;
    }
}

struct RowLayout {
    uint16_t samples;
    uint16_t bits;
    uint16_t photometric;
    uint32_t width;
};

// One decoded row (samples in the machine's byte order) into one scan line of the bitmap.
// Samples of 16 bits give their high byte; 32-bit samples are also collected for the stretch.
void ConvertRow(const RowLayout& layout, const uint8_t* row, size_t rowBytes, uint8_t* line, const NImageBuffer& bitmap,
                std::vector<float>* collected)
{
    const uint32_t width = layout.width;
    const size_t sampleBytes = layout.bits / 8;
    const size_t high = sampleBytes ? sampleBytes - 1 : 0;
    if (layout.samples == 1) {
        if (layout.bits == 16) {
            for (uint32_t x = 0; x < width; ++x)
                line[x] = row[x * 2 + 1];
        } else {
            std::memcpy(line, row, std::min(static_cast<size_t>(bitmap.stride), rowBytes));
        }
        return;
    }
    if (layout.samples == 2) {
        for (uint32_t x = 0; x < width; ++x)
            line[x] = row[x * 2 * sampleBytes + high];
        return;
    }
    const int step = bitmap.bpp / 8;
    const size_t pixelBytes = layout.samples * sampleBytes;
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* pixel = row + x * pixelBytes;
        uint8_t* out = line + static_cast<size_t>(x) * step;
        if (layout.photometric == PHOTOMETRIC_CIELAB) {
            LabToBgr(pixel[0], pixel[1], pixel[2], out);
            if (layout.samples == 4)
                out[3] = pixel[3];
            continue;
        }
        if (layout.bits == 32) {
            // Three bytes as colours until the stretch replaces them.
            out[2] = pixel[0];
            out[1] = pixel[1];
            out[0] = pixel[2];
            for (int c = 0; c < 3; ++c) {
                uint32_t value;
                std::memcpy(&value, pixel + c * 4, 4);
                collected[c].push_back(static_cast<float>(value));
            }
            if (layout.samples == 4)
                out[3] = 255;
            continue;
        }
        out[2] = pixel[high];
        out[1] = pixel[sampleBytes + high];
        out[0] = pixel[2 * sampleBytes + high];
        if (layout.samples == 4)
            out[3] = pixel[3 * sampleBytes + high];
    }
}

// The tiles of a tiled page as libtiff sizes them: their width and length, and the bytes of one
// tile row and of one tile. False when a tile's bytes cannot hold its first `rows` rows (at most
// its length), or when a tile is larger than the file's data could fill (a tile may reach past the
// picture, but no further than that).
bool ReadTileLayout(TIFF* file, uint32_t rows, uint32_t& tileWidth, uint32_t& tileLength, uint64_t& tileRowBytes,
                    uint64_t& tileBytes)
{
    if (TIFFGetField(file, TIFFTAG_TILEWIDTH, &tileWidth) != 1 ||
        TIFFGetField(file, TIFFTAG_TILELENGTH, &tileLength) != 1 || tileWidth == 0 || tileLength == 0)
        return false;
    tileRowBytes = static_cast<uint64_t>(TIFFTileRowSize64(file));
    tileBytes = static_cast<uint64_t>(TIFFTileSize64(file));
    if (tileRowBytes == 0 || tileBytes < tileRowBytes * std::min(tileLength, rows))
        return false;
    const TIFFSizeProc sizeOf = TIFFGetSizeProc(file);
    const uint64_t length = sizeOf ? static_cast<uint64_t>(sizeOf(TIFFClientdata(file))) : 0;
    return tileBytes <= kMinLibraryBlock || tileBytes / DataBound::kDeflate <= length;
}

// Reads one strip into a band cleared beforehand, and answers whether any of its rows came from
// the file. A strip that does not decode leaves its rows with what the decoder wrote before it
// stopped, empty past that; the rows of an uncompressed strip that the file holds only in part
// (a file cut short) are read as far as the file goes.
bool ReadStripRows(TIFF* file, uint32_t strip, uint8_t* band, tmsize_t bytes)
{
    std::memset(band, 0, static_cast<size_t>(bytes));
    if (TIFFReadEncodedStrip(file, strip, band, bytes) >= 0)
        return true;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(file, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_NONE)
        return false;
    const TIFFSizeProc sizeOf = TIFFGetSizeProc(file);
    const uint64_t length = sizeOf ? static_cast<uint64_t>(sizeOf(TIFFClientdata(file))) : 0;
    return TIFFGetStrileByteCount(file, strip) != 0 && TIFFGetStrileOffset(file, strip) < length;
}

NRESULT ReadWithPalette(TIFF* file, NImageBuffer& target, uint32_t width, uint32_t height, uint32_t rowsPerStrip,
                        uint16_t samples, uint16_t bits, uint16_t photometric)
{
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(file, TIFFTAG_PLANARCONFIG, &planar);
    // With one sample a pixel, separate planes are laid out as contiguous ones.
    if ((planar != PLANARCONFIG_CONTIG && samples != 1) || !IsConvertibleLayout(samples, bits, photometric))
        return NR_COMPRESSION_NOT_SUPPORTED;
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return NR_INVALID_DATA;

    const RowLayout layout = {samples, bits, photometric, width};
    int depth;
    if (samples >= 3)
        depth = samples == 3 ? 24 : 32;
    else
        depth = bits == 1 ? 1 : bits == 4 ? 4 : 8;
    bool created;
    if (depth <= 8) {
        uint8_t palette[256 * 3];
        BuildPalette(file, photometric, bits, depth, palette);
        created = target.Create(static_cast<int>(width), static_cast<int>(height), depth, 0, palette);
    } else {
        const COLORREF fill = photometric == PHOTOMETRIC_CIELAB ? 0 : 0x00FFFFFF;
        created = target.Create(static_cast<int>(width), static_cast<int>(height), depth, fill, nullptr);
    }
    if (!created)
        return NR_PICTURE_CREATE_FAILED;

    const uint64_t rowBytes = (static_cast<uint64_t>(samples) * bits * width + 7) / 8;
    const uint64_t scanline = static_cast<uint64_t>(TIFFScanlineSize64(file));
    if (scanline == 0 || rowBytes > scanline)
        return NR_INVALID_DATA;

    const bool tiled = TIFFIsTiled(file) != 0;
    uint32_t tileWidth = 0;
    uint32_t bandRows = rowsPerStrip;
    uint64_t tileRowBytes = 0;
    uint64_t tileBytes = 0;
    if (tiled && !ReadTileLayout(file, height, tileWidth, bandRows, tileRowBytes, tileBytes))
        return NR_INVALID_DATA;
    if (bandRows == 0)
        return NR_INVALID_DATA;
    const uint64_t bandLines = std::min(bandRows, height);
    if (bandLines > SIZE_MAX / scanline)
        return NR_ALLOCATION_FAILED;

    std::vector<float> collected[3];
    // A strip that does not decode leaves its rows empty; only a page of which no strip decodes
    // is refused.
    bool decoded = tiled;
    try {
        std::vector<uint8_t> band(static_cast<size_t>(bandLines * scanline), 0);
        std::vector<uint8_t> tile;
        if (tiled)
            tile.assign(static_cast<size_t>(tileBytes), 0);
        if (bits == 32) {
            for (auto& values : collected)
                values.reserve(static_cast<size_t>(width) * height);
        }
        for (uint32_t first = 0; first < height; first += std::min(bandRows, height - first)) {
            const uint32_t rows = std::min(bandRows, height - first);
            if (tiled) {
                uint64_t column = 0;
                for (uint32_t x = 0; x < width && column < scanline; x += tileWidth, column += tileRowBytes) {
                    if (TIFFReadTile(file, tile.data(), x, first, 0, 0) < 0)
                        return NR_DECODE_FAILED;
                    const uint64_t bytes = std::min(tileRowBytes, scanline - column);
                    CopyTileRows(band.data() + column, tile.data(), rows, static_cast<size_t>(bytes),
                                 static_cast<size_t>(scanline - bytes), static_cast<size_t>(tileRowBytes - bytes));
                }
            } else {
                const tmsize_t wanted = static_cast<tmsize_t>(rows * scanline);
                decoded = ReadStripRows(file, TIFFComputeStrip(file, first, 0), band.data(), wanted) || decoded;
            }
            for (uint32_t r = 0; r < rows; ++r) {
                const int lineIndex = static_cast<int>(height - 1 - first - r);
                uint8_t* line = target.bits + static_cast<size_t>(lineIndex) * target.stride;
                ConvertRow(layout, band.data() + r * scanline, static_cast<size_t>(rowBytes), line, target, collected);
            }
        }
    } catch (const std::bad_alloc&) {
        return NR_ALLOCATION_FAILED;
    }
    if (!decoded)
        return NR_DECODE_FAILED;

    if (bits == 32 && samples >= 3) {
        try {
            StretchChannel(collected[0], target, 2);
            StretchChannel(collected[1], target, 1);
            StretchChannel(collected[2], target, 0);
        } catch (const std::bad_alloc&) {
            return NR_ALLOCATION_FAILED;
        }
    }
    return NR_OK;
}

// Layouts that neither route above converts: unsigned samples of any depth from 1 to 32 bits
// and floating-point samples of 16, 32 or 64 bits, contiguous or in separate planes, as grey,
// palette, RGB or CMYK, with or without an alpha sample. Every sample is scaled to 8 bits.
struct SamplePlan {
    uint16_t photometric = 0;
    uint16_t bits = 0;
    uint16_t samples = 0;
    uint16_t colours = 0;        // 1 grey or palette index, 3 RGB, 4 CMYK
    int alpha = -1;              // the alpha sample's index, or -1
    bool associated = false;     // alpha premultiplied into the colours
    bool floating = false;
    bool separate = false;       // one plane per sample
    double lowest = 0.0;         // floating-point samples: the range shown black to white
    double highest = 1.0;
};

bool PlanSamples(TIFF* file, uint16_t photometric, uint16_t samples, uint16_t bits, SamplePlan& plan)
{
    plan.photometric = photometric;
    plan.bits = bits;
    plan.samples = samples;
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_PALETTE:
        plan.colours = 1;
        break;
    case PHOTOMETRIC_RGB:
        plan.colours = 3;
        break;
    case PHOTOMETRIC_SEPARATED: {
        uint16_t inks = INKSET_CMYK;
        TIFFGetFieldDefaulted(file, TIFFTAG_INKSET, &inks);
        if (inks != INKSET_CMYK)
            return false;
        plan.colours = 4;
        break;
    }
    default:
        return false;
    }
    if (samples < plan.colours)
        return false;
    uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(file, TIFFTAG_SAMPLEFORMAT, &format);
    if (format == SAMPLEFORMAT_IEEEFP && photometric != PHOTOMETRIC_PALETTE) {
        if (bits != 16 && bits != 32 && bits != 64)
            return false;
        plan.floating = true;
        double value = 0;
        if (TIFFGetField(file, TIFFTAG_SMINSAMPLEVALUE, &value) == 1 && std::isfinite(value))
            plan.lowest = value;
        if (TIFFGetField(file, TIFFTAG_SMAXSAMPLEVALUE, &value) == 1 && std::isfinite(value))
            plan.highest = value;
        if (!(plan.highest > plan.lowest)) {
            plan.lowest = 0.0;
            plan.highest = 1.0;
        }
    } else if (format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_VOID) {
        if (bits == 0 || bits > (photometric == PHOTOMETRIC_PALETTE ? 16 : 32))
            return false;
    } else {
        return false;
    }
    uint16_t extraCount = 0;
    const uint16_t* extra = nullptr;
    if (samples > plan.colours && TIFFGetField(file, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) == 1 && extra &&
        extraCount > 0 && (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA)) {
        plan.alpha = plan.colours;
        plan.associated = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(file, TIFFTAG_PLANARCONFIG, &planar);
    plan.separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
    return true;
}

// Whether a page goes through ReadSamples rather than the RGBA reader or the row converter:
// the layouts those two refuse or would show wrong.
bool WantsSampleRoute(TIFF* file, uint16_t photometric, uint16_t samples, uint16_t bits)
{
    uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(file, TIFFTAG_SAMPLEFORMAT, &format);
    const bool whole = format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_VOID;
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(file, TIFFTAG_PLANARCONFIG, &planar);
    const bool contiguous = planar == PLANARCONFIG_CONTIG || samples == 1;
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_PALETTE:
        return !(whole && contiguous && IsConvertibleLayout(samples, bits, photometric));
    case PHOTOMETRIC_RGB:
        // 32-bit samples keep their stretch.
        return !((whole && (bits == 8 || bits == 16)) || (bits == 32 && contiguous));
    case PHOTOMETRIC_SEPARATED:
        return !(whole && bits == 8);
    default:
        return false;
    }
}

float HalfToFloat(uint16_t half)
{
    const int exponent = (half >> 10) & 0x1F;
    const int fraction = half & 0x3FF;
    float value;
    if (exponent == 0)
        value = std::ldexp(static_cast<float>(fraction), -24);
    else if (exponent == 31)
        value = fraction ? NAN : INFINITY;
    else
        value = std::ldexp(static_cast<float>(fraction | 0x400), exponent - 25);
    return (half & 0x8000) ? -value : value;
}

// Sample `index` of a decoded row. libtiff hands samples of 8, 16, 24, 32 and 64 bits in the
// machine's byte order; other depths stay packed, highest bits first.
uint64_t RawSample(const uint8_t* row, uint64_t index, uint16_t bits)
{
    switch (bits) {
    case 8:
        return row[index];
    case 16: {
        uint16_t value;
        std::memcpy(&value, row + index * 2, 2);
        return value;
    }
    case 24:
        return LoadU24LE(row + index * 3);
    case 32: {
        uint32_t value;
        std::memcpy(&value, row + index * 4, 4);
        return value;
    }
    case 64: {
        uint64_t value;
        std::memcpy(&value, row + index * 8, 8);
        return value;
    }
    default: {
        const uint64_t bit = index * bits;
        const uint8_t* p = row + bit / 8;
        const unsigned skip = static_cast<unsigned>(bit % 8);
        const unsigned bytes = (skip + bits + 7) / 8;
        uint64_t gathered = 0;
        for (unsigned i = 0; i < bytes; ++i)
            gathered = (gathered << 8) | p[i];
        gathered >>= bytes * 8 - skip - bits;
        return gathered & ((uint64_t{1} << bits) - 1);
    }
    }
}

// A sample scaled to 0..255.
uint8_t ScaledSample(const SamplePlan& plan, uint64_t raw)
{
    if (plan.floating) {
        double value;
        if (plan.bits == 16) {
            value = HalfToFloat(static_cast<uint16_t>(raw));
        } else if (plan.bits == 32) {
            const uint32_t word = static_cast<uint32_t>(raw);
            float single;
            std::memcpy(&single, &word, 4);
            value = single;
        } else {
            std::memcpy(&value, &raw, 8);
        }
        if (!(value == value))
            return 0;
        const double t = std::clamp((value - plan.lowest) / (plan.highest - plan.lowest), 0.0, 1.0);
        return static_cast<uint8_t>(t * 255.0 + 0.5);
    }
    if (plan.bits == 8)
        return static_cast<uint8_t>(raw);
    const uint64_t most = (uint64_t{1} << plan.bits) - 1;
    return static_cast<uint8_t>((raw * 255 + most / 2) / most);
}

// The colour map as blue, green, red triplets for every index the samples can hold.
bool ColourTable(TIFF* file, uint16_t bits, std::vector<uint8_t>& table)
{
    uint16_t* red = nullptr;
    uint16_t* green = nullptr;
    uint16_t* blue = nullptr;
    if (TIFFGetField(file, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || !red || !green || !blue)
        return false;
    const int count = 1 << bits;
    const bool wide = TiffColorMapBits(count, red, green, blue) == 16;
    table.assign(static_cast<size_t>(count) * 3, 0);
    for (int i = 0; i < count; ++i) {
        const uint16_t values[3] = {blue[i], green[i], red[i]};
        for (int c = 0; c < 3; ++c)
            table[i * 3 + c] = wide ? static_cast<uint8_t>(values[c] * 255u / 65535u) : static_cast<uint8_t>(values[c] & 0xFF);
    }
    return true;
}

// How many bytes one byte of a strip can decode to at most, at the densest coding of its
// compression; 0 where a strip's own bytes do not bound it here: uncompressed strips (a cut
// file's are read as far as the file holds them), old-style JPEG (its strips may lean on a stream
// elsewhere in the file), and codings whose densest ratio is not known (ZSTD, LZMA and the like).
// For those the page check, which counts every sample, bounds the strip.
uint64_t DensestDecoding(uint16_t compression, uint16_t bits)
{
    switch (compression) {
    case COMPRESSION_PACKBITS:
        return DataBound::kPackBits;
    case COMPRESSION_LZW:
        return DataBound::kLzw;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return DataBound::kDeflate;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        return kFaxRatio;
    case COMPRESSION_JPEG:
        return kJpegPixelsPerByte * ((bits + 7u) / 8u);   // samples a byte, each in its whole bytes
    default:
        return 0;
    }
}

// How many of a strip's `rows` rows of rowBytes each its own data can fill: all of them where
// the coding does not bound them (ratio 0), else as many as the bytes of the strip that the file
// holds give at the densest coding.
uint32_t RowsTheStripCanFill(TIFF* file, uint32_t strip, uint32_t rows, uint64_t rowBytes, uint64_t ratio)
{
    if (ratio == 0)
        return rows;
    const TIFFSizeProc sizeOf = TIFFGetSizeProc(file);
    const uint64_t length = sizeOf ? static_cast<uint64_t>(sizeOf(TIFFClientdata(file))) : 0;
    const uint64_t offset = TIFFGetStrileOffset(file, strip);
    if (offset >= length)
        return 0;
    const uint64_t data = std::min<uint64_t>(TIFFGetStrileByteCount(file, strip), length - offset);
    const uint64_t most = data > UINT64_MAX / ratio ? UINT64_MAX : data * ratio;
    return static_cast<uint32_t>(std::min<uint64_t>(rows, most / rowBytes));
}

// Converts `count` pixels of one decoded row into the scan line from column x0 on. rows[0] holds
// the samples of each pixel in turn, or with separate planes rows[s] holds sample s; a null row
// stands for samples that no data filled, which read as 0.
void ConvertSampleRow(const SamplePlan& plan, const std::vector<uint8_t>& colours, int depth,
                      const uint8_t* const* rows, uint32_t x0, uint32_t count, uint8_t* line)
{
    const bool palette = plan.photometric == PHOTOMETRIC_PALETTE;
    const int step = depth / 8;
    // Sample s of the row's pixel i.
    auto sample = [&](uint32_t i, uint32_t s) -> uint64_t {
        const uint8_t* row = rows[plan.separate ? s : 0];
        if (!row)
            return 0;
        return plan.separate ? RawSample(row, i, plan.bits) : RawSample(row, uint64_t{i} * plan.samples + s, plan.bits);
    };
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t x = x0 + i;
        uint8_t bgr[3];
        if (palette) {
            const uint64_t index = sample(i, 0);
            if (depth == 8) {
                line[x] = static_cast<uint8_t>(index);
                continue;
            }
            std::memcpy(bgr, colours.data() + index * 3, 3);
        } else if (plan.colours == 1) {
            uint8_t grey = ScaledSample(plan, sample(i, 0));
            if (plan.photometric == PHOTOMETRIC_MINISWHITE)
                grey = static_cast<uint8_t>(255 - grey);
            if (depth == 8) {
                line[x] = grey;
                continue;
            }
            bgr[0] = bgr[1] = bgr[2] = grey;
        } else if (plan.colours == 3) {
            for (int c = 0; c < 3; ++c)
                bgr[2 - c] = ScaledSample(plan, sample(i, c));
        } else {
            const unsigned black = 255u - ScaledSample(plan, sample(i, 3));
            for (int c = 0; c < 3; ++c)
                bgr[2 - c] = static_cast<uint8_t>((255u - ScaledSample(plan, sample(i, c))) * black / 255u);
        }
        uint8_t* pixel = line + static_cast<size_t>(x) * step;
        std::memcpy(pixel, bgr, 3);
        if (step == 4)
            pixel[3] = ScaledSample(plan, sample(i, static_cast<uint32_t>(plan.alpha)));
    }
}

NRESULT ReadSamples(TIFF* file, NImageBuffer& target, uint32_t width, uint32_t height, uint32_t rowsPerStrip,
                    const SamplePlan& plan)
{
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return NR_INVALID_DATA;
    const bool palette = plan.photometric == PHOTOMETRIC_PALETTE;
    std::vector<uint8_t> colours;
    if (palette && !ColourTable(file, plan.bits, colours))
        return NR_INVALID_DATA;

    // Grey, and palettes of at most 256 entries, keep 8 bits a pixel; alpha gives 32.
    int depth = plan.alpha >= 0 ? 32 : 24;
    if (plan.alpha < 0 && (plan.colours == 1 && (!palette || plan.bits <= 8)))
        depth = 8;
    bool created;
    if (depth == 8) {
        uint8_t table[256 * 3] = {};
        for (int i = 0; i < 256; ++i) {
            if (!palette) {
                std::memset(table + i * 3, i, 3);
            } else if (static_cast<size_t>(i) * 3 < colours.size()) {
                table[i * 3] = colours[i * 3 + 2];
                table[i * 3 + 1] = colours[i * 3 + 1];
                table[i * 3 + 2] = colours[i * 3];
            }
        }
        created = target.Create(static_cast<int>(width), static_cast<int>(height), 8, 0, table);
    } else {
        created = target.Create(static_cast<int>(width), static_cast<int>(height), depth, 0, nullptr);
    }
    if (!created)
        return NR_PICTURE_CREATE_FAILED;

    const uint32_t perPlane = plan.separate ? 1 : plan.samples;
    // With separate planes only those of the samples shown are read: the colours, then alpha.
    const uint32_t planes = plan.separate ? std::min<uint32_t>(plan.samples, plan.colours + (plan.alpha >= 0)) : 1;
    const uint64_t rowBytes = (uint64_t{width} * perPlane * plan.bits + 7) / 8;
    if (static_cast<uint64_t>(TIFFScanlineSize64(file)) != rowBytes)
        return NR_INVALID_DATA;
    const uint8_t* rows[5] = {};   // the decoded row of each plane read

    if (TIFFIsTiled(file)) {
        // Each tile is converted where it stands in the picture: the buffers hold one tile a plane.
        uint32_t tileWidth = 0;
        uint32_t tileLength = 0;
        uint64_t tileRowBytes = 0;
        uint64_t tileBytes = 0;
        if (!ReadTileLayout(file, UINT32_MAX, tileWidth, tileLength, tileRowBytes, tileBytes) ||
            tileRowBytes < (uint64_t{tileWidth} * perPlane * plan.bits + 7) / 8)
            return NR_INVALID_DATA;
        if (tileBytes > SIZE_MAX / planes)
            return NR_ALLOCATION_FAILED;
        NDecodeLease lease;
        if (!lease.Take(tileBytes * planes))
            return NR_NOT_ENOUGH_MEMORY;
        try {
            std::vector<uint8_t> tiles(static_cast<size_t>(tileBytes * planes));
            for (uint32_t first = 0; first < height; first += std::min(tileLength, height - first)) {
                const uint32_t count = std::min(tileLength, height - first);
                for (uint32_t x = 0; x < width; x += std::min(tileWidth, width - x)) {
                    for (uint32_t plane = 0; plane < planes; ++plane) {
                        if (TIFFReadTile(file, tiles.data() + plane * tileBytes, x, first, 0,
                                         static_cast<uint16_t>(plane)) < 0)
                            return NR_DECODE_FAILED;
                    }
                    for (uint32_t r = 0; r < count; ++r) {
                        for (uint32_t plane = 0; plane < planes; ++plane)
                            rows[plane] = tiles.data() + plane * tileBytes + r * tileRowBytes;
                        uint8_t* line = target.bits + static_cast<size_t>(height - 1 - first - r) * target.stride;
                        ConvertSampleRow(plan, colours, depth, rows, x, std::min(tileWidth, width - x), line);
                    }
                }
            }
        } catch (const std::bad_alloc&) {
            return NR_ALLOCATION_FAILED;
        }
    } else {
        if (rowsPerStrip == 0)
            return NR_INVALID_DATA;
        // A strip is read only as far as its own data can fill it: a header's samples per pixel or
        // rows per strip ask for no more (the page check counts a JPEG page's pixels, not its
        // samples). The band holds the most rows a strip fills.
        uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(file, TIFFTAG_COMPRESSION, &compression);
        const uint64_t ratio = DensestDecoding(compression, plan.bits);
        const uint32_t stripRows = std::min(rowsPerStrip, height);
        uint32_t bandLines = 0;
        for (uint32_t first = 0; first < height && bandLines < stripRows; first += stripRows) {
            const uint32_t count = std::min(stripRows, height - first);
            for (uint32_t plane = 0; plane < planes; ++plane) {
                const uint32_t strip = TIFFComputeStrip(file, first, static_cast<uint16_t>(plane));
                bandLines = std::max(bandLines, RowsTheStripCanFill(file, strip, count, rowBytes, ratio));
            }
        }
        if (bandLines > SIZE_MAX / rowBytes / planes)
            return NR_ALLOCATION_FAILED;
        const size_t planeBytes = static_cast<size_t>(bandLines * rowBytes);
        NDecodeLease lease;
        if (!lease.Take(uint64_t{planeBytes} * planes))
            return NR_NOT_ENOUGH_MEMORY;
        // A strip that does not decode leaves its rows empty; only a page of which no strip
        // decodes is refused.
        bool decoded = false;
        try {
            std::vector<uint8_t> band(planeBytes * planes, 0);
            for (uint32_t first = 0; first < height; first += std::min(stripRows, height - first)) {
                const uint32_t count = std::min(stripRows, height - first);
                uint32_t filled[5] = {};
                for (uint32_t plane = 0; plane < planes; ++plane) {
                    const uint32_t strip = TIFFComputeStrip(file, first, static_cast<uint16_t>(plane));
                    filled[plane] = std::min(bandLines, RowsTheStripCanFill(file, strip, count, rowBytes, ratio));
                    if (filled[plane] > 0)
                        decoded = ReadStripRows(file, strip, band.data() + plane * planeBytes,
                                                static_cast<tmsize_t>(filled[plane] * rowBytes)) || decoded;
                }
                for (uint32_t r = 0; r < count; ++r) {
                    for (uint32_t plane = 0; plane < planes; ++plane)
                        rows[plane] = r < filled[plane] ? band.data() + plane * planeBytes + r * rowBytes : nullptr;
                    uint8_t* line = target.bits + static_cast<size_t>(height - 1 - first - r) * target.stride;
                    ConvertSampleRow(plan, colours, depth, rows, 0, width, line);
                }
            }
        } catch (const std::bad_alloc&) {
            return NR_ALLOCATION_FAILED;
        }
        if (!decoded)
            return NR_DECODE_FAILED;
    }
    if (plan.associated)
        target.UnpremultiplyAlpha();
    return NR_OK;
}

// The compression tag for the option and the picture's depth.
uint16_t CompressionFor(int option, int depth)
{
    if (depth == 1 && option == 3)
        return COMPRESSION_CCITTFAX4;
    if (option == 0)
        return COMPRESSION_NONE;
    if (option == 1)
        return COMPRESSION_PACKBITS;
    if (option == 4 && (depth == 16 || depth == 24))
        return COMPRESSION_JPEG;
    return COMPRESSION_ADOBE_DEFLATE;
}

}  // namespace

int TiffColorMapBits(int count, const uint16_t* red, const uint16_t* green, const uint16_t* blue)
{
    for (int i = 0; i < count; ++i) {
        if (red[i] > 255 || green[i] > 255 || blue[i] > 255)
            return 16;
    }
    return 8;
}

void CopyTileRows(uint8_t* destination, const uint8_t* source, size_t rows, size_t bytesPerRow,
                  size_t destinationGap, size_t sourceGap)
{
    for (size_t r = 0; r < rows; ++r) {
        std::memcpy(destination, source, bytesPerRow);
        destination += bytesPerRow + destinationGap;
        source += bytesPerRow + sourceGap;
    }
}

// True when `length` bytes of data can fill a page of the size: at the best ratio of the page's
// compression (fax coding: at least one bit a row; JPEG: 512 pixels a byte). A fax page is one
// bit a pixel: with any other sample layout it is no page the fax decoder can make.
static bool PageDataFits(uint64_t length, uint32_t width, uint32_t height, uint16_t samples, uint16_t bits,
                  uint16_t compression)
{
    const uint64_t sampleBits = static_cast<uint64_t>(std::max<uint16_t>(samples, 1)) * std::max<uint16_t>(bits, 1);
    switch (compression) {
    case COMPRESSION_NONE:
        return DataBound::Fits(width, height, sampleBits, length, DataBound::kRawCutShort);
    case COMPRESSION_PACKBITS:
        return DataBound::Fits(width, height, sampleBits, length, DataBound::kPackBits);
    case COMPRESSION_LZW:
        return DataBound::Fits(width, height, sampleBits, length, DataBound::kLzw);
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        return samples == 1 && bits == 1 && height / 8 <= length && DataBound::Fits(width, height, 1, length, kFaxRatio);
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
        return DataBound::Fits(width, height, 8, length, kJpegPixelsPerByte);
    default:
        return DataBound::Fits(width, height, sampleBits, length, DataBound::kDeflate);
    }
}

// True when the page's data can fill its picture, counting the whole file as its data.
static bool PageFitsFile(TIFF* file, uint32_t width, uint32_t height, uint16_t samples, uint16_t bits,
                  uint16_t compression)
{
    const TIFFSizeProc sizeOf = TIFFGetSizeProc(file);
    const uint64_t length = sizeOf ? static_cast<uint64_t>(sizeOf(TIFFClientdata(file))) : 0;
    return PageDataFits(length, width, height, samples, bits, compression);
}

// Resolution and the fax pages' doubled height, once the page is decoded.
static NRESULT FinishPage(TIFF* file, NImageBuffer& target, uint16_t compression)
{
    float resolutionX = 0;
    float resolutionY = 0;
    if (TIFFGetField(file, TIFFTAG_XRESOLUTION, &resolutionX) == 1 && std::isfinite(resolutionX) &&
        resolutionX < 2147483647.0f && static_cast<int32_t>(resolutionX) > 1)
        target.dpiX = static_cast<int32_t>(resolutionX);
    if (TIFFGetField(file, TIFFTAG_YRESOLUTION, &resolutionY) == 1 && std::isfinite(resolutionY) &&
        resolutionY < 2147483647.0f && static_cast<int32_t>(resolutionY) > 1)
        target.dpiY = static_cast<int32_t>(resolutionY);

    const bool fax = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                     compression == COMPRESSION_CCITTFAX4;
    const bool lowVertical = (target.dpiX == 204 && target.dpiY == 98) || (target.dpiX == 200 && target.dpiY == 100);
    if (fax && lowVertical && target.height <= INT32_MAX / 2)
        target.ResizeImage(target.width, target.height * 2, 0, false);
    return NR_OK;
}

NRESULT ReadTiffPage(NImageFileTIF& object, TIFF* file, NImageBuffer& target, uint32_t page)
{
    if (!TIFFSetDirectory(file, static_cast<tdir_t>(page)))
        return NR_INVALID_DATA;

    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(file, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(file, TIFFTAG_IMAGELENGTH, &height);
    uint16_t samples = 1;
    uint16_t bits = 1;
    uint32_t rowsPerStrip = 0;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t orientation = ORIENTATION_TOPLEFT;   // read, not applied
    TIFFGetFieldDefaulted(file, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(file, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(file, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFGetFieldDefaulted(file, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(file, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(file, TIFFTAG_ORIENTATION, &orientation);

    ReadTextTag(file, TIFFTAG_DATETIME, object.metadata.date);
    ReadTextTag(file, TIFFTAG_IMAGEDESCRIPTION, object.metadata.comment);
    ReadTextTag(file, TIFFTAG_ARTIST, object.metadata.artist);

    if (height > 0 && height < rowsPerStrip) {
        rowsPerStrip = height;
        TIFFSetField(file, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    }

    if (!PageFitsFile(file, width, height, samples, bits, compression))
        return NR_INVALID_DATA;
    NRESULT result;
    SamplePlan plan;
    if (WantsSampleRoute(file, photometric, samples, bits) && PlanSamples(file, photometric, samples, bits, plan)) {
        result = ReadSamples(file, target, width, height, rowsPerStrip, plan);
        if (result != NR_OK)
            return result;
        return FinishPage(file, target, compression);
    }
    const bool verifyRows = object.loadOptions.verifyOnly != 0 && width <= INT32_MAX && height <= INT32_MAX;
    if (bits >= 8 && bits <= 31 && IsFullColourPhotometric(photometric) && verifyRows) {
        result = VerifyFullColour(file, target, width, height);
        if (result == NR_OK) {
            object.verifiedSmaller = 1;
            object.fullWidth = static_cast<int32_t>(width);
            object.fullHeight = static_cast<int32_t>(height);
        }
    } else if (bits >= 8 && bits <= 31 && IsFullColourPhotometric(photometric))
        result = ReadFullColour(file, target, width, height, static_cast<uint32_t>(samples) * bits);
    else
        result = ReadWithPalette(file, target, width, height, rowsPerStrip, samples, bits, photometric);
    if (result != NR_OK)
        return result;

    return FinishPage(file, target, compression);
}

NRESULT WriteTiffPage(NImageFileTIF& object, TIFF* file, const NImageBuffer& bitmap, uint32_t pageNumber,
                      uint32_t pageTotal, bool markAsPage)
{
    const int depth = bitmap.bpp;
    const uint16_t compression = CompressionFor(object.saveOptions.tiffCompression, depth);
    uint16_t photometric;
    uint16_t samples;
    uint16_t bits;
    if (depth == 1 || depth == 4 || depth == 8) {
        photometric = PHOTOMETRIC_PALETTE;
        samples = 1;
        bits = static_cast<uint16_t>(depth);
    } else if (depth == 16 || depth == 24) {
        photometric = PHOTOMETRIC_RGB;
        samples = 3;
        bits = 8;
    } else if (depth == 32) {
        photometric = PHOTOMETRIC_RGB;
        samples = 4;
        bits = 8;
    } else {
        return NR_WRONG_BPP;
    }
    const uint32_t width = static_cast<uint32_t>(bitmap.width);
    const uint32_t height = static_cast<uint32_t>(bitmap.height);

    bool ok = TIFFSetField(file, TIFFTAG_IMAGEWIDTH, width) == 1;
    ok = ok && TIFFSetField(file, TIFFTAG_IMAGELENGTH, height) == 1;
    ok = ok && TIFFSetField(file, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1;
    ok = ok && TIFFSetField(file, TIFFTAG_SAMPLESPERPIXEL, samples) == 1;
    ok = ok && TIFFSetField(file, TIFFTAG_BITSPERSAMPLE, bits) == 1;
    ok = ok && TIFFSetField(file, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1;
    ok = ok && TIFFSetField(file, TIFFTAG_PHOTOMETRIC, photometric) == 1;
    ok = ok && TIFFSetField(file, TIFFTAG_COMPRESSION, compression) == 1;
    ok = ok && TIFFSetField(file, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(file, static_cast<uint32_t>(-1))) == 1;
    if (samples == 4) {
        // The picture's alpha is straight: unassociated alpha, so that readers keep it.
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        ok = ok && TIFFSetField(file, TIFFTAG_EXTRASAMPLES, 1, extra) == 1;
    }
    if (markAsPage) {
        char name[32];
        std::snprintf(name, sizeof(name), "Page %u", pageNumber);
        ok = ok && TIFFSetField(file, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) == 1;
        ok = ok && TIFFSetField(file, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(std::min<uint32_t>(pageNumber, 65535)),
                                static_cast<uint16_t>(std::min<uint32_t>(pageTotal, 65535))) == 1;
        ok = ok && TIFFSetField(file, TIFFTAG_PAGENAME, name) == 1;
    } else {
        ok = ok && TIFFSetField(file, TIFFTAG_SUBFILETYPE, 0) == 1;
    }
    if (compression == COMPRESSION_JPEG) {
        ok = ok && TIFFSetField(file, TIFFTAG_JPEGQUALITY, 85) == 1;
        ok = ok && TIFFSetField(file, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) == 1;
    }
    if (photometric == PHOTOMETRIC_PALETTE) {
        // 16-bit colour-map values: each 8-bit palette value times 257.
        const int entries = 1 << depth;
        std::vector<uint16_t> red(entries), green(entries), blue(entries);
        for (int i = 0; i < entries; ++i) {
            red[i] = static_cast<uint16_t>(bitmap.palette[i][2] * 257);
            green[i] = static_cast<uint16_t>(bitmap.palette[i][1] * 257);
            blue[i] = static_cast<uint16_t>(bitmap.palette[i][0] * 257);
        }
        ok = ok && TIFFSetField(file, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data()) == 1;
    }
    if (bitmap.dpiX != 0 && bitmap.dpiY != 0) {
        ok = ok && TIFFSetField(file, TIFFTAG_XRESOLUTION, static_cast<float>(bitmap.dpiX)) == 1;
        ok = ok && TIFFSetField(file, TIFFTAG_YRESOLUTION, static_cast<float>(bitmap.dpiY)) == 1;
    }
    if (!ok)
        return NR_ENCODE_FAILED;

    // libtiff may change the row it is given (predictors, bit order): every row is a copy.
    std::vector<uint8_t> row;
    try {
        row.resize(static_cast<size_t>(bitmap.stride));
    } catch (const std::bad_alloc&) {
        return NR_ALLOCATION_FAILED;
    }
    // A 32-bit picture whose alpha is 0 everywhere has no alpha (GDI drawing leaves it so): it is
    // written opaque.
    const bool opaque = depth == 32 && !bitmap.HasAlpha();
    for (uint32_t i = 0; i < height && ok; ++i) {
        const int line = static_cast<int>(height - 1 - i);
        if (depth <= 8) {
            std::memcpy(row.data(), bitmap.bits + static_cast<size_t>(line) * bitmap.stride, row.size());
            ok = TIFFWriteScanline(file, row.data(), i, 0) == 1;
            continue;
        }
        const int rowDepth = samples == 4 ? 32 : 24;
        const RowBlock pixels = bitmap.GetRowAs(rowDepth, line);
        if (!pixels)
            return NR_ALLOCATION_FAILED;
        const int step = rowDepth / 8;
        for (uint32_t x = 0; x < width; ++x) {
            std::swap(pixels[x * step], pixels[x * step + 2]);
            if (opaque)
                pixels[x * step + 3] = 255;
        }
        ok = TIFFWriteScanline(file, pixels.get(), i, 0) == 1;
    }
    if (ok)
        ok = TIFFWriteDirectory(file) == 1;
    return ok ? NR_OK : NR_ENCODE_FAILED;
}

NImageFileTIF::~NImageFileTIF()
{
    if (pageFile)
        TIFFClose(pageFile);
}

bool NImageFileTIF::IsFormat(const uint8_t* bytes, uint64_t offset, uint64_t length)
{
    if (!SignatureFits(bytes, offset, length, 4))
        return false;
    const uint8_t* p = bytes + offset;
    return SignatureIs(p, "II\x2A\x00") || SignatureIs(p, "MM\x00\x2A") || IsBigTiff(bytes, offset, length);
}

bool NImageFileTIF::IsBigTiff(const uint8_t* bytes, uint64_t offset, uint64_t length)
{
    if (!SignatureFits(bytes, offset, length, 8))
        return false;
    const uint8_t* p = bytes + offset;
    return std::memcmp(p, "II\x2B\x00\x08\x00\x00\x00", 8) == 0 || std::memcmp(p, "MM\x00\x2B\x00\x08\x00\x00", 8) == 0;
}

NRESULT NImageFileTIF::Load(const wchar_t* path, uint8_t /*preview*/, uint8_t /*quick*/, NImageBuffer* target)
{
    SetFileName(path);
    if (!path)
        return NR_FILE_OPEN_READ;
    InputFile input(path);
    if (!input)
        return NR_FILE_OPEN_READ;
    uint8_t header[kHeaderBytes] = {};
    input.Read(header, sizeof(header));
    // The picture ends where its structure ends; a damaged structure counts the whole file.
    InputFileByteSource bytes(input);
    consumedSize = bytes.Size();
    if (!IsFormat(header, 0, sizeof(header)))
        return NR_NOT_THIS_FORMAT;
    const PictureExtent extent = FindExtent(bytes);
    if (extent.IsComplete())
        consumedSize = extent.end;

    TIFF* file = OpenTiffInput(input, path);
    if (!file)
        return NR_FILE_OPEN_READ;
    if (pageCount == 0) {
        const tdir_t directories = TIFFNumberOfDirectories(file);
        currentPage = 0;
        multiImage = directories > 1 ? 1 : 0;
        pageCount = directories == 0 ? 1 : static_cast<int32_t>(std::min<tdir_t>(directories, INT32_MAX));
    }
    NImageBuffer& destination = PictureOrOwn(target);
    const NRESULT result = ReadTiffPage(*this, file, destination, static_cast<uint32_t>(currentPage));
    TIFFClose(file);
    if (!verifiedSmaller) {
        fullWidth = destination.valid ? destination.width : 0;
        fullHeight = destination.valid ? destination.height : 0;
    }
    return result;
}

NRESULT NImageFileTIF::Save(const wchar_t* path, NImageBuffer* givenPicture, ImageMetadata* /*metadata*/)
{
    const NImageBuffer* toSave = PictureToSave(givenPicture);
    if (!toSave)
        return NR_PICTURE_NOT_VALID;
    const NImageBuffer& bitmap = *toSave;
    if (!path)
        return NR_FILE_OPEN_WRITE;
    TIFF* file = OpenTiff(path, "w");
    if (!file)
        return NR_FILE_OPEN_WRITE;
    NRESULT result = WriteTiffPage(*this, file, bitmap, 0, 1, false);
    if (result == NR_OK && TIFFFlush(file) != 1)
        result = NR_ENCODE_FAILED;
    TIFFClose(file);
    if (result != NR_OK)
        DeleteFileW(path);
    return result;
}

FileType NImageFileTIF::GetFormatId() const
{
    return FT_TIF;
}

bool NImageFileTIF::IsMultiImage() const
{
    return multiImage != 0;
}

int32_t NImageFileTIF::GetPageCount() const
{
    return pageCount;
}

void NImageFileTIF::SetPage(int32_t index)
{
    SetPageLimitedToLast(index);
}

NRESULT NImageFileTIF::BeginPages(const wchar_t* path, NImageBuffer* /*reference*/)
{
    if (pageFile) {
        TIFFClose(pageFile);
        pageFile = nullptr;
    }
    pagesWritten = 0;
    if (!path)
        return NR_FILE_OPEN_WRITE;
    pageFile = OpenTiff(path, "w");
    return pageFile ? NR_OK : NR_FILE_OPEN_WRITE;
}

NRESULT NImageFileTIF::AddPage(NImageBuffer* page)
{
    if (!pageFile)
        return NR_FORMAT_INIT_FAILED;
    if (!page || !page->valid)
        return NR_PICTURE_NOT_VALID;
    saveOptions.tiffCompression = static_cast<int32_t>(pageOption);
    const NRESULT result = WriteTiffPage(*this, pageFile, *page, pagesWritten, pageTotal, true);
    if (result == NR_OK)
        ++pagesWritten;
    return result;
}

NRESULT NImageFileTIF::EndPages()
{
    if (!pageFile)
        return NR_OK;
    const bool flushed = TIFFFlush(pageFile) == 1;
    TIFFClose(pageFile);
    pageFile = nullptr;
    return flushed ? NR_OK : NR_ENCODE_FAILED;
}

namespace {

constexpr int kMaxChain = 4096;
constexpr int kMaxDirectories = 8192;
constexpr int kMaxDepth = 4;
// libtiff refuses a directory of more entries as no directory at all.
constexpr uint32_t kMaxEntries = 4096;
constexpr uint32_t kMaxPieces = 1u << 20;
// Strip and tile entries the walk reads over all directories together (an array that several
// directories share is read once). A file that asks for more is left untold.
constexpr uint64_t kMaxWalkedPieces = uint64_t{16} << 20;
// libtiff reads a strip or tile of up to this many bytes whole; a longer one only as far as ten
// times its decoded size plus 4096 bytes.
constexpr uint64_t kWholeReadPiece = uint64_t{1} << 20;
// A tag value longer than this is nothing the reader needs: it does not make the picture longer.
constexpr uint64_t kMaxValueBytes = uint64_t{16} << 20;
// A strip or tile whose decoded size the directory does not tell (the raw data of some cameras):
// believed up to this length.
constexpr uint64_t kMaxUnsizedPiece = uint64_t{128} << 20;
constexpr uint64_t kMaxJpegStream = uint64_t{64} << 20;

constexpr uint16_t kVersionPanasonic = 0x55;
constexpr uint16_t kVersionOlympus = 0x4F52;   // "RO" read little-endian

// TooMuchWork: the structure asks for more reading than the walk gives it; like PastSource, the
// walk cannot tell.
enum class Walked : uint8_t { Whole, Damaged, PastSource, TooMuchWork };

bool Untold(Walked walked)
{
    return walked == Walked::PastSource || walked == Walked::TooMuchWork;
}

// What a directory says about its picture (the fields the reader sizes it by).
struct DirectoryFacts {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 1;
    uint16_t samples = 1;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint32_t rowsPerStrip = UINT32_MAX;
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
    const uint8_t* stripOffsets = nullptr;
    const uint8_t* stripCounts = nullptr;
    const uint8_t* tileOffsets = nullptr;
    const uint8_t* tileCounts = nullptr;
    uint32_t interchange = 0;
    uint32_t interchangeLength = 0;
};

// The walk over a TIFF's directories (see FindTiffStructureExtent).
class TiffStructureWalk {
public:
    TiffStructureWalk(ByteSource& source, bool bigEndian, TiffWalk kind)
        : m_source(source), m_big(bigEndian), m_kind(kind)
    {
    }

    // Follows a chain of directories from the offset. A damaged directory ends the chain there
    // (Damaged is answered only for the file's first directory); PastSource when something the
    // structure needs lies past the source's end.
    Walked Chain(uint32_t offset, int depth)
    {
        if (depth > kMaxDepth)
            return Walked::Whole;
        int links = 0;
        while (offset != 0) {
            const bool first = m_directories == 0;
            if (++links > kMaxChain || ++m_directories > kMaxDirectories)
                return first ? Walked::Damaged : Walked::Whole;
            if (!m_visited.insert(offset).second)
                return Walked::Whole;   // a loop: the chain ends where it comes back
            uint32_t next = 0;
            const Walked walked = Directory(offset, depth, first, next);
            if (Untold(walked))
                return walked;
            if (walked == Walked::Damaged)
                return first ? Walked::Damaged : Walked::Whole;
            offset = next;
        }
        return Walked::Whole;
    }

    uint64_t End() const { return m_end; }
    // Whether the first page's data can fill its picture. The reader counts every byte of the file
    // as the page's data (a fax page of a few hundred bytes may lie among other pages), so the
    // walked structure's end counts too: no shorter file holds it.
    bool FirstPageFits() const
    {
        return !m_first.seen || PageDataFits(std::max(m_first.data, m_end), m_first.width, m_first.height,
                                             m_first.samples, m_first.bits, m_first.compression);
    }
    // Whether a directory holds strips or tiles, and whether one of them has no byte count.
    bool HoldsPictureData() const { return m_pictureData; }
    bool HasUncountedPiece() const { return m_uncounted; }

private:
    // Numbers in the file's byte order.
    uint16_t U16(const uint8_t* p) const { return LoadU16(p, m_big); }
    uint32_t U32(const uint8_t* p) const { return LoadU32(p, m_big); }

    static uint32_t TypeSize(uint16_t type)
    {
        switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;   // a type the reader skips
        }
    }

    // The first value of a SHORT or LONG entry (0 for other types).
    uint32_t FirstValue(const uint8_t* entry) const
    {
        const uint16_t type = U16(entry + 2);
        if (type == 3)
            return U16(entry + 8);
        if (type == 4)
            return U32(entry + 8);
        return 0;
    }

    // `batch` values from index `first` of an entry's array of n values of `size` bytes.
    bool ReadArray(const uint8_t* entry, uint32_t size, uint32_t n, uint32_t first, uint32_t batch, uint8_t* out)
    {
        const uint64_t bytes = uint64_t{batch} * size;
        if (uint64_t{n} * size <= 4) {
            std::memcpy(out, entry + 8 + first * size, static_cast<size_t>(bytes));
            return true;
        }
        return m_source.ReadAt(uint64_t{U32(entry + 8)} + uint64_t{first} * size, out, static_cast<size_t>(bytes));
    }

    // The decoded bytes of one strip or tile (rows packed to whole bytes, every sample of a pixel
    // counted even for separate planes); 0 when the directory does not give its size.
    static uint64_t PieceSize(const DirectoryFacts& facts, bool tiled)
    {
        const uint64_t pixelBits = uint64_t{facts.bits} * std::max<uint16_t>(facts.samples, 1);
        if (tiled)
            return facts.tileWidth && facts.tileLength
                       ? DataBound::PackedBytes(facts.tileWidth, facts.tileLength, pixelBits)
                       : 0;
        if (facts.width == 0 || facts.height == 0)
            return 0;
        return DataBound::PackedBytes(facts.width, std::min(facts.rowsPerStrip, facts.height), pixelBits);
    }

    // How many strips or tiles the reader takes from the arrays; UINT32_MAX when the directory
    // does not tell.
    static uint32_t PieceCount(const DirectoryFacts& facts, bool tiled)
    {
        if (facts.width == 0 || facts.height == 0)
            return UINT32_MAX;
        const uint64_t planes = facts.planar == PLANARCONFIG_SEPARATE ? std::max<uint16_t>(facts.samples, 1) : 1;
        uint64_t count;
        if (tiled) {
            if (facts.tileWidth == 0 || facts.tileLength == 0)
                return UINT32_MAX;
            count = ((uint64_t{facts.width} + facts.tileWidth - 1) / facts.tileWidth) *
                    ((uint64_t{facts.height} + facts.tileLength - 1) / facts.tileLength);
        } else {
            const uint64_t rows = std::max<uint32_t>(facts.rowsPerStrip, 1);
            count = (facts.height + rows - 1) / rows;
        }
        count *= planes;
        return count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count);
    }

    // An array of strips or tiles as one directory reads it: where its offsets and counts lie and
    // how they are read. Directories that point at the same arrays the same way reach the same.
    using ArrayKey = std::tuple<uint32_t, uint16_t, uint32_t, uint32_t, uint16_t, uint32_t, uint32_t, uint64_t>;
    struct ArrayReach {
        Walked walked = Walked::Whole;
        uint64_t reach = 0;
        uint64_t data = 0;
        bool uncounted = false;
    };

    // The strips or tiles of a directory, each as far as the reader reads it. data: their bytes.
    // An array that another directory has already walked the same way is not walked again.
    Walked Pieces(const DirectoryFacts& facts, bool tiled, bool first, uint64_t& reach, uint64_t& data)
    {
        const uint8_t* offsets = tiled ? facts.tileOffsets : facts.stripOffsets;
        const uint8_t* counts = tiled ? facts.tileCounts : facts.stripCounts;
        const uint32_t n = PiecesRead(facts, tiled, first);
        // Arrays held inside their entries are a piece or two: not worth remembering.
        const bool outside = n > 2;
        ArrayKey key{};
        if (outside) {
            key = ArrayKey{U32(offsets + 8), U16(offsets + 2), U32(offsets + 4),
                           U32(counts + 8),  U16(counts + 2),  U32(counts + 4),
                           n,                PieceSize(facts, tiled)};
            const auto known = m_arrays.find(key);
            if (known != m_arrays.end()) {
                const ArrayReach& seen = known->second;
                reach = std::max(reach, seen.reach);
                data += seen.data;
                m_uncounted = m_uncounted || seen.uncounted;
                return seen.walked;
            }
        }
        ArrayReach walked;
        walked.walked = WalkPieces(facts, tiled, n, walked.reach, walked.data, walked.uncounted);
        reach = std::max(reach, walked.reach);
        data += walked.data;
        m_uncounted = m_uncounted || walked.uncounted;
        if (outside && !Untold(walked.walked))
            m_arrays.emplace(key, walked);
        return walked.walked;
    }

    // How many strips or tiles of a directory the walk reads: as many as both arrays hold, and for
    // the page the reader loads no more than its picture has.
    uint32_t PiecesRead(const DirectoryFacts& facts, bool tiled, bool first) const
    {
        const uint8_t* offsets = tiled ? facts.tileOffsets : facts.stripOffsets;
        const uint8_t* counts = tiled ? facts.tileCounts : facts.stripCounts;
        uint32_t n = std::min(U32(offsets + 4), U32(counts + 4));
        if (first && m_kind == TiffWalk::Picture)
            n = std::min(n, PieceCount(facts, tiled));
        return n;
    }

    Walked WalkPieces(const DirectoryFacts& facts, bool tiled, uint32_t n, uint64_t& reach, uint64_t& data,
                      bool& uncounted)
    {
        const uint8_t* offsets = tiled ? facts.tileOffsets : facts.stripOffsets;
        const uint8_t* counts = tiled ? facts.tileCounts : facts.stripCounts;
        const uint16_t offsetType = U16(offsets + 2);
        const uint16_t countType = U16(counts + 2);
        if ((offsetType != 3 && offsetType != 4) || (countType != 3 && countType != 4))
            return Walked::Damaged;
        if (n == 0 || n > kMaxPieces)
            return Walked::Damaged;
        if (n > m_piecesLeft)
            return Walked::TooMuchWork;
        m_piecesLeft -= n;
        const uint64_t pieceSize = PieceSize(facts, tiled);
        constexpr uint32_t kBatch = 4096;
        uint8_t starts[kBatch * 4];
        uint8_t lengths[kBatch * 4];
        const uint32_t offsetSize = offsetType == 3 ? 2 : 4;
        const uint32_t countSize = countType == 3 ? 2 : 4;
        for (uint32_t at = 0; at < n; at += kBatch) {
            const uint32_t batch = std::min(kBatch, n - at);
            if (!ReadArray(offsets, offsetSize, U32(offsets + 4), at, batch, starts) ||
                !ReadArray(counts, countSize, U32(counts + 4), at, batch, lengths))
                return Walked::PastSource;
            for (uint32_t i = 0; i < batch; ++i) {
                const uint32_t start = offsetSize == 2 ? U16(starts + 2 * i) : U32(starts + 4 * i);
                uint64_t length = countSize == 2 ? U16(lengths + 2 * i) : U32(lengths + 4 * i);
                if (length == 0) {
                    if (start != 0)
                        uncounted = true;
                    continue;
                }
                if (pieceSize == 0) {
                    if (length > kMaxUnsizedPiece)
                        return Walked::Damaged;
                } else if (length > kWholeReadPiece && (length - 4096) / 10 > pieceSize) {
                    length = pieceSize * 10 + 4096;
                }
                if (!m_source.Holds(start, length))
                    return Walked::PastSource;
                reach = std::max(reach, start + length);
                data += length;
            }
        }
        return Walked::Whole;
    }

    // True when the reader can make a picture of the file's first directory, data permitting.
    bool DescribesPicture(const DirectoryFacts& facts, bool assumedStrip) const
    {
        if (facts.width == 0 || facts.height == 0)
            return false;
        const bool strips = facts.stripOffsets && (facts.stripCounts || assumedStrip);
        const bool tiles = facts.tileOffsets && facts.tileCounts && facts.tileWidth && facts.tileLength;
        const bool stream = facts.compression == COMPRESSION_OJPEG && facts.interchange && facts.interchangeLength;
        return strips || tiles || stream;
    }

    Walked Directory(uint32_t offset, int depth, bool first, uint32_t& next)
    {
        uint8_t countBytes[2];
        if (!m_source.ReadAt(offset, countBytes, 2))
            return Walked::PastSource;
        const uint32_t count = U16(countBytes);
        if (count == 0 || count > kMaxEntries)
            return Walked::Damaged;
        const uint64_t tableBytes = 2 + 12 * uint64_t{count} + 4;
        if (!m_source.Holds(offset, tableBytes))
            return Walked::PastSource;
        std::vector<uint8_t> table(12 * size_t{count} + 4);
        if (!m_source.ReadAt(offset + 2, table.data(), table.size()))
            return Walked::PastSource;
        next = U32(table.data() + 12 * size_t{count});
        uint64_t reach = offset + tableBytes;

        // Directories the reader does not load are believed only when every entry has a type.
        const bool strict = !first || m_kind == TiffWalk::CameraRaw;
        DirectoryFacts facts;
        std::vector<uint32_t> children;
        // libtiff reads the first of entries with the same tag and ignores the others.
        if (m_tagSeen.empty())
            m_tagSeen.assign(65536, 0);
        for (uint32_t i = 0; i < count; ++i)
            m_tagSeen[U16(table.data() + 12 * size_t{i})] = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = table.data() + 12 * size_t{i};
            const uint16_t tag = U16(e);
            const uint16_t type = U16(e + 2);
            const uint32_t n = U32(e + 4);
            const uint32_t size = TypeSize(type);
            const bool repeated = m_tagSeen[tag] != 0;
            m_tagSeen[tag] = 1;
            if (size == 0) {
                if (strict)
                    return Walked::Damaged;
                continue;
            }
            if (repeated)
                continue;
            const uint64_t bytes = uint64_t{n} * size;
            if (bytes > 4 && bytes <= kMaxValueBytes) {
                if (m_source.Holds(U32(e + 8), bytes))
                    reach = std::max(reach, U32(e + 8) + bytes);
                else if (first)
                    return Walked::PastSource;
            }
            switch (tag) {
            case 256: facts.width = FirstValue(e); break;
            case 257: facts.height = FirstValue(e); break;
            case 258: facts.bits = static_cast<uint16_t>(n == 1 || bytes <= 4 ? FirstValue(e) : ArrayFirst(e)); break;
            case 259: facts.compression = static_cast<uint16_t>(FirstValue(e)); break;
            case 277: facts.samples = static_cast<uint16_t>(FirstValue(e)); break;
            case 278: facts.rowsPerStrip = FirstValue(e); break;
            case 284: facts.planar = static_cast<uint16_t>(FirstValue(e)); break;
            case 322: facts.tileWidth = FirstValue(e); break;
            case 323: facts.tileLength = FirstValue(e); break;
            case 273: facts.stripOffsets = e; break;
            case 279: facts.stripCounts = e; break;
            case 324: facts.tileOffsets = e; break;
            case 325: facts.tileCounts = e; break;
            case 513: facts.interchange = U32(e + 8); break;
            case 514: facts.interchangeLength = U32(e + 8); break;
            case 330:    // sub-directories
            case 34665:  // EXIF
            case 34853:  // GPS
            case 40965:  // interoperability
                if ((type == 4 || type == 13) && n >= 1 && n <= 64) {
                    for (uint32_t k = 0; k < n; ++k) {
                        uint8_t value[4];
                        if (!ReadArray(e, 4, n, k, 1, value))
                            return first ? Walked::PastSource : Walked::Damaged;
                        if (U32(value) != 0)
                            children.push_back(U32(value));
                    }
                }
                break;
            default:
                break;
            }
        }

        uint64_t data = 0;
        bool assumedStrip = false;
        if (facts.stripOffsets && !facts.stripCounts && facts.compression != COMPRESSION_OJPEG) {
            // Without byte counts libtiff takes a single strip as uncompressed data up to the end
            // of the file, and refuses anything else.
            if (facts.planar != PLANARCONFIG_CONTIG || PieceCount(facts, false) != 1 || U32(facts.stripOffsets + 4) < 1)
                return Walked::Damaged;
            if (facts.compression != COMPRESSION_NONE)
                return Walked::PastSource;   // its end is the file's end: not known here
            const uint64_t length = PieceSize(facts, false);
            uint8_t value[4] = {};
            const uint32_t size = U16(facts.stripOffsets + 2) == 3 ? 2 : 4;
            if (length == 0 || !ReadArray(facts.stripOffsets, size, U32(facts.stripOffsets + 4), 0, 1, value))
                return Walked::Damaged;
            const uint32_t start = size == 2 ? U16(value) : U32(value);
            if (!m_source.Holds(start, length))
                return Walked::PastSource;
            reach = std::max(reach, start + length);
            data += length;
            assumedStrip = true;
        }
        for (const bool tiled : {false, true}) {
            if (!(tiled ? facts.tileOffsets && facts.tileCounts : facts.stripOffsets && facts.stripCounts))
                continue;
            const Walked walked = Pieces(facts, tiled, first, reach, data);
            if (walked != Walked::Whole)
                return walked;
        }
        if (facts.interchange != 0 && facts.interchangeLength != 0 && facts.interchangeLength <= kMaxJpegStream) {
            if (!m_source.Holds(facts.interchange, facts.interchangeLength))
                return Walked::PastSource;
            reach = std::max<uint64_t>(reach, uint64_t{facts.interchange} + facts.interchangeLength);
            if (!facts.stripOffsets && !facts.tileOffsets)
                data += facts.interchangeLength;
        }
        if (first && m_kind == TiffWalk::Picture) {
            if (!DescribesPicture(facts, assumedStrip))
                return Walked::Damaged;
            m_first = FirstPage{true, facts.width, facts.height, facts.samples, facts.bits, facts.compression, data};
        }
        if ((facts.stripOffsets || facts.tileOffsets) && data > 0)
            m_pictureData = true;
        m_end = std::max(m_end, reach);

        for (const uint32_t child : children) {
            const Walked walked = Chain(child, depth + 1);
            if (Untold(walked))
                return walked;
        }
        return Walked::Whole;
    }

    // The first value of an array stored outside its entry (SHORT or LONG); 0 when unreadable.
    uint32_t ArrayFirst(const uint8_t* entry)
    {
        const uint16_t type = U16(entry + 2);
        if (type != 3 && type != 4)
            return 0;
        uint8_t value[4] = {};
        if (!m_source.ReadAt(U32(entry + 8), value, type == 3 ? 2 : 4))
            return 0;
        return type == 3 ? U16(value) : U32(value);
    }

    ByteSource& m_source;
    bool m_big;
    TiffWalk m_kind;
    uint64_t m_end = 8;
    int m_directories = 0;
    bool m_pictureData = false;
    bool m_uncounted = false;
    struct FirstPage {
        bool seen = false;
        uint32_t width = 0;
        uint32_t height = 0;
        uint16_t samples = 1;
        uint16_t bits = 1;
        uint16_t compression = COMPRESSION_NONE;
        uint64_t data = 0;
    };
    FirstPage m_first;
    uint64_t m_piecesLeft = kMaxWalkedPieces;
    std::vector<uint8_t> m_tagSeen;   // by tag, within the directory being read
    std::unordered_set<uint32_t> m_visited;
    std::map<ArrayKey, ArrayReach> m_arrays;
};

}  // namespace

PictureExtent FindTiffStructureExtent(ByteSource& source, TiffWalk kind)
{
    uint8_t header[8];
    if (!source.ReadAt(0, header, 8))
        return PictureExtent::Unknown();
    if (NImageFileTIF::IsBigTiff(header, 0, 8))
        return PictureExtent::Unknown();  // 64-bit offsets: not walked
    const bool big = header[0] == 'M' && header[1] == 'M';
    if (!big && !(header[0] == 'I' && header[1] == 'I'))
        return PictureExtent::Broken();
    const uint16_t version = LoadU16(header + 2, big);
    const bool rawVersion = !big && (version == kVersionPanasonic || version == kVersionOlympus);
    if (version != 42 && !(kind == TiffWalk::CameraRaw && rawVersion))
        return PictureExtent::Broken();
    const uint32_t first = LoadU32(header + 4, big);
    if (first < 8)
        return PictureExtent::Broken();
    TiffStructureWalk walk(source, big, kind);
    switch (walk.Chain(first, 0)) {
    case Walked::PastSource:
    case Walked::TooMuchWork:
        return PictureExtent::Unknown();
    case Walked::Damaged:
        return PictureExtent::Broken();
    case Walked::Whole:
        break;
    }
    if (kind == TiffWalk::Picture && !walk.FirstPageFits())
        return PictureExtent::Broken();
    if (kind == TiffWalk::CameraRaw) {
        // A raw strip without a byte count runs to wherever the camera's own fields say.
        if (walk.HasUncountedPiece())
            return PictureExtent::Unknown();
        if (!walk.HoldsPictureData())
            return PictureExtent::Broken();
    }
    return PictureExtent::Complete(walk.End());
}

PictureExtent NImageFileTIF::FindExtent(ByteSource& source)
{
    return FindTiffStructureExtent(source, TiffWalk::Picture);
}
