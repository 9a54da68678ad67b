/*
 * Reads and prepares JPEG metadata through libexif, libiptcdata and Little CMS. EXIF comes from a
 * pass of libexif's loader over the file, and the orientation and preview texts are then read from
 * the resulting ExifData. The comment, XMP and ICC readers walk the marker list that libjpeg saved
 * while reading the header, so those markers must have been saved before jpeg_read_header runs. A
 * joined ICC profile becomes an sRGB transform that matches the decoder's output layout. For
 * saving, the EXIF layout tags are rewritten and the thumbnail bytes dropped, and IPTC is packed
 * into a Photoshop resource block.
 */
#include "imagefile/formats/JpegMetadata.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <libexif/exif-loader.h>
#include <libexif/exif-utils.h>
#include <libiptcdata/iptc-jpeg.h>

#include "base/InputFile.h"
#include "base/SystemOwners.h"
#include "base/Utf8.h"

namespace {

// An ICC profile chunk: "ICC_PROFILE", a zero byte, the sequence number and the chunk count.
constexpr char kIccSignature[] = "ICC_PROFILE";
// The 11-character name, its zero byte, the sequence number at index 12 and the chunk count at
// index 13.
constexpr unsigned kIccHeaderLength = 14;
// Sequence numbers are one byte, so the chunk table has 256 slots with slot 0 unused.
constexpr int kMaxIccMarkers = 255;

constexpr unsigned kXmpMinMarker = 50;
constexpr unsigned kXmpMaxMarker = 63999;
constexpr int kMaxCommentCharacters = 1999;
constexpr int kMaxExifTextCharacters = 199;
// The output buffer given to iptc_jpeg_ps3_save_iptc; IPTC data needing more fails.
constexpr size_t kPhotoshopBlockSize = 65536;
constexpr char kSoftwareText[] = "NImageFileJPG 1.0.2";

ExifEntry* FindExifEntry(ExifData* data, int ifd, ExifTag tag)
{
    // A null data pointer or an out-of-range or empty directory gives null, so the readers below
    // work when no EXIF is present.
    if (!data || ifd < 0 || ifd >= EXIF_IFD_COUNT || !data->ifd[ifd])
        return nullptr;
    return exif_content_get_entry(data->ifd[ifd], tag);
}

// The tag's value as libexif formats it, as UTF-16; empty when the tag is absent.
NString ExifText(ExifData* data, int ifd, ExifTag tag)
{
    ExifEntry* entry = FindExifEntry(data, ifd, tag);
    if (!entry)
        return NString(L"");
    char value[1024] = {};
    exif_entry_get_value(entry, value, sizeof(value));
    // The last byte is forced to zero so strlen stops inside the 1024 bytes whatever libexif
    // wrote.
    value[sizeof(value) - 1] = '\0';
    return NStringFromAnsi(value, std::strlen(value), kMaxExifTextCharacters);
}

// The file's last-write time in local time, "year/month/day hour:minute". False when the file
// cannot be opened for the query.
bool FileDateText(const wchar_t* path, NString& text)
{
    // Read, write and delete sharing lets the time be read while another program has the file
    // open.
    const KernelHandleOwner file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    FILETIME written = {};
    const BOOL gotTime = GetFileTime(file.Get(), nullptr, nullptr, &written);
    FILETIME local = {};
    SYSTEMTIME time = {};
    // A failing time query or conversion still returns true with a fixed error text, which the
    // caller then stores as the date.
    if (!gotTime || !FileTimeToLocalFileTime(&written, &local) || !FileTimeToSystemTime(&local, &time)) {
        text = L"Err: FormatFileDateToString()";
        return true;
    }
    // Each field is padded to two digits, so month 3 prints as 03, while the year prints whole.
    text.Format(L"%.2d/%.2d/%.2d %2.2d:%2.2d", time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute);
    return true;
}

bool IsIccMarker(const jpeg_saved_marker_ptr marker)
{
    // The comparison covers the name's terminating zero as well, and the length check guarantees
    // that bytes 12 and 13 exist for the profile reader.
    return marker->marker == JPEG_APP0 + 2 && marker->data && marker->data_length >= kIccHeaderLength &&
           std::memcmp(marker->data, kIccSignature, sizeof(kIccSignature)) == 0;
}

}  // namespace

// ---- EXIF ----

bool ExifHasContent(const ExifData* data)
{
    if (!data)
        return false;
    // Thumbnail bytes count as content even when every directory is empty.
    if (data->data || data->size)
        return true;
    for (int i = 0; i < EXIF_IFD_COUNT; ++i) {
        if (data->ifd[i] && data->ifd[i]->count)
            return true;
    }
    return false;
}

ExifData* ReadJpegExif(const wchar_t* path)
{
    InputFile file(path);
    if (!file)
        return nullptr;
    ExifLoader* loader = exif_loader_new();
    if (!loader)
        return nullptr;
    unsigned char buffer[1024];
    for (;;) {
        const size_t got = file.Read(buffer, sizeof(buffer));
        if (got == 0)
            break;
        // libexif's loader returns 0 once it has enough data or the data holds no EXIF, so the
        // file is not read further than needed.
        if (!exif_loader_write(loader, buffer, static_cast<unsigned int>(got)))
            break;
    }
    file.Close();
    ExifData* data = exif_loader_get_data(loader);
    // The returned ExifData belongs to the caller and outlives the loader.
    exif_loader_unref(loader);
    return data;
}

