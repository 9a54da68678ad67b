/*
 * Reads a PDF by walking its layout with ScanPdfLayout over the whole file held in memory, and
 * takes every image stream IsPageImage accepts as one page. The chosen page is decoded with the
 * JPEG decoder at its offset (DCT) or by inflating it and undoing PNG predictors (Flate); a file
 * without such images falls back to the JPEG class's embedded-JPEG search. Writing turns each
 * picture into a JPEG page through a temporary file. Save builds a one-page document, while
 * BeginPages, AddPage and EndPages keep the document and the open file in members between calls,
 * so they must come in that order. FindExtent reruns the layout walk over growing front parts of a
 * byte source.
 */
#include "imagefile/formats/NImageFilePDF.h"

#include "imagefile/DataBound.h"

#include <windows.h>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/FileMappingView.h"
#include "base/InputFile.h"
#include "base/ScopedFile.h"
#include "imagefile/SignatureWindow.h"
#include "imagefile/formats/NImageFileJPG.h"
#include "imagefile/formats/PdfLayout.h"

namespace {

// Flate images are pages only when both sides lie in this inclusive range, which, with 8-bit
// samples, bounds the buffer DecodeFlateImage allocates.
constexpr int64_t kMinFlateSide = 5;
constexpr int64_t kMaxFlateSide = 20000;
const char kCreator[] = "NImageFilePDF 1.0";

// A whole file mapped for reading, released with the object.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile() { Close(); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Gives data and size for the whole file, either copied from the bytes InputStandIn::Find
    // returns for the path or from a read-only mapping; an empty file fails either way, and
    // anything held before is released first.
    bool Open(const wchar_t* path)
    {
        Close();
        if (InputBytes* standIn = InputStandIn::Find(path)) {
            // Bytes standing in for the file: a copy of them takes the mapping's place.
            if (standIn->Size() == 0 || standIn->Size() > SIZE_MAX)
                return false;
            try {
                copy_.resize(static_cast<size_t>(standIn->Size()));
            } catch (const std::bad_alloc&) {
                return false;
            }
            if (!standIn->ReadAt(0, copy_.data(), copy_.size())) {
                Close();
                return false;
            }
            data = copy_.data();
            size = copy_.size();
            return true;
        }
        if (!MapFileForReading(path, nullptr, &view_))
            return false;
        LARGE_INTEGER size;
        // The size comes from the mapped file's handle; zero, or a size that does not fit size_t,
        // unmaps and fails.
        if (!GetFileSizeEx(view_.file, &size) || size.QuadPart <= 0 ||
            static_cast<uint64_t>(size.QuadPart) > SIZE_MAX) {
            Close();
            return false;
        }
        data = static_cast<const uint8_t*>(view_.view);
        this->size = static_cast<size_t>(size.QuadPart);
        return true;
    }

    // Releases both the mapping and the copy and clears data and size, so the object can be opened
    // again; the destructor calls it too.
    void Close()
    {
        UnmapFileView(&view_);
        copy_.clear();
        copy_.shrink_to_fit();
        data = nullptr;
        size = 0;
    }

    const uint8_t* data = nullptr;
    size_t size = 0;

private:
    FileMappingView view_;
    std::vector<uint8_t> copy_;
};

int ComponentsOf(const PdfImage& image)
{
    // Only Gray counts one component; every other space counts three, and IsPageImage narrows
    // Flate images to Rgb or Gray.
    return image.colourSpace == PdfColourSpace::Gray ? 1 : 3;
}

// An image stream this class decodes as a page.
bool IsPageImage(const PdfImage& image)
{
    // Images that serve as masks are never pages; a DCT image passes on its filter alone.
    if (image.usedAsMask || image.imageMask)
        return false;
    if (image.filter == PdfFilter::Dct)
        return true;
    if (image.filter != PdfFilter::Flate)
        return false;
    if (image.colourSpace != PdfColourSpace::Rgb && image.colourSpace != PdfColourSpace::Gray)
        return false;
    if (image.bitsPerComponent != 8)
        return false;
    if (image.width < kMinFlateSide || image.width > kMaxFlateSide || image.height < kMinFlateSide ||
        image.height > kMaxFlateSide)
        return false;
    // Predictor 1 or -1 needs no decode parameters; PNG predictors 10 to 15 need each parameter
    // that is present (not -1) to match: colours equal to the component count, columns to the
    // width, 8 bits.
    if (image.predictor == 1 || image.predictor == -1)
        return true;
    if (image.predictor < 10 || image.predictor > 15)
        return false;
    return (image.colors == -1 || image.colors == ComponentsOf(image)) &&
           (image.columns == -1 || image.columns == image.width) &&
           (image.parmsBitsPerComponent == -1 || image.parmsBitsPerComponent == 8);
}

