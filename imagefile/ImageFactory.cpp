/*
 * Turns a format id or a file path into a format object, and runs loads and saves through that
 * object. A load takes its first id from the caller or from the file's extension. SearchAndLoad
 * tries that format's object, then at most one id found by content detection, and the
 * embedded-JPEG fallback runs last. One decode-budget scope covers the whole attempt, so a refused
 * allocation comes back as NR_NOT_ENOUGH_MEMORY. Saves choose a writer by id: the plug-in host for
 * 48, CreateImageFileObject for ids whose class writes. LoadImageFromResource copies resource
 * bytes to a temporary file so the same path-based load can read them.
 */
#include "imagefile/ImageFactory.h"

#include <array>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/ResourceUtils.h"
#include "base/SystemOwners.h"
#include "imaging/DecodeBudget.h"
#include "imagefile/FormatDetect.h"
#include "imagefile/FormatRegistry.h"
#include "imagefile/NImageFile.h"
#include "imagefile/extra/NImageFileANI.h"
#include "imagefile/extra/NImageFileBMP.h"
#include "imagefile/extra/NImageFileCLP.h"
#include "imagefile/extra/NImageFileCUT.h"
#include "imagefile/extra/NImageFileDCX.h"
#include "imagefile/extra/NImageFileDWG.h"
#include "imagefile/extra/NImageFileEMF.h"
#include "imagefile/extra/NImageFileEPS.h"
#include "imagefile/extra/NImageFileFLT.h"
#include "imagefile/extra/NImageFileGEM.h"
#include "imagefile/extra/NImageFileHDR.h"
#include "imagefile/extra/NImageFileHRZ.h"
#include "imagefile/extra/NImageFileICO.h"
#include "imagefile/extra/NImageFileIFF.h"
#include "imagefile/extra/NImageFileIFF2.h"
#include "imagefile/extra/NImageFileLMC.h"
#include "imagefile/extra/NImageFileMAC.h"
#include "imagefile/extra/NImageFileMSP.h"
#include "imagefile/extra/NImageFilePCD.h"
#include "imagefile/extra/NImageFilePCT.h"
#include "imagefile/extra/NImageFilePCX.h"
#include "imagefile/extra/NImageFilePFM.h"
#include "imagefile/extra/NImageFilePIC.h"
#include "imagefile/extra/NImageFilePIC2.h"
#include "imagefile/extra/NImageFilePIC3.h"
#include "imagefile/extra/NImageFilePIX.h"
#include "imagefile/extra/NImageFilePPP.h"
#include "imagefile/extra/NImageFilePSD.h"
#include "imagefile/extra/NImageFileRAS.h"
#include "imagefile/extra/NImageFileRLA.h"
#include "imagefile/extra/NImageFileSGI.h"
#include "imagefile/extra/NImageFileTGA.h"
#include "imagefile/extra/NImageFileWBMP.h"
#include "imagefile/extra/NImageFileXBM.h"
#include "imagefile/extra/NImageFileZBR.h"
#include "imagefile/formats/NImageFileGIF.h"
#include "imagefile/formats/NImageFileHEIC.h"
#include "imagefile/formats/NImageFileJNG.h"
#include "imagefile/formats/NImageFileJP2.h"
#include "imagefile/formats/NImageFileJPG.h"
#include "imagefile/formats/NImageFileJPP.h"
#include "imagefile/formats/NImageFileJPS.h"
#include "imagefile/formats/NImageFileJXR.h"
#include "imagefile/formats/NImageFileMNG.h"
#include "imagefile/formats/NImageFileMPO.h"
#include "imagefile/formats/NImageFilePDF.h"
#include "imagefile/formats/NImageFilePLUGIN.h"
#include "imagefile/formats/NImageFilePNG.h"
#include "imagefile/formats/NImageFileTIF.h"
#include "imagefile/formats/NImageFileWEBP.h"

