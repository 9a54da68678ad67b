/*
 * Reads the EXIF APP1 segment of a JPEG into list.facts and list.exif, and edits that segment in
 * place. ParseExifSegment checks the header and stores the byte order in list.exif.bigEndian,
 * which every GetExif and PutExif helper reads. WalkExifDirectory then recurses through the
 * directory chain and its sub-directories, handing GPS and maker-note entries to their own
 * parsers. All offsets count from the TIFF header, 8 bytes into the segment data. The walk records
 * where values lie (orientation values, the thumbnail directory, the thumbnail size value), and
 * the orientation and thumbnail edits rely on those records. They must therefore follow a parse of
 * the same segment data.
 */
#include "imagefile/ExifDirectory.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "base/ByteOrder.h"
#include "base/ScopedFile.h"
#include "base/Utf8.h"

namespace {

// Both sub-directories and next-directory links add one level of depth.
constexpr int kMaxDepth = 4;
// Real EXIF data has five directories; a crafted segment whose entries point back at their own
// directories would otherwise fan out to millions of walks within the depth limit.
constexpr int32_t kMaxDirectoriesPerSegment = 64;
// Keeps components × format size (at most 8) within 32 bits: 65536 × 8 = 524288.
constexpr uint32_t kMaxComponents = 65536;
constexpr uint32_t kExifHeaderSize = 8;   // two length bytes and "Exif" 00 00

// Indexed by the orientation value, 0 to 8.
const char* const kOrientationNames[9] = {
    "Undefined", "Normal", "flip horizontal", "rotate 180", "flip vertical",
    "transpose", "rotate 90", "transverse", "rotate 270",
};

// Format codes as stored in an entry; they also index the size table in ExifFormatSize.
enum ExifFormat {
    kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSByte = 6, kUndefined = 7,
    kSShort = 8, kSLong = 9, kSRational = 10, kFloat = 11, kDouble = 12,
};

// One directory entry, its value located and checked against the data.
struct EntryView {
    uint16_t tag = 0;
    int format = 0;
    uint32_t components = 0;
    // components × bytes per component; 0 for format 0.
    uint32_t byteCount = 0;
    uint32_t value = 0;       // offset of the value from the TIFF header
    bool external = false;    // the value lies at an offset (more than four bytes)
};

// Reads the entry at `entry` (12 bytes inside the data). False when the entry is to be skipped:
// an unknown format, too many components, or a value outside the data.
bool ReadEntry(const JpegSectionList& list, const uint8_t* tiff, uint32_t entry, uint32_t exifLength,
               int minFormat, EntryView& out)
{
    // An entry is tag (2 bytes), format (2), component count (4), then either the value or its
    // offset (4). Values of up to four bytes are read from the entry itself at entry+8. Callers
    // pass minFormat 1 to also reject format 0. For example, three kShort components take 6 bytes,
    // so they are external.
    const uint8_t* p = tiff + entry;
    out.tag = GetExifU16(list, p);
    out.format = GetExifU16(list, p + 2);
    out.components = GetExifU32(list, p + 4);
    if (out.format < minFormat || out.format > kDouble || out.components > kMaxComponents)
        return false;
    out.byteCount = out.components * ExifFormatSize(out.format);
    out.external = out.byteCount > 4;
    if (out.external) {
        const uint32_t offset = GetExifU32(list, p + 8);
        // The sum is done in 64 bits so that a huge offset cannot wrap past the check.
        if (static_cast<uint64_t>(offset) + out.byteCount > exifLength)
            return false;
        out.value = offset;
    } else {
        out.value = entry + 8;
    }
    return true;
}

int32_t WholePart(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(value);
}

// Copies at most `limit` bytes of a text value (never more than the value holds) and ends it.
void CopyText(char* destination, uint32_t limit, const uint8_t* value, uint32_t byteCount)
{
    // Stops at the first zero within the limit. The destination needs limit + 1 bytes, which is
    // why the callers pass sizeof - 1.
    const uint32_t n = byteCount < limit ? byteCount : limit;
    const size_t length = strnlen(reinterpret_cast<const char*>(value), n);
    memcpy(destination, value, length);
    destination[length] = '\0';
}

void CopyUserComment(JpegSectionList& list, uint8_t* tiff, uint32_t exifLength, const EntryView& e)
{
    uint8_t* value = tiff + e.value;
    // Trailing spaces are overwritten with zeros in the segment data itself, not in a copy.
    for (uint32_t end = e.byteCount; end > 0 && value[end - 1] == ' '; --end)
        value[end - 1] = 0;
    uint32_t n = e.byteCount;
    if (n > exifLength - e.value)
        n = exifLength - e.value;
    if (n > kJpegCommentSize - 1)
        n = kJpegCommentSize - 1;
    char* comment = list.facts.comment;
    uint32_t start = 0;
    // With an "ASCII" code, the text starts at the first byte from 5 to 9 that is neither zero nor
    // space. For example, "ASCII" 00 00 00 "Hi" starts at 8. If no such byte exists, start = n and
    // the comment is empty.
    if (n >= 6 && memcmp(value, "ASCII", 5) == 0) {
        start = n;
        for (uint32_t i = 5; i < 10 && i < n; ++i) {
            if (value[i] != 0 && value[i] != ' ') {
                start = i;
                break;
            }
        }
    }
    memcpy(comment, value + start, n - start);
    comment[n - start] = '\0';
}

// Keeps an even byte count and ends the text with two zero bytes. For example, byteCount 11 gives
// n 10 and 5 UTF-16 units.
void CopyWindowsComment(JpegSectionList& list, const uint8_t* value, uint32_t byteCount)
{
    // UTF-16 text with room for its two-byte terminator.
    uint32_t n = byteCount < kJpegCommentSize - 2 ? byteCount : kJpegCommentSize - 2;
    n &= ~1u;
    memcpy(list.facts.comment, value, n);
    list.facts.comment[n] = '\0';
    list.facts.comment[n + 1] = '\0';
    list.facts.commentUtf16Units = static_cast<int32_t>(n / 2);
}

// One GPS coordinate: three rationals as "DDd MMm SS.SSs" after the reference and a space.
void FormatCoordinate(const JpegSectionList& list, char* text, const uint8_t* value, int format)
{
    // Builds the printf pattern one component at a time. Denominators 1, 1 and 100 give "%2.0fd
    // %2.0fm %5.2fs". The text is written from index 2, after the reference character and space
    // that ParseGpsDirectory placed.
    char pattern[64] = "";
    double parts[3];
    for (int k = 0; k < 3; ++k) {
        const uint8_t* rational = value + 8 * k;
        parts[k] = ExifValueAsDouble(list, rational, format, 8);
        uint32_t denominator = GetExifU32(list, rational + 4);
        // As many decimals as the denominator has places (none for 1), at most six.
        int decimals = 0;
        while (denominator > 1 && decimals < 6) {
            denominator /= 10;
            ++decimals;
        }
        const int width = decimals == 0 ? 2 : decimals + 3;
        static const char kUnits[3] = {'d', 'm', 's'};
        char field[16];
        snprintf(field, sizeof(field), "%s%%%d.%df%c", k ? " " : "", width, decimals, kUnits[k]);
        strcat(pattern, field);
    }
    snprintf(text + 2, 29, pattern, parts[0], parts[1], parts[2]);
}

}  // namespace

