// InputFile: a file opened for reading, or the bytes that stand in for it.
//
// While an InputStandIn lives on a thread, every InputFile opened there on its path reads the
// stand-in's bytes instead of the file (which need not exist). The picture readers open their
// files through InputFile, so a caller can have a picture decoded from memory under a name of its
// choosing, without writing it anywhere: the recovery scan verifies its candidates that way.
// Stand-ins nest; the innermost one of a path counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/ScopedFile.h"

// Random access to bytes (a buffer, a candidate of the scan, ...).
class InputBytes {
public:
    virtual ~InputBytes() = default;
    // The bytes that may be read, from position 0.
    virtual uint64_t Size() const = 0;
    // Copies count bytes from the position; false when any of them lies past Size() or cannot
    // be read. May be called from the thread of the stand-in only.
    virtual bool ReadAt(uint64_t position, void* buffer, size_t count) = 0;
};

class InputStandIn {
public:
    // The bytes are read for the path on this thread while the object lives; both must outlive it.
    InputStandIn(const wchar_t* path, InputBytes& bytes);
    ~InputStandIn();
    InputStandIn(const InputStandIn&) = delete;
    InputStandIn& operator=(const InputStandIn&) = delete;

    // The bytes standing in for the path on this thread (names compared without case), or null.
    static InputBytes* Find(const wchar_t* path);

private:
    const wchar_t* m_path;
    InputBytes& m_bytes;
    InputStandIn* m_outer;
};

class InputFile {
public:
    InputFile() = default;
    // Opens at once (see Open); empty when that fails.
    explicit InputFile(const wchar_t* path) { Open(path); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The stand-in of the path on this thread, else the file itself. False for a null or empty
    // path or a file that does not open.
    bool Open(const wchar_t* path);
    void Close();
    bool IsOpen() const { return m_bytes != nullptr || static_cast<bool>(m_file); }
    explicit operator bool() const { return IsOpen(); }
    // The bytes read stand in for a file.
    bool IsStandIn() const { return m_bytes != nullptr; }

    // Bytes actually read (fewer at the end).
    size_t Read(void* buffer, size_t count);
    bool ReadExact(void* buffer, size_t count) { return Read(buffer, count) == count; }
    // The next byte, or -1 at the end.
    int ReadByte();
    // To a position from the start; a position past the end is allowed (reads then answer 0).
    bool Seek(uint64_t position);
    // Relative to the current position; false when it would go before the start.
    bool SeekBy(int64_t offset);
    // -1 when nothing is open.
    int64_t Tell() const;
    // The length when opened.
    uint64_t Length() const { return m_length; }
    bool AtEnd() const { return Tell() < 0 || static_cast<uint64_t>(Tell()) >= m_length; }

    // The C stream of a file that is no stand-in (null for a stand-in), for readers that still
    // hand a FILE to a library; they cannot read stand-ins.
    FILE* Stream() const { return m_bytes ? nullptr : m_file.Get(); }

    // Length of the stand-in of the path on this thread or of the file; 0 when neither is there.
    static uint64_t LengthOf(const wchar_t* path);

private:
    ScopedFile m_file;
    InputBytes* m_bytes = nullptr;
    uint64_t m_position = 0;   // stand-in only
    uint64_t m_length = 0;
};

// Bytes of a buffer that the caller keeps alive.
class InputBuffer final : public InputBytes {
public:
    InputBuffer(const void* data, size_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(data ? size : 0) {}
    uint64_t Size() const override { return m_size; }
    bool ReadAt(uint64_t position, void* buffer, size_t count) override;

private:
    const uint8_t* m_data;
    size_t m_size;
};