// Picks whichever of left (a), up (b) and up-left (c) lies closest to a + b - c, ties going to a,
// then b; a=10, b=20, c=15 gives p=15 and distances 5, 5, 0, so 15 is returned.
uint8_t Paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Undoes the PNG row filters in place: rows of 1 + rowBytes bytes become rows of rowBytes
// bytes at the front of the buffer. False for an unknown filter type.
bool UndoPngPredictor(std::vector<uint8_t>& data, size_t rows, size_t rowBytes, size_t pixelBytes)
{
    // The decoded previous row starts as zeros, so the first row's up and up-left neighbours read
    // 0.
    std::vector<uint8_t> previous(rowBytes, 0);
    for (size_t r = 0; r < rows; ++r) {
        // Each input row is a filter-type byte and rowBytes bytes; row r's output starts r + 1
        // bytes before its input, so writing it never overwrites input not yet read.
        const uint8_t type = data[r * (rowBytes + 1)];
        const uint8_t* in = data.data() + r * (rowBytes + 1) + 1;
        uint8_t* out = data.data() + r * rowBytes;   // never ahead of in
        for (size_t i = 0; i < rowBytes; ++i) {
            // Left and up-left read 0 for the first pixel's bytes; left comes from output already
            // decoded in this row.
            const int left = i >= pixelBytes ? out[i - pixelBytes] : 0;
            const int up = previous[i];
            const int upLeft = i >= pixelBytes ? previous[i - pixelBytes] : 0;
            int value = in[i];
            switch (type) {
            case 0: break;
            case 1: value += left; break;
            case 2: value += up; break;
            case 3: value += (left + up) / 2; break;
            case 4: value += Paeth(left, up, upLeft); break;
            default: return false;
            }
            // Sums above 255 wrap modulo 256 through the byte cast, as the PNG filters expect.
            out[i] = static_cast<uint8_t>(value);
        }
        // Keeps the decoded row for the next row's up and up-left neighbours.
        std::memcpy(previous.data(), out, rowBytes);
    }
    return true;
}

// Inflates a Flate image stream into a 24-bit (RGB) or 8-bit grey picture; used receives the
// bytes of the stream that the inflation took.
NRESULT DecodeFlateImage(const uint8_t* data, uint64_t length, const PdfImage& image, NImageBuffer& target,
                         uint64_t& used)
{
    const size_t width = static_cast<size_t>(image.width);
    const size_t height = static_cast<size_t>(image.height);
    const size_t components = static_cast<size_t>(ComponentsOf(image));
    const bool png = image.predictor >= 10;
    const size_t rowBytes = width * components;
    // For example, 100 x 50 RGB with a PNG predictor needs 301 x 50 = 15050 bytes, and 15000
    // without one.
    const size_t expected = (png ? rowBytes + 1 : rowBytes) * height;   // at most 1.2e9 bytes
    // Nor more than the stream's bytes can inflate to.
    if (!DataBound::Fits(png ? rowBytes + 1 : rowBytes, height, 8, length, DataBound::kDeflate))
        return NR_INVALID_DATA;
    std::vector<uint8_t> samples;
    try {
        samples.resize(expected);
    } catch (const std::bad_alloc&) {
        return NR_ALLOCATION_FAILED;
    }
    // The inflation must fill exactly the expected size; on return available holds how many
    // compressed bytes were read, which becomes used.
    uLongf produced = static_cast<uLongf>(expected);
    uLong available = static_cast<uLong>(std::min<uint64_t>(length, ULONG_MAX));
    if (uncompress2(samples.data(), &produced, data, &available) != Z_OK || produced != expected)
        return NR_DECOMPRESSION_FAILED;
    used = available;
    if (png && !UndoPngPredictor(samples, height, rowBytes, components))
        return NR_DECOMPRESSION_FAILED;

    // A 256-entry grey palette, three equal bytes per entry, for the 8-bit picture.
    uint8_t grey[256 * 3];
    for (int i = 0; i < 256; ++i)
        std::memset(grey + i * 3, i, 3);
    if (!target.Create(static_cast<int>(width), static_cast<int>(height), components == 3 ? 24 : 8, 0,
                       components == 3 ? nullptr : grey))
        return NR_PICTURE_CREATE_FAILED;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* in = samples.data() + y * rowBytes;
        // Pictures are stored bottom-up, so PDF row y (top first) goes to memory row height - 1 -
        // y, and RGB samples are swapped into BGR order.
        uint8_t* out = target.bits + (height - 1 - y) * static_cast<size_t>(target.stride);
        if (components == 1) {
            std::memcpy(out, in, width);
            continue;
        }
        for (size_t x = 0; x < width; ++x) {
            out[x * 3] = in[x * 3 + 2];
            out[x * 3 + 1] = in[x * 3 + 1];
            out[x * 3 + 2] = in[x * 3];
        }
    }
    return NR_OK;
}

