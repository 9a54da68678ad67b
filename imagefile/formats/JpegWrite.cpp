// The JPEG format class's writing: the picture with its comment, EXIF, XMP and IPTC.
#include "imagefile/formats/NImageFileJPG.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/MallocOwner.h"
#include "base/ScopedFile.h"
#include "base/Utf8.h"
#include "imagefile/formats/JpegLib.h"
#include "imagefile/formats/JpegMetadata.h"

namespace {

// Encodes a picture buffer into a JPEG file through libjpeg, adding comment, EXIF, XMP and IPTC
// segments. Save chooses the comment, refreshes and serialises the EXIF block and builds the IPTC
// resource block from the metadata, then hands everything to WriteJpeg. WriteJpeg converts and
// caps the comment, wraps the XMP packet in its signature, rejects any segment too long for a
// marker, opens the file and runs RunEncode. RunEncode configures libjpeg behind a setjmp error
// exit, writes the segments right after jpeg_start_compress and feeds rows starting from the
// buffer's last row; any failure deletes the partly written file.
constexpr size_t kMaxSegmentData = 65533;   // a JPEG segment's length field counts itself
// Comment length is capped twice: Save cuts it to kMaxSavedCommentCharacters wide characters, then
// WriteJpeg cuts the ANSI bytes to kMaxCommentBytes, so a 1500-character comment becomes 1023
// characters and then 254 bytes.
constexpr size_t kMaxCommentBytes = 254;
constexpr int kMaxSavedCommentCharacters = 1023;

// State for one compression: the libjpeg object, its error manager with the jump buffer, the open
// output stream and the current converted row. The row lives here rather than in a local so that
// ReleaseEncode can still free it when a libjpeg error jumps out of jpeg_write_scanlines.
struct EncodeJob {
    jpeg_compress_struct cinfo;
    JpegErrorManager error;
    FILE* file;
    RowBlock row;              // a row of the picture, freed after it is written
};

// Destroys the compressor and frees any row still held; the output file stays with the ScopedFile
// in WriteJpeg.
void ReleaseEncode(EncodeJob& job)
{
    jpeg_destroy_compress(&job.cinfo);
    job.row.reset();
}

// Built by WriteJpeg for RunEncode. The comment and xmp pointers must be non-null because
// RunEncode dereferences them, while a null EXIF or Photoshop pointer or a zero length makes
// RunEncode skip that segment.
struct EncodeRequest {
    const NImageBuffer* picture;
    int quality;
    bool optimize;
    float smoothing;
    bool progressive;
    const std::string* comment;        // ANSI bytes, written when not empty
    const std::vector<uint8_t>* xmp;   // the whole segment, written when not empty
    const uint8_t* exif;
    size_t exifLength;
    const uint8_t* photoshop;
    size_t photoshopLength;
};

// True for an 8-bit picture whose 256 palette entries are all grey.
bool HasGreyPalette(const NImageBuffer& picture)
{
    if (picture.bpp != 8)
        return false;
    // Reads palette entries 0 to 255, so an 8-bit buffer's palette must hold 256 entries; a grey
    // result makes RunEncode write one channel instead of three.
    for (int i = 0; i < 256; ++i) {
        if (picture.palette[i][0] != picture.palette[i][1] || picture.palette[i][1] != picture.palette[i][2])
            return false;
    }
    return true;
}

// Returns false after a libjpeg error (the job is then released).
bool RunEncode(EncodeJob& job, const EncodeRequest& request, NImageFileJPG* owner)
{
    jpeg_compress_struct& cinfo = job.cinfo;
    // The setjmp below is where a libjpeg error returns; it is armed before jpeg_create_compress
    // so that errors from every later libjpeg call land there.
    SetUpJpegErrorManager(job.error, owner);
    cinfo.err = &job.error.pub;
    if (__builtin_setjmp(job.error.jump)) {
        ReleaseEncode(job);
        return false;
    }

    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, job.file);

