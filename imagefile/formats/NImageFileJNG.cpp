#include "imagefile/formats/NImageFileJNG.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <libmng.h>
#include <zlib.h>

#include "base/ByteOrder.h"
#include "base/MallocOwner.h"
#include "base/ReadTarget.h"
#include "imagefile/DataBound.h"
#include "imagefile/SignatureWindow.h"
#include "imagefile/formats/MngCallbacks.h"
#include "imagefile/formats/MngStreamWalk.h"
#include "imaging/DecodeBudget.h"

namespace {

constexpr uint32_t kIend = MngChunkName('I', 'E', 'N', 'D');
constexpr mng_chunkid kJdaa = 0x4A444141;   // "JDAA"
constexpr size_t kJpegBlock = 4096;

// ---- Reading and writing through libmng ----

struct JngIoContext : MngIoBase {
    NImageBuffer* target = nullptr;   // the picture being read into
    NImageFileJNG* owner = nullptr;
    // A verification: libmng draws every line into one scratch line, and the picture is a
    // single pixel.
    bool rowsOnly = false;
    std::unique_ptr<uint8_t[]> scratchLine;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t pixelsPerByte = 0;   // the most pixels a byte of the JPEG data (dataBytes) can code
    // The stream libmng reads in place of the file, when the file's stream had to be rewritten
    // (see SequentialAlphaStream), and how much of it was read.
    const std::vector<uint8_t>* stream = nullptr;
    size_t streamRead = 0;
};

JngIoContext* ContextOf(mng_handle handle)
{
    return MngContextOf<JngIoContext>(handle);
}

mng_bool MNG_DECL JngCallbackReadData(mng_handle handle, mng_ptr buffer, mng_uint32 count, mng_uint32p read)
{
    JngIoContext* context = ContextOf(handle);
    *read = 0;
    if (context && context->stream) {
        const size_t n = std::min<size_t>(count, context->stream->size() - context->streamRead);
        std::memcpy(buffer, context->stream->data() + context->streamRead, n);
        context->streamRead += n;
        *read = static_cast<mng_uint32>(n);
    } else if (context && context->file) {
        PrepareReadTarget(buffer, count);
        *read = static_cast<mng_uint32>(context->file->Read(buffer, count));
    }
    return MNG_TRUE;
}

mng_bool MNG_DECL JngCallbackProcessHeader(mng_handle handle, mng_uint32 width, mng_uint32 height)
{
    JngIoContext* context = ContextOf(handle);
    if (!context)
        return MNG_TRUE;
    // Grey, grey + alpha and colour + alpha as 32 bits; colour without alpha as 24.
    const mng_uint8 colourType = mng_get_colortype(handle);
    const bool alphaLayout = colourType == 8 || colourType == 12 || colourType == 14;
    const int depth = alphaLayout ? 32 : 24;
    // JPEG data that small cannot fill a larger picture.
    if (!DataBound::Fits(width, height, 8, context->dataBytes, context->pixelsPerByte)) {
        context->result = NR_INVALID_DATA;
        return MNG_FALSE;
    }
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) {
        context->result = NR_PICTURE_CREATE_FAILED;
        return MNG_FALSE;
    }
    context->width = width;
    context->height = height;
    if (context->rowsOnly) {
        // (The picture a load makes must still be one that can be made.)
        if (!NImageBuffer::CreatableSize(width, height, depth, false)) {
            context->result = NR_PICTURE_CREATE_FAILED;
            return MNG_FALSE;
        }
        context->scratchLine.reset(
            new (std::nothrow) uint8_t[static_cast<size_t>(NImageBuffer::StrideFor(static_cast<int>(width), depth))]);
        if (!context->scratchLine) {
            context->result = NR_NOT_ENOUGH_MEMORY;
            return MNG_FALSE;
        }
    }
    const bool whole = !context->scratchLine;
    if (!context->target->Create(whole ? static_cast<int>(width) : 1, whole ? static_cast<int>(height) : 1, depth,
                                 0x00FFFFFF)) {
        context->result = NR_PICTURE_CREATE_FAILED;
        return MNG_FALSE;
    }
    mng_set_canvasstyle(handle, alphaLayout ? MNG_CANVAS_BGRA8 : MNG_CANVAS_BGR8);
    return MNG_TRUE;
}