// Bytes per component; 0 for any code outside 0 to 12.
uint32_t ExifFormatSize(int format)
{
    static const uint8_t kSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return format >= 0 && format <= 12 ? kSizes[format] : 0;
}

// Byte order comes from list.exif.bigEndian, which ParseExifSegment sets and ParseCanonMakerNote
// changes for the length of its parse.
uint16_t GetExifU16(const JpegSectionList& list, const uint8_t* p)
{
    return LoadU16(p, list.exif.bigEndian);
}

uint32_t GetExifU32(const JpegSectionList& list, const uint8_t* p)
{
    return LoadU32(p, list.exif.bigEndian);
}

int32_t GetExifS32(const JpegSectionList& list, const uint8_t* p)
{
    return static_cast<int32_t>(GetExifU32(list, p));
}

void PutExifU16(const JpegSectionList& list, uint8_t* p, uint16_t value)
{
    StoreU16(p, value, list.exif.bigEndian);
}

void PutExifU32(const JpegSectionList& list, uint8_t* p, uint32_t value)
{
    StoreU32(p, value, list.exif.bigEndian);
}

// Only the first component is converted. The result is 0 when byteCount is shorter than one
// component.
double ExifValueAsDouble(const JpegSectionList& list, const uint8_t* value, int format, uint32_t byteCount)
{
    if (byteCount < ExifFormatSize(format))
        return 0;
    switch (format) {
    case kByte:
        return value[0];
    case kSByte:
        return static_cast<int8_t>(value[0]);
    case kShort:
        return GetExifU16(list, value);
    case kSShort:
        return static_cast<int16_t>(GetExifU16(list, value));
    case kLong:
        return GetExifU32(list, value);
    case kSLong:
        return GetExifS32(list, value);
    case kRational:
    case kSRational: {
        // Numerator and denominator are both read as signed 32-bit; a zero denominator gives 0.
        const int32_t numerator = GetExifS32(list, value);
        const int32_t denominator = GetExifS32(list, value + 4);
        return denominator == 0 ? 0.0 : static_cast<double>(numerator) / denominator;
    }
    case kFloat: {
        const uint32_t bits = GetExifU32(list, value);
        float f;
        memcpy(&f, &bits, sizeof(f));
        return f;
    }
    case kDouble: {
        const uint64_t bits = LoadU64(value, list.exif.bigEndian != 0);
        double d;
        memcpy(&d, &bits, sizeof(d));
        return d;
    }
    default:
        return 0;
    }
}