    const NImageBuffer& picture = *request.picture;
    const bool grey = HasGreyPalette(picture);
    cinfo.image_width = static_cast<JDIMENSION>(picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(picture.height);
    cinfo.input_components = grey ? 1 : 3;
    // Rows are handed over blue-first; libjpeg stores them as standard red-first colour.
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    // jpeg_set_defaults must come after in_color_space because it derives the JPEG colour space
    // and component count from it; the settings that follow override its defaults.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, request.quality, TRUE);
    // A smoothing of 0.25 becomes a libjpeg smoothing factor of 25.
    cinfo.smoothing_factor = static_cast<int>(request.smoothing * 100.0f);
    cinfo.optimize_coding = request.optimize ? TRUE : FALSE;
    // Density unit 1 means dots per inch in the JFIF header, so the buffer's DPI values go
    // straight into the two density fields.
    cinfo.density_unit = 1;
    cinfo.X_density = static_cast<UINT16>(picture.dpiX);
    cinfo.Y_density = static_cast<UINT16>(picture.dpiY);
    // The first component is sampled at twice the horizontal rate of the others; a grey picture
    // has only that one component.
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 1;
    for (int c = 1; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    if (request.progressive)
        jpeg_simple_progression(&cinfo);
    // libjpeg accepts markers only between jpeg_start_compress and the first jpeg_write_scanlines,
    // so the segments go here, in the order comment, EXIF APP1, XMP APP1, Photoshop APP13.
    jpeg_start_compress(&cinfo, TRUE);

    if (!request.comment->empty())
        jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(request.comment->data()),
                          static_cast<unsigned>(request.comment->size()));
    if (request.exif && request.exifLength)
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, request.exif, static_cast<unsigned>(request.exifLength));
    if (!request.xmp->empty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, request.xmp->data(), static_cast<unsigned>(request.xmp->size()));
    if (request.photoshop && request.photoshopLength)
        jpeg_write_marker(&cinfo, JPEG_APP0 + 13, request.photoshop, static_cast<unsigned>(request.photoshopLength));

    JSAMPARRAY greyRow = nullptr;
    // The grey row comes from libjpeg's per-image pool, which libjpeg releases on finish or
    // destroy.
    if (grey)
        greyRow = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                             cinfo.image_width, 1);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The first JPEG scanline comes from the buffer's last row: with a height of 4, scanline 0
        // reads buffer row 3 and scanline 3 reads row 0.
        const int scanLine = picture.height - 1 - static_cast<int>(cinfo.next_scanline);
        JSAMPROW samples = nullptr;
        if (grey) {
            // The palette says which grey each index stands for.
            const uint8_t* indexes = picture.bits + static_cast<size_t>(scanLine) * picture.stride;
            for (JDIMENSION x = 0; x < cinfo.image_width; ++x)
                greyRow[0][x] = picture.palette[indexes[x]][0];
            samples = greyRow[0];
        } else {
            // GetRowAs returns the row at 24 bits per pixel; a null result releases the job and
            // fails the save.
            job.row = picture.GetRowAs(24, scanLine);
            if (!job.row) {
                ReleaseEncode(job);
                return false;
            }
            samples = job.row.get();
        }
        jpeg_write_scanlines(&cinfo, &samples, 1);
        // Freed before the next row, so at most one converted row is held at a time.
        job.row.reset();
    }
    jpeg_finish_compress(&cinfo);
    ReleaseEncode(job);
    return true;
}

}  // namespace