mng_ptr MNG_DECL JngCallbackGetCanvasLine(mng_handle handle, mng_uint32 line)
{
    JngIoContext* context = ContextOf(handle);
    if (!context || !context->target->valid)
        return nullptr;
    if (context->scratchLine)
        return context->scratchLine.get();
    NImageBuffer& picture = *context->target;
    // libmng only asks for lines of the header's height; keep inside the picture all the same.
    const uint32_t row = std::min<uint32_t>(line, static_cast<uint32_t>(picture.height) - 1);
    return picture.bits + static_cast<size_t>(picture.height - 1 - row) * picture.stride;
}

mng_bool MNG_DECL JngCallbackSetTimer(mng_handle, mng_uint32)
{
    return MNG_TRUE;
}

mng_bool MNG_DECL JngCallbackError(mng_handle handle, mng_int32, mng_int8, mng_chunkid, mng_uint32, mng_int32,
                                   mng_int32, mng_pchar)
{
    // A picture that could not be made (403) stays the answer.
    JngIoContext* context = ContextOf(handle);
    if (context && context->result == NR_OK)
        context->result = NR_DECODE_FAILED;
    return MNG_FALSE;
}

// ---- JPEG encoding into memory ----

struct JpegMemoryOutput {
    MallocOwner<uint8_t> data;   // grown with realloc as the compressor writes
    uint64_t size = 0;
};

struct JpegMemoryDestination {
    jpeg_destination_mgr pub;
    JOCTET* buffer;
    JpegMemoryOutput* output;
};

// Shared by both compressors: libjpeg's standard manager with Save's return point behind it.
// __builtin_setjmp/__builtin_longjmp restore only the stack and frame pointers, so leaving
// libjpeg never walks unwinding tables through its frames.
struct JngErrorManager {
    jpeg_error_mgr pub;
    void* jump[5];
};

[[noreturn]] void JngJpegErrorExit(j_common_ptr common)
{
    char message[JMSG_LENGTH_MAX];
    (*common->err->format_message)(common, message);
    __builtin_longjmp(reinterpret_cast<JngErrorManager*>(common->err)->jump, 1);
}

bool AppendToOutput(j_compress_ptr compressor, const JOCTET* bytes, size_t count)
{
    auto* destination = reinterpret_cast<JpegMemoryDestination*>(compressor->dest);
    JpegMemoryOutput& output = *destination->output;
    if (count > SIZE_MAX - output.size)
        return false;
    auto* grown = static_cast<uint8_t*>(realloc(output.data.get(), output.size + count));
    if (!grown)
        return false;
    output.data.release();   // the block moved into grown
    output.data.reset(grown);
    std::memcpy(output.data.get() + output.size, bytes, count);
    output.size += count;
    return true;
}

[[noreturn]] void FailOutOfMemory(j_compress_ptr compressor)
{
    compressor->err->msg_code = JERR_OUT_OF_MEMORY;
    std::strncpy(compressor->err->msg_parm.s, "Could not reallocate enough memory", JMSG_STR_PARM_MAX - 1);
    compressor->err->msg_parm.s[JMSG_STR_PARM_MAX - 1] = '\0';
    (*compressor->err->error_exit)(reinterpret_cast<j_common_ptr>(compressor));
    __builtin_unreachable();
}

void JpegMemDestInit(j_compress_ptr compressor)
{
    auto* destination = reinterpret_cast<JpegMemoryDestination*>(compressor->dest);
    destination->buffer = static_cast<JOCTET*>(
        (*compressor->mem->alloc_small)(reinterpret_cast<j_common_ptr>(compressor), JPOOL_IMAGE, kJpegBlock));
    destination->pub.next_output_byte = destination->buffer;
    destination->pub.free_in_buffer = kJpegBlock;
}

boolean JpegMemDestEmpty(j_compress_ptr compressor)
{
    auto* destination = reinterpret_cast<JpegMemoryDestination*>(compressor->dest);
    if (!AppendToOutput(compressor, destination->buffer, kJpegBlock))
        FailOutOfMemory(compressor);
    destination->pub.next_output_byte = destination->buffer;
    destination->pub.free_in_buffer = kJpegBlock;
    return TRUE;
}

