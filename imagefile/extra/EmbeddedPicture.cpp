/*
 * Hands embedded picture files to the factory load and save calls, which pick the format class by
 * type.
 */
#include "imagefile/extra/EmbeddedPicture.h"

#include "imaging/NImageBuffer.h"

#include "imagefile/ImageFactory.h"

NRESULT LoadEmbeddedPicture(NImageBuffer& target, const wchar_t* path, FileType type)
{
    return LoadImageIntoBitmap(target, path, 0, 1, nullptr, type);
}

NRESULT SaveEmbeddedPicture(NImageBuffer& picture, const wchar_t* path, FileType type, ImageSaveOptions* options)
{
    return SaveImageFile(&picture, path, type, options);
}
