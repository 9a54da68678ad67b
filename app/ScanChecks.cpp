/*
 * Holds the table of signature checks that the scan tries at each byte offset, plus three uses of
 * it. ScanChecks hands out the whole table, ScanExtentOf finds a type's extent walk by a linear
 * search, and CollectScanHits runs the enabled checks at one offset. Table order sets the order of
 * the hits and is also needed for filtering: TIFF comes before camera raw.
 */
#include "app/ScanChecks.h"

#include "imagefile/CameraRaw.h"
#include "imagefile/CameraRawExtent.h"
#include "imagefile/extra/NImageFileBMP.h"
#include "imagefile/extra/NImageFileDCX.h"
#include "imagefile/extra/NImageFileFLT.h"
#include "imagefile/extra/NImageFileHDR.h"
#include "imagefile/extra/NImageFileICO.h"
#include "imagefile/extra/NImageFileIFF.h"
#include "imagefile/extra/NImageFileLMC.h"
#include "imagefile/extra/NImageFilePCD.h"
#include "imagefile/extra/NImageFilePSD.h"
#include "imagefile/formats/NImageFileGIF.h"
#include "imagefile/formats/NImageFileHEIC.h"
#include "imagefile/formats/NImageFileJNG.h"
#include "imagefile/formats/NImageFileJP2.h"
#include "imagefile/formats/NImageFileJPG.h"
#include "imagefile/formats/NImageFileJXR.h"
#include "imagefile/formats/NImageFileMNG.h"
#include "imagefile/formats/NImageFilePDF.h"
#include "imagefile/formats/NImageFilePNG.h"
#include "imagefile/formats/NImageFileTIF.h"
#include "imagefile/formats/NImageFileWEBP.h"

namespace {

// More entries than kScanCheckCount do not compile, so adding a check means raising that count.
// Each type appears once, and every entry has an extent walk.
const ScanCheck kChecks[kScanCheckCount] = {
    {1, FT_JPG, &NImageFileJPG::IsFormat, &NImageFileJPG::FindExtent},
    {1, FT_PNG, &NImageFilePNG::IsFormat, &NImageFilePNG::FindExtent},
    {1, FT_GIF, &NImageFileGIF::IsFormat, &NImageFileGIF::FindExtent},
    {1, FT_TIF, &NImageFileTIF::IsFormat, &NImageFileTIF::FindExtent},
    {1, FT_PDF, &NImageFilePDF::IsFormat, &NImageFilePDF::FindExtent},
    {2, FT_RAW, &IsCameraRawData, &FindCameraRawExtent},
    {3, FT_WEBP, &NImageFileWEBP::IsFormat, &NImageFileWEBP::FindExtent},
    {3, FT_JXR, &NImageFileJXR::IsFormat, &NImageFileJXR::FindExtent},
    {3, FT_JP2, &NImageFileJP2::IsFormat, &NImageFileJP2::FindExtent},
    {3, FT_HEIC, &NImageFileHEIC::IsFormat, &NImageFileHEIC::FindExtent},
    {4, FT_LMC, &NImageFileLMC::IsFormat, &NImageFileLMC::FindExtent},
    {4, FT_BMP, &NImageFileBMP::IsFormat, &NImageFileBMP::FindExtent},
    {4, FT_PSD, &NImageFilePSD::IsFormat, &NImageFilePSD::FindExtent},
    {4, FT_JNG, &NImageFileJNG::IsFormat, &NImageFileJNG::FindExtent},
    {4, FT_MNG, &NImageFileMNG::IsFormat, &NImageFileMNG::FindExtent},
    {4, FT_IFF, &NImageFileIFF::IsFormat, &NImageFileIFF::FindExtent},
    {4, FT_HDR, &NImageFileHDR::IsFormat, &NImageFileHDR::FindExtent},
    {4, FT_PCD, &NImageFilePCD::IsFormat, &NImageFilePCD::FindExtent},
    {4, FT_FLT, &NImageFileFLT::IsFormat, &NImageFileFLT::FindExtent},
    {4, FT_DCX, &NImageFileDCX::IsFormat, &NImageFileDCX::FindExtent},
    {4, FT_ICO, &NImageFileICO::IsFormat, &NImageFileICO::FindExtent},
};

}  // namespace

const ScanCheck* ScanChecks()
{
    return kChecks;
}

ScanExtentFunction ScanExtentOf(FileType type)
{
    // Since no entry has a null extent, null comes back only for a type missing from the table.
    for (const ScanCheck& entry : kChecks) {
        if (entry.type == type)
            return entry.extent;
    }
    return nullptr;
}

int CollectScanHits(const uint8_t* buffer, size_t offset, size_t length, unsigned groupMask, FileType* hits)
{
    int count = 0;
    bool tiffHit = false;
    for (const ScanCheck& entry : kChecks) {
        // Group g is bit g-1. For example, mask 0x5 enables groups 1 and 3, so the group 2 raw
        // check is skipped.
        if ((groupMask & (1u << (entry.group - 1))) == 0)
            continue;
        if (!entry.check(buffer, offset, length))
            continue;
        // tiffHit is set only when group 1 is enabled and TIFF answered, so with group 1 off a raw
        // hit is kept. An HDR check answers wherever its header text lies within 32 bytes, so it
        // is dropped unless HeaderTextStart is 0.
        if (entry.type == FT_TIF)
            tiffHit = true;
        else if (entry.type == FT_RAW && tiffHit)
            continue;
        else if (entry.type == FT_HDR && NImageFileHDR::HeaderTextStart(buffer, offset, length) != 0)
            continue;
        // Every entry could answer at one offset, so hits needs kScanCheckCount slots.
        hits[count++] = entry.type;
    }
    return count;
}