void JpegMemDestTerm(j_compress_ptr compressor)
{
    auto* destination = reinterpret_cast<JpegMemoryDestination*>(compressor->dest);
    const size_t count = kJpegBlock - destination->pub.free_in_buffer;
    if (count > 0 && !AppendToOutput(compressor, destination->buffer, count))
        FailOutOfMemory(compressor);
}

void SetJpegMemoryDestination(j_compress_ptr compressor, JpegMemoryOutput* output)
{
    if (!compressor->dest) {
        compressor->dest = static_cast<jpeg_destination_mgr*>((*compressor->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(compressor), JPOOL_PERMANENT, sizeof(JpegMemoryDestination)));
    }
    auto* destination = reinterpret_cast<JpegMemoryDestination*>(compressor->dest);
    destination->pub.init_destination = JpegMemDestInit;
    destination->pub.empty_output_buffer = JpegMemDestEmpty;
    destination->pub.term_destination = JpegMemDestTerm;
    destination->output = output;
    destination->buffer = nullptr;
}

struct JngWriteState {
    jpeg_compress_struct colour{};
    jpeg_compress_struct alpha{};
    bool colourMade = false;
    bool alphaMade = false;
    bool hasAlpha = false;
    bool progressive = false;
    uint32_t width = 0;
    uint32_t height = 0;
    std::unique_ptr<uint8_t[]> rowBuffer;
    std::unique_ptr<uint8_t[]> colourLine;
    std::unique_ptr<uint8_t[]> alphaLine;
    size_t sourceStride = 0;
    JpegMemoryOutput colourOutput;
    JpegMemoryOutput alphaOutput;
    JngErrorManager error{};

    JngWriteState() = default;
    JngWriteState(const JngWriteState&) = delete;
    JngWriteState& operator=(const JngWriteState&) = delete;
    ~JngWriteState()
    {
        if (colourMade)
            jpeg_destroy_compress(&colour);
        if (alphaMade)
            jpeg_destroy_compress(&alpha);
    }
};

// One scan line into both compressors; true when every row was written (and the compressors
// finished).
bool JngEncodeRow(JngWriteState& state, const NImageBuffer& picture)
{
    const JDIMENSION n = state.colour.next_scanline;
    if (n >= state.height) {
        jpeg_finish_compress(&state.colour);
        if (state.hasAlpha)
            jpeg_finish_compress(&state.alpha);
        return true;
    }
    const int scanLine = static_cast<int>(state.height - 1 - n);
    const int bpp = picture.bpp;
    if (bpp == 24 || bpp == 32) {
        std::memcpy(state.rowBuffer.get(), picture.bits + static_cast<size_t>(scanLine) * picture.stride,
                    state.sourceStride);
    } else {
        // The row's owner is gone before libjpeg may jump out of this frame.
        bool copied = false;
        if (const RowBlock row = picture.GetRowAs(24, scanLine)) {
            std::memcpy(state.rowBuffer.get(), row.get(), state.sourceStride);
            copied = true;
        }
        if (!copied) {
            state.colour.err->msg_code = JERR_OUT_OF_MEMORY;
            (*state.colour.err->error_exit)(reinterpret_cast<j_common_ptr>(&state.colour));
        }
    }
    const size_t step = bpp == 32 ? 4 : 3;
    const uint8_t* pixel = state.rowBuffer.get();
    for (uint32_t x = 0; x < state.width; ++x, pixel += step) {
        std::memcpy(state.colourLine.get() + x * 3, pixel, 3);
        if (state.hasAlpha)
            state.alphaLine[x] = pixel[3];
    }
    JSAMPROW colourRow = state.colourLine.get();
    jpeg_write_scanlines(&state.colour, &colourRow, 1);
    if (state.hasAlpha) {
        JSAMPROW alphaRow = state.alphaLine.get();
        jpeg_write_scanlines(&state.alpha, &alphaRow, 1);
    }
    return false;
}

