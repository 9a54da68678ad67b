#include "imagefile/formats/ApngReader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "base/ByteOrder.h"
#include "base/ScopedFile.h"
#include "imagefile/DataBound.h"
#include "imagefile/formats/PngGuard.h"
#include "imaging/NImageBuffer.h"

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

// A canvas of 4 bytes a pixel: row y (top row first) starts at top + y x step. A block of a
// bottom-up frame strip is walked with a step of minus its stride.
struct CanvasView {
    uint8_t* top = nullptr;
    ptrdiff_t step = 0;
    uint8_t* Row(uint32_t y) const { return top + static_cast<ptrdiff_t>(y) * step; }
};

// What a frame sink answers.
enum class SinkAnswer { kDone, kNoMemory, kFailed };

// Where the walk's composed frames go.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // The most frames the sink can take.
    virtual size_t Capacity() const { return SIZE_MAX; }
    // The canvas frame `index` is drawn on, holding the canvas as frame index - 1 was shown
    // (before its dispose operation, which the walk applies); all zeros for the first frame.
    virtual SinkAnswer CanvasFor(size_t index, CanvasView& canvas) = 0;
    // Frame `index` is drawn on its canvas.
    virtual SinkAnswer Keep(size_t index, uint16_t delayNumerator, uint16_t delayDenominator) = 0;
};

// The frames as a list: one canvas, copied into a new frame for every frame kept.
class FrameListSink : public FrameSink {
public:
    FrameListSink(std::vector<ApngFrame>& frames, uint32_t width, uint32_t height)
        : frames_(frames), width_(width), height_(height)
    {
    }

    SinkAnswer CanvasFor(size_t, CanvasView& canvas) override
    {
        if (canvas_.empty()) {
            const uint64_t bytes = static_cast<uint64_t>(width_) * height_ * 4;
            if (!canvasLease_.Take(bytes))
                return SinkAnswer::kNoMemory;
            try {
                canvas_.assign(static_cast<size_t>(bytes), 0);
            } catch (const std::bad_alloc&) {
                return SinkAnswer::kFailed;
            }
        }
        canvas = {canvas_.data(), static_cast<ptrdiff_t>(width_) * 4};
        return SinkAnswer::kDone;
    }

    SinkAnswer Keep(size_t, uint16_t delayNumerator, uint16_t delayDenominator) override
    {
        try {
            ApngFrame frame;
            if (!frame.lease.Take(canvas_.size()))
                return SinkAnswer::kNoMemory;
            frame.width = width_;
            frame.height = height_;
            frame.delayNumerator = delayNumerator;
            frame.delayDenominator = delayDenominator;
            frame.pixels = canvas_;
            frames_.push_back(std::move(frame));
        } catch (const std::bad_alloc&) {
            return SinkAnswer::kFailed;
        }
        return SinkAnswer::kDone;
    }

private:
    std::vector<ApngFrame>& frames_;
    uint32_t width_;
    uint32_t height_;
    std::vector<uint8_t> canvas_;
    NDecodeLease canvasLease_;
};

// The frames composed in the blocks of a frame strip, made at the first frame for `blocks`
// frames: block k starts as a copy of block k - 1.
class FrameStripSink : public FrameSink {
public:
    FrameStripSink(NImageBuffer& strip, uint32_t width, uint32_t height, size_t blocks, std::vector<ApngDelay>& delays)
        : strip_(strip), width_(width), height_(height), blocks_(blocks), delays_(delays)
    {
    }

    size_t Capacity() const override { return blocks_; }
    bool MakingFailed() const { return makingFailed_; }

    SinkAnswer CanvasFor(size_t index, CanvasView& canvas) override
    {
        if (index >= blocks_)
            return SinkAnswer::kFailed;
        if (!made_) {
            const uint64_t lines = static_cast<uint64_t>(height_) * blocks_;
            if (width_ > INT32_MAX || lines > INT32_MAX ||
                !strip_.Create(static_cast<int>(width_), static_cast<int>(lines), 32, 0, nullptr) ||
                static_cast<uint64_t>(strip_.stride) != static_cast<uint64_t>(width_) * 4) {
                makingFailed_ = true;
                return SinkAnswer::kFailed;
            }
            made_ = true;
        }
        const size_t blockBytes = static_cast<size_t>(height_) * static_cast<size_t>(strip_.stride);
        uint8_t* block = strip_.bits + blockBytes * index;
        if (index > 0)
            memcpy(block, block - blockBytes, blockBytes);
        canvas = {block + static_cast<size_t>(height_ - 1) * strip_.stride, -static_cast<ptrdiff_t>(strip_.stride)};
        return SinkAnswer::kDone;
    }

