// LMC_RawGrey: a format plug-in for raw grey pictures.
//
// File layout (little-endian):
//   "RGRY", width (uint32), height (uint32), width x height grey bytes, top row first;
//   optionally then "TEXT", a byte count (uint32) and that many bytes of UTF-8 lines "key=value".
// Keys of the text block: make, model, date, comment (camera texts), aperture, focal, iso,
// shutter, exposure, fnumber (numbers), whitebalance, flash, lightsource, metering (integers),
// lat and lon (degrees, negative for south and west). Any of them marks the picture as having
// camera data. "hdr=1" marks a high-dynamic-range picture; "preview=0" turns the preview off;
// "faildecode=N" makes both decoders answer the status N after the description succeeded.
//
// Decoding gives an 8-bit picture with a grey palette; the preview takes every second pixel of
// every second row. Load option value: added to every grey level (clamped); load option flag:
// nonzero inverts the picture. Encoding accepts 1, 4, 8, 16, 24 and 32 bits per pixel.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imagefile/PlugInInterface.h"

namespace {

// Closes the FILE when a Stream goes out of scope, so each early return in ReadRawGrey releases
// the handle.
struct StreamCloser {
    void operator()(FILE* stream) const noexcept { fclose(stream); }
};
using Stream = std::unique_ptr<FILE, StreamCloser>;

// Status codes handed back to the host; the decoders can also return any number a faildecode line
// gives.
constexpr int32_t kOk = 0;
constexpr int32_t kFileNotFound = 100;
constexpr int32_t kOpenRead = 103;
constexpr int32_t kOpenWrite = 104;
constexpr int32_t kNotThisFormat = 200;
constexpr int32_t kInvalid = 204;
constexpr int32_t kNotEnoughMemory = 303;
constexpr int32_t kWrongBpp = 401;

// With these limits the largest file ReadRawGrey accepts is 12 header bytes, 32768 x 32768 pixels,
// 8 block header bytes and 65536 text bytes.
constexpr uint32_t kMaxSide = 32768;
constexpr uint32_t kMaxText = 65536;
constexpr size_t kHeaderBytes = 12;

// Counts paired initialisations; uninitialising never takes it below zero.
int g_initialised = 0;

// Bytes 01 00 00 00 give 1 and 00 01 00 00 give 256; the top byte is widened to unsigned before
// its shift into the sign bit.
uint32_t ReadLe32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Inverse of ReadLe32, lowest byte first.
void PutLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The parsed file: size, pixel offset and the text block.
struct RawGreyFile {
    // The whole file, header included; pixels begin at kHeaderBytes, top row first.
    std::vector<uint8_t> bytes;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string text;
};

// Reads the whole file, then checks signature, sides and that all pixel bytes are present. A text
// block is kept only when "TEXT" directly follows the pixels and its length fits both kMaxText and
// the bytes left; any other trailing bytes are ignored and the read still succeeds.
int32_t ReadRawGrey(const wchar_t* path, RawGreyFile& file)
{
    if (!path)
        return kFileNotFound;
    const Stream stream(_wfopen(path, L"rb"));
    FILE* f = stream.get();
    if (!f)
        return kOpenRead;
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    size_t n;
    bool tooLarge = false;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
        // Checked before appending, so the buffer never grows past the largest valid file.
        if (data.size() + n > kHeaderBytes + size_t{kMaxSide} * kMaxSide + 8 + kMaxText) {
            tooLarge = true;
            break;
        }
        data.insert(data.end(), chunk, chunk + n);
    }
    // The signature is tested before the size flag, so an oversized file of another kind answers
    // kNotThisFormat rather than kInvalid.
    if (data.size() < kHeaderBytes || memcmp(data.data(), "RGRY", 4) != 0)
        return kNotThisFormat;
    if (tooLarge)
        return kInvalid;
    uint32_t w = ReadLe32(&data[4]);
    uint32_t h = ReadLe32(&data[8]);
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide)
        return kInvalid;
    size_t pixelBytes = size_t{w} * h;
    // A 3x2 picture needs 6 pixel bytes, so a file of 12 + 5 bytes stops here.
    if (data.size() - kHeaderBytes < pixelBytes)
        return kInvalid;
    size_t rest = data.size() - kHeaderBytes - pixelBytes;
    const uint8_t* tail = data.data() + kHeaderBytes + pixelBytes;
    if (rest >= 8 && memcmp(tail, "TEXT", 4) == 0) {
        uint32_t length = ReadLe32(tail + 4);
        // rest is at least 8 here, so rest - 8 cannot wrap.
        if (length <= kMaxText && length <= rest - 8)
            file.text.assign(reinterpret_cast<const char*>(tail + 8), length);
    }
    file.bytes = std::move(data);
    file.width = w;
    file.height = h;
    return kOk;
}