// Decodes the JPEG stream that starts at the offset of the file; end receives where the decoder's
// reading stopped.
NRESULT DecodeJpegAt(const wchar_t* path, uint64_t offset, NImageBuffer& target, int32_t& width, int32_t& height,
                     uint64_t& end)
{
    InputFile file(path);
    if (!file)
        return NR_FILE_OPEN_READ;
    NImageFileJPG jpeg;
    NRESULT result = NR_DECODE_FAILED;
    if (file.Seek(offset))
        result = NImageFileJPG::DecodeStream(&jpeg, jpeg.picture, file, 0);
    // The position is taken before the result is checked, so end is set even when decoding fails.
    const int64_t position = file.Tell();
    end = position > 0 ? static_cast<uint64_t>(position) : 0;
    file.Close();
    if (result == NR_NOT_THIS_FORMAT)
        result = NR_DECODE_FAILED;   // the PDF is fine, its picture is not
    if (result != NR_OK)
        return result;
    if (!target.Copy(jpeg.picture))
        return NR_PICTURE_CREATE_FAILED;
    width = jpeg.fullWidth;
    height = jpeg.fullHeight;
    return NR_OK;
}

// True only when the whole file, at most UINT32_MAX bytes, was read; that bound lets AddJpegPage
// pass the size as uint32_t.
bool ReadFileBytes(const wchar_t* path, std::vector<uint8_t>& bytes)
{
    InputFile file(path);
    if (!file || file.Length() > UINT32_MAX)
        return false;
    try {
        bytes.resize(static_cast<size_t>(file.Length()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return file.Read(bytes.data(), bytes.size()) == bytes.size();
}

// Finishes the document and writes it to the open file.
NRESULT WriteDocument(std::unique_ptr<PdfDocument> document, FILE* file)
{
    // PdfFinishDocument answers the serialized size, with 0 taken as failure; the document is
    // serialized into a buffer of that size and written with one fwrite and a flush.
    const uint64_t total = PdfFinishDocument(*document, PdfDateText(), "", "", "", "", kCreator);
    if (total == 0 || total > SIZE_MAX)
        return NR_ALLOCATION_FAILED;
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(total));
    } catch (const std::bad_alloc&) {
        return NR_ALLOCATION_FAILED;
    }
    uint64_t length = total;
    if (!PdfSerialize(std::move(document), bytes.data(), length))
        return NR_ALLOCATION_FAILED;
    if (std::fwrite(bytes.data(), 1, static_cast<size_t>(length), file) != length || std::fflush(file) != 0)
        return NR_FILE_ERROR;
    return NR_OK;
}

}  // namespace

NImageFilePDF::NImageFilePDF() = default;

NImageFilePDF::~NImageFilePDF() = default;

bool NImageFilePDF::IsFormat(const uint8_t* bytes, uint64_t offset, uint64_t length)
{
    if (!SignatureFits(bytes, offset, length, 4))
        return false;
    const uint8_t* p = bytes + offset;
    return SignatureIs(p, "%PDF");
}