void SetUpCompressor(jpeg_compress_struct& compressor, const JngWriteState& state, J_COLOR_SPACE space,
                     int components, const ImageSaveOptions& options)
{
    compressor.image_width = state.width;
    compressor.image_height = state.height;
    compressor.input_components = components;
    compressor.in_color_space = space;
    jpeg_set_defaults(&compressor);
    jpeg_set_quality(&compressor, options.jngQuality, TRUE);
    compressor.smoothing_factor = static_cast<int>(options.jngSmoothing * 100.0f);
    compressor.optimize_coding = options.jngOptimize ? TRUE : FALSE;
}

// The JNG file from the two encoded streams.
NRESULT JngWriteChunks(const wchar_t* path, const JngWriteState& state, NImageFileJNG* owner)
{
    std::unique_ptr<JngIoContext> context(new (std::nothrow) JngIoContext{});
    if (!context)
        return NR_ALLOCATION_FAILED;
    context->path = path;
    context->owner = owner;

    mng_handle handle = MngInitializeForWriting(*context);
    if (!handle)
        return NR_FORMAT_INIT_FAILED;
    NRESULT result = NR_OK;
    if (!MngSetUpWriter(handle))
        result = NR_FORMAT_INIT_FAILED;

    if (result == NR_OK &&
        mng_putchunk_jhdr(handle, state.width, state.height, state.hasAlpha ? 14 : 10, 8, 8, state.progressive ? 8 : 0,
                          state.hasAlpha ? 8 : 0, state.hasAlpha ? 8 : 0, 0, 0) != MNG_NOERROR)
        result = NR_ENCODE_FAILED;

    uint64_t colourPiece = 0;
    uint64_t alphaPiece = 0;
    NImageFileJNG::PieceSizes(state.colourOutput.size, state.alphaOutput.size, state.progressive, colourPiece,
                              alphaPiece);
    uint64_t colourLeft = state.colourOutput.size;
    uint64_t alphaLeft = state.alphaOutput.size;
    const uint8_t* colourAt = state.colourOutput.data.get();
    const uint8_t* alphaAt = state.alphaOutput.data.get();
    while (result == NR_OK && (colourLeft > 0 || alphaLeft > 0)) {
        if (alphaLeft > 0) {
            const uint64_t m = NImageFileJNG::NextPieceSize(alphaLeft, alphaPiece);
            if (m > UINT32_MAX ||
                mng_putchunk_unknown(handle, kJdaa, static_cast<mng_uint32>(m), const_cast<uint8_t*>(alphaAt)) !=
                    MNG_NOERROR) {
                result = NR_ENCODE_FAILED;
                break;
            }
            alphaLeft -= m;
            alphaAt += m;
        }
        if (colourLeft > 0) {
            const uint64_t m = NImageFileJNG::NextPieceSize(colourLeft, colourPiece);
            if (m > UINT32_MAX ||
                mng_putchunk_jdat(handle, static_cast<mng_uint32>(m), const_cast<uint8_t*>(colourAt)) != MNG_NOERROR) {
                result = NR_ENCODE_FAILED;
                break;
            }
            colourLeft -= m;
            colourAt += m;
        }
    }
    if (result == NR_OK && (mng_putchunk_iend(handle) != MNG_NOERROR || mng_write(handle) != MNG_NOERROR))
        result = NR_FILE_ERROR;
    return MngFinishWriter(handle, *context, result);
}

// ---- Streams libmng would refuse ----

// libmng refuses an alpha channel coded as a progressive JPEG stream, which the format allows and
// other readers show. Such a stream is handed to it rewritten as a sequential one: the same
// coefficients, so the same pixels.

constexpr uint32_t kJhdr = MngChunkName('J', 'H', 'D', 'R');
constexpr uint8_t kJpegAlpha = 8;   // JHDR alpha compression: JPEG (JDAA chunks)

struct TranscodeErrorManager {
    jpeg_error_mgr pub;
    void* jump[5];
};

[[noreturn]] void TranscodeErrorExit(j_common_ptr common)
{
    __builtin_longjmp(reinterpret_cast<TranscodeErrorManager*>(common->err)->jump, 1);
}