// Converts into a field of units wide characters, keeping one for the terminator; text too long
// for the field makes the conversion return 0, so the field ends up empty rather than cut short.
void CopyText(wchar_t* field, int units, const std::string& utf8)
{
    field[0] = L'\0';
    if (utf8.empty())
        return;
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), field, units - 1);
    if (n < 0 || n > units - 1)
        n = 0;
    field[n] = L'\0';
}

// Lines split at '\n' with a trailing '\r' dropped; lines without '=' are skipped and a line
// splits at its first '='. Any camera key sets hasCameraData even when its value does not parse,
// while hdr, preview, faildecode and unknown keys do not. A value of "2.8" gives 2.8 as a number
// but 2 as an integer, a non-numeric value gives 0, and a repeated key keeps its last line.
void ApplyText(const std::string& text, PlugInFormatInfo& info, bool& preview, int32_t& failure)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        double number = strtod(value.c_str(), nullptr);
        int32_t whole = static_cast<int32_t>(strtol(value.c_str(), nullptr, 10));
        bool camera = true;
        if (key == "make")
            CopyText(info.cameraMake, 64, value);
        else if (key == "model")
            CopyText(info.cameraModel, 64, value);
        else if (key == "date")
            CopyText(info.date, 32, value);
        else if (key == "comment")
            CopyText(info.comment, 128, value);
        else if (key == "aperture")
            info.apertureValue = number;
        else if (key == "focal")
            info.focalLength = number;
        else if (key == "iso")
            info.isoSpeed = number;
        else if (key == "shutter")
            info.shutterSpeedValue = number;
        else if (key == "exposure")
            info.exposureTime = number;
        else if (key == "fnumber")
            info.fNumber = number;
        else if (key == "whitebalance")
            info.whiteBalance = whole;
        else if (key == "flash")
            info.flash = whole;
        else if (key == "lightsource")
            info.lightSource = whole;
        else if (key == "metering")
            info.meteringMode = whole;
        else if (key == "lat") {
            // signbit also treats "-0" as south; the field itself holds only the magnitude.
            info.latitudeSouth = std::signbit(number) ? 1 : 0;
            info.latitude = static_cast<float>(std::fabs(number));
        } else if (key == "lon") {
            info.longitudeWest = std::signbit(number) ? 1 : 0;
            info.longitude = static_cast<float>(std::fabs(number));
        } else {
            camera = false;
            if (key == "hdr")
                info.highDynamicRange = whole;
            else if (key == "preview")
                preview = whole != 0;
            else if (key == "faildecode")
                failure = whole;
        }
        if (camera)
            info.hasCameraData = 1;
    }
}

// 256 entries of three equal bytes, so index i shows grey level i.
void GreyPalette(uint8_t* palette)
{
    for (int i = 0; i < 256; ++i)
        palette[i * 3] = palette[i * 3 + 1] = palette[i * 3 + 2] = static_cast<uint8_t>(i);
}

// Offset, clamp, then invert: grey 250 with value 10 gives 260, clamped to 255, then 0 when the
// flag is set.
uint8_t Adjust(uint8_t grey, const PlugInFormatInfo& info)
{
    int v = grey + info.loadOptionValue;
    v = v < 0 ? 0 : (v > 255 ? 255 : v);
    return static_cast<uint8_t>(info.loadOptionFlag ? 255 - v : v);
}

