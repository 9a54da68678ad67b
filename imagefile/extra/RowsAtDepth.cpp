/*
 * Prepare points rows_ at the picture's own bits when the depth matches, or at a copy converted
 * once into converted_. It records the stride that Row steps by.
 */
#include "imagefile/extra/RowsAtDepth.h"

bool RowsAtDepth::Prepare(const NImageBuffer& picture, int bitsPerPixel)
{
    // Clearing first means a failed call keeps no rows from an earlier picture.
    converted_.reset();
    rows_ = nullptr;
    if (!picture.valid || !picture.bits || (bitsPerPixel != 24 && bitsPerPixel != 32))
        return false;
    stride_ = static_cast<size_t>(NImageBuffer::StrideFor(picture.width, bitsPerPixel));
    if (stride_ == 0)
        return false;
    if (picture.bpp == bitsPerPixel) {
        rows_ = picture.bits;
        return true;
    }
    converted_ = picture.GetBitsAs(bitsPerPixel);
    rows_ = converted_.get();
    return rows_ != nullptr;
}
