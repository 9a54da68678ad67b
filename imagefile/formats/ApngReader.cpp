#include "imagefile/formats/ApngReader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/ByteOrder.h"
#include "base/ScopedFile.h"
#include "imagefile/DataBound.h"
#include "imagefile/formats/PngGuard.h"

namespace {

constexpr uint32_t kMaxSide = 1000000;
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;
constexpr uint64_t kFrameBudget = 1000ull * 1048576;   // bytes of frames kept

constexpr uint32_t kIHDR = LoadU32BE("IHDR");
constexpr uint32_t kIDAT = LoadU32BE("IDAT");
constexpr uint32_t kIEND = LoadU32BE("IEND");
constexpr uint32_t kacTL = LoadU32BE("acTL");
constexpr uint32_t kfcTL = LoadU32BE("fcTL");
constexpr uint32_t kfdAT = LoadU32BE("fdAT");

constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr uint8_t kEmptyIend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

bool IsLetter(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

uint64_t Position(InputFile& file)
{
    const int64_t at = file.Tell();
    return at < 0 ? 0 : static_cast<uint64_t>(at);
}

// libpng's messages go nowhere: a failure is answered by the result. The error callback leaves
// through the jump buffer itself (libpng's fallback would print the message first).
void SilentError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}
void SilentWarning(png_structp, png_const_charp) {}

// Rows of a width x height x 4 buffer.
void BuildRows(std::vector<uint8_t>& pixels, std::vector<uint8_t*>& rows, uint32_t width, uint32_t height)
{
    rows.resize(height);
    for (uint32_t j = 0; j < height; ++j)
        rows[j] = pixels.data() + static_cast<size_t>(j) * width * 4;
}

// The frame walk of one file.
class FrameWalk {
public:
    FrameWalk(InputFile& file, uint64_t fileSize, std::vector<ApngFrame>& frames)
        : file_(file), fileSize_(fileSize), frames_(frames)
    {
    }

    // Runs the walk after the IHDR record was read. False when the buffers cannot be made.
    bool Run(ApngReader::Record&& ihdr);
    // True when the decode budget refused memory (for the buffers or a frame).
    bool Refused() const { return refused_; }

private:
    bool MakeCanvas();
    // Makes the raw frame as large as the picture the decoder is given (the IHDR record's size).
    bool MakeRaw();
    bool StartDecoder(bool imageDataSeen);
    // The frame in the raw buffer is complete: compose it, keep the canvas as a frame and
    // prepare the next canvas by the dispose operation. False ends the walk.
    bool CompleteFrame();
    bool AppendCanvas();
    bool TakeFrameControl(const ApngReader::Record& record);
    // True when the image data ahead can fill a picture of width x height.
    bool DataAheadFills(uint32_t width, uint32_t height, bool frameData);

    InputFile& file_;
    uint64_t fileSize_;
    std::vector<ApngFrame>& frames_;

    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint64_t frameBytes_ = 0;
    uint32_t storedBits_ = 0;   // bits a pixel as the file stores it
    uint32_t x0_ = 0, y0_ = 0, w0_ = 0, h0_ = 0;
    uint16_t delayNumerator_ = 1, delayDenominator_ = 10;
    uint8_t dispose_ = 0, blend_ = 0;
    bool imageDataSeen_ = false;
    bool animated_ = false;
    bool defaultOutside_ = false;
    bool decodingOff_ = false;   // the frame budget is used up
    // The frame's own data cannot fill it: it is not decoded, and it ends the walk where its
    // decoding would have failed (at the next frame control or IEND).
    bool frameUnfilled_ = false;
    bool refused_ = false;

    NDecodeLease canvasLease_;   // canvas_
    NDecodeLease rawLease_;      // raw_, as large as the frame being decoded
    NDecodeLease savedLease_;    // saved_