void TranscodeSilence(j_common_ptr)
{
}

struct AlphaTranscoder {
    jpeg_decompress_struct in{};
    jpeg_compress_struct out{};
    TranscodeErrorManager error{};
    bool inMade = false;
    bool outMade = false;
    JpegMemoryOutput output;
    NDecodeLease coefficientsLease;

    AlphaTranscoder() = default;
    AlphaTranscoder(const AlphaTranscoder&) = delete;
    AlphaTranscoder& operator=(const AlphaTranscoder&) = delete;
    ~AlphaTranscoder()
    {
        if (outMade)
            jpeg_destroy_compress(&out);
        if (inMade)
            jpeg_destroy_decompress(&in);
    }
};

// The progressive grey JPEG stream `data`, of width x height pixels, written again as a
// sequential one into `output`. False when the stream is no such stream (a sequential one
// included: it needs no rewriting) or cannot be rewritten within the decode budget.
bool SequentialAlphaStream(const std::vector<uint8_t>& data, uint32_t width, uint32_t height,
                           JpegMemoryOutput& output)
{
    std::unique_ptr<AlphaTranscoder> t(new (std::nothrow) AlphaTranscoder);
    if (!t)
        return false;
    jpeg_std_error(&t->error.pub);
    t->error.pub.error_exit = TranscodeErrorExit;
    t->error.pub.output_message = TranscodeSilence;
    t->in.err = &t->error.pub;
    t->out.err = &t->error.pub;
    if (__builtin_setjmp(t->error.jump))
        return false;   // the transcoder's destructor destroys the codec objects

    jpeg_create_decompress(&t->in);
    t->inMade = true;
    jpeg_mem_src(&t->in, data.data(), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&t->in, TRUE) != JPEG_HEADER_OK || !jpeg_has_multiple_scans(&t->in) ||
        t->in.image_width != width || t->in.image_height != height || t->in.num_components != 1 ||
        t->in.jpeg_color_space != JCS_GRAYSCALE)
        return false;
    // The whole picture's coefficients are held: 64 of 2 bytes for every block (and a block row
    // and column more for the sampling).
    const uint64_t blocks = (uint64_t{width} / 8 + 2) * (uint64_t{height} / 8 + 2);
    if (!t->coefficientsLease.Take(blocks * 128))
        return false;
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&t->in);
    if (!coefficients)
        return false;

    jpeg_create_compress(&t->out);
    t->outMade = true;
    SetJpegMemoryDestination(&t->out, &t->output);
    jpeg_copy_critical_parameters(&t->in, &t->out);
    t->out.optimize_coding = TRUE;
    jpeg_write_coefficients(&t->out, coefficients);
    jpeg_finish_compress(&t->out);
    output.data = std::move(t->output.data);
    output.size = t->output.size;
    return true;
}

uint32_t ChunkCrc(const uint8_t* nameAndData, size_t count)
{
    return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), nameAndData, static_cast<uInt>(count)));
}