// The data starts at the segment's two length bytes, so the TIFF header is at data+8, after the
// length and "Exif" 00 00.
void ParseExifSegment(JpegSectionList& list, uint8_t* data, uint32_t size)
{
    JpegExifState& state = list.exif;
    JpegPictureFacts& facts = list.facts;
    // Cleared for each segment so that values from an earlier segment do not carry over.
    state.focalPlaneXResolution = 0;
    state.focalPlaneUnit = 0;
    state.exifPictureWidth = 0;
    state.orientationCount = 0;
    state.directoriesWalked = 0;

    if (!data || size < kExifHeaderSize + 8 || memcmp(data + 2, "Exif", 4) != 0 || data[6] || data[7])
        return;
    // Set as soon as the "Exif" header matches, even if the byte order or magic then fails.
    facts.exifSeen = 1;

    uint8_t* tiff = data + kExifHeaderSize;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        state.bigEndian = 0;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        state.bigEndian = 1;
    else
        return;
    // 42 is the TIFF magic number, read in the order just chosen.
    if (GetExifU16(list, tiff + 2) != 42)
        return;

    // Accepts a first directory offset from 8 up to the larger of 16 and size - 16. For example,
    // size 100 allows 8 to 84.
    const uint32_t first = GetExifU32(list, tiff + 4);
    if (!((first >= 8 && first <= 16) || (first >= 16 && first <= size - 16)))
        return;

    // -1 means no thumbnail directory was found; CutExifThumbnail refuses to act on it.
    state.thumbnailDirectory = -1;
    WalkExifDirectory(list, first, tiff, size - kExifHeaderSize, 0);

    // The thumbnail counts as at the end when it starts at or after every external value and
    // linked directory seen. The replace and cut functions require this, because they rewrite the
    // segment from thumbnailOffset on.
    facts.thumbnailAtEnd = facts.thumbnailOffset >= facts.largestExifOffset ? 1 : 0;

    // The sensor width in millimetres is the picture width × millimetres per unit / pixels per
    // unit. For example, 3000 × 25.4 / 4000 = 19.05. A 10 mm focal length then gives 10 / 19.05 ×
    // 36 + 0.5, which truncates to 19.
    if (state.focalPlaneXResolution != 0) {
        facts.ccdWidth = static_cast<float>(state.exifPictureWidth * state.focalPlaneUnit /
                                            state.focalPlaneXResolution);
        if (facts.focalLength != 0 && facts.focalLength35mm == 0 && facts.ccdWidth != 0)
            facts.focalLength35mm = WholePart(facts.focalLength / facts.ccdWidth * 36 + 0.5);
    }
}