    SinkAnswer Keep(size_t, uint16_t delayNumerator, uint16_t delayDenominator) override
    {
        try {
            delays_.push_back({delayNumerator, delayDenominator});
        } catch (const std::bad_alloc&) {
            return SinkAnswer::kFailed;
        }
        return SinkAnswer::kDone;
    }

private:
    NImageBuffer& strip_;
    uint32_t width_;
    uint32_t height_;
    size_t blocks_;
    std::vector<ApngDelay>& delays_;
    bool made_ = false;
    bool makingFailed_ = false;
};

// The frame walk of one file. With a sink every frame is decoded and composed on the sink's
// canvas; without one the frames are decoded and dropped (decode set), or only counted as if
// every frame's data decoded (decode clear: no decoder runs, and no pixels are held).
class FrameWalk {
public:
    FrameWalk(InputFile& file, uint64_t fileSize, FrameSink* sink, bool decode, size_t stopAfter = SIZE_MAX)
        : file_(file), fileSize_(fileSize), sink_(sink), decode_(decode), stopAfter_(stopAfter)
    {
    }

    // Runs the walk after the IHDR record was read (the file just after it).
    void Run(const ApngReader::Record& ihdr);
    // The frames completed (kept by the sink, when there is one).
    size_t Frames() const { return frames_; }
    // True when the decode budget refused memory (for a buffer or a frame).
    bool Refused() const { return refused_; }

private:
    // Makes the raw frame as large as the picture the decoder is given (the IHDR record's size).
    bool MakeRaw();
    bool StartDecoder(bool imageDataSeen);
    bool Feed(const uint8_t* bytes, size_t count);
    // The frame in the raw buffer is complete: compose it on the sink's canvas (after the
    // previous frame's dispose operation) and keep it. last: no frame follows (nothing is kept
    // for its dispose operation). False ends the walk.
    bool CompleteFrame(bool last);
    bool Answered(SinkAnswer answer);
    void DisposePrevious(const CanvasView& canvas);
    bool TakeFrameControl(const ApngReader::Record& record);
    // True when the image data ahead can fill a picture of width x height.
    bool DataAheadFills(uint32_t width, uint32_t height, bool frameData);

    InputFile& file_;
    uint64_t fileSize_;
    FrameSink* sink_;
    bool decode_;
    size_t stopAfter_;

    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint64_t frameBytes_ = 0;
    size_t frameLimit_ = 1;     // frames kept at most
    size_t frames_ = 0;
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
    bool stopped_ = false;       // stopAfter_ frames are complete
    bool refused_ = false;

    // The previous frame's dispose operation, done on the next frame's canvas.
    uint8_t pendingDispose_ = 0;
    uint32_t px_ = 0, py_ = 0, pw_ = 0, ph_ = 0;

    NDecodeLease rawLease_;      // raw_, as large as the frame being decoded
    NDecodeLease savedLease_;    // saved_

    ApngReader::RawFrame raw_;
    std::vector<uint8_t> saved_;   // the frame's rectangle of the canvas, for dispose 2
    std::vector<uint8_t*> rectangleRows_;   // the canvas rows the frame is drawn on
    ApngReader::Record ihdr_;
    std::vector<ApngReader::Record> kept_;
    std::unique_ptr<ApngReader::Decoder> decoder_;
};

