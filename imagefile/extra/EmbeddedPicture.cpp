#include "imagefile/extra/EmbeddedPicture.h"

#include "imaging/NImageBuffer.h"

#include "imagefile/ImageFactory.h"

NRESULT LoadEmbeddedPicture(NImageBuffer& target, const wchar_t* path, FileType type)
{
    return LoadImageIntoBitmap(target, path, 0, 1, nullptr, type);
}

NRESULT SaveEmbeddedPicture(NImageBuffer& picture, const wchar_t* path, FileType type)
{
#ifdef VST_HAVE_IMAGE_FACTORY
    return SaveImageFile(&picture, path, type, nullptr);
#else
    (void)picture;
    (void)path;
    (void)type;
    return NR_NO_WRITER;
#endif
}