void WalkExifDirectory(JpegSectionList& list, uint32_t directory, uint8_t* tiff, uint32_t exifLength, int depth)
{
    // Every call counts against the per-segment cap, including calls that return at once for a bad
    // offset.
    if (depth > kMaxDepth || list.exif.directoriesWalked >= kMaxDirectoriesPerSegment)
        return;
    ++list.exif.directoriesWalked;
    if (exifLength < 2 || directory > exifLength - 2)
        return;
    JpegPictureFacts& facts = list.facts;
    const uint32_t count = GetExifU16(list, tiff + directory);
    const uint64_t end = static_cast<uint64_t>(directory) + 2 + 12ull * count;
    // The directory is accepted when its entries and the 4-byte next link fit. It is also accepted
    // when the data ends exactly after the entries, or 2 bytes after them. For example, with 100
    // bytes, directory 10 and 7 entries, end is 96 and fits; 8 entries give 108 and are rejected.
    if (end + 4 > exifLength && end != exifLength && end + 2 != exifLength)
        return;

    // Applied only after the loop and the chain walk, so the thumbnail size has been read before
    // it is clipped.
    uint32_t thumbnailOffsetHere = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = directory + 2 + 12 * i;
        EntryView e;
        if (!ReadEntry(list, tiff, entry, exifLength, 0, e))
            continue;
        // Tracks the furthest start of an external value, for the thumbnailAtEnd test.
        if (e.external && e.value > facts.largestExifOffset)
            facts.largestExifOffset = e.value;
        uint8_t* value = tiff + e.value;
        // The first component as a number; text tags ignore it.
        const double number = ExifValueAsDouble(list, value, e.format, e.byteCount);

        switch (e.tag) {
        case 271:
            CopyText(facts.cameraMake, sizeof(facts.cameraMake) - 1, value, e.byteCount);
            break;
        case 272:
            CopyText(facts.cameraModel, sizeof(facts.cameraModel) - 1, value, e.byteCount);
            break;
        case 274:
            // The offsets and formats of the first two orientation values are kept for
            // ResetExifOrientation. Only the first sets facts.orientation, and a value outside 0
            // to 8 becomes 0.
            if (list.exif.orientationCount < 2) {
                list.exif.orientationOffsets[list.exif.orientationCount] = e.value;
                list.exif.orientationFormats[list.exif.orientationCount] = e.format;
                if (list.exif.orientationCount == 0) {
                    const int32_t orientation = WholePart(number);
                    facts.orientation = orientation >= 0 && orientation <= 8 ? orientation : 0;
                }
                ++list.exif.orientationCount;
            }
            break;
        // Resolution is taken only from the first directory (depth 0). Each axis also fills the
        // other while that one is still 0.
        case 282:
            if (depth == 0) {
                facts.xResolution = static_cast<float>(number);
                if (facts.yResolution == 0)
                    facts.yResolution = facts.xResolution;
            }
            break;
        case 283:
            if (depth == 0) {
                facts.yResolution = static_cast<float>(number);
                if (facts.xResolution == 0)
                    facts.xResolution = facts.yResolution;
            }
            break;
        case 296:
            if (depth == 0)
                facts.resolutionUnit = WholePart(number);
            break;
        case 306:
        // Tags 306 and 36868 fill the date only while no 19-character date starting with a digit
        // is present. Tag 36867 always overwrites, so it wins whatever the entry order.
        case 36868:
            if (strlen(facts.date) == 19 && facts.date[0] >= '0' && facts.date[0] <= '9')
                break;
            [[fallthrough]];
        case 36867:
            CopyText(facts.date, 19, value, e.byteCount);
            facts.dateValueOffset = static_cast<int32_t>(e.value);
            break;
        // Records this directory as the thumbnail's. The offset is applied at the end of this
        // call.
        case 513:
            list.exif.thumbnailDirectory = static_cast<int32_t>(directory);
            thumbnailOffsetHere = static_cast<uint32_t>(WholePart(number));
            break;
        case 514:
            facts.thumbnailSize = static_cast<uint32_t>(WholePart(number));
            facts.thumbnailSizeValueOffset = static_cast<int32_t>(e.value);
            break;
        case 33434:
            facts.exposureTime = static_cast<float>(number);
            break;
        case 33437:
            facts.fNumber = static_cast<float>(number);
            break;
        case 34665:
        case 40965: {
            // Both tags point to sub-directories, which are walked one level deeper.
            const uint32_t sub = GetExifU32(list, value);
            if (sub < exifLength)
                WalkExifDirectory(list, sub, tiff, exifLength, depth + 1);
            break;
        }
        case 34850:
            facts.exposureProgram = WholePart(number);
            break;
        case 34853: {
            const uint32_t sub = GetExifU32(list, value);
            if (sub < exifLength)
                ParseGpsDirectory(list, sub, tiff, exifLength);
            break;
        }
        // ISO values under 50 are multiplied by 200; for example, 2 becomes 400.
        case 34855:
            facts.isoEquivalent = WholePart(number);
            if (facts.isoEquivalent < 50)
                facts.isoEquivalent *= 200;
            break;
        case 37377:
            // Used only when no exposure time was set yet: 1 / 2^value, so 7 gives 1/128.
            if (facts.exposureTime == 0)
                facts.exposureTime = static_cast<float>(1.0 / std::exp2(number));
            break;
        case 37378:
        case 37381:
            // Used only when no f-number was set yet: 2^(value/2), so 4 gives f/4.
            if (facts.fNumber == 0)
                facts.fNumber = static_cast<float>(std::exp2(number / 2));
            break;
        case 37380:
            facts.exposureBias = static_cast<float>(number);
            break;
        case 37382:
            facts.subjectDistance = static_cast<float>(number);
            break;
        case 37383:
            facts.meteringMode = WholePart(number);
            break;
        case 37384:
            facts.lightSource = WholePart(number);
            break;
        case 37385:
            facts.flash = WholePart(number);
            break;
        case 37386:
            facts.focalLength = static_cast<float>(number);
            break;
        case 37500:
            // The maker note is parsed only if the make entry was read before it, since
            // ParseMakerNote tests cameraMake.
            ParseMakerNote(list, e.value, e.byteCount, tiff, exifLength);
            break;
        case 37510:
            // Tags 37510 and 40092 fill the comment only while it is still empty, so the first one
            // met wins.
            if (facts.comment[0] == '\0')
                CopyUserComment(list, tiff, exifLength, e);
            break;
        case 40092:
            if (facts.comment[0] == '\0' && e.byteCount >= 2)
                CopyWindowsComment(list, value, e.byteCount);
            break;
        case 40962:
        case 40963:
            // Keeps the larger of the two dimension tags, for the sensor-width calculation.
            if (WholePart(number) > list.exif.exifPictureWidth)
                list.exif.exifPictureWidth = WholePart(number);
            break;
        case 41486:
            list.exif.focalPlaneXResolution = number;
            break;
        case 41488:
            // Millimetres per unit: codes 1 and 2 give 25.4, 3 gives 10, 4 gives 1 and 5 gives
            // 0.001. Any other code leaves the previous value.
            switch (WholePart(number)) {
            case 1:
            case 2: list.exif.focalPlaneUnit = 25.4; break;
            case 3: list.exif.focalPlaneUnit = 10; break;
            case 4: list.exif.focalPlaneUnit = 1; break;
            case 5: list.exif.focalPlaneUnit = 0.001; break;
            default: break;
            }
            break;
        case 41493:
            // Used only when no ISO value was set by an earlier tag.
            if (facts.isoEquivalent == 0)
                facts.isoEquivalent = WholePart(number);
            break;
        case 41986:
            facts.exposureMode = WholePart(number);
            break;
        case 41987:
            facts.whiteBalance = WholePart(number);
            break;
        case 41988:
            facts.digitalZoomRatio = static_cast<float>(number);
            break;
        case 41989:
            facts.focalLength35mm = WholePart(number);
            break;
        case 41996:
            facts.subjectDistanceRange = WholePart(number);
            break;
        default:
            break;
        }
    }

    // The next directory of the chain.
    if (end + 4 <= exifLength) {
        const uint32_t next = GetExifU32(list, tiff + end);
        // The linked directory is walked at depth + 1, so chain links count toward kMaxDepth as
        // well as the directory cap.
        if (next != 0 && next < exifLength) {
            WalkExifDirectory(list, next, tiff, exifLength, depth + 1);
            if (next > facts.largestExifOffset)
                facts.largestExifOffset = next;
        }
    }

    if (thumbnailOffsetHere != 0) {
        // The flag is cleared here, but ParseExifSegment recomputes it after the walk. The offset
        // is kept only inside the data, and the size is clipped to the bytes left. For example,
        // length 5000, offset 4000 and size 1500 give a size of 1000.
        facts.thumbnailAtEnd = 0;
        if (thumbnailOffsetHere <= exifLength) {
            facts.thumbnailOffset = thumbnailOffsetHere;
            const uint32_t room = exifLength - thumbnailOffsetHere;
            if (facts.thumbnailSize > room)
                facts.thumbnailSize = room;
        }
    }
}

