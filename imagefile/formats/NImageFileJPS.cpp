/*
 * Reads a stereo pair stored as one JPEG: the whole picture is decoded once and split into a left
 * and a right frame, each half its width.
 */
#include "imagefile/formats/NImageFileJPS.h"

#include <new>

#include "base/InputFile.h"

#include "imagefile/formats/NImageFileJPG.h"

FileType NImageFileJPS::GetFormatId() const
{
    return FT_JPS;
}

NRESULT NImageFileJPS::ReadFrames(InputFile& file, JpegStripSource& source)
{
    std::unique_ptr<NImageBuffer> decoded(new (std::nothrow) NImageBuffer());
    if (!decoded)
        return NR_ALLOCATION_FAILED;
    NRESULT result;
    {
        NImageFileJPG jpeg;
        result = NImageFileJPG::DecodeStream(&jpeg, *decoded, file, 0);
    }
    // The full size comes from whatever valid picture the decoder left, even when it then failed.
    fullWidth = decoded->valid ? decoded->width : 0;
    fullHeight = decoded->valid ? decoded->height : 0;
    if (result != NR_OK)
        return result;
    const NImageBuffer& pair = source.Add(std::move(decoded), false);
    // With an odd width, say 1001, both halves are 500 wide and the last column is left out.
    const int half = pair.width / 2;
    source.frames.push_back({&pair, 0, 0, half, pair.height});
    source.frames.push_back({&pair, half, 0, half, pair.height});
    return NR_OK;
}