    ApngReader::RawFrame raw_;
    std::vector<uint8_t> canvas_;
    std::vector<uint8_t*> canvasRows_;
    std::vector<uint8_t> saved_;   // the frame's rectangle of the canvas, for dispose 2
    ApngReader::Record ihdr_;
    std::vector<ApngReader::Record> kept_;
    std::unique_ptr<ApngReader::Decoder> decoder_;
};

bool FrameWalk::MakeCanvas()
{
    if (!canvasLease_.Take(frameBytes_)) {
        refused_ = true;
        return false;
    }
    try {
        canvas_.assign(static_cast<size_t>(frameBytes_), 0);
        BuildRows(canvas_, canvasRows_, width_, height_);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool FrameWalk::MakeRaw()
{
    const uint32_t w = LoadU32BE(ihdr_.data() + 8);
    const uint32_t h = LoadU32BE(ihdr_.data() + 12);
    if (w > width_ || h > height_)
        return false;
    const uint64_t bytes = static_cast<uint64_t>(w) * h * 4;
    if (!rawLease_.Take(bytes)) {
        refused_ = true;
        return false;
    }
    try {
        raw_.width = w;
        raw_.height = h;
        raw_.pixels.assign(static_cast<size_t>(bytes), 0);
        BuildRows(raw_.pixels, raw_.rows, w, h);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool FrameWalk::StartDecoder(bool imageDataSeen)
{
    return MakeRaw() && ApngReader::StartDecoder(decoder_, raw_, imageDataSeen, ihdr_, kept_) == 0;
}

bool FrameWalk::AppendCanvas()
{
    // Frames are kept up to kFrameBudget. Every frame's own data was measured against its
    // rectangle; the canvases composed of them repeat what earlier frames left, which no data
    // bounds, and only the budget does.
    if (static_cast<uint64_t>(frames_.size() + 1) * frameBytes_ > kFrameBudget && !frames_.empty()) {
        decodingOff_ = true;
        decoder_.reset();
        return true;
    }
    try {
        ApngFrame frame;
        if (!frame.lease.Take(frameBytes_)) {
            refused_ = true;
            return false;
        }
        frame.width = width_;
        frame.height = height_;
        frame.delayNumerator = delayNumerator_;
        frame.delayDenominator = delayDenominator_;
        frame.pixels = canvas_;
        frames_.push_back(std::move(frame));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool FrameWalk::CompleteFrame()
{
    if (ApngReader::FinishDecoder(decoder_) != 0)
        return false;
    // Only the frame's rectangle changes: dispose 2 keeps it as it was and puts it back after the
    // frame was shown; dispose 1 clears it.
    const size_t rowBytes = static_cast<size_t>(w0_) * 4;
    auto canvasAt = [&](uint32_t j) { return canvasRows_[y0_ + j] + static_cast<size_t>(x0_) * 4; };
    if (dispose_ == 2) {
        if (!savedLease_.Take(static_cast<uint64_t>(rowBytes) * h0_)) {
            refused_ = true;
            return false;
        }
        try {
            saved_.resize(rowBytes * h0_);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (uint32_t j = 0; j < h0_; ++j)
            memcpy(saved_.data() + rowBytes * j, canvasAt(j), rowBytes);
    }
    ApngReader::ComposeFrame(canvasRows_.data(), raw_.rows.data(), blend_, x0_, y0_, w0_, h0_);
    if (!AppendCanvas())
        return false;
    for (uint32_t j = 0; j < h0_ && dispose_ != 0; ++j) {
        if (dispose_ == 2)
            memcpy(canvasAt(j), saved_.data() + rowBytes * j, rowBytes);
        else
            memset(canvasAt(j), 0, rowBytes);
    }
    return true;
}

bool FrameWalk::TakeFrameControl(const ApngReader::Record& record)
{
    if (record.size() < 12 + 26)
        return false;
    const uint8_t* d = record.data() + 8 + 4;   // after the sequence number
    const uint32_t w = LoadU32BE(d);
    const uint32_t h = LoadU32BE(d + 4);
    const uint32_t x = LoadU32BE(d + 8);
    const uint32_t y = LoadU32BE(d + 12);
    w0_ = w;
    h0_ = h;
    x0_ = x;
    y0_ = y;
    delayNumerator_ = LoadU16BE(d + 16);
    delayDenominator_ = LoadU16BE(d + 18);
    dispose_ = d[20];
    blend_ = d[21];
    if (w > kMaxSide || h > kMaxSide || x > kMaxSide || y > kMaxSide)
        return false;
    if (x + w > width_ || y + h > height_ || dispose_ > 2 || blend_ > 1)
        return false;
    return true;
}

bool FrameWalk::DataAheadFills(uint32_t width, uint32_t height, bool frameData)
{
    return DataBound::Fits(width, height, storedBits_, PngImageDataAhead(file_, fileSize_, frameData),
                           DataBound::kDeflate);
}

bool FrameWalk::Run(ApngReader::Record&& ihdr)
{
    ihdr_ = std::move(ihdr);
    width_ = LoadU32BE(ihdr_.data() + 8);
    height_ = LoadU32BE(ihdr_.data() + 12);
    frameBytes_ = static_cast<uint64_t>(width_) * height_ * 4;
    storedBits_ = PngStoredBitsPerPixel(ihdr_[8 + 8], ihdr_[8 + 9]);
    w0_ = width_;
    h0_ = height_;
    // The canvas is the picture of the IHDR, which the first image data fills.
    if (frameBytes_ == 0 || frameBytes_ > INT32_MAX || !DataAheadFills(width_, height_, false) || !MakeCanvas())
        return false;
    if (!StartDecoder(false))
        return true;

    while (Position(file_) < fileSize_) {
        ApngReader::Record record;
        const uint32_t type = ApngReader::ReadChunk(file_, record, fileSize_);
        if (type == 0)
            break;

        bool other = false;
        if (type == kacTL) {
            if (!imageDataSeen_ && !animated_) {
                animated_ = true;
                defaultOutside_ = true;
                continue;
            }
            other = true;
        } else if (type == kfcTL) {
            if (imageDataSeen_ && !animated_) {
                other = true;
            } else {
                if (imageDataSeen_ && !decodingOff_ && (frameUnfilled_ || !CompleteFrame()))
                    break;
                if (!TakeFrameControl(record))
                    break;
                if (imageDataSeen_) {
                    if (!decodingOff_ && !DataAheadFills(w0_, h0_, true)) {
                        frameUnfilled_ = true;
                        decoder_.reset();
                    } else if (!decodingOff_) {
                        StoreU32BE(ihdr_.data() + 8, w0_);
                        StoreU32BE(ihdr_.data() + 12, h0_);
                        if (!StartDecoder(true))
                            break;
                    }
                } else {
                    defaultOutside_ = false;   // the default image is the animation's first frame
                }
                const size_t count = frames_.size();
                if ((count == 1 && defaultOutside_) || (count == 0 && !defaultOutside_)) {
                    blend_ = 0;
                    if (dispose_ == 2)
                        dispose_ = 1;
                }
                continue;
            }
        } else if (type == kIDAT) {
            imageDataSeen_ = true;
            if (!decodingOff_ && !frameUnfilled_ && ApngReader::FeedDecoder(decoder_, record.data(), record.size()) != 0)
                break;
            continue;
        } else if (type == kfdAT) {
            if (!animated_) {
                other = true;
            } else {
                if (record.size() < 16)
                    break;
                if (decodingOff_ || frameUnfilled_)
                    continue;
                // The record becomes an IDAT chunk that starts 4 bytes later, over the sequence number.
                StoreU32BE(record.data() + 4, static_cast<uint32_t>(record.size() - 16));
                memcpy(record.data() + 8, "IDAT", 4);
                if (ApngReader::FeedDecoder(decoder_, record.data() + 4, record.size() - 4) != 0)
                    break;
                continue;
            }
        } else if (type == kIEND) {
            if (imageDataSeen_ && !decodingOff_ && !frameUnfilled_ && ApngReader::FinishDecoder(decoder_) == 0) {
                ApngReader::ComposeFrame(canvasRows_.data(), raw_.rows.data(), blend_, x0_, y0_, w0_, h0_);
                AppendCanvas();
            }
            break;
        } else {
            other = true;
        }

        if (other) {
            const uint8_t* name = record.data() + 4;
            if (!IsLetter(name[0]) || !IsLetter(name[1]) || !IsLetter(name[2]) || !IsLetter(name[3]))
                break;
            if (imageDataSeen_)
                continue;   // dropped
            if (ApngReader::FeedDecoder(decoder_, record.data(), record.size()) != 0)
                break;
            try {
                kept_.push_back(std::move(record));
            } catch (const std::bad_alloc&) {
                break;
            }
        }
    }
    return true;
}

}  // namespace

uint32_t PngStoredBitsPerPixel(uint8_t bitDepth, uint8_t colourType)
{
    const bool lowDepth = bitDepth == 1 || bitDepth == 2 || bitDepth == 4;
    const bool highDepth = bitDepth == 8 || bitDepth == 16;
    switch (colourType) {
    case 0:   // grey
        return lowDepth || highDepth ? bitDepth : 0;
    case 3:   // palette
        return lowDepth || bitDepth == 8 ? bitDepth : 0;
    case 2:   // RGB
        return highDepth ? 3u * bitDepth : 0;
    case 4:   // grey + alpha
        return highDepth ? 2u * bitDepth : 0;
    case 6:   // RGB + alpha
        return highDepth ? 4u * bitDepth : 0;
    default:
        return 0;
    }
}

uint64_t PngImageDataAhead(InputFile& file, uint64_t fileSize, bool frameData)
{
    const int64_t start = file.Tell();
    if (start < 0)
        return 0;
    uint64_t position = static_cast<uint64_t>(start);
    uint64_t bytes = 0;
    bool inData = false;
    uint8_t head[8];
    uint8_t passed[4096];
    while (position < fileSize && file.Read(head, 8) == 8) {
        const uint32_t length = LoadU32BE(head);
        const uint32_t type = LoadU32BE(head + 4);
        if (length > kMaxChunkLength || !IsLetter(head[4]) || !IsLetter(head[5]) || !IsLetter(head[6]) ||
            !IsLetter(head[7]) || type == kIEND)
            break;
        // A frame's decoder is fed its fdAT chunks and any IDAT chunk among them.
        if (type == kIDAT || (frameData && type == kfdAT)) {
            inData = true;
            const uint64_t present = std::min<uint64_t>(length, fileSize - std::min(fileSize, position + 8));
            const uint64_t skip = type == kfdAT ? 4 : 0;   // the sequence number
            bytes += present > skip ? present - skip : 0;
        } else if (frameData ? type == kfcTL : inData) {
            break;   // the next frame, or the end of the picture's image data
        }
        // Small chunks are read past (a seek would drop what the file has buffered).
        const uint64_t rest = uint64_t{4} + length;
        position += 8 + rest;
        if (rest <= sizeof(passed) ? file.Read(passed, static_cast<size_t>(rest)) != rest : !file.Seek(position))
            break;
    }
    file.Seek(static_cast<uint64_t>(start));
    return bytes;
}

ApngReader::Decoder::~Decoder()
{
    if (png)
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
}

uint32_t ApngReader::ReadChunk(InputFile& file, Record& record, uint64_t fileSize)
{
    uint8_t lengthBytes[4];
    record.clear();
    const size_t got = file.Read(lengthBytes, 4);
    if (got < 4) {
        record.assign(lengthBytes, lengthBytes + got);
        return 0;
    }
    const uint32_t length = LoadU32BE(lengthBytes);
    if (length > kMaxChunkLength)
        return 0;
    const uint64_t position = Position(file);
    const uint64_t left = fileSize > position ? fileSize - position : 0;
    if (static_cast<uint64_t>(length) + 8 > left) {
        // The record cannot be whole: the file ends inside it.
        file.Seek(file.Length());
        return 0;
    }
    try {
        record.resize(static_cast<size_t>(length) + 12);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    memcpy(record.data(), lengthBytes, 4);
    if (file.Read(record.data() + 4, static_cast<size_t>(length) + 8) != static_cast<size_t>(length) + 8)
        return 0;
    return LoadU32BE(record.data() + 4);
}

void ApngReader::OnInfo(png_structp png, png_infop info)
{
    png_set_bgr(png);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 255, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const RawFrame* raw = static_cast<const RawFrame*>(png_get_progressive_ptr(png));
    if (!raw || png_get_rowbytes(png, info) > static_cast<size_t>(raw->width) * 4 ||
        png_get_image_height(png, info) > raw->height)
        png_error(png, "frame larger than the canvas");
}

void ApngReader::OnRow(png_structp png, png_bytep newRow, png_uint_32 rowNumber, int)
{
    RawFrame* raw = static_cast<RawFrame*>(png_get_progressive_ptr(png));
    if (!raw || rowNumber >= raw->height)
        return;
    png_progressive_combine_row(png, raw->rows[rowNumber], newRow);
}

int ApngReader::StartDecoder(std::unique_ptr<Decoder>& decoder, RawFrame& raw, bool imageDataSeen, const Record& ihdr,
                             const std::vector<Record>& kept)
{
    decoder.reset(new (std::nothrow) Decoder);
    if (!decoder)
        return 1;
    decoder->png = CreatePngReadStruct(nullptr, SilentError, SilentWarning);
    if (decoder->png)
        decoder->info = png_create_info_struct(decoder->png);
    if (!decoder->png || !decoder->info) {
        decoder.reset();
        return 1;
    }

    png_structp png = decoder->png;
    png_infop info = decoder->info;
    auto body = [&] {
        png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
        png_set_progressive_read_fn(png, &raw, OnInfo, OnRow, nullptr);
        png_process_data(png, info, const_cast<png_bytep>(kSignature), sizeof(kSignature));
        png_process_data(png, info, const_cast<png_bytep>(ihdr.data()), ihdr.size());
        if (imageDataSeen) {
            for (const Record& chunk : kept)
                png_process_data(png, info, const_cast<png_bytep>(chunk.data()), chunk.size());
        }
    };
    if (!RunPngGuarded(png, body)) {
        decoder.reset();
        return 1;
    }
    return 0;
}

int ApngReader::FeedDecoder(std::unique_ptr<Decoder>& decoder, const uint8_t* bytes, size_t count)
{
    if (!decoder)
        return 1;
    png_structp png = decoder->png;
    png_infop info = decoder->info;
    auto body = [&] { png_process_data(png, info, const_cast<png_bytep>(bytes), count); };
    if (!RunPngGuarded(png, body)) {
        decoder.reset();
        return 1;
    }
    return 0;
}

int ApngReader::FinishDecoder(std::unique_ptr<Decoder>& decoder)
{
    if (!decoder)
        return 1;
    png_structp png = decoder->png;
    png_infop info = decoder->info;
    auto body = [&] { png_process_data(png, info, const_cast<png_bytep>(kEmptyIend), sizeof(kEmptyIend)); };
    bool ok = RunPngGuarded(png, body);
    // The progressive decoder takes image data that ends before the last row (the rows after it
    // stay empty); a frame is whole only when every row came, as the still reader requires.
    if (ok) {
        const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
        ok = interlaced ? png_get_current_pass_number(png) >= 7
                        : png_get_current_row_number(png) >= png_get_image_height(png, info);
    }
    decoder.reset();
    return ok ? 0 : 1;
}

void ApngReader::ComposeFrame(uint8_t* const* canvasRows, const uint8_t* const* rawRows, int blend, uint32_t x,
                              uint32_t y, uint32_t w, uint32_t h)
{
    for (uint32_t j = 0; j < h; ++j) {
        const uint8_t* source = rawRows[j];
        uint8_t* target = canvasRows[y + j] + static_cast<size_t>(x) * 4;
        if (blend == 0) {
            memcpy(target, source, static_cast<size_t>(w) * 4);
            continue;
        }
        for (uint32_t i = 0; i < w; ++i, source += 4, target += 4) {
            const uint32_t sa = source[3];
            const uint32_t da = target[3];
            if (sa == 255 || (sa != 0 && da == 0)) {
                memcpy(target, source, 4);
                continue;
            }
            if (sa == 0)
                continue;
            const uint32_t u = sa * 255;
            const uint32_t v = (255 - sa) * da;
            const uint32_t a = u + v;
            for (int c = 0; c < 3; ++c)
                target[c] = static_cast<uint8_t>((source[c] * u + target[c] * v) / a);
            target[3] = static_cast<uint8_t>(a / 255);
        }
    }
}

int ReadAnimatedPng(NImageFile*, const wchar_t* path, std::vector<ApngFrame>& frames, uint64_t* consumedSize)
{
    InputFile in(path);
    if (!in)
        return -1;
    InputFile& file = in;
    const uint64_t fileSize = in.Length();

    const size_t before = frames.size();
    auto finish = [&](bool storePosition) {
        if (storePosition && consumedSize)
            *consumedSize = Position(file);
        in.Close();
        return frames.size() > before ? 0 : -1;
    };

    uint8_t signature[8];
    if (file.Read(signature, 8) < 8 || png_sig_cmp(signature, 0, 8) != 0)
        return finish(true);
    ApngReader::Record ihdr;
    if (ApngReader::ReadChunk(file, ihdr, fileSize) != kIHDR || ihdr.size() != 25)
        return finish(true);
    const uint32_t width = LoadU32BE(ihdr.data() + 8);
    const uint32_t height = LoadU32BE(ihdr.data() + 12);
    if (width > kMaxSide || height > kMaxSide)
        return finish(false);

    FrameWalk walk(file, fileSize, frames);
    walk.Run(std::move(ihdr));
    if (walk.Refused()) {
        // Not the first frames alone: what a load makes must not depend on what other loads hold.
        frames.resize(before);
        finish(true);
        return kApngNoMemory;
    }
    return finish(true);
}