void ParseMakerNote(JpegSectionList& list, uint32_t value, uint32_t byteCount, uint8_t* tiff, uint32_t exifLength)
{
    (void)byteCount;
    // A substring match: any make containing "Canon" selects the Canon parser.
    if (strstr(list.facts.cameraMake, "Canon"))
        ParseCanonMakerNote(list, value, tiff, exifLength);
}

// The note is read as a directory at `value`. The saved byte order is restored on every path after
// the switch, since the only early return comes before it.
void ParseCanonMakerNote(JpegSectionList& list, uint32_t value, uint8_t* tiff, uint32_t exifLength)
{
    if (exifLength < 2 || value > exifLength - 2)
        return;
    // The note's numbers are little-endian whatever the order of the EXIF data.
    const int32_t savedOrder = list.exif.bigEndian;
    list.exif.bigEndian = 0;
    const uint32_t count = GetExifU16(list, tiff + value);
    if (static_cast<uint64_t>(value) + 2 + 12ull * count <= exifLength) {
        JpegPictureFacts& facts = list.facts;
        for (uint32_t i = 0; i < count; ++i) {
            EntryView e;
            if (!ReadEntry(list, tiff, value + 2 + 12 * i, exifLength, 0, e))
                continue;
            const uint8_t* v = tiff + e.value;
            // Component 16 of tag 1 holds an ISO code from 16 to 24, mapped to 50 << (code - 16):
            // 16 gives 50, 17 gives 100 and 20 gives 800.
            if (e.tag == 1 && e.format == kShort && e.components > 16) {
                const uint16_t iso = GetExifU16(list, v + 2 * 16);
                if (iso >= 16 && iso <= 24)
                    facts.isoEquivalent = 50 << (iso - 16);
            } else if (e.tag == 4 && e.format == kShort) {
                if (e.components > 7) {
                    switch (GetExifU16(list, v + 2 * 7)) {
                    case 1:
                    case 2: facts.lightSource = 1; break;
                    case 3: facts.lightSource = 3; break;
                    case 4: facts.lightSource = 2; break;
                    case 5: facts.lightSource = 4; break;
                    default: break;
                    }
                }
                // Component 19 is divided by 100, and 0xFFFF becomes -1. It is used only when no
                // positive subject distance is already set.
                if (e.components > 19 && facts.subjectDistance <= 0) {
                    const uint16_t distance = GetExifU16(list, v + 2 * 19);
                    facts.subjectDistance = distance == 0xFFFF ? -1.0f : distance / 100.0f;
                }
            }
        }
    }
    list.exif.bigEndian = savedOrder;
}

