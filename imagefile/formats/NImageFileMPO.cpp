/*
 * Finds and decodes every JPEG stored one after another in an MPO file. ReadFrames loads the whole
 * file into memory and scans it byte by byte for a JPEG signature. It decodes each hit from the
 * file with the JPEG class and hands a copy of each decoded picture to the strip source.
 */
#include "imagefile/formats/NImageFileMPO.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "base/InputFile.h"
#include "base/ReadTarget.h"
#include "imagefile/formats/NImageFileJPG.h"

FileType NImageFileMPO::GetFormatId() const
{
    return FT_MPO;
}

NRESULT NImageFileMPO::ReadFrames(InputFile& file, JpegStripSource& source)
{
    const uint64_t end = file.Length();
    if (end > SIZE_MAX || !file.Seek(0))
        return NR_FILE_OPEN_READ;
    // At least one byte is asked for, so an empty file still gets a buffer and the loop reads
    // nothing.
    std::unique_ptr<uint8_t, decltype(&free)> bytes(static_cast<uint8_t*>(malloc(end > 0 ? static_cast<size_t>(end) : 1)),
                                                     &free);
    if (!bytes)
        return NR_ALLOCATION_FAILED;
    PrepareReadTarget(bytes.get(), static_cast<size_t>(end));
    const size_t size = file.Read(bytes.get(), static_cast<size_t>(end));
    file.Seek(0);

    // Every JPEG start in the file, except those inside a picture already decoded (such as the
    // thumbnail in a picture's EXIF data).
    for (size_t i = 0; i < size; ++i) {
        if (!IsFormat(bytes.get(), i, size))
            continue;
        if (!file.Seek(i))
            break;
        NImageBuffer decoded;
        NRESULT result;
        {
            NImageFileJPG jpeg;
            result = NImageFileJPG::DecodeStream(&jpeg, decoded, file, 0);
        }
        if (result != NR_OK)
            continue;
        // Each success overwrites these, so the last picture decoded sets the full size.
        fullWidth = decoded.width;
        fullHeight = decoded.height;
        std::unique_ptr<NImageBuffer> copy(new (std::nothrow) NImageBuffer());
        if (copy && copy->Copy(decoded))
            source.Add(std::move(copy), true);
        // Scanning resumes at this stream's end, because the loop's ++i lands on it, so a
        // thumbnail inside it is not decoded again. For example, a JPEG at 0 ending at 5000 next
        // tests offset 5000.
        const size_t streamEnd = FindJpegStreamEnd(bytes.get(), size, i);
        if (streamEnd > i + 1)
            i = streamEnd - 1;
    }
    return NR_OK;
}