// Writes the picture, taking every step-th pixel of every step-th row, as bottom-up 8-bit rows.
int32_t DecodeInto(const wchar_t* path, PlugInFormatInfo* info, void* rows, uint8_t* palette, uint32_t step,
                   int32_t expectedWidth, int32_t expectedHeight, int32_t expectedBpp)
{
    if (!info || !rows || !palette)
        return kInvalid;
    RawGreyFile file;
    int32_t status = ReadRawGrey(path, file);
    if (status != kOk)
        return status;
    bool preview = true;
    int32_t failure = 0;
    // The text goes into a scratch info so the caller's fields are left untouched; only preview
    // and failure are used, while the option value and flag come from the host's info.
    PlugInFormatInfo scratch = {};
    ApplyText(file.text, scratch, preview, failure);
    // A faildecode status takes effect only in the decoders, after Dll_GetFormatInfo has already
    // succeeded on the same file.
    if (failure != 0)
        return failure;
    // Rounded up: width 5 with step 2 gives 3 columns, taken from x = 0, 2 and 4.
    uint32_t outWidth = (file.width + step - 1) / step;
    uint32_t outHeight = (file.height + step - 1) / step;
    // The host made the picture from the format info; refuse anything else.
    if (expectedBpp != 8 || static_cast<uint32_t>(expectedWidth) != outWidth ||
        static_cast<uint32_t>(expectedHeight) != outHeight)
        return kInvalid;
    // Rows padded to four bytes as in an 8-bit DIB, so 3 columns take 4 bytes.
    size_t stride = (size_t{outWidth} + 3) & ~size_t{3};
    uint8_t* out = static_cast<uint8_t*>(rows);
    const uint8_t* pixels = file.bytes.data() + kHeaderBytes;
    for (uint32_t y = 0; y < outHeight; ++y) {
        // Output row y comes from source row y * step.
        const uint8_t* src = pixels + size_t{y} * step * file.width;
        uint8_t* dst = out + (outHeight - 1 - y) * stride;  // bottom-up
        for (uint32_t x = 0; x < outWidth; ++x)
            dst[x] = Adjust(src[x * step], *info);
    }
    GreyPalette(palette);
    return kOk;
}

// Luma weights in thousandths with rounding: pure red 255 gives (76245 + 500) / 1000 = 76.
uint8_t Luma(int r, int g, int b)
{
    return static_cast<uint8_t>((r * 299 + g * 587 + b * 114 + 500) / 1000);
}

}  // namespace

