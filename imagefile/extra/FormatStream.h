// FormatStream: one file of the format classes that read and write whole blocks: an InputFile
// when opened for reading (the file, or the bytes standing in for it), a C runtime stream when
// opened for writing. It closes the file when it goes, knows the length of a file opened for
// reading, and answers positions as 64-bit numbers. Nothing throws.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/InputFile.h"
#include "base/ScopedFile.h"

class FormatStream {
public:
    FormatStream() = default;
    ~FormatStream();
    FormatStream(const FormatStream&) = delete;
    FormatStream& operator=(const FormatStream&) = delete;

    // "rb": the length is measured at once; "wb": creates or empties the file.
    bool OpenRead(const wchar_t* path);
    bool OpenWrite(const wchar_t* path);
    // True when the stream was open and every buffered byte reached the file.
    bool Close();

    // The C stream: of a file opened for writing, or of one opened for reading that is no
    // stand-in (null for a stand-in).
    FILE* get() const { return in_ ? in_.Stream() : file_.Get(); }
    // The file opened for reading.
    InputFile& Input() { return in_; }
    explicit operator bool() const { return static_cast<bool>(file_) || static_cast<bool>(in_); }

    // Length of a file opened for reading (bytes).
    uint64_t Length() const { return length_; }
    uint64_t Tell() const;
    bool Seek(uint64_t position);
    // Bytes from the current position to the end of a file opened for reading.
    uint64_t Remaining() const;
    // Reads exactly count bytes; false on a short read.
    bool ReadExact(void* buffer, size_t count);
    // Writes exactly count bytes; a failed write is remembered and answered by Close.
    bool Write(const void* buffer, size_t count);
    bool WriteFailed() const { return writeFailed_; }

private:
    InputFile in_;       // reading
    ScopedFile file_;    // writing
    uint64_t length_ = 0;
    bool writeFailed_ = false;
};