int JpegExifOrientation(ExifData* data)
{
    const ExifEntry* entry = FindExifEntry(data, EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    // The checks guarantee two readable bytes for exif_get_short; the value itself is not
    // range-checked, so callers test for 2 to 8.
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || !entry->data || entry->size < 2)
        return 1;
    return exif_get_short(entry->data, exif_data_get_byte_order(data));
}

void ReadPreviewExifTexts(ImageMetadata& metadata, const wchar_t* path)
{
    ExifData* data = metadata.exif.data;
    double x = 0.0;
    double y = 0.0;
    metadata.exif.GetTagDouble(x, EXIF_IFD_0, EXIF_TAG_X_RESOLUTION);
    metadata.exif.GetTagDouble(y, EXIF_IFD_0, EXIF_TAG_Y_RESOLUTION);
    // Cut to whole dots per inch; 1 or less (also absent or nonsense values) means 96.
    const int resolutionX = (x >= 2.0 && x < static_cast<double>(INT_MAX)) ? static_cast<int>(x) : 96;
    // Values are truncated: 72.9 becomes 72, while 1.9, 0, or an absent tag becomes 96.
    const int resolutionY = (y >= 2.0 && y < static_cast<double>(INT_MAX)) ? static_cast<int>(y) : 96;
    metadata.resolutionX = resolutionX;
    metadata.resolutionY = resolutionY;

    metadata.make = ExifText(data, EXIF_IFD_0, EXIF_TAG_MAKE);
    metadata.model = ExifText(data, EXIF_IFD_0, EXIF_TAG_MODEL);
    // Software stands in for the make only when both make and model are empty.
    if (metadata.make.IsEmpty() && metadata.model.IsEmpty())
        metadata.make = ExifText(data, EXIF_IFD_0, EXIF_TAG_SOFTWARE);

    // Presence, not content, chooses the source: original, then digitized, then the main
    // directory's date, even if the chosen entry formats as empty.
    if (FindExifEntry(data, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL))
        metadata.date = ExifText(data, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL);
    else if (FindExifEntry(data, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED))
        metadata.date = ExifText(data, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED);
    else
        metadata.date = ExifText(data, EXIF_IFD_0, EXIF_TAG_DATE_TIME);
    // An all-zero placeholder date is treated like a missing one; if the file cannot be opened,
    // the date stays as it was.
    if (metadata.date.IsEmpty() || metadata.date.Compare(L"0000:00:00 00:00:00") == 0) {
        NString fileDate;
        if (FileDateText(path, fileDate))
            metadata.date = fileDate;
    }
}

// ---- Markers kept by the decoder ----

void ReadJpegComments(jpeg_decompress_struct& cinfo, ImageMetadata& metadata)
{
    // Cleared first so a previous load's comment is dropped; several COM markers are joined
    // without a separator.
    metadata.comment = L"";
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next) {
        if (marker->marker != JPEG_COM || !marker->data || marker->data_length == 0)
            continue;
        NString text = NStringFromAnsi(reinterpret_cast<const char*>(marker->data), marker->data_length,
                                       kMaxCommentCharacters);
        metadata.comment += text;
    }
}

void ReadJpegXmp(jpeg_decompress_struct& cinfo, ImageMetadata& metadata)
{
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next) {
        // APP1 also carries EXIF, so the signature test below picks out XMP.
        if (marker->marker != JPEG_APP0 + 1 || !marker->data)
            continue;
        const unsigned length = marker->data_length;
        if (length < kXmpMinMarker || length > kXmpMaxMarker)
            continue;
        if (std::memcmp(marker->data, kXmpSignature, kXmpSignatureLength) != 0)
            continue;
        const char* packet = reinterpret_cast<const char*>(marker->data + kXmpSignatureLength);
        const size_t available = length - kXmpSignatureLength;
        const void* zero = std::memchr(packet, 0, available);
        // The packet stops at its first zero byte, or takes the whole remainder if there is none;
        // each matching marker overwrites the last.
        const size_t packetLength = zero ? static_cast<size_t>(static_cast<const char*>(zero) - packet) : available;
        metadata.xmp.assign(packet, packetLength);
    }
}