extern "C" {

int32_t Dll_InitializePlugIn()
{
    ++g_initialised;
    return kOk;
}

int32_t Dll_UninitializePlugIn()
{
    if (g_initialised > 0)
        --g_initialised;
    return kOk;
}

// Extensions are separated by '|', filter patterns by ';'.
int32_t Dll_GetPlugInInfo(PlugInRecord* record)
{
    if (!record)
        return kInvalid;
    wcscpy(record->name, L"Raw Grey Picture");
    wcscpy(record->extensions, L"rgy|rawgrey");
    wcscpy(record->filterDescription, L"Raw Grey Picture (*.rgy;*.rawgrey)");
    wcscpy(record->filterPattern, L"*.rgy;*.rawgrey");
    record->canRead = 1;
    record->canWrite = 1;
    return kOk;
}

// (bytes, offset, length): whether a raw grey header starts at bytes[offset].
int32_t Dll_IsFormat(uintptr_t bytes, uintptr_t offset, uintptr_t length)
{
    // length counts from bytes, so at least 12 bytes must remain after offset; testing offset >
    // length first keeps the subtraction from wrapping.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
    if (!p || length == 0 || offset > length || length - offset < kHeaderBytes)
        return 0;
    p += offset;
    if (memcmp(p, "RGRY", 4) != 0)
        return 0;
    uint32_t w = ReadLe32(p + 4), h = ReadLe32(p + 8);
    // Same side limits as ReadRawGrey; a file accepted here can still fail later if its pixels are
    // short.
    return (w >= 1 && w <= kMaxSide && h >= 1 && h <= kMaxSide) ? 1 : 0;
}

int32_t Dll_GetFormatInfo(const wchar_t* path, PlugInFormatInfo* info)
{
    // The host must pass a structure of exactly this size.
    if (!info || info->size != static_cast<int32_t>(sizeof(PlugInFormatInfo)))
        return kInvalid;
    RawGreyFile file;
    int32_t status = ReadRawGrey(path, file);
    if (status != kOk)
        return status;
    info->width = static_cast<int32_t>(file.width);
    info->height = static_cast<int32_t>(file.height);
    info->bitsPerPixel = 8;
    info->metadataWanted = 1;
    bool preview = true;
    int32_t failure = 0;
    ApplyText(file.text, *info, preview, failure);
    // The preview is half size rounded up, so 5x3 gives 3x2, matching DecodeInto with step 2; only
    // preview=0 turns it off, and a faildecode value is ignored here.
    if (preview) {
        info->hasPreview = 1;
        info->previewWidth = static_cast<int32_t>((file.width + 1) / 2);
        info->previewHeight = static_cast<int32_t>((file.height + 1) / 2);
        info->previewBitsPerPixel = 8;
    }
    return kOk;
}

int32_t Dll_DecodeFormat(const wchar_t* path, PlugInFormatInfo* info, void* rows, uint8_t* palette)
{
    if (!info)
        return kInvalid;
    // The expected size comes from the info itself, so a file whose size changed since the
    // description answers kInvalid.
    return DecodeInto(path, info, rows, palette, 1, info->width, info->height, info->bitsPerPixel);
}

int32_t Dll_DecodeFormatPreview(const wchar_t* path, PlugInFormatInfo* info, void* rows, uint8_t* palette)
{
    // Refused when the description reported no preview, as after preview=0.
    if (!info || !info->hasPreview)
        return kInvalid;
    return DecodeInto(path, info, rows, palette, 2, info->previewWidth, info->previewHeight,
                      info->previewBitsPerPixel);
}

// Turns the host's bottom-up rows of any accepted depth into top-down grey bytes through Luma and
// writes them with no text block; a palette must be passed even for direct colour.
int32_t Dll_EncodeFormat(const wchar_t* path, PlugInFormatInfo* info, void* rows, uint8_t* palette,
                         int32_t /*option*/)
{
    if (!path || !info || !rows || !palette || info->size != static_cast<int32_t>(sizeof(PlugInFormatInfo)))
        return kInvalid;
    int32_t bpp = info->bitsPerPixel;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return kWrongBpp;
    if (info->width < 1 || info->height < 1 || static_cast<uint32_t>(info->width) > kMaxSide ||
        static_cast<uint32_t>(info->height) > kMaxSide)
        return kInvalid;
    uint32_t w = static_cast<uint32_t>(info->width), h = static_cast<uint32_t>(info->height);
    // DIB row size in bytes: width 5 at 24 bits gives (120 + 31) / 32 * 4 = 16.
    size_t stride = ((size_t{w} * bpp + 31) / 32) * 4;
    std::vector<uint8_t> out;
    try {
        // A failed allocation comes back as a status instead of an exception crossing the C
        // interface.
        out.resize(kHeaderBytes + size_t{w} * h);
    } catch (...) {
        return kNotEnoughMemory;
    }
    memcpy(out.data(), "RGRY", 4);
    PutLe32(&out[4], w);
    PutLe32(&out[8], h);
    const uint8_t* in = static_cast<const uint8_t*>(rows);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = in + (h - 1 - y) * stride;  // top row first in the file
        uint8_t* dst = &out[kHeaderBytes + size_t{y} * w];
        for (uint32_t x = 0; x < w; ++x) {
            int r, g, b;
            if (bpp <= 8) {
                // At 4 and 1 bits the leftmost pixel sits in the high bits of each byte.
                unsigned index;
                if (bpp == 8)
                    index = row[x];
                else if (bpp == 4)
                    index = (row[x / 2] >> ((x & 1) ? 0 : 4)) & 0x0F;
                else
                    index = (row[x / 8] >> (7 - (x & 7))) & 1;
                r = palette[index * 3];
                g = palette[index * 3 + 1];
                b = palette[index * 3 + 2];
            } else if (bpp == 16) {
                // Read as 5-5-5 with blue in the low bits; each channel scales to 0..255 with
                // rounding, so 31 gives 255 and 16 gives (4080 + 15) / 31 = 132.
                unsigned v = row[x * 2] | (row[x * 2 + 1] << 8);
                b = ((v & 31) * 255 + 15) / 31;
                g = (((v >> 5) & 31) * 255 + 15) / 31;
                r = (((v >> 10) & 31) * 255 + 15) / 31;
            } else {
                // 24 and 32 bits store blue, green and red first; the fourth byte at 32 bits is
                // ignored.
                const uint8_t* px = row + x * (bpp / 8);
                b = px[0];
                g = px[1];
                r = px[2];
            }
            dst[x] = Luma(r, g, b);
        }
    }
    // The file is opened only after the whole picture has been converted, so a rejected input
    // leaves no file behind.
    Stream f(_wfopen(path, L"wb"));
    if (!f)
        return kOpenWrite;
    bool ok = fwrite(out.data(), 1, out.size(), f.get()) == out.size();
    // The close is where a full disk shows.
    ok = (fclose(f.release()) == 0) && ok;
    return ok ? kOk : kOpenWrite;
}

// The plug-in's files separated by '|'; the buffer must hold all 28 units including the
// terminator.
int32_t Dll_GetPlugInFiles(wchar_t* buffer, int32_t units)
{
    static const wchar_t kFiles[] = L"LMC_RawGrey.dll|RawGrey.txt";
    if (!buffer || units < static_cast<int32_t>(sizeof kFiles / sizeof kFiles[0]))
        return kInvalid;
    wcscpy(buffer, kFiles);
    return kOk;
}

}  // extern "C"
