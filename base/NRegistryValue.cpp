/*
 * Holds one registry value as a type code and a block of bytes. Each object has its own Win32
 * heap, made in the constructor and destroyed with it. Every setter goes through Alloc, which
 * frees the old block and takes a new zero-filled one with four spare zero bytes past the data, so
 * string data always ends in a NUL. The setters store the type before checking their input, so a
 * failed set still changes the type. The getters check the type and refuse a value of any other
 * kind.
 */
#include "base/NRegistryValue.h"

#include "base/ByteOrder.h"

#include <cstring>
#include <cwchar>

namespace {

// Zero bytes kept after the data: a whole zero unit even when the size is odd.
constexpr size_t kTerminatorBytes = 4;

// The types whose data GetString hands back as wide text.
bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_LINK || type == REG_MULTI_SZ;
}

// The types GetBinary hands back as raw bytes.
bool IsBinaryType(DWORD type)
{
    return type == REG_BINARY || type == REG_RESOURCE_LIST || type == REG_FULL_RESOURCE_DESCRIPTOR;
}

// Bytes of a text with its NUL, or 0 when that does not fit a registry value size.
DWORD TextBytes(size_t units)
{
    // Keeps (units + 1) * 2 plus the four spare bytes within a DWORD. For "abc" the answer is (3 +
    // 1) * 2 = 8 bytes.
    if (units >= (MAXDWORD - kTerminatorBytes) / sizeof(wchar_t))
        return 0;
    return static_cast<DWORD>((units + 1) * sizeof(wchar_t));
}

}  // namespace

// HeapCreate may fail. m_heap is then null, Alloc answers null, and every set fails.
NRegistryValue::NRegistryValue() : m_heap(HeapCreate(0, 0, 0))
{
}

NRegistryValue::NRegistryValue(DWORD value) : NRegistryValue()
{
    SetDword(value);
}

NRegistryValue::NRegistryValue(const wchar_t* text) : NRegistryValue()
{
    SetString(text, false);
}

NRegistryValue::NRegistryValue(const void* bytes, unsigned size) : NRegistryValue()
{
    SetBinary(bytes, size);
}

NRegistryValue::~NRegistryValue()
{
    Free();
    if (m_heap)
        HeapDestroy(m_heap);
}

// size counts only the data. m_size is set only when the block is obtained; otherwise it stays 0
// from Free.
void* NRegistryValue::Alloc(DWORD size)
{
    Free();
    if (!m_heap)
        return nullptr;
    m_data = HeapAlloc(m_heap, HEAP_ZERO_MEMORY, static_cast<size_t>(size) + kTerminatorBytes);
    if (m_data)
        m_size = size;
    return m_data;
}

void NRegistryValue::Free()
{
    if (m_data)
        HeapFree(m_heap, 0, m_data);
    m_data = nullptr;
    m_size = 0;
}

// The pointer leads into the object's own block, so it stays valid only until the next set or the
// object's destruction.
bool NRegistryValue::GetString(const wchar_t** text) const
{
    if (!text || !IsStringType(m_type) || !m_data)
        return false;
    *text = static_cast<const wchar_t*>(m_data);
    return true;
}

// The caller must ask for exactly the stored size. A zero size copies nothing and answers true for
// an empty binary value.
bool NRegistryValue::GetBinary(void* buffer, DWORD size) const
{
    if (!IsBinaryType(m_type) || size != m_size || (size && (!buffer || !m_data)))
        return false;
    if (size)
        std::memcpy(buffer, m_data, size);
    return true;
}

// Reads the first four bytes in the byte order the type names: REG_DWORD_BIG_ENDIAN data 00 00 01
// 00 gives 256.
bool NRegistryValue::GetDword(DWORD& value) const
{
    if ((m_type != REG_DWORD && m_type != REG_DWORD_BIG_ENDIAN) || m_size < 4 || !m_data)
        return false;
    const auto* b = static_cast<const unsigned char*>(m_data);
    value = LoadU32(b, m_type == REG_DWORD_BIG_ENDIAN);
    return true;
}

bool NRegistryValue::SetDword(DWORD value)
{
    m_type = REG_DWORD;
    // Stored in machine byte order with type REG_DWORD.
    if (!Alloc(sizeof(value)))
        return false;
    std::memcpy(m_data, &value, sizeof(value));
    return true;
}

bool NRegistryValue::SetString(const wchar_t* text, bool expandable)
{
    m_type = expandable ? REG_EXPAND_SZ : REG_SZ;
    // A null text stores an empty string, which is two zero bytes.
    const size_t units = text ? std::wcslen(text) : 0;
    const DWORD bytes = TextBytes(units);
    if (!bytes || !Alloc(bytes))
        return false;
    if (units)
        std::memcpy(m_data, text, units * sizeof(wchar_t));
    return true;
}

bool NRegistryValue::SetMultiString(const wchar_t* const* texts, int count)
{
    m_type = REG_MULTI_SZ;
    if (count < 0 || (count > 0 && !texts)) {
        Free();
        return false;
    }
    // units counts each text with its NUL, plus the closing NUL of the list. {"a","bc"} gives 1 +
    // 2 + 3 = 6 units, 12 bytes, laid out as "a\0bc\0\0". A null entry counts as an empty text.
    size_t units = 1;  // the closing NUL
    for (int i = 0; i < count; ++i)
        units += (texts[i] ? std::wcslen(texts[i]) : 0) + 1;
    if (count == 0)
        units = 2;  // an empty list is two NULs
    // TextBytes adds one unit for the NUL itself, so one less is passed.
    const DWORD bytes = TextBytes(units - 1);
    if (!bytes || !Alloc(bytes))
        return false;
    auto* out = static_cast<wchar_t*>(m_data);
    for (int i = 0; i < count; ++i) {
        const size_t n = texts[i] ? std::wcslen(texts[i]) : 0;
        if (n)
            std::wmemcpy(out, texts[i], n);
        out += n + 1;  // the block is zero-filled, so the NUL is already there
    }
    return true;
}

bool NRegistryValue::SetBinary(const void* bytes, DWORD size)
{
    m_type = REG_BINARY;
    // Only a null pointer with bytes to copy is refused. A zero size makes an empty binary value.
    if (size && !bytes) {
        Free();
        return false;
    }
    if (!Alloc(size))
        return false;
    if (size)
        std::memcpy(m_data, bytes, size);
    return true;
}
