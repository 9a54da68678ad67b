/*
 * Reads and writes DCX files. A DCX file is a 32-bit magic followed by a table of kMaxPages 32-bit
 * offsets, each pointing to a PCX picture that NImageFilePCX reads, writes or measures. Load reads
 * the table through ReadPageTable, decodes the page chosen by SetPage and works out where the file
 * ends. FindExtent makes the same measurement without decoding. Writing must run BeginPages, then
 * AddPage for each page, then EndPages, which goes back and fills in the reserved table.
 */
#include "imagefile/extra/NImageFileDCX.h"

#include "base/ByteOrder.h"
#include "imagefile/ByteCursor.h"
#include "imagefile/SignatureWindow.h"
#include "imagefile/extra/NImageFilePCX.h"

#include <algorithm>
#include <cstring>

namespace {

// A first entry equal to this value means the first page sits right after a complete table. That
// is where BeginPages places it.
constexpr uint32_t kFullTableStart = 4 + 4 * NImageFileDCX::kMaxPages;   // 4100

}  // namespace

bool NImageFileDCX::IsFormat(const uint8_t* bytes, size_t offset, size_t length)
{
    if (!SignatureFits(bytes, offset, length, 5))
        return false;
    const uint8_t* p = bytes + offset;
    return LoadU32LE(p) == kMagic;
}

// Returns the number of pages found, or 0 when not even the first entry can be read. In the
// complete-table case zeros inside the table do not end it, and only nonzero entries are counted.
// Otherwise the table ends at the first zero entry or at a failed read.
int NImageFileDCX::ReadPageTable(StdioStream& in, uint32_t (&table)[kMaxPages])
{
    memset(table, 0, sizeof(table));
    uint32_t entry = 0;
    if (!in.ReadU32(entry))
        return 0;
    if (entry == kFullTableStart) {
        table[0] = entry;
        for (int i = 1; i < kMaxPages && in.ReadU32(table[i]); ++i) {
        }
        return static_cast<int>(std::count_if(table, table + kMaxPages, [](uint32_t v) { return v != 0; }));
    }
    int count = 0;
    while (entry != 0 && count < kMaxPages) {
        table[count++] = entry;
        // Stops after kMaxPages entries so that no bytes past the table are read.
        if (count == kMaxPages || !in.ReadU32(entry))
            break;
    }
    return count;
}

PictureExtent NImageFileDCX::FindExtent(ByteSource& source)
{
    // The page table as ReadPageTable reads it; only the first and the furthest page matter.
    ByteCursor in(source);
    uint32_t magicRead = 0;
    uint32_t first = 0;
    if (!in.U32LE(magicRead) || !in.U32LE(first))
        return PictureExtent::Unknown();
    if (magicRead != kMagic || first == 0)
        return PictureExtent::Broken();
    uint32_t furthest = first;
    for (int i = 1; i < kMaxPages; ++i) {
        uint32_t entry = 0;
        if (!in.U32LE(entry))
            return PictureExtent::Unknown();
        // This matches ReadPageTable: a zero ends the table only when it is not a complete one.
        if (entry == 0 && first != kFullTableStart)
            break;
        furthest = std::max(furthest, entry);
    }
    // The table decides which page is the furthest: a file cut inside it would measure another.
    const uint64_t tableEnd = in.Position();

    // A first page beyond the largest picture is in no file that Load could read it from.
    const PictureExtent page = uint64_t{first} + 128 > kLargestPicture ? PictureExtent::Broken()
                                                                       : NImageFilePCX::FindImageExtent(source, first);
    if (page.IsBroken())
        return page;
    PictureExtent extent = page;
    if (page.IsComplete() && furthest != first) {
        // A furthest page that is no picture makes Load count the whole file.
        const PictureExtent last = NImageFilePCX::FindImageExtent(source, furthest);
        // The extent reaches the end of whichever page ends later. If the furthest page cannot be
        // measured, the extent is Unknown.
        extent = last.IsComplete() ? PictureExtent::Complete(std::max(page.end, last.end)) : PictureExtent::Unknown();
    }
    // Cut at its end, the file must still hold the table and let the first page be believed.
    if (extent.IsComplete() && (extent.end < tableEnd || !NImageFilePCX::ImageFitsFile(source, first, extent.end)))
        return PictureExtent::Unknown();
    return extent;
}