void ParseGpsDirectory(JpegSectionList& list, uint32_t directory, uint8_t* tiff, uint32_t exifLength)
{
    JpegPictureFacts& facts = list.facts;
    // The "? ?" placeholders put the reference at index 0 and a space at 1, so FormatCoordinate
    // writes from index 2.
    facts.gpsPresent = 1;
    strcpy(facts.latitude, "? ?");
    strcpy(facts.longitude, "? ?");
    facts.altitude[0] = '\0';
    if (exifLength < 2 || directory > exifLength - 2)
        return;
    const uint32_t count = GetExifU16(list, tiff + directory);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = static_cast<uint64_t>(directory) + 2 + 12ull * i;
        // The entry bound is computed in 64 bits. The loop stops at the first entry that would run
        // past the data.
        if (entry + 12 > exifLength)
            break;
        EntryView e;
        if (!ReadEntry(list, tiff, static_cast<uint32_t>(entry), exifLength, 1, e))
            continue;
        const uint8_t* value = tiff + e.value;
        switch (e.tag) {
        case 1:
            facts.latitude[0] = static_cast<char>(value[0]);
            break;
        case 3:
            facts.longitude[0] = static_cast<char>(value[0]);
            break;
        case 2:
        case 4:
            if ((e.format == kRational || e.format == kSRational) && e.components >= 3)
                FormatCoordinate(list, e.tag == 2 ? facts.latitude : facts.longitude, value, e.format);
            break;
        case 5:
            // The sign character goes at altitude[0], and tag 6 writes the number from index 1.
            facts.altitude[0] = value[0] ? '-' : ' ';
            break;
        case 6:
            snprintf(facts.altitude + 1, sizeof(facts.altitude) - 1, "%.2fm",
                     ExifValueAsDouble(list, value, e.format, e.byteCount));
            break;
        default:
            break;
        }
    }
}