NRESULT NImageFileJPG::Save(const wchar_t* path, NImageBuffer* givenPicture, ImageMetadata* givenMetadata)
{
    const NImageBuffer* toSave = PictureToSave(givenPicture);
    if (!toSave)
        return NR_PICTURE_NOT_VALID;
    const NImageBuffer& image = *toSave;
    ImageMetadata& meta = MetadataOrOwn(givenMetadata);
    // The picture is checked before the path, so a missing picture reports NR_PICTURE_NOT_VALID
    // even when the path is also missing.
    if (!path)
        return NR_FILE_OPEN_WRITE;

    // Comment: the metadata's, else the options' default, when it has two or more characters.
    NString comment;
    // With a one-character metadata comment and an empty default, comment stays empty and
    // WriteJpeg writes no COM segment.
    if (meta.comment.GetLength() >= 2)
        comment = meta.comment;
    else if (saveOptions.jpegComment.GetLength() >= 2)
        comment = saveOptions.jpegComment;
    if (comment.GetLength() > kMaxSavedCommentCharacters)
        comment = comment.Left(kMaxSavedCommentCharacters);

    // EXIF: a camera's tags are kept, but resolution, size and orientation describe this picture.
    NExifHolder& exif = meta.exif;
    // UpdateExifForSave runs even when hasExif is false; only a block with hasExif set and data
    // present is serialised, and otherwise saved stays null and exifLength 0, so no EXIF segment
    // is written.
    UpdateExifForSave(exif, image);
    unsigned char* saved = nullptr;
    unsigned int exifLength = 0;
    if (exif.hasExif && exif.data)
        exif_data_save_data(exif.data, &saved, &exifLength);
    // MallocOwner holds the serialised bytes until Save returns, which is after WriteJpeg has
    // written them to the file.
    const MallocOwner<unsigned char> exifBytes(saved);

    // IPTC in a Photoshop image-resource block.
    std::vector<uint8_t> photoshop;
    // A failed IPTC block fails the whole save with NR_ENCODE_FAILED before any file is opened.
    const bool photoshopFailed = !MakePhotoshopIptcBlock(meta.iptc, photoshop);

    NRESULT result = NR_ENCODE_FAILED;
    if (!photoshopFailed) {
        const std::string xmp = meta.xmp;
        result = WriteJpeg(this, path, image, saveOptions.jpegQuality, saveOptions.jpegOptimize != 0,
                           saveOptions.jpegSmoothing, saveOptions.jpegProgressive != 0, comment.c_str(), xmp,
                           exifBytes.get(), exifLength, photoshop.data(), photoshop.size());
    }
    return result;
}

NRESULT NImageFileJPG::WriteJpeg(NImageFileJPG* owner, const wchar_t* path, const NImageBuffer& image, int quality,
                                 bool optimize, float smoothing, bool progressive, const wchar_t* comment,
                                 const std::string& xmp, const uint8_t* exif, size_t exifLength,
                                 const uint8_t* photoshop, size_t photoshopLength)
{
    if (!image.valid)
        return NR_PICTURE_NOT_VALID;

    std::string commentBytes;
    // Only comments of two or more wide characters are written, and the 254 cap is applied after
    // ANSI conversion, so it counts bytes, not characters.
    if (comment && std::wcslen(comment) > 1) {
        commentBytes = AnsiFromWide(comment);
        if (commentBytes.size() > kMaxCommentBytes)
            commentBytes.resize(kMaxCommentBytes);
    }
    std::vector<uint8_t> xmpSegment;
    // XMP of 10 bytes or fewer is dropped. The packet ends at its first zero byte and is capped at
    // 65535 bytes; the segment is signature, packet and one terminating zero.
    if (xmp.size() > 10) {
        size_t packetLength = std::strlen(xmp.c_str());
        if (packetLength > 65535)
            packetLength = 65535;
        xmpSegment.reserve(kXmpSignatureLength + packetLength + 1);
        xmpSegment.insert(xmpSegment.end(), kXmpSignature, kXmpSignature + kXmpSignatureLength);
        xmpSegment.insert(xmpSegment.end(), xmp.data(), xmp.data() + packetLength);
        xmpSegment.push_back(0);
    }
    // A segment that does not fit its 16-bit length fails the save before the file exists.
    if ((exif && exifLength > kMaxSegmentData) || xmpSegment.size() > kMaxSegmentData ||
        (photoshop && photoshopLength > kMaxSegmentData))
        return NR_ENCODE_FAILED;

    if (!path)
        return NR_FILE_OPEN_WRITE;
    ScopedFile file(path, L"wb");
    if (!file)
        return NR_FILE_OPEN_WRITE;

    EncodeJob job{};
    job.file = file.Get();
    EncodeRequest request = {};
    request.picture = &image;
    request.quality = quality;
    request.optimize = optimize;
    request.smoothing = smoothing;
    request.progressive = progressive;
    request.comment = &commentBytes;
    request.xmp = &xmpSegment;
    request.exif = exif;
    // A null pointer forces the length to zero, matching RunEncode's check of pointer and length
    // together.
    request.exifLength = exif ? exifLength : 0;
    request.photoshop = photoshop;
    request.photoshopLength = photoshop ? photoshopLength : 0;
    const bool encoded = RunEncode(job, request, owner);
    ReleaseEncode(job);
    // Close is checked because buffered data is flushed at close, so a write error may only show
    // there; after any failure the incomplete file is deleted.
    const bool closed = file.Close();
    if (!encoded || !closed) {
        DeleteFileW(path);
        return NR_ENCODE_FAILED;
    }
    return NR_OK;
}
