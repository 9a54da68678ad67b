/*
 * Guesses an image file's format from its first bytes by asking per-format IsFormat tests in a
 * fixed order. The tests sit in three tables, and DetectFormatFromBuffer tries the enabled tables
 * one after another, stopping at the first test that accepts the bytes. DetectFormatFromFile reads
 * the first 4096 bytes of a file and runs all three tables on them.
 */
#include "imagefile/FormatDetect.h"

#include <cstdio>

#include "base/InputFile.h"
#include "imagefile/extra/NImageFileANI.h"
#include "imagefile/extra/NImageFileBMP.h"
#include "imagefile/extra/NImageFileCLP.h"
#include "imagefile/extra/NImageFileDCX.h"
#include "imagefile/extra/NImageFileEPS.h"
#include "imagefile/extra/NImageFileFLT.h"
#include "imagefile/extra/NImageFileGEM.h"
#include "imagefile/extra/NImageFileHDR.h"
#include "imagefile/extra/NImageFileICO.h"
#include "imagefile/extra/NImageFileIFF.h"
#include "imagefile/extra/NImageFileIFF2.h"
#include "imagefile/extra/NImageFileLMC.h"
#include "imagefile/extra/NImageFileMSP.h"
#include "imagefile/extra/NImageFilePCD.h"
#include "imagefile/extra/NImageFilePCX.h"
#include "imagefile/extra/NImageFilePFM.h"
#include "imagefile/extra/NImageFilePIC.h"
#include "imagefile/extra/NImageFilePIC2.h"
#include "imagefile/extra/NImageFilePIC3.h"
#include "imagefile/extra/NImageFilePPP.h"
#include "imagefile/extra/NImageFilePSD.h"
#include "imagefile/extra/NImageFileRAS.h"
#include "imagefile/extra/NImageFileRLA.h"
#include "imagefile/extra/NImageFileSGI.h"
#include "imagefile/extra/NImageFileTGA.h"
#include "imagefile/extra/NImageFileZBR.h"
#include "imagefile/formats/NImageFileGIF.h"
#include "imagefile/formats/NImageFileHEIC.h"
#include "imagefile/formats/NImageFileJNG.h"
#include "imagefile/formats/NImageFileJP2.h"
#include "imagefile/formats/NImageFileJPG.h"
#include "imagefile/formats/NImageFileJPS.h"
#include "imagefile/formats/NImageFileJXR.h"
#include "imagefile/formats/NImageFileMNG.h"
#include "imagefile/formats/NImageFileMPO.h"
#include "imagefile/formats/NImageFilePDF.h"
#include "imagefile/formats/NImageFilePNG.h"
#include "imagefile/formats/NImageFileTIF.h"
#include "imagefile/formats/NImageFileWEBP.h"

