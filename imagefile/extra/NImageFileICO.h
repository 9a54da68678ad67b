// NImageFileICO: the icon and cursor format class.
//
// Reads icon and cursor files of up to 32 entries, each a device-independent bitmap with an AND
// mask or an embedded PNG picture (decoded by the PNG format class through a temporary file).
// Every entry is a page. A plain load shows entry 0; a preview load, or one with the quick flag,
// shows the preferred entry (see ChooseEntry); a verification (the load options' verifyOnly)
// answers for both, so it decodes entry 0 as well. Masked pixels show the load options'
// background colour. Writes one-entry icons whose entry is a PNG picture.
//
// The consumed size of a load is where the icon's entries end (the furthest entry that can be
// decoded: a PNG entry's data up to its IEND chunk, or its bytes as the directory gives them when
// they hold no IEND; a bitmap entry's bitmap and mask, or the directory's size where the entry
// could hold that much), so a recovered icon keeps every entry, whichever page was decoded, and
// nothing of what follows it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imagefile/NImageFile.h"
#include "imagefile/PictureExtent.h"

class NImageFileICO : public NImageFile {
public:
    // Signature check: 16 bits 0, a type (16 bits at 2) of 1 or 2 and an entry count (16 bits at
    // 4) from 1 to 31. Needs 7 bytes from the offset.
    static bool IsFormat(const uint8_t* bytes, size_t offset, size_t length);
    // Where an icon at byte 0 ends, as Load measures it: the end of its furthest entry. Broken
    // when Load finds no entry it can decode (one whose entry 0 cannot be decoded is not: a
    // preview shows its preferred entry).
    static PictureExtent FindExtent(ByteSource& source);

    // The page count is read on the first load only. 200 not an icon header; 204 the entry (or,
    // in a verification, entry 0) cannot be decoded; 206 a PNG entry without a PNG reader; 300
    // no memory; 403 the picture cannot be made; 404 no entry can be decoded, or a PNG entry
    // fails to decode.
    NRESULT Load(const wchar_t* path, uint8_t preview, uint8_t quick, NImageBuffer* target) override;
    // 400 no valid picture; 104 the file cannot be created; 405 the PNG entry cannot be
    // written; 102 a write failed. A failed save leaves no file behind.
    NRESULT Save(const wchar_t* path, NImageBuffer* picture, ImageMetadata* metadata) override;
    FileType GetFormatId() const override;
    bool IsMultiImage() const override;
    int32_t GetPageCount() const override;
    // Limited to the last page.
    void SetPage(int32_t index) override;

    // Rates every entry of the file (a bitmap entry by its width, height and depth; a PNG entry
    // as 16 x 16 of 1 bit) and answers the preferred one in chosen: starting from the first
    // entry that can be decoded, for each entry in directory order the first entry both wider
    // and taller and at least as deep becomes the choice, and the last such finding stands (for
    // entries of 32, 48 and 16 pixels that is the first). Entries that cannot be decoded are
    // passed over; false when there is none that can.
    bool ChooseEntry(const wchar_t* path, int* chosen);
    // Decodes one entry into target and records the consumed size and picture size.
    NRESULT LoadEntry(NImageBuffer* target, const wchar_t* path, int index);
};