namespace {

// A new object of the class; none when memory is short (a constructor's allocation included).
template <typename T>
std::unique_ptr<T> Make() noexcept
{
    // Only std::bad_alloc becomes null here; because the function is noexcept, any other exception
    // a constructor throws ends the program.
    try {
        return std::make_unique<T>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// A plug-in reader, or null when no plug-in reads the path's extension (its DLL path stays empty).
std::unique_ptr<NImageFile> MakePlugInReader(const wchar_t* path, ImageLoadOptions* options)
{
    // The plug-in host stores the DLL that claims the extension in the caller's options if there
    // are any, else in the reader's own load options; an empty path means no plug-in claimed it,
    // and null lets the search go on to content detection.
    std::unique_ptr<NImageFilePLUGIN> reader = CreatePlugInReader(path, options);
    if (!reader)
        return nullptr;
    const NString& dll = options ? options->plugInPath : reader->loadOptions.plugInPath;
    if (dll.IsEmpty())
        return nullptr;
    return reader;
}

// The plug-in id gets the same empty-DLL test as reading; any other id gets an object only when
// HasBuiltInWriter holds, so a read-only format makes the caller answer NR_NO_WRITER.
std::unique_ptr<NImageFile> MakeWriter(FileType id, const wchar_t* path, ImageSaveOptions* options)
{
    if (id == FT_PLUGIN) {
        std::unique_ptr<NImageFilePLUGIN> writer = CreatePlugInWriter(path, options);
        if (!writer)
            return nullptr;
        const NString& dll = options ? options->plugInPath : writer->saveOptions.plugInPath;
        if (dll.IsEmpty())
            return nullptr;
        return writer;
    }
    if (!HasBuiltInWriter(id))
        return nullptr;
    return CreateImageFileObject(id);
}

// True when the picture is a strip of frames: the memory behind it holds the scan lines of every
// frame while its height field counts one (animated PNG, GIF and MNG, MPO and JPS pairs).
// Every such loader makes the picture as tall as the whole strip and then sets the height to one
// frame, so the bitmap itself tells.
bool IsFrameStrip(const NImageBuffer& picture)
{
    // GetObjectW fills the whole DIBSECTION only for a DIB section, and the size check confirms
    // that; a negative bmHeight marks a top-down DIB, so its magnitude is compared. Example: a
    // 10-frame GIF of 50 rows each has a 500-row bitmap and height 50, so it is a strip.
    DIBSECTION section = {};
    if (picture.bitmap && GetObjectW(picture.bitmap, sizeof(section), &section) == sizeof(section)) {
        const LONG rows = section.dsBm.bmHeight < 0 ? -section.dsBm.bmHeight : section.dsBm.bmHeight;
        return rows > picture.height;
    }
    return false;
}

// A decoded 32-bpp picture whose alpha bytes are all 0 carries no transparency: opaque 24 bpp.
// A strip of frames is left alone: the check would see one frame and the conversion keep one.
void DropEmptyAlpha(NImageBuffer& picture, bool frameStrip)
{
    // The alpha channel is filled with 255 before the conversion, so the 24-bpp result is the
    // picture as an opaque image and not one premultiplied or blended against zero alpha.
    if (!frameStrip && picture.valid && picture.bpp == 32 && !picture.HasAlpha()) {
        picture.SetChannel(4, 255);
        picture.ConvertToBpp(24, false);
    }
}

// The search shared by both loads. target null: into the object, which is kept in out on any
// answer but 200; otherwise into target, every object destroyed at once. Answers 200 when the
// search should go on with the embedded-JPEG fallback.
NRESULT SearchAndLoad(ImageFileMaker maker, std::unique_ptr<NImageFile>* out, NImageBuffer* target,
                      const wchar_t* path, uint8_t preview, uint8_t quick, ImageLoadOptions* options, FileType id)
{
    // FormatFromExtension can return 0 as well; maker(0) then yields no object, and the loop goes
    // straight to detection.
    if (id == 0)
        id = FormatFromExtension(path);
    // At most two ids are tried: the first and the detected one.
    std::array<FileType, 2> tried = {};
    // The loop runs at most twice because of the detected flag, so two entries are enough.
    size_t triedCount = 0;
    bool detected = false;
    for (;;) {
        // The plug-in id never reaches the maker, so a test maker cannot replace plug-in objects.
        std::unique_ptr<NImageFile> object = id == FT_PLUGIN ? MakePlugInReader(path, options) : maker(id);
        if (object) {
            // Only ids that produced an object are recorded; an id without a class is not listed,
            // but detection is still not repeated.
            tried[triedCount++] = id;
            if (options)
                object->SetLoadOptions(options);
            const NRESULT result = object->Load(path, preview, quick, target);
            if (target) {
                // The strip test reads the target right after a successful decode. The object is
                // then destroyed on every path, including the 200 path that loops, so no object
                // outlives its attempt.
                const bool strip = result == NR_OK && IsFrameStrip(*target);
                object.reset();
                if (result != NR_NOT_THIS_FORMAT) {
                    if (result == NR_OK)
                        DropEmptyAlpha(*target, strip);
                    return result;
                }
            } else if (result != NR_NOT_THIS_FORMAT) {
                // The object is handed to the caller on errors too, together with whatever the
                // loader left in it.
                if (result == NR_OK)
                    DropEmptyAlpha(object->picture, IsFrameStrip(object->picture));
                *out = std::move(object);
                return result;
            }
        }
        if (detected)
            return NR_NOT_THIS_FORMAT;
        detected = true;
        // Detection runs once per call. A result of 0, or an id already tried, ends the search
        // with 200. Example: extension PNG (31) answers 200 and detection finds 18, so JPEG is
        // tried next; if detection had found 31, PNG would not be loaded twice.
        const FileType found = DetectFormatFromFile(path);
        bool seen = found == 0;
        for (size_t k = 0; k < triedCount; ++k)
            seen = seen || tried[k] == found;
        if (seen)
            return NR_NOT_THIS_FORMAT;
        id = found;
    }
}

// A load that failed after the decode budget refused it memory answers "Memory insufficient",
// whatever the loader made of the refusal.
NRESULT BudgetAnswer(const NDecodeScope& scope, NRESULT result)
{
    // Example: a loader that fails with its own error code after the budget refused it memory is
    // reported as NR_NOT_ENOUGH_MEMORY; a success stays a success even if an allocation was
    // refused along the way.
    return result != NR_OK && scope.Refused() ? NR_NOT_ENOUGH_MEMORY : result;
}

}  // namespace

// Each case makes a fresh object owned by the caller; the plug-in id is absent because
// MakePlugInReader and MakeWriter build plug-in objects through the plug-in host.
std::unique_ptr<NImageFile> CreateImageFileObject(FileType id)
{
    switch (id) {
    case FT_ANI: return Make<NImageFileANI>();
    case FT_BMP: return Make<NImageFileBMP>();
    case FT_CLP: return Make<NImageFileCLP>();
    case FT_CUT: return Make<NImageFileCUT>();
    case FT_DCX: return Make<NImageFileDCX>();
    case FT_DWG: return Make<NImageFileDWG>();
    case FT_EMF: return Make<NImageFileEMF>();
    case FT_EPS: return Make<NImageFileEPS>();
    case FT_FLT: return Make<NImageFileFLT>();
    case FT_GEM: return Make<NImageFileGEM>();
    case FT_GIF: return Make<NImageFileGIF>();
    case FT_HDR: return Make<NImageFileHDR>();
    case FT_HRZ: return Make<NImageFileHRZ>();
    case FT_ICO: return Make<NImageFileICO>();
    case FT_IFF: return Make<NImageFileIFF>();
    case FT_JNG: return Make<NImageFileJNG>();
    case FT_JPG: return Make<NImageFileJPG>();
    case FT_JP2: return Make<NImageFileJP2>();
    case FT_JPP: return Make<NImageFileJPP>();
    case FT_MAC: return Make<NImageFileMAC>();
    case FT_MNG: return Make<NImageFileMNG>();
    case FT_MSP: return Make<NImageFileMSP>();
    case FT_PCD: return Make<NImageFilePCD>();
    case FT_PCT: return Make<NImageFilePCT>();
    case FT_PCX: return Make<NImageFilePCX>();
    case FT_PIC: return Make<NImageFilePIC>();
    case FT_PIX: return Make<NImageFilePIX>();
    case FT_PNG: return Make<NImageFilePNG>();
    case FT_PPP: return Make<NImageFilePPP>();
    case FT_PSD: return Make<NImageFilePSD>();
    case FT_RAS: return Make<NImageFileRAS>();
    case FT_RLA: return Make<NImageFileRLA>();
    case FT_SGI: return Make<NImageFileSGI>();
    case FT_TGA: return Make<NImageFileTGA>();
    case FT_TIF: return Make<NImageFileTIF>();
    case FT_WBMP: return Make<NImageFileWBMP>();
    case FT_XBM: return Make<NImageFileXBM>();
    case FT_ZBR: return Make<NImageFileZBR>();
    case FT_PFM: return Make<NImageFilePFM>();
    case FT_PDF: return Make<NImageFilePDF>();
    case FT_LMC: return Make<NImageFileLMC>();
    case FT_JXR: return Make<NImageFileJXR>();
    case FT_PIC2: return Make<NImageFilePIC2>();
    case FT_PIC3: return Make<NImageFilePIC3>();
    case FT_IFF2: return Make<NImageFileIFF2>();
    case FT_WEBP: return Make<NImageFileWEBP>();
    case FT_MPO: return Make<NImageFileMPO>();
    case FT_JPS: return Make<NImageFileJPS>();
    case FT_HEIC: return Make<NImageFileHEIC>();
    default:
        // No class: the name-only ids, the plug-in id (made by the plug-in host), the formats
        // whose classes are not part of the program, and everything outside 0..60.
        return nullptr;
    }
}

// The scope spans both the search and the fallback, so BudgetAnswer sees a refusal from either
// one; the fallback runs only on 200, and a bad_alloc thrown anywhere inside becomes
// NR_NOT_ENOUGH_MEMORY.
NRESULT LoadImageFileWith(ImageFileMaker maker, std::unique_ptr<NImageFile>& out, const wchar_t* path,
                          uint8_t preview, uint8_t quick, ImageLoadOptions* options, FileType id)
{
    if (!path)
        return NR_FILE_NOT_FOUND;
    NDecodeScope scope;
    NRESULT result;
    try {
        result = SearchAndLoad(maker, &out, nullptr, path, preview, quick, options, id);
        if (result == NR_NOT_THIS_FORMAT)
            result = LoadFallbackImageFile(path, out);
    } catch (const std::bad_alloc&) {
        result = NR_NOT_ENOUGH_MEMORY;
    }
    return BudgetAnswer(scope, result);
}

NRESULT LoadImageIntoBitmapWith(ImageFileMaker maker, NImageBuffer& target, const wchar_t* path, uint8_t preview,
                                uint8_t quick, ImageLoadOptions* options, FileType id)
{
    if (!path)
        return NR_FILE_NOT_FOUND;
    NDecodeScope scope;
    NRESULT result;
    try {
        // Passing a target means every object is destroyed inside the search, and out is never
        // written.
        result = SearchAndLoad(maker, nullptr, &target, path, preview, quick, options, id);
        if (result == NR_NOT_THIS_FORMAT)
            result = LoadFallbackIntoBitmap(path, target);
    } catch (const std::bad_alloc&) {
        result = NR_NOT_ENOUGH_MEMORY;
    }
    return BudgetAnswer(scope, result);
}

NRESULT LoadImageFile(std::unique_ptr<NImageFile>& out, const wchar_t* path, uint8_t preview, uint8_t quick,
                      ImageLoadOptions* options, FileType id)
{
    return LoadImageFileWith(CreateImageFileObject, out, path, preview, quick, options, id);
}

NRESULT LoadImageIntoBitmap(NImageBuffer& target, const wchar_t* path, uint8_t preview, uint8_t quick,
                            ImageLoadOptions* options, FileType id)
{
    return LoadImageIntoBitmapWith(CreateImageFileObject, target, path, preview, quick, options, id);
}

// Out receives a holder whether or not a JPEG was found, unless the holder itself cannot be made.
// Its id is 0 only for 200; for any other answer it takes the extension's id, and the picture is
// copied only when the JPEG decode left a valid one.
NRESULT LoadFallbackImageFile(const wchar_t* path, std::unique_ptr<NImageFile>& out)
{
    if (!path)
        return NR_FILE_NOT_FOUND;
    NImageFileJPG jpeg;
    const NRESULT result = jpeg.LoadEmbeddedJpeg(path, nullptr);
    std::unique_ptr<NImageFileGeneric> holder = Make<NImageFileGeneric>();
    if (!holder)
        return NR_NOT_ENOUGH_MEMORY;
    holder->SetFileName(path);
    if (result == NR_NOT_THIS_FORMAT) {
        holder->formatId = 0;
    } else {
        holder->formatId = FormatFromExtension(path);
        if (jpeg.picture.valid)
            holder->picture.Copy(jpeg.picture);
    }
    out = std::move(holder);
    return result;
}

NRESULT LoadFallbackIntoBitmap(const wchar_t* path, NImageBuffer& target)
{
    if (!path)
        return NR_FILE_NOT_FOUND;
    NImageFileJPG jpeg;
    return jpeg.LoadEmbeddedJpeg(path, &target);
}

// MakeWriter reads options only to find a plug-in, so the save settings are applied to the writer
// separately before the save.
NRESULT SaveImageFile(NImageBuffer* picture, const wchar_t* path, FileType id, ImageSaveOptions* options)
{
    if (!path)
        return NR_FILE_NOT_FOUND;
    if (id == 0)
        id = FormatFromExtension(path);
    const std::unique_ptr<NImageFile> writer = MakeWriter(id, path, options);
    if (!writer)
        return NR_NO_WRITER;
    if (options)
        writer->SetSaveOptions(options);
    return writer->Save(path, picture, nullptr);
}

// An id of 0 becomes the source's own id, so the test that follows sends it down the path where
// the source writes itself.
NRESULT SaveImageFileFrom(NImageFile* source, const wchar_t* path, FileType id, ImageSaveOptions* options)
{
    if (!path || !source)
        return NR_FILE_NOT_FOUND;
    if (id == 0)
        id = source->GetFormatId();
    if (id == source->GetFormatId()) {
        if (options)
            source->SetSaveOptions(options);
        return source->Save(path, nullptr, nullptr);
    }
    const std::unique_ptr<NImageFile> writer = MakeWriter(id, path, options);
    if (!writer)
        return NR_NO_WRITER;
    if (options)
        writer->SetSaveOptions(options);
    // A writer for another format takes both picture and metadata from the source.
    return writer->SaveFrom(path, source);
}

NRESULT LoadImageFromResource(NImageBuffer& target, HMODULE module, const wchar_t* name, const wchar_t* type)
{
    DWORD size = 0;
    // The first call passes no buffer and only asks for the size; the second call fills a buffer
    // of exactly that size.
    if (!LoadResourceData(module, name, type, nullptr, &size) || size == 0)
        return NR_RESOURCE_NOT_VALID;
    std::vector<uint8_t> bytes;
    try {
        // A failed allocation of the copy counts as a fetch failure, not a memory answer.
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return NR_RESOURCE_FETCH_FAILED;
    }
    if (!LoadResourceData(module, name, type, bytes.data(), &size))
        return NR_RESOURCE_FETCH_FAILED;

    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t unique[MAX_PATH + 1] = {};
    // A return above MAX_PATH means the folder name did not fit the buffer.
    const DWORD folderLength = GetTempPathW(MAX_PATH, folder);
    if (folderLength == 0 || folderLength > MAX_PATH || !GetTempFileNameW(folder, L"dlv", 0, unique))
        return NR_FILE_OPEN_WRITE;
    // GetTempFileNameW made the unique name as an empty file; the picture goes to that name with
    // an extension for its format, and both files are removed afterwards.
    const uint8_t* data = bytes.data();
    const wchar_t* extension = L"";
    // When none of these signatures matches, the extension stays empty, picturePath is the unique
    // file itself, and the load has to rely on content detection.
    if (NImageFileBMP::IsFormat(data, 0, size))
        extension = L".bmp";
    else if (NImageFilePNG::IsFormat(data, 0, size))
        extension = L".png";
    else if (NImageFileJPG::IsFormat(data, 0, size))
        extension = L".jpg";
    else if (NImageFileTGA::IsFormat(data, 0, size))
        extension = L".tga";
    std::wstring picturePath = std::wstring(unique) + extension;

    {
        // The handle is closed at the end of this block, before the load opens the file; a short
        // or failed write is not checked here and shows up as a failed load.
        const KernelHandleOwner file(CreateFileW(picturePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                 FILE_ATTRIBUTE_TEMPORARY, nullptr));
        DWORD written = 0;
        if (file)
            WriteFile(file.Get(), data, size, &written, nullptr);
    }
    // The in-memory copy is freed before decoding so both are not held at the same time.
    bytes.clear();
    bytes.shrink_to_fit();

    // Id 0 lets the extension chosen above pick the first format; preview is 0 and quick is 1.
    const NRESULT result = LoadImageIntoBitmap(target, picturePath.c_str(), 0, 1, nullptr, 0);
    DeleteFileW(picturePath.c_str());
    // With an extension there are two files, the empty unique one and the picture; without one
    // they are the same file and were already removed.
    if (*extension)
        DeleteFileW(unique);
    return result;
}