std::unique_ptr<uint8_t[]> ReadJpegIccProfile(jpeg_decompress_struct& cinfo, size_t& profileLength)
{
    profileLength = 0;
    int count = 0;
    jpeg_saved_marker_ptr chunks[kMaxIccMarkers + 1] = {};
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next) {
        if (!IsIccMarker(marker))
            continue;
        const int chunkCount = GETJOCTET(marker->data[13]);
        const int sequence = GETJOCTET(marker->data[12]);
        // The first chunk fixes the count, and any chunk that disagrees discards the whole
        // profile.
        if (count == 0)
            count = chunkCount;
        else if (chunkCount != count)
            return nullptr;
        // A sequence of 0, above the count, or seen twice gives no profile; the count is one byte,
        // so the table index stays in range.
        if (sequence == 0 || sequence > count || chunks[sequence])
            return nullptr;
        chunks[sequence] = marker;
    }
    if (count == 0)
        return nullptr;
    size_t total = 0;
    // With a count of 3 but only chunks 1 and 3 present, slot 2 is null and nothing is allocated.
    for (int i = 1; i <= count; ++i) {
        if (!chunks[i])
            return nullptr;
        // IsIccMarker guarantees at least 14 bytes, so this cannot wrap; a header-only chunk adds
        // 0.
        total += chunks[i]->data_length - kIccHeaderLength;
    }
    if (total == 0)
        return nullptr;
    std::unique_ptr<uint8_t[]> profile(new (std::nothrow) uint8_t[total]);
    if (!profile)
        return nullptr;
    size_t at = 0;
    for (int i = 1; i <= count; ++i) {
        const size_t part = chunks[i]->data_length - kIccHeaderLength;
        std::memcpy(profile.get() + at, chunks[i]->data + kIccHeaderLength, part);
        at += part;
    }
    profileLength = total;
    return profile;
}

cmsHTRANSFORM CreateJpegProfileTransform(cmsContext context, const uint8_t* profile, size_t length,
                                         J_COLOR_SPACE outputSpace)
{
    // The length is narrowed to a 32-bit lcms size, so larger profiles are refused.
    if (length > UINT_MAX || !context)
        return nullptr;
    cmsHPROFILE input = cmsOpenProfileFromMemTHR(context, profile, static_cast<cmsUInt32Number>(length));
    if (!input)
        return nullptr;
    cmsUInt32Number inputFormat = 0;
    const cmsColorSpaceSignature space = cmsGetColorSpace(input);
    // Only a CMYK profile with CMYK output, or an RGB profile with BGR output, gets a transform;
    // the reversed CMYK layout matches the inverted samples the decoder gives.
    if (outputSpace == JCS_CMYK && space == cmsSigCmykData)
        inputFormat = TYPE_CMYK_8_REV;
    else if (outputSpace == JCS_EXT_BGR && space == cmsSigRgbData)
        inputFormat = TYPE_BGR_8;
    cmsHTRANSFORM transform = nullptr;
    if (inputFormat) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(context);
        if (srgb) {
            // The transform keeps what it needs from the profiles, so both profiles are closed
            // right after it is made.
            transform = cmsCreateTransformTHR(context, input, inputFormat, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
            cmsCloseProfile(srgb);
        }
    }
    cmsCloseProfile(input);
    return transform;
}

// ---- Saving ----

void UpdateExifForSave(NExifHolder& exif, const NImageBuffer& picture)
{
    // The orientation the data names stays: the pixels were not turned by it (a load that turns
    // them sets it to 1).
    int orientation = 1;
    if (exif.hasExif && exif.data) {
        // Read before the layout tags are rewritten, then set again at the end only when it is 2
        // to 8.
        orientation = JpegExifOrientation(exif.data);
        RemovePictureLayoutTags(exif);
        if (exif.data->data) {
            // The thumbnail is freed through libexif's default allocator, or with free when none
            // can be made.
            ExifMem* mem = exif_mem_new_default();
            if (mem) {
                exif_mem_free(mem, exif.data->data);
                exif_mem_unref(mem);
            } else {
                std::free(exif.data->data);
            }
            exif.data->data = nullptr;
        }
        // With null data and zero size, no thumbnail is written.
        exif.data->size = 0;
    } else {
        // Without EXIF, orientation stays 1 and no orientation tag is set.
        ResetExifForWriter(exif, kSoftwareText);
    }
    SetPictureLayoutTags(exif, picture.dpiX, picture.dpiY, picture.width, picture.height);
    if (orientation >= 2 && orientation <= 8)
        exif.SetTagInt(orientation, EXIF_IFD_0, EXIF_TAG_ORIENTATION);
}

bool MakePhotoshopIptcBlock(NIptcHolder& iptc, std::vector<uint8_t>& block)
{
    block.clear();
    if (!iptc.hasIptc || !iptc.data)
        return true;
    iptc_data_sort(iptc.data);
    unsigned char* iptcBytes = nullptr;
    unsigned int iptcLength = 0;
    // A failure to serialize leaves the block empty and returns true, the same as having no IPTC.
    if (iptc_data_save(iptc.data, &iptcBytes, &iptcLength) != 0 || !iptcBytes)
        return true;
    block.resize(kPhotoshopBlockSize);
    // Passing no existing Photoshop block makes a fresh one; a negative length means the data
    // could not be packed into the buffer.
    const int length = iptc_jpeg_ps3_save_iptc(nullptr, 0, iptcBytes, iptcLength, block.data(),
                                               static_cast<unsigned int>(block.size()));
    // The serialized bytes are freed before the result is checked, so both paths release them.
    iptc_data_free_buf(iptc.data, iptcBytes);
    if (length < 0) {
        block.clear();
        return false;
    }
    // Trimmed from the full buffer size to the bytes actually written.
    block.resize(static_cast<size_t>(length));
    return true;
}
