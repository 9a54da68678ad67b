/*
 * Plausibility arithmetic for image sizes, using 128-bit intermediates so that no product wraps.
 * PackedBytes gives the size of bit-packed rows, Fits bounds that size by the data times a ratio,
 * and Yields compares a decoded-to-data ratio. FileLength passes through to InputFile.
 */
#include "imagefile/DataBound.h"

#include "base/InputFile.h"

#include <windows.h>

namespace DataBound {

// Rounds each row up to whole bytes before multiplying by height. For example, width 3 at 1 bit
// gives 1 byte per row. Results above 64 bits saturate at UINT64_MAX.
uint64_t PackedBytes(uint64_t width, uint64_t height, uint64_t bitsPerPixel)
{
    const unsigned __int128 rowBits = static_cast<unsigned __int128>(width) * bitsPerPixel;
    const unsigned __int128 bytes = (rowBits + 7) / 8 * height;
    return bytes > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

// True when height rows of the packed width fit in dataBytes × ratio. Zero dimensions, and more
// than 1024 bits per pixel, never fit.
bool Fits(uint64_t width, uint64_t height, uint64_t bitsPerPixel, uint64_t dataBytes, uint64_t ratio)
{
    if (width == 0 || height == 0 || bitsPerPixel == 0 || bitsPerPixel > 1024)
        return false;
    // Every product below stays under 2^128: width x bits < 2^75, data x ratio < 2^128.
    const unsigned __int128 most = static_cast<unsigned __int128>(dataBytes) * ratio;
    const unsigned __int128 rowBytes = (static_cast<unsigned __int128>(width) * bitsPerPixel + 7) / 8;
    return rowBytes <= most && height <= most / rowBytes;
}

// Cross-multiplies, testing decoded/data ≤ produced/consumed without division. A saturated
// PackedBytes result always fails.
bool Yields(uint64_t decodedBytes, uint64_t dataBytes, uint64_t produced, uint64_t consumed)
{
    if (decodedBytes == UINT64_MAX)
        return false;
    return static_cast<unsigned __int128>(decodedBytes) * consumed <=
           static_cast<unsigned __int128>(dataBytes) * produced;
}

uint64_t FileLength(const wchar_t* path)
{
    return InputFile::LengthOf(path);
}

}  // namespace DataBound