NRESULT NImageFilePDF::Load(const wchar_t* path, uint8_t preview, uint8_t quick, NImageBuffer* target)
{
    SetFileName(path);
    if (!path)
        return NR_FILE_OPEN_READ;
    // Only four bytes are read for the signature before the whole file is mapped; a shorter file
    // is not this format.
    uint8_t head[4] = {};
    size_t got = 0;
    {
        InputFile file(path);
        if (!file)
            return NR_FILE_OPEN_READ;
        got = file.Read(head, sizeof(head));
    }
    if (got < sizeof(head) || !IsFormat(head, 0, sizeof(head)))
        return NR_NOT_THIS_FORMAT;

    NImageBuffer& destination = PictureOrOwn(target);
    MappedFile mapped;
    if (!mapped.Open(path))
        return NR_FILE_OPEN_READ;
    std::vector<PdfImage> pages;
    // The document's end when the walk found it. Otherwise the picture decoded tells where the
    // reading stopped, and every page the walk read whole is kept with it: a file whose structure
    // does not lead to an end never counts whole.
    uint64_t documentEnd = 0;
    uint64_t pagesEnd = 0;
    {
        PdfLayout layout;
        try {
            layout = ScanPdfLayout(mapped.data, mapped.size);
            for (const PdfImage& image : layout.images) {
                if (!IsPageImage(image))
                    continue;
                pages.push_back(image);
                // Only streams the walk read whole move pagesEnd, to where their data ends.
                if (image.complete)
                    pagesEnd = std::max(pagesEnd, image.dataOffset + image.dataLength);
            }
        } catch (const std::bad_alloc&) {
            return NR_ALLOCATION_FAILED;
        }
        documentEnd = layout.end;
    }
    const uint64_t fileLength = mapped.size;
    // With no document end found, a decode stopping at 5000, pages whole up to 8000 and a
    // 10000-byte file give 8000; the result never exceeds the file length.
    auto consumedUpTo = [&](uint64_t decodedEnd) {
        consumedSize = documentEnd != 0 ? documentEnd : std::min(std::max(decodedEnd, pagesEnd), fileLength);
    };
    // The page count and multi-image flag are set by the first full load only (pageCount still 0);
    // a file without page images counts one page.
    if (!preview && !quick && pageCount == 0) {
        multiImage = pages.size() > 1 ? 1 : 0;
        pageCount = static_cast<int32_t>(std::max<size_t>(pages.size(), 1));
    }

    // Without page images the JPEG class searches the file; its result is returned as is, except
    // that finding none becomes NR_FORMAT_INIT_FAILED, and a valid picture is copied even when the
    // result is an error.
    if (pages.empty()) {
        mapped.Close();
        NImageFileJPG jpeg;
        const NRESULT result = jpeg.LoadEmbeddedJpeg(path, nullptr);
        if (result == NR_NOT_THIS_FORMAT)
            return NR_FORMAT_INIT_FAILED;
        if (jpeg.picture.valid && !destination.Copy(jpeg.picture))
            return NR_PICTURE_CREATE_FAILED;
        fullWidth = jpeg.fullWidth;
        fullHeight = jpeg.fullHeight;
        consumedUpTo(jpeg.GetConsumedSize());
        return result;
    }
    // currentPage comes from SetPage; an index outside the pages found is NR_INVALID_DATA.
    if (currentPage < 0 || static_cast<size_t>(currentPage) >= pages.size())
        return NR_INVALID_DATA;
    const PdfImage& page = pages[static_cast<size_t>(currentPage)];

    NRESULT result;
    if (page.filter == PdfFilter::Dct) {
        const uint64_t offset = page.dataOffset;
        // The mapping is released before the decoder opens the file again by path and starts
        // reading at the stream's offset.
        mapped.Close();
        int32_t width = 0;
        int32_t height = 0;
        uint64_t end = 0;
        result = DecodeJpegAt(path, offset, destination, width, height, end);
        if (result == NR_OK) {
            fullWidth = width;
            fullHeight = height;
            consumedUpTo(end);
        }
        return result;
    }
    uint64_t used = 0;
    // Flate pages inflate straight from the mapped bytes; the consumed size is the stream's start
    // plus what inflation read.
    result = DecodeFlateImage(mapped.data + page.dataOffset, page.dataLength, page, destination, used);
    if (result == NR_OK) {
        fullWidth = destination.width;
        fullHeight = destination.height;
        consumedUpTo(page.dataOffset + used);
    }
    return result;
}