// The file's stream (up to the end its walk found) as libmng reads it: a grey or colour picture's
// alpha fields of the JHDR chunk set to 0 (some writers fill them in, and libmng refuses them
// where no alpha channel is), and a progressive JPEG alpha stream in JDAA chunks replaced by one
// chunk of a sequential stream, where the first of them stood. False (nothing to replace) unless
// the stream is complete and one of them applies.
bool RewriteForLibmng(MngOpenedStream& stream, std::vector<uint8_t>& rewritten)
{
    const uint64_t end = stream.layout.end;
    if (!stream.layout.complete || end < 8 + 12 + 16 || end > stream.fileSize || end > UINT32_MAX)
        return false;
    // JHDR: width, height, colour type, depth, compression, interlace, then the four alpha fields.
    uint8_t head[8 + 8 + 16];
    const bool jhdr = stream.file.Seek(0) && stream.file.ReadExact(head, sizeof head) &&
                      LoadU32BE(head + 8) == 16 && LoadU32BE(head + 12) == kJhdr;
    stream.file.Seek(0);
    if (!jhdr)
        return false;
    const uint8_t* fields = head + 16;
    const bool hasAlpha = fields[8] == 12 || fields[8] == 14;
    const bool strayAlphaFields = !hasAlpha && (fields[12] | fields[13] | fields[14] | fields[15]) != 0;
    const bool jpegAlpha = hasAlpha && fields[13] == kJpegAlpha;
    if (!strayAlphaFields && !jpegAlpha)
        return false;

    NDecodeLease fileLease;   // the file's bytes, and as much again for the rewritten stream
    if (!fileLease.Take(end * 2))
        return false;
    std::vector<uint8_t> file(static_cast<size_t>(end));
    const bool read = stream.file.ReadExact(file.data(), file.size());
    stream.file.Seek(0);
    if (!read)
        return false;
    // A damaged chunk stays for libmng to refuse.
    const auto crcRight = [&file](uint64_t at, uint64_t length) {
        const uint32_t stored = LoadU32BE(file.data() + at + 8 + length);
        return ChunkCrc(file.data() + at + 4, static_cast<size_t>(length) + 4) == stored;
    };
    if (strayAlphaFields) {
        if (!crcRight(8, 16))
            return false;
        std::fill(file.begin() + 16 + 12, file.begin() + 16 + 16, uint8_t{0});
        StoreU32BE(file.data() + 32, ChunkCrc(file.data() + 12, 4 + 16));
    }

    // The chunks were walked before: each lies whole within `end`.
    std::vector<uint8_t> alpha;
    uint64_t firstAlpha = 0;
    for (uint64_t at = 8; jpegAlpha && at + 12 <= end;) {
        const uint64_t length = LoadU32BE(file.data() + at);
        if (length > end - at - 12)
            return false;
        if (LoadU32BE(file.data() + at + 4) == kJdaa) {
            if (!crcRight(at, length))
                return false;
            if (!firstAlpha)
                firstAlpha = at;
            alpha.insert(alpha.end(), file.begin() + static_cast<ptrdiff_t>(at + 8),
                         file.begin() + static_cast<ptrdiff_t>(at + 8 + length));
        }
        at += 12 + length;
    }
    JpegMemoryOutput sequential;
    const bool newAlpha = firstAlpha &&
                          SequentialAlphaStream(alpha, LoadU32BE(fields), LoadU32BE(fields + 4), sequential) &&
                          sequential.size <= 0x7FFFFFFF;
    if (!newAlpha) {
        if (!strayAlphaFields)
            return false;
        rewritten = std::move(file);
        return true;
    }

    rewritten.clear();
    rewritten.reserve(static_cast<size_t>(end - alpha.size() + sequential.size));
    for (uint64_t at = 8; at + 12 <= end;) {
        const uint64_t length = LoadU32BE(file.data() + at);
        const bool isAlpha = LoadU32BE(file.data() + at + 4) == kJdaa;
        const auto from = file.begin() + static_cast<ptrdiff_t>(at);
        if (at == 8)
            rewritten.insert(rewritten.end(), file.begin(), from);   // the signature
        if (at == firstAlpha) {
            uint8_t header[8];
            StoreU32BE(header, static_cast<uint32_t>(sequential.size));
            StoreU32BE(header + 4, kJdaa);
            const size_t chunk = rewritten.size();
            rewritten.insert(rewritten.end(), header, header + 8);
            rewritten.insert(rewritten.end(), sequential.data.get(), sequential.data.get() + sequential.size);
            uint8_t crc[4];
            StoreU32BE(crc, ChunkCrc(rewritten.data() + chunk + 4, rewritten.size() - chunk - 4));
            rewritten.insert(rewritten.end(), crc, crc + 4);
        }
        if (!isAlpha)
            rewritten.insert(rewritten.end(), from, from + static_cast<ptrdiff_t>(12 + length));
        at += 12 + length;
    }
    return true;
}

}  // namespace

bool NImageFileJNG::IsFormat(const uint8_t* bytes, uint64_t offset, uint64_t length)
{
    if (!SignatureFits(bytes, offset, length, 5))
        return false;
    const uint8_t* p = bytes + offset;
    return SignatureIs(p, "\x8BJNG");
}

