/*
 * Supplies the base behaviour that every format class inherits and overrides. The load, save and
 * page-writing operations answer NR_FORMAT_NOT_SUPPORTED or NR_NOT_IMPLEMENTED, the queries answer
 * false or zero or the stored member, and the frame-table reads are bounds-checked. It also holds
 * the helpers the readers and writers share: OpenHeader runs one template over a stdio or a format
 * stream, and PictureToSave picks the picture a writer saves. SaveFrom hands another object's
 * picture and metadata to this object's Save, but only for formats with a built-in writer.
 * NImageFileGeneric reports its stored format id and refuses to save.
 */
#include "imagefile/NImageFile.h"

#include "imagefile/extra/FormatStream.h"
#include "imagefile/extra/StdioStream.h"

NImageFile::NImageFile()
{
    fileName = L"";
    // Inside a constructor the base versions run even when unqualified, so a new object always
    // starts with the options' Reset defaults.
    NImageFile::ResetSaveOptions();
    NImageFile::ResetLoadOptions();
}

// Members release themselves: frame tables, file name, option texts, picture, metadata.
NImageFile::~NImageFile() = default;

NRESULT NImageFile::Load(const wchar_t*, uint8_t, uint8_t, NImageBuffer*)
{
    return NR_FORMAT_NOT_SUPPORTED;
}

NRESULT NImageFile::SaveFrom(const wchar_t* path, NImageFile* source)
{
    // The format is checked first, so an unsupported format answers NR_FORMAT_NOT_SUPPORTED even
    // when the source is null.
    if (!HasBuiltInWriter(GetFormatId()))
        return NR_FORMAT_NOT_SUPPORTED;
    if (!source)
        return NR_INVALID_DATA;
    // Save receives the addresses of the source's own members, never null, so its own-picture
    // fallback does not apply here.
    return Save(path, &source->picture, &source->metadata);
}

NRESULT NImageFile::Save(const wchar_t*, NImageBuffer*, ImageMetadata*)
{
    return NR_FORMAT_NOT_SUPPORTED;
}

FileType NImageFile::GetFormatId() const
{
    return FT_UNKNOWN;
}

void NImageFile::SetLoadOptions(const ImageLoadOptions* options)
{
    if (options)
        loadOptions = *options;
}

void NImageFile::ResetLoadOptions()
{
    loadOptions.Reset();
}

void NImageFile::SetSaveOptions(const ImageSaveOptions* options)
{
    if (options)
        saveOptions = *options;
}

void NImageFile::ResetSaveOptions()
{
    saveOptions.Reset();
}

bool NImageFile::IsMultiImage() const
{
    return false;
}

int32_t NImageFile::GetPageCount() const
{
    return 0;
}

void NImageFile::SetPage(int32_t)
{
}

bool NImageFile::IsAnimated() const
{
    return false;
}

int32_t NImageFile::ReservedOperation() const
{
    return 0;
}

int32_t NImageFile::GetColorCount() const
{
    return colorCount;
}

namespace {

template <typename T>
T TableEntry(const std::vector<T>& table, int32_t index)
{
    // The sign is tested before the cast to size_t, so -1 cannot turn into a huge index. For a
    // table of 3 entries, index 3 or -1 answers 0, which looks the same as a stored 0.
    if (index < 0 || static_cast<size_t>(index) >= table.size())
        return 0;
    return table[static_cast<size_t>(index)];
}

}  // namespace

uint16_t NImageFile::GetFrameDelay(int32_t index) const
{
    return TableEntry(frameDelays, index);
}

uint8_t NImageFile::GetFrameDisposal(int32_t index) const
{
    return TableEntry(frameDisposals, index);
}

uint16_t NImageFile::GetFrameTransparentIndex(int32_t index) const
{
    return TableEntry(frameTransparentIndexes, index);
}

bool NImageFile::IsHighDynamicRange() const
{
    return false;
}