// Writes 1 into each recorded orientation value in the APP1 data and returns the name of the
// orientation that was read; facts.orientation is not changed. If the second value fails, the
// first has already been written.
const char* ResetExifOrientation(JpegSectionList& list)
{
    if (list.exif.orientationCount <= 0)
        return nullptr;
    JpegSection* section = FindMarkerSection(list, 0xE1);
    if (!section || section->size < kExifHeaderSize)
        return nullptr;
    uint8_t* tiff = section->data + kExifHeaderSize;
    const uint32_t exifLength = section->size - kExifHeaderSize;
    const int count = list.exif.orientationCount < 2 ? list.exif.orientationCount : 2;
    for (int i = 0; i < count; ++i) {
        const uint32_t offset = list.exif.orientationOffsets[i];
        const int format = list.exif.orientationFormats[i];
        // The width follows the stored format; any other format stops with nullptr before anything
        // more is written.
        const uint32_t width = (format == kByte || format == kSByte) ? 1
                             : format == kShort ? 2
                             : (format == kLong || format == kSLong) ? 4 : 0;
        if (width == 0)
            return nullptr;
        if (static_cast<uint64_t>(offset) + width > exifLength)
            return nullptr;
        if (width == 1)
            tiff[offset] = 1;
        else if (width == 2)
            PutExifU16(list, tiff + offset, 1);
        else
            PutExifU32(list, tiff + offset, 1);
    }
    const int32_t orientation = list.facts.orientation;
    return kOrientationNames[orientation >= 0 && orientation <= 8 ? orientation : 0];
}

// Sets the value of each tag 514 entry in the thumbnail directory to 0. It returns the thumbnail's
// offset from the start of the segment data, so a caller can cut the segment there. It returns 0
// when there is no thumbnail at the end, or when a size entry is not a LONG.
uint32_t CutExifThumbnail(JpegSectionList& list)
{
    const JpegPictureFacts& facts = list.facts;
    if (list.exif.thumbnailDirectory < 0 || !facts.thumbnailOffset || !facts.thumbnailSize || !facts.thumbnailAtEnd)
        return 0;
    JpegSection* section = FindMarkerSection(list, 0xE1);
    if (!section || section->size < kExifHeaderSize)
        return 0;
    uint8_t* tiff = section->data + kExifHeaderSize;
    const uint32_t exifLength = section->size - kExifHeaderSize;
    const uint32_t directory = static_cast<uint32_t>(list.exif.thumbnailDirectory);
    if (exifLength < 2 || directory > exifLength - 2 || facts.thumbnailOffset > exifLength)
        return 0;
    const uint32_t count = GetExifU16(list, tiff + directory);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = static_cast<uint64_t>(directory) + 2 + 12ull * i;
        if (entry + 12 > exifLength)
            break;
        if (GetExifU16(list, tiff + entry) != 514)
            continue;
        if (GetExifU16(list, tiff + entry + 2) != kLong)
            return 0;
        PutExifU32(list, tiff + entry + 8, 0);
    }
    // Adding 8 turns an offset from the TIFF header into one from the segment's length bytes.
    return facts.thumbnailOffset + kExifHeaderSize;
}

// With a path, the file's bytes become the new thumbnail. With no path, the thumbnail is dropped.
// Either way the segment ends at thumbnailOffset + 8 + the new size. The size value and the
// big-endian segment length, which includes the length bytes themselves, are rewritten to match.
int ReplaceExifThumbnail(JpegSectionList& list, const wchar_t* path)
{
    JpegPictureFacts& facts = list.facts;
    if (!facts.thumbnailOffset || !facts.thumbnailAtEnd)
        return 0;
    JpegSection* section = FindMarkerSection(list, 0xE1);
    if (!section || section->size < kExifHeaderSize ||
        facts.thumbnailOffset > section->size - kExifHeaderSize || facts.thumbnailSizeValueOffset < 0)
        return 0;

    uint8_t* thumbnail = nullptr;
    uint32_t newSize = 0;
    if (path) {
        const ScopedFile file(path, L"rb");
        if (!file)
            return 0;
        const int64_t length = file.Length();
        // The whole EXIF segment must still fit its 16-bit length field.
        const uint64_t limit = 0xFFFFu - kExifHeaderSize - facts.thumbnailOffset;
        if (length < 0 || static_cast<uint64_t>(length) > limit)
            return 0;
        newSize = static_cast<uint32_t>(length);
        // An empty file still gets a 1-byte block, so nullptr means only an allocation failure.
        thumbnail = static_cast<uint8_t*>(malloc(newSize ? newSize : 1));
        const bool read = thumbnail && fread(thumbnail, 1, newSize, file.Get()) == newSize;
        if (!read) {
            free(thumbnail);
            return 0;
        }
    } else if (facts.thumbnailSize == 0) {
        return 0;
    }

    const uint32_t total = facts.thumbnailOffset + kExifHeaderSize + newSize;
    // The size value must lie inside the resized segment, or writing it would go past the new end.
    if (static_cast<uint64_t>(facts.thumbnailSizeValueOffset) + kExifHeaderSize + 4 > total) {
        free(thumbnail);
        return 0;
    }
    // If realloc fails, the section keeps its original block.
    uint8_t* data = static_cast<uint8_t*>(realloc(section->data, total));
    if (!data) {
        free(thumbnail);
        return 0;
    }
    section->data = data;
    section->size = total;
    if (newSize)
        memcpy(data + kExifHeaderSize + facts.thumbnailOffset, thumbnail, newSize);
    free(thumbnail);
    facts.thumbnailSize = newSize;
    PutExifU32(list, data + kExifHeaderSize + facts.thumbnailSizeValueOffset, newSize);
    StoreU16BE(data, static_cast<uint16_t>(total));
    return 1;
}