bool FrameWalk::MakeRaw()
{
    const uint32_t w = LoadU32BE(ihdr_.data() + 8);
    const uint32_t h = LoadU32BE(ihdr_.data() + 12);
    if (w > width_ || h > height_)
        return false;
    raw_.width = w;
    raw_.height = h;
    if (!sink_) {
        // Nothing is composed: the decoder's rows are dropped.
        raw_.pixels.clear();
        raw_.rows.clear();
        return true;
    }
    const uint64_t bytes = static_cast<uint64_t>(w) * h * 4;
    if (!rawLease_.Take(bytes)) {
        refused_ = true;
        return false;
    }
    try {
        raw_.pixels.assign(static_cast<size_t>(bytes), 0);
        BuildRows(raw_.pixels, raw_.rows, w, h);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool FrameWalk::StartDecoder(bool imageDataSeen)
{
    if (!decode_)
        return true;
    return MakeRaw() && ApngReader::StartDecoder(decoder_, raw_, imageDataSeen, ihdr_, kept_) == 0;
}

bool FrameWalk::Feed(const uint8_t* bytes, size_t count)
{
    return !decode_ || ApngReader::FeedDecoder(decoder_, bytes, count) == 0;
}

bool FrameWalk::Answered(SinkAnswer answer)
{
    if (answer == SinkAnswer::kNoMemory)
        refused_ = true;
    return answer == SinkAnswer::kDone;
}

void FrameWalk::DisposePrevious(const CanvasView& canvas)
{
    // Only the previous frame's rectangle changes: dispose 1 clears it, dispose 2 puts back what
    // it covered before it was drawn.
    const size_t rowBytes = static_cast<size_t>(pw_) * 4;
    for (uint32_t j = 0; j < ph_ && pendingDispose_ != 0; ++j) {
        uint8_t* row = canvas.Row(py_ + j) + static_cast<size_t>(px_) * 4;
        if (pendingDispose_ == 2)
            memcpy(row, saved_.data() + rowBytes * j, rowBytes);
        else
            memset(row, 0, rowBytes);
    }
    pendingDispose_ = 0;
}

bool FrameWalk::CompleteFrame(bool last)
{
    if (decode_ && ApngReader::FinishDecoder(decoder_) != 0)
        return false;
    // Frames are kept up to kFrameBudget (and what the sink holds). Every frame's own data was
    // measured against its rectangle; the canvases composed of them repeat what earlier frames
    // left, which no data bounds, and only the budget does.
    if (frames_ >= frameLimit_) {
        decodingOff_ = true;
        decoder_.reset();
        return true;
    }
    if (sink_) {
        CanvasView canvas;
        if (!Answered(sink_->CanvasFor(frames_, canvas)))
            return false;
        DisposePrevious(canvas);
        const size_t rowBytes = static_cast<size_t>(w0_) * 4;
        if (dispose_ == 2 && !last) {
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
                memcpy(saved_.data() + rowBytes * j, canvas.Row(y0_ + j) + static_cast<size_t>(x0_) * 4, rowBytes);
        }
        // The rows of the frame's rectangle, from its top row: the frame is drawn at (x0, 0) on them.
        try {
            rectangleRows_.resize(h0_);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (uint32_t j = 0; j < h0_; ++j)
            rectangleRows_[j] = canvas.Row(y0_ + j);
        ApngReader::ComposeFrame(rectangleRows_.data(), raw_.rows.data(), blend_, x0_, 0, w0_, h0_);
        pendingDispose_ = dispose_;
        px_ = x0_;
        py_ = y0_;
        pw_ = w0_;
        ph_ = h0_;
        if (!Answered(sink_->Keep(frames_, delayNumerator_, delayDenominator_)))
            return false;
    }
    ++frames_;
    stopped_ = frames_ >= stopAfter_;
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

void FrameWalk::Run(const ApngReader::Record& ihdr)
{
    ihdr_ = ihdr;
    width_ = LoadU32BE(ihdr_.data() + 8);
    height_ = LoadU32BE(ihdr_.data() + 12);
    frameBytes_ = static_cast<uint64_t>(width_) * height_ * 4;
    storedBits_ = PngStoredBitsPerPixel(ihdr_[8 + 8], ihdr_[8 + 9]);
    w0_ = width_;
    h0_ = height_;
    // The canvas is the picture of the IHDR, which the first image data fills.
    if (frameBytes_ == 0 || frameBytes_ > INT32_MAX || !DataAheadFills(width_, height_, false))
        return;
    frameLimit_ = static_cast<size_t>(std::max<uint64_t>(1, kFrameBudget / frameBytes_));
    if (sink_)
        frameLimit_ = std::min(frameLimit_, sink_->Capacity());
    if (!StartDecoder(false))
        return;

    while (!stopped_ && Position(file_) < fileSize_) {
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
                if (imageDataSeen_ && !decodingOff_ && (frameUnfilled_ || !CompleteFrame(false)))
                    break;
                if (stopped_ || !TakeFrameControl(record))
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
                if ((frames_ == 1 && defaultOutside_) || (frames_ == 0 && !defaultOutside_)) {
                    blend_ = 0;
                    if (dispose_ == 2)
                        dispose_ = 1;
                }
                continue;
            }
        } else if (type == kIDAT) {
            imageDataSeen_ = true;
            if (!decodingOff_ && !frameUnfilled_ && !Feed(record.data(), record.size()))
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
                if (!Feed(record.data() + 4, record.size() - 4))
                    break;
                continue;
            }
        } else if (type == kIEND) {
            if (imageDataSeen_ && !decodingOff_ && !frameUnfilled_)
                CompleteFrame(true);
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
            if (!decode_)
                continue;   // kept only to be replayed to the decoders
            if (!Feed(record.data(), record.size()))
                break;
            try {
                kept_.push_back(std::move(record));
            } catch (const std::bad_alloc&) {
                break;
            }
        }
    }
}

// Opens the file and reads its signature and IHDR record. False (consumedSize set where reading
// stopped, unless the file did not open or the canvas is too large) when no walk can follow.
bool OpenWalk(InputFile& file, ApngReader::Record& ihdr, uint64_t* consumedSize)
{
    if (!file)
        return false;
    uint8_t signature[8];
    if (file.Read(signature, 8) < 8 || png_sig_cmp(signature, 0, 8) != 0 ||
        ApngReader::ReadChunk(file, ihdr, file.Length()) != kIHDR || ihdr.size() != 25) {
        if (consumedSize)
            *consumedSize = Position(file);
        return false;
    }
    return LoadU32BE(ihdr.data() + 8) <= kMaxSide && LoadU32BE(ihdr.data() + 12) <= kMaxSide;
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
    if (!raw || rowNumber >= raw->height || rowNumber >= raw->rows.size())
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
    InputFile file(path);
    ApngReader::Record ihdr;
    if (!OpenWalk(file, ihdr, consumedSize))
        return -1;
    const size_t before = frames.size();
    {
        FrameListSink sink(frames, LoadU32BE(ihdr.data() + 8), LoadU32BE(ihdr.data() + 12));
        FrameWalk walk(file, file.Length(), &sink, true);
        walk.Run(ihdr);
        if (walk.Refused()) {
            // Not the first frames alone: what a load makes must not depend on what other loads hold.
            frames.resize(before);
            if (consumedSize)
                *consumedSize = Position(file);
            return kApngNoMemory;
        }
    }
    if (consumedSize)
        *consumedSize = Position(file);
    return frames.size() > before ? 0 : -1;
}

int ReadAnimatedPngStrip(const wchar_t* path, NImageBuffer& strip, std::vector<ApngDelay>& delays,
                         uint64_t* consumedSize)
{
    InputFile file(path);
    ApngReader::Record ihdr;
    if (!OpenWalk(file, ihdr, consumedSize))
        return -1;
    const uint64_t fileSize = file.Length();
    const uint64_t walkStart = Position(file);

    // The frames the walk can complete when every frame's data decodes: the strip's blocks.
    FrameWalk count(file, fileSize, nullptr, false);
    count.Run(ihdr);
    if (!file.Seek(walkStart))
        return -1;

    delays.clear();
    const uint32_t width = LoadU32BE(ihdr.data() + 8);
    const uint32_t height = LoadU32BE(ihdr.data() + 12);
    FrameStripSink sink(strip, width, height, count.Frames(), delays);
    FrameWalk walk(file, fileSize, &sink, true);
    walk.Run(ihdr);
    if (consumedSize)
        *consumedSize = Position(file);
    if (walk.Refused()) {
        strip.Destroy();
        delays.clear();
        return kApngNoMemory;
    }
    if (walk.Frames() == 0) {
        strip.Destroy();
        delays.clear();
        return sink.MakingFailed() ? kApngNoStrip : -1;
    }
    // Blocks made for frames that did not decode stay unused (their pages never touched).
    strip.height = static_cast<int32_t>(static_cast<uint64_t>(height) * walk.Frames());
    return 0;
}

int CheckAnimatedPng(const wchar_t* path)
{
    InputFile file(path);
    ApngReader::Record ihdr;
    if (!OpenWalk(file, ihdr, nullptr))
        return -1;
    FrameWalk walk(file, file.Length(), nullptr, true, 1);
    walk.Run(ihdr);
    return walk.Frames() > 0 ? 0 : -1;
}
