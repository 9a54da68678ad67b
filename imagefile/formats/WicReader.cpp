/*
 * Decodes the first frame of a picture through the Windows Imaging Component, from the file itself
 * or from a memory stream over bytes InputStandIn::Find returns for the path. WIC converts the
 * frame to 32-bit B,G,R,A and copies it into an NImageBuffer. The buffer is then reduced to 24
 * bits, flipped to bottom-up rows and given the frame's resolution. WicHasDecoderFor enumerates
 * the installed decoders and matches their extension lists. Each call sets up its own COM
 * apartment and factory.
 */
#include "imagefile/formats/WicReader.h"

#include <windows.h>
#include <shlwapi.h>
#include <wincodec.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <vector>

#include "base/ComApartment.h"
#include "base/ComRef.h"
#include "base/InputFile.h"
#include "imaging/NImageBuffer.h"

namespace {

int32_t WholeDpi(double value)
{
    // The negated range test also catches NaN, so any value outside [1, 1000000) becomes 96. A
    // value such as 299.6 rounds to 300.
    if (!(value >= 1.0 && value < 1000000.0))
        return 96;
    return static_cast<int32_t>(std::lround(value));
}

// The Imaging Component's factory, in the caller's apartment.
bool CreateFactory(ComRef<IWICImagingFactory>& factory)
{
    return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      factory.PutVoid())) &&
           factory.Get();
}

}  // namespace

NRESULT DecodeWithWic(const wchar_t* path, NImageBuffer& target)
{
    if (!path)
        return NR_COMPRESSION_NOT_SUPPORTED;
    // Declared first: every interface below is released before COM is uninitialised.
    ComApartment apartment;
    ComRef<IWICImagingFactory> factory;
    if (!CreateFactory(factory))
        return NR_FORMAT_INIT_FAILED;

    ComRef<IWICBitmapDecoder> decoder;
    if (InputBytes* standIn = InputStandIn::Find(path)) {
        // Bytes standing in for the file: decoded from a stream over a copy of them.
        const uint64_t length = standIn->Size();
        std::vector<uint8_t> bytes;
        // SHCreateMemStream takes a UINT size, so anything larger cannot be handed to WIC.
        if (length > UINT_MAX)
            return NR_DECODE_FAILED;
        bytes.resize(static_cast<size_t>(length));
        if (!standIn->ReadAt(0, bytes.data(), bytes.size()))
            return NR_FILE_OPEN_READ;
        ComRef<IStream> stream;
        stream.Reset(SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
        if (!stream.Get() || FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr,
                                                                   WICDecodeMetadataCacheOnDemand, decoder.Put())))
            return NR_COMPRESSION_NOT_SUPPORTED;
    } else if (FAILED(factory->CreateDecoderFromFilename(path, nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                         decoder.Put()))) {
        return NR_COMPRESSION_NOT_SUPPORTED;
    }

    ComRef<IWICBitmapFrameDecode> frame;
    UINT width = 0, height = 0;
    // Sizes above INT_MAX are refused because NImageBuffer::Create and WICRect take signed ints.
    if (FAILED(decoder->GetFrame(0, frame.Put())) || FAILED(frame->GetSize(&width, &height)) || width == 0 ||
        height == 0 || width > INT_MAX || height > INT_MAX)
        return NR_DECODE_FAILED;

    // The frame's own layout may be 24, 48 or 64 bits a pixel, or 32 bits with an undefined
    // fourth byte: WIC converts it to the picture's B,G,R,A.
    ComRef<IWICBitmapSource> pixels;
    if (FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.Get(), pixels.Put())) || !pixels.Get())
        return NR_DECODE_FAILED;

    if (!target.Create(static_cast<int>(width), static_cast<int>(height), 32, 0x000000FF))
        return NR_PICTURE_CREATE_FAILED;
    // The buffer size is computed in 64 bits because CopyPixels takes it as a UINT. A picture
    // whose 32-bit rows exceed that limit fails rather than wrapping around.
    const uint64_t size = static_cast<uint64_t>(target.stride) * height;
    const WICRect rect = {0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    if (size > UINT_MAX ||
        FAILED(pixels->CopyPixels(&rect, static_cast<UINT>(target.stride), static_cast<UINT>(size), target.bits))) {
        // Once the target has been created, every later failure destroys it, so the caller never
        // receives a partly filled picture.
        target.Destroy();
        return NR_DECODE_FAILED;
    }
    double dpiX = 96.0, dpiY = 96.0;
    // A frame that cannot report its resolution gets 96 on both axes.
    if (FAILED(frame->GetResolution(&dpiX, &dpiY)))
        dpiX = dpiY = 96.0;

    // Rows came top first; the picture is bottom-up.
    if (!target.ConvertToBpp(24, true) || !target.FlipVertical()) {
        target.Destroy();
        return NR_PICTURE_CREATE_FAILED;
    }
    target.dpiX = WholeDpi(dpiX);
    target.dpiY = WholeDpi(dpiY);
    return NR_OK;
}

bool WicHasDecoderFor(const wchar_t* extension)
{
    if (!extension || !*extension)
        return false;
    ComApartment apartment;
    ComRef<IWICImagingFactory> factory;
    if (!CreateFactory(factory))
        return false;
    ComRef<IEnumUnknown> components;
    if (FAILED(factory->CreateComponentEnumerator(WICDecoder, WICComponentEnumerateDefault, components.Put())) ||
        !components.Get())
        return false;
    const size_t wanted = wcslen(extension);
    for (;;) {
        ComRef<IUnknown> component;
        ULONG fetched = 0;
        // The loop ends when Next returns anything but S_OK, which includes S_FALSE at the end of
        // the list. Enumerating every decoder without a match therefore yields false.
        if (components->Next(1, component.Put(), &fetched) != S_OK || fetched != 1 || !component.Get())
            return false;
        ComRef<IWICBitmapDecoderInfo> info;
        // Components that are not decoder infos are skipped rather than ending the search.
        if (FAILED(component->QueryInterface(IID_IWICBitmapDecoderInfo, info.PutVoid())) ||
            !info.Get())
            continue;
        UINT units = 0;
        // The first call only asks for the list's length in characters. An empty list, or one
        // above 4096 characters, is skipped.
        if (FAILED(info->GetFileExtensions(0, nullptr, &units)) || units == 0 || units > 4096)
            continue;
        // One extra null character ensures the list is terminated even if WIC fills every unit it
        // was given.
        std::vector<wchar_t> list(units + 1, L'\0');
        if (FAILED(info->GetFileExtensions(units, list.data(), &units)))
            continue;
        // A comma-separated list such as ".heic,.heif".
        for (const wchar_t* at = list.data(); *at;) {
            const wchar_t* end = wcschr(at, L',');
            const size_t length = end ? static_cast<size_t>(end - at) : wcslen(at);
            // A match requires equal lengths and a case-insensitive comparison. So ".heic" matches
            // ".HEIC" but not ".heics", and the extension must include its dot, as the list's
            // entries do.
            if (length == wanted && _wcsnicmp(at, extension, length) == 0)
                return true;
            if (!end)
                break;
            at = end + 1;
        }
    }
}