PictureExtent NImageFileJNG::FindExtent(ByteSource& source)
{
    // Load believes the header's size only as far as the JPEG data can fill it.
    static const MngFamilyExtent kJng = {"\x8BJNG\r\n\x1A\n", MngChunkName('J', 'H', 'D', 'R'), kIend, 8, 8,
                                         kJpegArithmeticPixelsPerByte, true};
    return FindMngFamilyExtent(source, kJng);
}

FileType NImageFileJNG::GetFormatId() const
{
    return FT_JNG;
}

void NImageFileJNG::PieceSizes(uint64_t colourSize, uint64_t alphaSize, bool progressive, uint64_t& colourPiece,
                               uint64_t& alphaPiece)
{
    colourPiece = progressive ? colourSize / 35 : colourSize / 10;
    alphaPiece = progressive ? std::max(5 * colourPiece, alphaSize / 7) : std::max(colourPiece, alphaSize / 10);
    // libmng cannot read a progressive colour stream whose JDAT chunks end at arbitrary points
    // (its buffered-image decoding fails at many chunk boundaries), so that stream stays whole.
    if (progressive)
        colourPiece = colourSize;
    colourPiece = std::max<uint64_t>(colourPiece, 1);
    alphaPiece = std::max<uint64_t>(alphaPiece, 1);
}

uint64_t NImageFileJNG::NextPieceSize(uint64_t left, uint64_t piece)
{
    if (piece == 0 || left < piece || (left < UINT64_MAX / 2 && 2 * left < 3 * piece))
        return left;
    return piece;
}

NRESULT NImageFileJNG::Load(const wchar_t* path, uint8_t, uint8_t, NImageBuffer* target)
{
    SetFileName(path);
    std::unique_ptr<JngIoContext> context(new (std::nothrow) JngIoContext{});
    if (!context)
        return NR_ALLOCATION_FAILED;
    MngOpenedStream stream;
    const NRESULT opened = OpenMngStream(path, IsFormat, kIend, stream);
    if (opened != NR_OK)
        return opened;
    // The picture is believed as far as its JPEG data can fill it, whatever follows the stream;
    // one it cannot fill is refused before anything is made for it.
    uint8_t jhdr[8 + 8];
    if (stream.file.Seek(8) && stream.file.ReadExact(jhdr, sizeof jhdr) && LoadU32BE(jhdr + 4) == kJhdr &&
        !DataBound::Fits(LoadU32BE(jhdr + 8), LoadU32BE(jhdr + 12), 8, stream.layout.jpegBytes,
                         stream.layout.jpegPixelsPerByte)) {
        consumedSize = MngConsumedSize(stream.layout, 0, stream.fileSize);
        return NR_INVALID_DATA;
    }
    stream.file.Seek(0);
    const MngMemoryLimit memoryLimit(std::min(stream.layout.streamEnd, stream.fileSize));

    std::vector<uint8_t> rewritten;
    try {
        if (RewriteForLibmng(stream, rewritten))
            context->stream = &rewritten;
    } catch (const std::bad_alloc&) {
        stream.file.Seek(0);   // libmng reads the file as it is, and refuses the stream
    }
    context->file = &stream.file;
    context->dataBytes = stream.layout.jpegBytes;
    context->pixelsPerByte = stream.layout.jpegPixelsPerByte;
    context->owner = this;
    context->result = NR_OK;
    context->target = &PictureOrOwn(target);
    context->rowsOnly = loadOptions.verifyOnly != 0;

    mng_handle handle = MngInitializeForReading(*context);
    if (!handle)
        return NR_FORMAT_INIT_FAILED;
    MngSetUpReader(handle, loadOptions.backgroundColour);
    mng_setcb_errorproc(handle, JngCallbackError);
    mng_setcb_readdata(handle, JngCallbackReadData);
    mng_setcb_processheader(handle, JngCallbackProcessHeader);
    mng_setcb_getcanvasline(handle, JngCallbackGetCanvasLine);
    mng_setcb_gettickcount(handle, MngTickCount);
    mng_setcb_settimer(handle, JngCallbackSetTimer);
    mng_setcb_refresh(handle, MngRefreshNothing);

    // A JNG is one picture: a timer break can only come before its end, so one resumption
    // finishes it. After an error libmng is not resumed.
    if (mng_readdisplay(handle) == MNG_NEEDTIMERWAIT)
        mng_display_resume(handle);

    NRESULT result = context->result;
    if (!context->target->valid && result == NR_OK)
        result = NR_DECODE_FAILED;
    consumedSize = MngFinishReading(handle, stream);
    fullWidth = context->target->valid ? context->target->width : 0;
    fullHeight = context->target->valid ? context->target->height : 0;
    if (context->target->valid && context->scratchLine) {
        verifiedSmaller = 1;
        fullWidth = static_cast<int32_t>(context->width);
        fullHeight = static_cast<int32_t>(context->height);
    }
    return result;
}