NRESULT NImageFilePDF::Save(const wchar_t* path, NImageBuffer* givenPicture, ImageMetadata* /*metadata*/)
{
    const NImageBuffer* toSave = PictureToSave(givenPicture);
    if (!toSave)
        return NR_PICTURE_NOT_VALID;
    const NImageBuffer& image = *toSave;
    if (!path)
        return NR_FILE_OPEN_WRITE;
    // The document is built and the page added before the file is created, so a failed conversion
    // leaves no file; a failed write or close removes the file made.
    std::unique_ptr<PdfDocument> made = PdfCreateDocument(8.27, 11.69, 0);
    if (!made)
        return NR_ALLOCATION_FAILED;
    NRESULT result = AddJpegPage(*made, image);
    if (result != NR_OK)
        return result;
    ScopedFile file(path, L"wb");
    if (!file)
        return NR_FILE_OPEN_WRITE;
    result = WriteDocument(std::move(made), file.Get());
    if (!file.Close() && result == NR_OK)
        result = NR_FILE_ERROR;
    if (result != NR_OK)
        _wremove(path);
    return result;
}

FileType NImageFilePDF::GetFormatId() const
{
    return FT_PDF;
}

bool NImageFilePDF::IsMultiImage() const
{
    return multiImage != 0;
}

int32_t NImageFilePDF::GetPageCount() const
{
    return pageCount;
}

void NImageFilePDF::SetPage(int32_t index)
{
    currentPage = index;
}

NRESULT NImageFilePDF::BeginPages(const wchar_t* path, NImageBuffer* /*reference*/)
{
    // Drops any earlier file and document; the file is opened before the document is made, and
    // AddPage and EndPages rely on both members.
    pageFile.Reset();
    document.reset();
    if (!pageFile.Open(path, L"wb"))
        return NR_FILE_OPEN_WRITE;
    document = PdfCreateDocument(8.27, 11.69, 0);
    return document ? NR_OK : NR_FORMAT_INIT_FAILED;
}

NRESULT NImageFilePDF::AddPage(NImageBuffer* page)
{
    if (!document)
        return NR_FORMAT_INIT_FAILED;
    if (!page || !page->valid)
        return NR_PICTURE_NOT_VALID;
    return AddJpegPage(*document, *page);
}

NRESULT NImageFilePDF::EndPages()
{
    NRESULT result = NR_OK;
    // The document is written only when BeginPages made one and the file is open; both are
    // released whatever happens, so a later AddPage answers NR_FORMAT_INIT_FAILED.
    if (document) {
        if (pageFile)
            result = WriteDocument(std::move(document), pageFile.Get());
        else
            result = NR_FILE_OPEN_WRITE;
    }
    document.reset();
    // A close failure counts only when nothing failed before it.
    if (!pageFile.Close() && result == NR_OK)
        result = NR_FILE_ERROR;
    return result;
}

NRESULT NImageFilePDF::AddJpegPage(PdfDocument& target, const NImageBuffer& bitmap)
{
    if (!bitmap.valid)
        return NR_PICTURE_NOT_VALID;
    // GetTempFileNameW creates an empty file with a unique name in the temporary folder; a folder
    // path longer than MAX_PATH fails with NR_FILE_OPEN_WRITE, and after creation every path
    // deletes the file.
    wchar_t folder[MAX_PATH + 1];
    const DWORD folderLength = GetTempPathW(MAX_PATH + 1, folder);
    wchar_t temporary[MAX_PATH];
    if (folderLength == 0 || folderLength > MAX_PATH || !GetTempFileNameW(folder, L"vlb", 0, temporary))
        return NR_FILE_OPEN_WRITE;

    NRESULT result;
    {
        NImageFileJPG jpeg;
        if (!jpeg.picture.Copy(bitmap)) {
            DeleteFileW(temporary);
            return NR_ALLOCATION_FAILED;
        }
        // A 32-bit picture whose alpha is 0 everywhere has no alpha (GDI drawing leaves it so):
        // it is opaque, not to be composited away.
        if (jpeg.picture.bpp == 32 && !jpeg.picture.HasAlpha())
            jpeg.picture.SetChannel(4, 255);
        // The JPEG writer gets a 24-bit copy; the caller's bitmap is left unchanged.
        if (jpeg.picture.bpp != 24 && !jpeg.picture.ConvertToBpp(24, false)) {
            DeleteFileW(temporary);
            return NR_ALLOCATION_FAILED;
        }
        result = jpeg.Save(temporary, nullptr, nullptr);
    }
    // The page takes the JPEG bytes read back from disk, with the source bitmap's width and
    // height.
    if (result == NR_OK) {
        std::vector<uint8_t> bytes;
        if (!ReadFileBytes(temporary, bytes))
            result = NR_FILE_OPEN_WRITE;
        else
            result = PdfAddImagePage(target, static_cast<uint32_t>(bitmap.width), static_cast<uint32_t>(bitmap.height),
                                     static_cast<uint32_t>(bytes.size()), bytes.data(), true);
    }
    DeleteFileW(temporary);
    return result;
}