uint64_t NImageFile::GetConsumedSize() const
{
    return consumedSize;
}

void NImageFile::SetFileName(const wchar_t* name)
{
    // A null name stores an empty text, so GetFileName never answers null.
    fileName.Assign(name ? name : L"");
}

const wchar_t* NImageFile::GetFileName() const
{
    return fileName.c_str();
}

NRESULT NImageFile::BeginPages(const wchar_t*, NImageBuffer*)
{
    return NR_NOT_IMPLEMENTED;
}

NRESULT NImageFile::AddPage(NImageBuffer*)
{
    return NR_NOT_IMPLEMENTED;
}

NRESULT NImageFile::EndPages()
{
    return NR_NOT_IMPLEMENTED;
}

NImageBuffer* NImageFile::PictureToSave(NImageBuffer* given)
{
    NImageBuffer& chosen = PictureOrOwn(given);
    // The picture needs both the valid flag and non-null bits, so a buffer that is marked valid
    // but has no pixels still gives null.
    return chosen.valid && chosen.bits ? &chosen : nullptr;
}

namespace {

bool OpenForReading(StdioStream& in, const wchar_t* path)
{
    return in.Open(path, L"rb");
}

size_t ReadSome(StdioStream& in, uint8_t* bytes, size_t count)
{
    return in.Read(bytes, count);
}

bool OpenForReading(FormatStream& in, const wchar_t* path)
{
    return in.OpenRead(path);
}

size_t ReadSome(FormatStream& in, uint8_t* bytes, size_t count)
{
    return in.Input().Read(bytes, count);
}

// The overloads of OpenForReading and ReadSome are chosen by stream type, so both public
// OpenHeader forms keep the same order of checks.
template <class Stream>
NRESULT OpenHeaderOf(Stream& in, const wchar_t* path, uint8_t* header, size_t size,
                     NImageFile::SignatureCheck isSignature, size_t needed, size_t* got)
{
    if (!OpenForReading(in, path))
        return NR_FILE_OPEN_READ;
    const size_t read = ReadSome(in, header, size);
    // The count is reported even when the answer below is a failure, so a caller can still see how
    // many bytes came.
    if (got)
        *got = read;
    // The signature is tested before the length, so a short file with a wrong signature answers
    // NR_NOT_THIS_FORMAT. The check receives the count actually read, not `size`, so it must cope
    // with a short header.
    if (isSignature && !isSignature(header, read))
        return NR_NOT_THIS_FORMAT;
    if (read < needed)
        return NR_INVALID_DATA;
    return NR_OK;
}

}  // namespace

NRESULT NImageFile::OpenHeader(StdioStream& in, const wchar_t* path, uint8_t* header, size_t size,
                               SignatureCheck isSignature, size_t needed, size_t* got)
{
    return OpenHeaderOf(in, path, header, size, isSignature, needed, got);
}

NRESULT NImageFile::OpenHeader(FormatStream& in, const wchar_t* path, uint8_t* header, size_t size,
                               SignatureCheck isSignature, size_t needed, size_t* got)
{
    return OpenHeaderOf(in, path, header, size, isSignature, needed, got);
}

void NImageFile::SetPageLimitedToLast(int32_t index)
{
    const uint32_t last = pageCount > 0 ? static_cast<uint32_t>(pageCount) - 1 : 0;
    // A negative index becomes a large unsigned value. With pageCount 5, last is 4: index 2 gives
    // 2, index 7 gives 4, index -1 (0xFFFFFFFF) gives 4. With pageCount 0 every index gives 0.
    const uint32_t wanted = static_cast<uint32_t>(index);
    currentPage = static_cast<int32_t>(wanted > last ? last : wanted);
}

NRESULT NImageFileGeneric::SaveFrom(const wchar_t*, NImageFile*)
{
    return NR_FORMAT_NOT_SUPPORTED;
}

FileType NImageFileGeneric::GetFormatId() const
{
    return formatId;
}
