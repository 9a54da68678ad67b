#include "imagefile/formats/NImageFileHEIC.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/InputFile.h"
#include "imagefile/ShellExif.h"
#include "imagefile/SignatureWindow.h"
#include "imagefile/formats/WicReader.h"

bool NImageFileHEIC::IsFormat(const uint8_t* bytes, uint64_t offset, uint64_t length)
{
    if (!SignatureFits(bytes, offset, length, 13))
        return false;
    const uint8_t* p = bytes + offset;
    if (!SignatureIs(p + 4, "ftyp"))
        return false;
    const uint8_t* brand = p + 8;
    return SignatureIs(brand, "mif1") || SignatureIs(brand, "msf1") || SignatureIs(brand, "heic") ||
           SignatureIs(brand, "heis");
}

FileType NImageFileHEIC::GetFormatId() const
{
    return FT_HEIC;
}

NRESULT NImageFileHEIC::Load(const wchar_t* path, uint8_t, uint8_t, NImageBuffer* target)
{
    SetFileName(path);
    {
        InputFile file(path);
        if (!file)
            return NR_FILE_OPEN_READ;
        uint8_t head[32] = {};
        const size_t read = file.Read(head, sizeof head);
        if (!IsFormat(head, 0, read))
            return NR_NOT_THIS_FORMAT;
        // The picture ends with its last top-level box; a damaged box chain counts the whole file.
        InputFileByteSource bytes(file);
        const PictureExtent extent = FindExtent(bytes);
        consumedSize = extent.IsComplete() ? extent.end : bytes.Size();
        // Known without decoding: what the picture's size is, also where no codec can show it.
        int32_t width = 0, height = 0;
        if (ReadDeclaredSize(bytes, width, height)) {
            fullWidth = width;
            fullHeight = height;
        }
    }

    // Looking for a decoder the system does not have costs the Imaging Component a walk over
    // every codec for every file: whether it has one is asked once.
    static const bool haveDecoder = WicHasDecoderFor(L".heic");
    if (!haveDecoder)
        return NR_COMPRESSION_NOT_SUPPORTED;
    NImageBuffer& bitmap = PictureOrOwn(target);
    const NRESULT result = DecodeWithWic(path, bitmap);
    if (result != NR_OK)
        return result;
    // The shell reads properties from files only, not from bytes standing in for one.
    if (!InputStandIn::Find(path))
        ExifFromShellProperties(path, &bitmap, &metadata);
    fullWidth = bitmap.width;
    fullHeight = bitmap.height;
    return NR_OK;
}

namespace {

// One box inside [begin, end): its type, where its contents start and where it ends.
struct Box {
    char type[5] = {};
    uint64_t contents = 0;
    uint64_t end = 0;
};

bool ReadBox(ByteSource& source, uint64_t position, uint64_t end, Box& box)
{
    uint32_t length = 0;
    if (position + 8 > end || !source.ReadU32BE(position, length) || !source.ReadAt(position + 4, box.type, 4))
        return false;
    uint64_t boxLength = length;
    uint64_t header = 8;
    if (length == 1) {
        if (position + 16 > end || !source.ReadU64BE(position + 8, boxLength))
            return false;
        header = 16;
    } else if (length == 0) {
        boxLength = end - position;
    }
    if (boxLength < header || boxLength > end - position)
        return false;
    box.contents = position + header;
    box.end = position + boxLength;
    return true;
}

// The first child of the given type inside [begin, end).
bool FindBox(ByteSource& source, uint64_t begin, uint64_t end, const char* type, Box& found)
{
    uint64_t position = begin;
    for (int boxes = 0; boxes < 4096 && position < end; ++boxes) {
        Box box;
        if (!ReadBox(source, position, end, box))
            return false;
        if (std::memcmp(box.type, type, 4) == 0) {
            found = box;
            return true;
        }
        position = box.end;
    }
    return false;
}

}  // namespace