// Writes the thumbnail bytes to a new file. The file is removed if the write or the close fails.
int SaveExifThumbnail(JpegSectionList& list, const wchar_t* path)
{
    const JpegPictureFacts& facts = list.facts;
    if (!facts.thumbnailOffset || !facts.thumbnailSize || !path)
        return 0;
    const JpegSection* section = FindMarkerSection(list, 0xE1);
    if (!section || static_cast<uint64_t>(facts.thumbnailOffset) + kExifHeaderSize + facts.thumbnailSize > section->size)
        return 0;
    ScopedFile file(path, L"wb");
    if (!file)
        return 0;
    const bool written = fwrite(section->data + kExifHeaderSize + facts.thumbnailOffset, 1, facts.thumbnailSize,
                                file.Get()) == facts.thumbnailSize;
    if (!file.Close() || !written) {
        _wremove(path);
        return 0;
    }
    return 1;
}

int ParseExifDateText(struct tm& calendar, const char* text)
{
    // The weekday and DST fields are set to -1 before any check, so mktime decides them. On
    // failure the other fields are untouched.
    calendar.tm_wday = -1;
    calendar.tm_isdst = -1;
    calendar.tm_sec = 0;
    if (!text)
        return 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Each %*c accepts any single separator between the date fields; the time needs colons. At
    // least five fields are required, and seconds are optional.
    const int fields = sscanf(text, "%d%*c%d%*c%d%*c%d:%d:%d", &year, &month, &day, &hour, &minute, &second);
    if (fields < 5)
        return 0;
    // Reorders a month-first date: "12.25.2004 10:30" scans as 12, 25 and 2004, and becomes year
    // 2004, month 12, day 25.
    if (year <= 12 && day > 2000 && strlen(text) > 2 && text[2] == '.') {
        const int scannedYear = year;
        year = day;
        day = month;
        month = scannedYear;
    }
    calendar.tm_year = year - 1900;
    calendar.tm_mon = month - 1;
    calendar.tm_mday = day;
    calendar.tm_hour = hour;
    calendar.tm_min = minute;
    if (fields >= 6)
        calendar.tm_sec = second;
    return 1;
}

bool ReadExifDateTime(const wchar_t* path, FILETIME* out)
{
    JpegSectionList list;
    ResetMarkerSections(list);
    // kKeepMetadata is passed so that the EXIF segment is kept and parsed.
    ReadMarkerSectionsFromFile(list, path, kKeepMetadata);

    bool ok = false;
    wchar_t date[129] = {};
    // strnlen bounds the length in case the date field is not terminated.
    const std::wstring text = WideFromAnsi(list.facts.date, strnlen(list.facts.date, sizeof(list.facts.date)));
    wcsncpy(date, text.c_str(), 128);
    // The date must have at least 19 characters and not be all zeros. Fields are then taken from
    // the fixed positions of "YYYY:MM:DD HH:MM:SS".
    if (out && wcslen(date) >= 19 && _wcsicmp(date, L"0000:00:00 00:00:00") != 0) {
        auto field = [&](int start, int count) {
            // count is at most 4, so the fifth zero always terminates the digits.
            wchar_t digits[5] = {};
            wcsncpy(digits, date + start, static_cast<size_t>(count));
            return static_cast<WORD>(wcstol(digits, nullptr, 10));
        };
        SYSTEMTIME time = {};
        time.wYear = field(0, 4);
        time.wMonth = field(5, 2);
        time.wDay = field(8, 2);
        time.wHour = field(11, 2);
        time.wMinute = field(14, 2);
        time.wSecond = field(17, 2);
        FILETIME converted;
        // SystemTimeToFileTime rejects out-of-range fields, and out is written only when it
        // succeeds. No time-zone conversion is made.
        if (SystemTimeToFileTime(&time, &converted)) {
            *out = converted;
            ok = true;
        }
    }
    // The sections are freed on every path once they have been read.
    FreeMarkerSections(list);
    return ok;
}