NRESULT NImageFileDCX::Load(const wchar_t* path, uint8_t, uint8_t, NImageBuffer* target)
{
    fileName = path;
    NImageBuffer& pic = PictureOrOwn(target);
    StdioStream in;
    uint8_t fileMagic[4];
    const NRESULT opened = OpenHeader(in, path, fileMagic, sizeof(fileMagic), [](const uint8_t* head, size_t got) {
        return got == 4 && LoadU32LE(head) == kMagic;
    }, sizeof(fileMagic));
    if (opened != NR_OK)
        return opened;
    uint32_t table[kMaxPages];
    const int count = ReadPageTable(in, table);
    if (count == 0)
        return NR_FORMAT_INIT_FAILED;
    // The count is set only on the first Load. Later loads of other pages keep it and the chosen
    // currentPage.
    if (pageCount == 0) {
        pageCount = count;
        multiImage = count > 1;
        currentPage = 0;
    }
    if (currentPage < 0)
        return NR_DECODE_FAILED;
    const int page = std::min(currentPage, kMaxPages - 1);

    // This stays NR_NOT_THIS_FORMAT when the seek fails, and is reported as NR_DECODE_FAILED at
    // the end.
    NRESULT result = NR_NOT_THIS_FORMAT;
    if (in.Seek(table[page]))
        result = NImageFilePCX::ReadImage(in, &pic);
    const uint64_t pageEnd = in.PositionInFile();

    // The file reaches to the end of its furthest page; a furthest page that cannot be walked
    // keeps the whole file.
    const uint32_t furthest = *std::max_element(table, table + kMaxPages);
    uint64_t end = pageEnd;
    if (furthest != table[page] || result != NR_OK) {
        // MeasureImage returns 0 for a page it cannot walk, and the file length is used instead.
        // For example, a decoded page ending at 9000 with an unwalkable furthest page in a
        // 20000-byte file gives 20000.
        const uint64_t furthestEnd = NImageFilePCX::MeasureImage(in, furthest);
        end = std::max(end, furthestEnd != 0 ? furthestEnd : in.Length());
    }
    consumedSize = end;
    // The size is 0 × 0 when no valid picture was produced.
    fullWidth = pic.valid ? pic.width : 0;
    fullHeight = pic.valid ? pic.height : 0;
    return result == NR_NOT_THIS_FORMAT ? NR_DECODE_FAILED : result;
}

NRESULT NImageFileDCX::BeginPages(const wchar_t* path, NImageBuffer*)
{
    output.Close();
    memset(pageOffsets, 0, sizeof(pageOffsets));
    magic = kMagic;
    if (!output.Open(path, L"wb"))
        return NR_FILE_OPEN_WRITE;
    // Reserves the whole table, so the first page starts at kFullTableStart. Read back, the table
    // is then taken as complete.
    static const uint8_t emptyTable[4 * kMaxPages] = {};
    if (!output.WriteU32(magic) || !output.Write(emptyTable, sizeof(emptyTable))) {
        output.Close();
        return NR_FILE_ERROR;
    }
    return NR_OK;
}

NRESULT NImageFileDCX::AddPage(NImageBuffer* page)
{
    if (!output.IsOpen())
        return NR_FILE_ERROR;
    if (!page || !page->valid)
        return NR_PICTURE_NOT_VALID;
    // The first zero slot is the next free one. Stored offsets are never 0, because position must
    // be above 0.
    uint32_t* slot = std::find(pageOffsets, pageOffsets + kMaxPages, 0u);
    if (slot == pageOffsets + kMaxPages)
        return NR_INVALID_DATA;
    const int64_t position = output.Tell();
    // The offset must fit a 32-bit table entry, and it cannot be 0 because 0 marks an empty slot.
    if (position <= 0 || position > static_cast<int64_t>(UINT32_MAX))
        return NR_FILE_ERROR;
    const NRESULT result = NImageFilePCX::WriteImage(output, page);
    if (result == NR_OK)
        *slot = static_cast<uint32_t>(position);
    else
        output.Seek(static_cast<uint64_t>(position));
    return result;
}

NRESULT NImageFileDCX::EndPages()
{
    if (!output.IsOpen())
        return NR_FILE_ERROR;
    // The table starts right after the 4-byte magic. All kMaxPages slots are written, and unused
    // ones are zero.
    bool ok = output.Seek(4);
    for (int i = 0; ok && i < kMaxPages; ++i)
        ok = output.WriteU32(pageOffsets[i]);
    // The file is closed even when a write failed; the result reflects both the writes and the
    // close.
    ok = output.Close() && ok;
    return ok ? NR_OK : NR_FILE_ERROR;
}

FileType NImageFileDCX::GetFormatId() const
{
    return FT_DCX;
}

bool NImageFileDCX::IsMultiImage() const
{
    return multiImage != 0;
}

int32_t NImageFileDCX::GetPageCount() const
{
    return pageCount;
}

void NImageFileDCX::SetPage(int32_t index)
{
    // A negative index makes Load return NR_DECODE_FAILED. An index past the last slot is clamped
    // to it.
    currentPage = index;
}