bool NImageFileHEIC::ReadDeclaredSize(ByteSource& source, int32_t& width, int32_t& height)
{
    const uint64_t size = source.Size();
    Box meta, iprp, ipco;
    // 'meta' is a full box: four bytes of version and flags before its children.
    if (!FindBox(source, 0, size, "meta", meta) || meta.contents + 4 > meta.end ||
        !FindBox(source, meta.contents + 4, meta.end, "iprp", iprp) ||
        !FindBox(source, iprp.contents, iprp.end, "ipco", ipco))
        return false;

    // The properties, numbered from 1 in their order.
    struct Property {
        uint32_t width = 0, height = 0;
        bool extent = false;
        bool quarterTurn = false;
    };
    std::vector<Property> properties;
    for (uint64_t position = ipco.contents; position < ipco.end && properties.size() < 4096;) {
        Box box;
        if (!ReadBox(source, position, ipco.end, box))
            break;
        Property property;
        if (std::memcmp(box.type, "ispe", 4) == 0 && box.contents + 12 <= box.end) {
            property.extent = source.ReadU32BE(box.contents + 4, property.width) &&
                              source.ReadU32BE(box.contents + 8, property.height);
        } else if (std::memcmp(box.type, "irot", 4) == 0 && box.contents < box.end) {
            uint8_t angle = 0;
            property.quarterTurn = source.ReadU8(box.contents, angle) && (angle & 1) != 0;
        }
        properties.push_back(property);
        position = box.end;
    }

    // The primary item and the properties associated with it.
    uint32_t primary = 0;
    bool havePrimary = false;
    Box pitm;
    if (FindBox(source, meta.contents + 4, meta.end, "pitm", pitm)) {
        uint8_t version = 0;
        uint16_t id16 = 0;
        if (source.ReadU8(pitm.contents, version)) {
            havePrimary = version == 0 ? (pitm.contents + 6 <= pitm.end && source.ReadU16BE(pitm.contents + 4, id16))
                                       : (pitm.contents + 8 <= pitm.end && source.ReadU32BE(pitm.contents + 4, primary));
            if (version == 0)
                primary = id16;
        }
    }
    std::vector<uint32_t> associated;  // property numbers, from 1
    Box ipma;
    if (havePrimary && FindBox(source, iprp.contents, iprp.end, "ipma", ipma)) {
        uint8_t version = 0;
        uint8_t flags[3] = {};
        uint32_t entries = 0;
        uint64_t position = ipma.contents + 8;
        if (source.ReadU8(ipma.contents, version) && source.ReadAt(ipma.contents + 1, flags, 3) &&
            position <= ipma.end && source.ReadU32BE(ipma.contents + 4, entries)) {
            const bool wideIndex = (flags[2] & 1) != 0;
            for (uint32_t entry = 0; entry < entries && position < ipma.end; ++entry) {
                uint32_t item = 0;
                uint16_t item16 = 0;
                if (version < 1) {
                    if (position + 2 > ipma.end || !source.ReadU16BE(position, item16))
                        break;
                    item = item16;
                    position += 2;
                } else {
                    if (position + 4 > ipma.end || !source.ReadU32BE(position, item))
                        break;
                    position += 4;
                }
                uint8_t count = 0;
                if (position + 1 > ipma.end || !source.ReadU8(position, count))
                    break;
                position += 1;
                const uint64_t step = wideIndex ? 2 : 1;
                if (position + step * count > ipma.end)
                    break;
                if (item == primary) {
                    for (uint8_t i = 0; i < count; ++i) {
                        uint16_t wide = 0;
                        uint8_t narrow = 0;
                        if (wideIndex ? !source.ReadU16BE(position + 2 * i, wide) : !source.ReadU8(position + i, narrow))
                            break;
                        associated.push_back(wideIndex ? (wide & 0x7FFFu) : (narrow & 0x7Fu));
                    }
                    break;
                }
                position += step * count;
            }
        }
    }

    const Property* extent = nullptr;
    bool quarterTurn = false;
    if (!associated.empty()) {
        for (uint32_t number : associated) {
            if (number == 0 || number > properties.size())
                continue;
            const Property& property = properties[number - 1];
            if (property.extent && !extent)
                extent = &property;
            quarterTurn = quarterTurn || property.quarterTurn;
        }
    } else {
        for (const Property& property : properties) {
            if (property.extent) {
                extent = &property;
                break;
            }
        }
    }
    if (!extent || extent->width == 0 || extent->height == 0 || extent->width > INT32_MAX ||
        extent->height > INT32_MAX)
        return false;
    width = static_cast<int32_t>(quarterTurn ? extent->height : extent->width);
    height = static_cast<int32_t>(quarterTurn ? extent->width : extent->height);
    return true;
}

PictureExtent NImageFileHEIC::FindExtent(ByteSource& source)
{
    uint8_t head[16];
    if (!source.ReadAt(0, head, 16))
        return PictureExtent::Unknown();
    if (!IsFormat(head, 0, 16))
        return PictureExtent::Broken();
    // The top-level boxes an HEIF file holds; anything else after them is another file's data.
    static const char* const kKnown[] = {"ftyp", "meta", "mdat", "moov", "free", "skip", "uuid", "idat",
                                         "pdin", "moof", "mfra", "styp", "sidx", "wide", "prft"};
    uint64_t position = 0;
    bool meta = false;
    for (int boxes = 0; boxes < 4096; ++boxes) {
        uint32_t length = 0;
        uint8_t type[4];
        if (!source.ReadU32BE(position, length) || !source.ReadAt(position + 4, type, 4))
            break;
        bool known = false;
        for (const char* name : kKnown)
            known = known || std::memcmp(type, name, 4) == 0;
        if (!known || (boxes == 0 && std::memcmp(type, "ftyp", 4) != 0))
            break;
        uint64_t boxLength = length;
        uint64_t header = 8;
        if (length == 1) {
            if (!source.ReadU64BE(position + 8, boxLength))
                break;
            header = 16;
        }
        if (boxLength < header)
            break;
        // A box that runs to the end of the file or past the data: where it ends is unknown.
        if (length == 0 || !source.Holds(position, boxLength))
            return PictureExtent::Unknown();
        meta = meta || std::memcmp(type, "meta", 4) == 0;
        position += boxLength;
    }
    if (!meta)
        return PictureExtent::Unknown();
    return PictureExtent::Complete(position);
}