namespace {

// Pairs a file type with the test that recognizes it; the test gets the buffer, an offset into it
// and a length, and answers whether the bytes there are that format.
struct DetectorEntry {
    FileType id;
    bool (*isFormat)(const uint8_t*, uint64_t, uint64_t);
};

// Tried first when group1 is set. Because the first accepting test wins, moving an entry can
// change the answer for bytes that two tests both accept.
constexpr DetectorEntry photoFormats[] = {
    {FT_PNG, NImageFilePNG::IsFormat},
    {FT_JPG, NImageFileJPG::IsFormat},
    {FT_BMP, NImageFileBMP::IsFormat},
    {FT_TGA, NImageFileTGA::IsFormat},
    {FT_PDF, NImageFilePDF::IsFormat},
    {FT_LMC, NImageFileLMC::IsFormat},
    {FT_TIF, NImageFileTIF::IsFormat},
    {FT_GIF, NImageFileGIF::IsFormat},
};

// WebP comes before ANI, which accepts any RIFF file.
constexpr DetectorEntry commonFormats[] = {
    {FT_WEBP, NImageFileWEBP::IsFormat},
    {FT_JXR, NImageFileJXR::IsFormat},
    {FT_PCX, NImageFilePCX::IsFormat},
    {FT_ICO, NImageFileICO::IsFormat},
    {FT_RAS, NImageFileRAS::IsFormat},
    {FT_RLA, NImageFileRLA::IsFormat},
    {FT_SGI, NImageFileSGI::IsFormat},
    {FT_PIC, NImageFilePIC::IsFormat},
    {FT_JNG, NImageFileJNG::IsFormat},
    {FT_PCD, NImageFilePCD::IsFormat},
    {FT_JP2, NImageFileJP2::IsFormat},
    {FT_IFF, NImageFileIFF::IsFormat},
    {FT_IFF2, NImageFileIFF2::IsFormat},
    {FT_HDR, NImageFileHDR::IsFormat},
    {FT_EPS, NImageFileEPS::IsFormat},
    {FT_ANI, NImageFileANI::IsFormat},
    {FT_PSD, NImageFilePSD::IsFormat},
    {FT_HEIC, NImageFileHEIC::IsFormat},
};

// Only tried when group3 is set and neither earlier table matched.
constexpr DetectorEntry rareFormats[] = {
    {FT_PFM, NImageFilePFM::IsFormat},
    {FT_CLP, NImageFileCLP::IsFormat},
    {FT_FLT, NImageFileFLT::IsFormat},
    {FT_PIC2, NImageFilePIC2::IsFormat},
    {FT_PIC3, NImageFilePIC3::IsFormat},
    {FT_DCX, NImageFileDCX::IsFormat},
    {FT_ZBR, NImageFileZBR::IsFormat},
    {FT_MNG, NImageFileMNG::IsFormat},
    {FT_MSP, NImageFileMSP::IsFormat},
    {FT_GEM, NImageFileGEM::IsFormat},
    {FT_PPP, NImageFilePPP::IsFormat},
    {FT_MPO, NImageFileMPO::IsFormat},
    {FT_JPS, NImageFileJPS::IsFormat},
};

// Walks one table in order and returns the id of the first entry whose test accepts, or FT_UNKNOWN
// when none does; N is taken from the array type, so tables must be passed as arrays, not
// pointers.
template <size_t N>
FileType FirstMatch(const DetectorEntry (&entries)[N], const uint8_t* bytes, uint64_t offset,
                    uint64_t length)
{
    for (const DetectorEntry& entry : entries) {
        if (entry.isFormat(bytes, offset, length))
            return entry.id;
    }
    return FT_UNKNOWN;
}

}  // namespace

// Each flag enables one table; a later table runs only while the result is still FT_UNKNOWN, so
// with all flags false the answer is FT_UNKNOWN and no test is called.
FileType DetectFormatFromBuffer(const uint8_t* bytes, uint64_t offset, uint64_t length,
                                bool group1, bool group2, bool group3)
{
    FileType id = FT_UNKNOWN;
    if (group1)
        id = FirstMatch(photoFormats, bytes, offset, length);
    if (id == FT_UNKNOWN && group2)
        id = FirstMatch(commonFormats, bytes, offset, length);
    if (id == FT_UNKNOWN && group3)
        id = FirstMatch(rareFormats, bytes, offset, length);
    return id;
}

FileType DetectFormatFromFile(const wchar_t* path)
{
    constexpr size_t headSize = 4096;
    // Zero-filled so that, for a file shorter than 4096 bytes, the tests see zeros after its end
    // rather than leftover values.
    uint8_t head[headSize] = {};
    uint64_t fileSize = 0;
    {
        InputFile file(path);
        if (!file)
            return FT_UNKNOWN;
        file.Read(head, headSize);
        fileSize = file.Length();
    }
    // Files of 19 bytes or fewer are answered FT_UNKNOWN without calling any test.
    if (fileSize <= 19)
        return FT_UNKNOWN;
    // The tests get the whole 4096-byte buffer at offset 0 whatever the file's size, with all
    // three tables enabled.
    return DetectFormatFromBuffer(head, 0, headSize, true, true, true);
}