NRESULT NImageFilePDF::AddFlatePage(PdfDocument& target, const NImageBuffer& bitmap)
{
    if (!bitmap.valid)
        return NR_PICTURE_NOT_VALID;
    const size_t width = static_cast<size_t>(bitmap.width);
    const size_t height = static_cast<size_t>(bitmap.height);
    const size_t rowBytes = width * 3;
    // Keeps rowBytes x height within half of ULONG_MAX, so the sample buffer, its zlib lengths and
    // compressBound all fit uLong.
    if (height != 0 && rowBytes > ULONG_MAX / 2 / height)
        return NR_ALLOCATION_FAILED;
    std::vector<uint8_t> rows;
    std::vector<uint8_t> packed;
    try {
        rows.resize(rowBytes * height);
        for (size_t y = 0; y < height; ++y) {
            // Memory rows are bottom-up, so row height - 1 - y gives the PDF's top-first row, read
            // as 24 bits and swapped from BGR to RGB.
            const RowBlock line = bitmap.GetRowAs(24, static_cast<int>(height - 1 - y));
            if (!line)
                return NR_ALLOCATION_FAILED;
            uint8_t* out = rows.data() + y * rowBytes;
            for (size_t x = 0; x < width; ++x) {
                out[x * 3] = line[x * 3 + 2];
                out[x * 3 + 1] = line[x * 3 + 1];
                out[x * 3 + 2] = line[x * 3];
            }
        }
        packed.resize(compressBound(static_cast<uLong>(rows.size())));
    } catch (const std::bad_alloc&) {
        return NR_ALLOCATION_FAILED;
    }
    uLongf packedLength = static_cast<uLongf>(packed.size());
    // zlib level 6; packedLength comes back as the compressed size handed to the page.
    if (compress2(packed.data(), &packedLength, rows.data(), static_cast<uLong>(rows.size()), 6) != Z_OK)
        return NR_COMPRESSION_FAILED;
    return PdfAddImagePage(target, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                           static_cast<uint32_t>(packedLength), packed.data(), false);
}

PictureExtent NImageFilePDF::FindExtent(ByteSource& source)
{
    uint8_t head[4];
    // A source that cannot give four bytes is Unknown; one that can but lacks the signature is
    // Broken.
    if (!source.ReadAt(0, head, 4))
        return PictureExtent::Unknown();
    if (!IsFormat(head, 0, 4))
        return PictureExtent::Broken();
    // The walk needs the bytes in one piece: it reads a growing front part of the data until the
    // end it finds lies well inside what it read (a later revision could follow an end that lies
    // near the edge of the part).
    // Each step reads again from the start: the walk looks no further than this.
    constexpr uint64_t kLargestWalk = uint64_t{64} << 20;
    // A 3 MiB source is walked over 1 MiB first. An end found at 0.8 MiB lies past the half, so
    // the window grows to min(3, 4) = 3 MiB; that window covers a final source whole, so the end
    // is accepted. A source whose end is still not accepted once the window reaches 64 MiB is
    // Unknown.
    const uint64_t size = std::min(source.Size(), kLargestWalk);
    uint64_t window = std::min<uint64_t>(size, 1u << 20);
    std::vector<uint8_t> bytes;
    for (;;) {
        try {
            bytes.resize(static_cast<size_t>(window));
        } catch (const std::bad_alloc&) {
            return PictureExtent::Unknown();
        }
        if (!source.ReadAt(0, bytes.data(), bytes.size()))
            return PictureExtent::Unknown();
        PdfLayout layout;
        try {
            layout = ScanPdfLayout(bytes.data(), bytes.size());
        } catch (const std::bad_alloc&) {
            return PictureExtent::Unknown();
        }
        const bool whole = window == source.Size() && source.EndIsFinal();
        if (layout.end != 0 && (layout.end <= window / 2 || whole))
            return PictureExtent::Complete(layout.end);
        if (window >= size)
            return PictureExtent::Unknown();
        window = std::min(size, window * 4);
    }
}
