/*
 * Turns a metafile file into a 24-bit picture through GDI. Load maps the file and chooses the
 * reader by its content: an enhanced metafile is recognised by the signature at byte 40, and a
 * placeable metafile by the key at byte 0. A placeable file goes through ConvertPlaceableWmf,
 * which checks PlaceableChecksum; anything else is converted as a plain Windows metafile. The
 * enhanced header's frame and device sizes then give the pixel size through FrameSide, before
 * FitMetafileSize and PaintMetafile make the picture.
 */
#include "imagefile/extra/NImageFileEMF.h"

#include "base/ByteOrder.h"
#include "imagefile/SignatureWindow.h"
#include "imagefile/extra/MetafilePicture.h"

#include <cmath>

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableHeaderBytes = 22;
constexpr uint32_t kEnhancedSignature = 0x464D4520;   // " EMF" at byte 40
// Side used when a device size is missing or the computed side is zero or not finite.
constexpr int64_t kUnknownSide = 1300;

// Pixels along one side: the frame (hundredths of a millimetre) at the device's resolution.
int64_t FrameSide(int64_t frame, LONG devicePixels, LONG deviceMillimetres)
{
    // Example: a frame of 21000 (210 mm) on a device 1920 pixels across 508 mm gives 1920 × 21000
    // / 50800 = 793.7, truncated to 793; a negative frame gives its absolute value.
    if (deviceMillimetres <= 0 || devicePixels <= 0)
        return kUnknownSide;
    const float side = std::trunc(static_cast<float>(devicePixels) * static_cast<float>(frame) /
                                  (static_cast<float>(deviceMillimetres) * 100.0f));
    if (!std::isfinite(side))
        return kUnknownSide;
    const int64_t pixels = static_cast<int64_t>(std::fabs(side));
    return pixels == 0 ? kUnknownSide : pixels;
}

}  // namespace

bool NImageFileEMF::IsFormat(const uint8_t*, size_t, size_t)
{
    return false;
}

uint16_t NImageFileEMF::PlaceableChecksum(const uint8_t* header)
{
    uint16_t sum = 0;
    // Words 0 to 9 cover bytes 0 to 19; the stored checksum is the word at byte 20.
    for (int i = 0; i < 10; ++i)
        sum = static_cast<uint16_t>(sum ^ LoadU16LE(header + 2 * i));
    return sum;
}

HENHMETAFILE NImageFileEMF::ConvertPlaceableWmf(const uint8_t* header, size_t size)
{
    if (!header || size < kPlaceableHeaderBytes || LoadU32LE(header) != kPlaceableKey ||
        PlaceableChecksum(header) != LoadU16LE(header + 20))
        return nullptr;
    // The bounding rectangle is four signed 16-bit words, followed by the units per inch at byte
    // 14.
    const int left = LoadS16LE(header + 6);
    const int top = LoadS16LE(header + 8);
    const int right = LoadS16LE(header + 10);
    const int bottom = LoadS16LE(header + 12);
    const int unitsPerInch = LoadU16LE(header + 14);
    if (unitsPerInch == 0)
        return nullptr;
    METAFILEPICT information = {};
    information.mm = MM_ANISOTROPIC;
    // An inch is 2540 hundredths of a millimetre. Example: 2880 units at 1440 per inch give 5080,
    // doubled to 10160.
    information.xExt = 2 * MulDiv(right - left, 2540, unitsPerInch);
    information.yExt = 2 * MulDiv(bottom - top, 2540, unitsPerInch);
    const WindowDc reference(nullptr);
    // The metafile records start right after the 22-byte header.
    return ConvertWindowsMetafile(header + kPlaceableHeaderBytes, size - kPlaceableHeaderBytes, &information,
                                  reference.Get());
}

NRESULT NImageFileEMF::Load(const wchar_t* path, uint8_t, uint8_t, NImageBuffer* target)
{
    NImageBuffer& pic = PictureOrOwn(target);
    MappedFileBytes file;
    if (!file.Open(path))
        return NR_FILE_OPEN_READ;
    const uint8_t* bytes = file.Data();
    const size_t size = static_cast<size_t>(file.Size());
    EnhancedMetafile metafile;
    // The enhanced signature is tried first and then the placeable key; any other file goes to the
    // plain conversion, and a null result from any of the three ends the load.
    if (size >= 44 && LoadU32LE(bytes + 40) == kEnhancedSignature)
        metafile.Reset(OpenEnhancedMetafile(bytes, size));
    else if (size >= 4 && LoadU32LE(bytes) == kPlaceableKey)
        metafile.Reset(ConvertPlaceableWmf(bytes, size));
    else
        metafile.Reset(ConvertWindowsMetafile(bytes, size, nullptr, nullptr));
    if (!metafile)
        return NR_DECODE_FAILED;

    ENHMETAHEADER header = {};
    if (!GetEnhMetaFileHeader(metafile.Get(), sizeof(header), &header))
        return NR_FORMAT_INIT_FAILED;
    // Subtracted in 64 bits so that frame edges at opposite extremes cannot overflow.
    int64_t width = FrameSide(int64_t{header.rclFrame.right} - header.rclFrame.left, header.szlDevice.cx,
                              header.szlMillimeters.cx);
    int64_t height = FrameSide(int64_t{header.rclFrame.bottom} - header.rclFrame.top, header.szlDevice.cy,
                               header.szlMillimeters.cy);
    FitMetafileSize(width, height, size);
    const NRESULT result = PaintMetafile(metafile.Get(), static_cast<int>(width), static_cast<int>(height),
                                         loadOptions.backgroundColour, true, pic);
    if (result != NR_OK)
        return result;
    // The whole file counts as consumed.
    consumedSize = file.Size();
    fullWidth = pic.width;
    fullHeight = pic.height;
    return NR_OK;
}

FileType NImageFileEMF::GetFormatId() const
{
    return FT_EMF;
}