NRESULT NImageFileJNG::Save(const wchar_t* path, NImageBuffer* source, ImageMetadata*)
{
    NImageBuffer* pic = PictureToSave(source);
    if (!pic || pic->width <= 0 || pic->height <= 0)
        return NR_PICTURE_NOT_VALID;
    if (!path)
        return NR_FILE_NOT_FOUND;
    if (pic->width > JPEG_MAX_DIMENSION || pic->height > JPEG_MAX_DIMENSION)
        return NR_FORMAT_INIT_FAILED;

    std::unique_ptr<JngWriteState> state(new (std::nothrow) JngWriteState);
    if (!state)
        return NR_ALLOCATION_FAILED;
    state->progressive = saveOptions.jngProgressive == 1;
    state->width = static_cast<uint32_t>(pic->width);
    state->height = static_cast<uint32_t>(pic->height);
    state->hasAlpha = pic->bpp == 32;

    jpeg_std_error(&state->error.pub);
    state->error.pub.error_exit = JngJpegErrorExit;
    state->colour.err = &state->error.pub;
    state->alpha.err = &state->error.pub;
    if (__builtin_setjmp(state->error.jump))
        return NR_FORMAT_INIT_FAILED;   // the state's destructor destroys the compressors

    jpeg_create_compress(&state->colour);
    state->colourMade = true;
    if (state->hasAlpha) {
        jpeg_create_compress(&state->alpha);
        state->alphaMade = true;
    }
    SetJpegMemoryDestination(&state->colour, &state->colourOutput);
    if (state->hasAlpha)
        SetJpegMemoryDestination(&state->alpha, &state->alphaOutput);

    SetUpCompressor(state->colour, *state, JCS_EXT_BGR, 3, saveOptions);
    if (state->progressive)
        jpeg_simple_progression(&state->colour);
    state->colour.comp_info[0].h_samp_factor = 2;
    state->colour.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) {
        state->colour.comp_info[c].h_samp_factor = 1;
        state->colour.comp_info[c].v_samp_factor = 1;
    }
    state->colour.dct_method = JDCT_ISLOW;
    state->colour.restart_interval = 0;
    state->colour.restart_in_rows = 0;
    if (state->hasAlpha) {
        SetUpCompressor(state->alpha, *state, JCS_GRAYSCALE, 1, saveOptions);
        state->alpha.dct_method = JDCT_ISLOW;
        state->alpha.restart_interval = 0;
        state->alpha.restart_in_rows = 0;
    }

    jpeg_start_compress(&state->colour, TRUE);
    if (state->hasAlpha)
        jpeg_start_compress(&state->alpha, TRUE);

    state->sourceStride = pic->bpp == 32 ? static_cast<size_t>(pic->stride)
                                         : ((static_cast<size_t>(state->width) * 24 + 31) >> 3) & ~size_t{3};
    state->colourLine.reset(new (std::nothrow) uint8_t[static_cast<size_t>(state->width) * 3]);
    if (state->hasAlpha)
        state->alphaLine.reset(new (std::nothrow) uint8_t[state->width]);
    state->rowBuffer.reset(new (std::nothrow) uint8_t[state->sourceStride]);
    if (!state->colourLine || !state->rowBuffer || (state->hasAlpha && !state->alphaLine))
        return NR_ALLOCATION_FAILED;

    while (!JngEncodeRow(*state, *pic)) {
    }
    return JngWriteChunks(path, *state, this);
}
