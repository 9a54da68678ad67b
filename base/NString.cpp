/*
 * Keeps a NUL-terminated wide text in a block from malloc, released with free. The pointer may be
 * null, and most members treat null as an empty text; the comparisons rank it first. Members that
 * build new text make the whole new block first and hand it to TakeBuffer, which frees the old
 * block only afterwards, so an argument pointing into the string survives. Lengths are int: a
 * length past INT_MAX - 1, or a failed allocation, ends the process with abort instead of
 * returning a cut text. Searches, trims and case changes work on UTF-16 units.
 */
#include "NString.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <functional>
#include <malloc.h>
#include <stdio.h>
#include <utility>

namespace {

// The heap is exhausted: a caller of a string member has no way to go on
// with a half-built text, so the process ends here.
[[noreturn]] void OutOfMemory()
{
    // Every failed allocation and every oversize length ends here, so no member returns with a
    // half-built buffer.
    std::abort();
}

// Lengths and indexes are int; anything longer than that is treated like an
// exhausted heap rather than silently wrapping.
size_t CheckLength(size_t length)
{
    // Keeps the largest length at INT_MAX - 1 units, so the length plus its NUL still fits an int.
    if (length > static_cast<size_t>(INT_MAX) - 1)
        OutOfMemory();
    return length;
}

wchar_t* AllocUnits(size_t length)
{
    // length + 1 units: the text and its NUL.
    void* p = std::malloc((CheckLength(length) + 1) * sizeof(wchar_t));
    if (!p)
        OutOfMemory();
    return static_cast<wchar_t*>(p);
}

wchar_t* ReallocUnits(wchar_t* old, size_t length)
{
    // realloc keeps the old content up to the smaller of the two sizes.
    void* p = std::realloc(old, (CheckLength(length) + 1) * sizeof(wchar_t));
    if (!p)
        OutOfMemory();
    return static_cast<wchar_t*>(p);
}

// text may be null only when length is 0.
wchar_t* NewText(const wchar_t* text, size_t length)
{
    wchar_t* buffer = AllocUnits(length);
    if (length)
        std::wmemcpy(buffer, text, length);
    buffer[length] = 0;
    return buffer;
}

size_t TextLength(const wchar_t* text)
{
    return text ? std::wcslen(text) : 0;
}

const wchar_t* OrEmpty(const wchar_t* text)
{
    return text ? text : L"";
}

bool InSet(wchar_t unit, const wchar_t* set)
{
    // NUL is never taken as a member of the set, so a trim loop stops at the end of the text even
    // though wcschr would find the terminator.
    return unit != 0 && set && std::wcschr(set, unit) != nullptr;
}

bool PointsInto(const wchar_t* p, const wchar_t* block, size_t units)
{
    if (!p || !block)
        return false;
    // std::less gives a total order even for pointers into different blocks, where the built-in <
    // is unspecified. units includes the NUL.
    std::less_equal<const wchar_t*> le;
    std::less<const wchar_t*> lt;
    return le(block, p) && lt(p, block + units);
}

wchar_t FoldAscii(wchar_t unit)
{
    // Only A-Z change; every other letter, accented ones included, stays as it is.
    return (unit >= L'A' && unit <= L'Z') ? static_cast<wchar_t>(unit + (L'a' - L'A')) : unit;
}

int CompareOrdinal(const wchar_t* a, const wchar_t* b)
{
    for (;; ++a, ++b) {
        // Units are compared as unsigned 16-bit values, so the order depends only on the code
        // units, not on the locale or the sign of wchar_t.
        const unsigned ua = static_cast<uint16_t>(*a);
        const unsigned ub = static_cast<uint16_t>(*b);
        if (ua != ub)
            return ua < ub ? -1 : 1;
        if (ua == 0)
            return 0;
    }
}

int CompareFolded(const wchar_t* a, const wchar_t* b)
{
    for (;; ++a, ++b) {
        const int ua = static_cast<uint16_t>(FoldAscii(*a));
        const int ub = static_cast<uint16_t>(FoldAscii(*b));
        // Answers the difference of the folded units, not just its sign: "a" against "c" gives -2.
        if (ua != ub || ua == 0)
            return ua - ub;
    }
}

int CollateText(const wchar_t* a, const wchar_t* b)
{
    // wcscoll follows the current C locale's collation. Its result is squeezed to -1, 0 or 1.
    const int r = std::wcscoll(a, b);
    return (r > 0) - (r < 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction, assignment, destruction

NString::NString(const NString& other)
    : m_pszData(NewText(other.c_str(), TextLength(other.m_pszData)))
{
}

// A moved-from object is left null, which every member accepts.
NString::NString(NString&& other) noexcept
    : m_pszData(other.m_pszData)
{
    // Behaves like the copy: a null source still gives an allocated empty string.
    if (m_pszData)
        other.m_pszData = nullptr;
    else
        m_pszData = NewText(L"", 0);
}

NString::NString(const wchar_t* text)
    : m_pszData(NewText(OrEmpty(text), TextLength(text)))
{
}

NString::NString(wchar_t ch, int count)
    : m_pszData(nullptr)
{
    // A count of 0 or less leaves the pointer null rather than an allocated empty text.
    if (count <= 0)
        return;
    m_pszData = AllocUnits(static_cast<size_t>(count));
    std::wmemset(m_pszData, ch, static_cast<size_t>(count));
    m_pszData[count] = 0;
}

NString::~NString()
{
    std::free(m_pszData);
    m_pszData = nullptr;
}

NString& NString::operator=(const NString& other)
{
    // Comparing buffers catches self-assignment without copying.
    if (m_pszData != other.m_pszData)
        AssignText(other.GetLength(), other.c_str());
    return *this;
}

NString& NString::operator=(NString&& other) noexcept
{
    if (m_pszData == other.m_pszData)
        return *this;
    // A null source is copied as an allocated empty text rather than moved in, so a move never
    // makes this object null.
    if (!other.m_pszData) {
        AssignText(0, L"");
        return *this;
    }
    TakeBuffer(other.m_pszData);
    other.m_pszData = nullptr;
    return *this;
}

NString& NString::operator=(const wchar_t* text)
{
    // A null text leaves the string as it was.
    if (text)
        AssignText(static_cast<int>(CheckLength(std::wcslen(text))), text);
    return *this;
}

NString& NString::Assign(const wchar_t* text)
{
    return *this = text;
}

// ---------------------------------------------------------------------------
// Length and characters

int NString::GetLength() const
{
    return static_cast<int>(TextLength(m_pszData));
}

bool NString::IsEmpty() const
{
    // A null text and "" both count as empty.
    return !m_pszData || m_pszData[0] == 0;
}

bool NString::IsBlank() const
{
    // Only the space character counts as blank, not tabs or line breaks. A null or empty text is
    // blank.
    if (!m_pszData)
        return true;
    for (const wchar_t* p = m_pszData; *p; ++p) {
        if (*p != L' ')
            return false;
    }
    return true;
}

void NString::Empty()
{
    // Keeps the block and its size and clears only the first unit. A null string stays null.
    if (m_pszData)
        m_pszData[0] = 0;
}

wchar_t NString::GetAt(int index) const
{
    // Any index out of range, including every index on a null text, answers 0, the same as the
    // terminator.
    if (index < 0 || index >= GetLength())
        return 0;
    return m_pszData[index];
}

void NString::SetAt(int index, wchar_t ch)
{
    // Writing 0 here cuts the text, because GetLength then stops at that unit. An index out of
    // range is ignored.
    if (index >= 0 && index < GetLength())
        m_pszData[index] = ch;
}

// ---------------------------------------------------------------------------
// Appending and concatenation

void NString::Append(const wchar_t* text)
{
    // The new buffer is filled before the old one goes, so text may point
    // into this string.
    ConcatTexts(c_str(), OrEmpty(text));
}

void NString::AppendChar(wchar_t ch)
{
    const size_t length = TextLength(m_pszData);
    // Always makes a new block one unit longer; TakeBuffer then frees the old one.
    wchar_t* buffer = AllocUnits(length + 1);
    if (length)
        std::wmemcpy(buffer, m_pszData, length);
    buffer[length] = ch;
    buffer[length + 1] = 0;
    TakeBuffer(buffer);
}

NString& NString::operator+=(const NString& text)
{
    Append(text.c_str());
    return *this;
}

NString& NString::operator+=(const wchar_t* text)
{
    Append(text);
    return *this;
}

NString& NString::operator+=(wchar_t ch)
{
    AppendChar(ch);
    return *this;
}

NString operator+(const NString& left, const NString& right)
{
    NString result;
    // Each concatenation builds the result through ConcatTexts, with a null side taken as empty.
    result.ConcatTexts(left.c_str(), right.c_str());
    return result;
}

NString operator+(const NString& left, const wchar_t* right)
{
    NString result;
    result.ConcatTexts(left.c_str(), OrEmpty(right));
    return result;
}

NString operator+(const wchar_t* left, const NString& right)
{
    NString result;
    result.ConcatTexts(OrEmpty(left), right.c_str());
    return result;
}

// ---------------------------------------------------------------------------
// In-place changes

void NString::MakeUpper()
{
    if (!m_pszData)
        return;
    for (wchar_t* p = m_pszData; *p; ++p) {
        // Only ASCII: a-z become A-Z, and every other unit is kept.
        if (*p >= L'a' && *p <= L'z')
            *p = static_cast<wchar_t>(*p - (L'a' - L'A'));
    }
}

void NString::MakeLower()
{
    if (!m_pszData)
        return;
    for (wchar_t* p = m_pszData; *p; ++p)
        *p = FoldAscii(*p);
}

void NString::MakeReverse()
{
    const int length = GetLength();
    // Reverses UTF-16 units one by one, so the two halves of a surrogate pair come out swapped.
    for (int i = 0, j = length - 1; i < j; ++i, --j)
        std::swap(m_pszData[i], m_pszData[j]);
}

namespace {

// Removes the first `run` units of a NUL-terminated text of `length` units.
void DropFront(wchar_t* text, size_t length, size_t run)
{
    // Moves the rest of the text and its NUL to the front, which is length - run + 1 units.
    if (run)
        std::wmemmove(text, text + run, length - run + 1);
}

}  // namespace

void NString::TrimLeft()
{
    if (!m_pszData)
        return;
    size_t run = 0;
    // iswspace follows the C locale's wide classification.
    while (m_pszData[run] && std::iswspace(m_pszData[run]))
        ++run;
    DropFront(m_pszData, std::wcslen(m_pszData), run);
}

void NString::TrimLeft(wchar_t ch)
{
    if (!m_pszData || ch == 0)
        return;
    size_t run = 0;
    // ch is not 0, so the loop stops at the terminator at the latest.
    while (m_pszData[run] == ch)
        ++run;
    DropFront(m_pszData, std::wcslen(m_pszData), run);
}

void NString::TrimLeft(const wchar_t* set)
{
    if (!m_pszData)
        return;
    size_t run = 0;
    while (InSet(m_pszData[run], set))
        ++run;
    DropFront(m_pszData, std::wcslen(m_pszData), run);
}

void NString::TrimRight()
{
    size_t end = TextLength(m_pszData);
    // For a text made only of white space, end reaches 0 and the string becomes empty.
    while (end > 0 && std::iswspace(m_pszData[end - 1]))
        --end;
    if (m_pszData)
        m_pszData[end] = 0;
}

void NString::TrimRight(wchar_t ch)
{
    size_t end = TextLength(m_pszData);
    while (end > 0 && ch != 0 && m_pszData[end - 1] == ch)
        --end;
    if (m_pszData)
        m_pszData[end] = 0;
}

void NString::TrimRight(const wchar_t* set)
{
    size_t end = TextLength(m_pszData);
    while (end > 0 && InSet(m_pszData[end - 1], set))
        --end;
    if (m_pszData)
        m_pszData[end] = 0;
}

void NString::DeleteThrough(wchar_t ch)
{
    // Drops everything up to and including the first ch: "key=value" through '=' leaves "value".
    // Without ch in the text, nothing changes.
    if (!m_pszData || ch == 0)
        return;
    const wchar_t* hit = std::wcschr(m_pszData, ch);
    if (!hit)
        return;
    const size_t run = static_cast<size_t>(hit - m_pszData) + 1;
    DropFront(m_pszData, std::wcslen(m_pszData), run);
}

void NString::TruncateAt(wchar_t ch)
{
    // Find(0) answers the length, where SetAt does nothing.
    SetAt(Find(ch), 0);
}

int NString::Replace(wchar_t oldCh, wchar_t newCh)
{
    // Replaces in place, so the length never changes. Answers how many units were replaced.
    if (oldCh == newCh || IsEmpty())
        return 0;
    const size_t length = std::wcslen(m_pszData);
    int count = 0;
    for (size_t i = 0; i < length; ++i) {
        if (m_pszData[i] == oldCh) {
            m_pszData[i] = newCh;
            ++count;
        }
    }
    return count;
}

int NString::Replace(const wchar_t* search, const wchar_t* replacement)
{
    // Works in two passes. The first counts the matches, the second makes the replacements, so the
    // buffer grows at most once.
    const size_t searchLength = TextLength(search);
    if (searchLength == 0 || IsEmpty())
        return 0;
    replacement = OrEmpty(replacement);
    size_t length = std::wcslen(m_pszData);

    // Texts taken from this string itself must not change under the moves below.
    NString searchCopy;
    NString replacementCopy;
    if (PointsInto(search, m_pszData, length + 1)) {
        searchCopy = search;
        search = searchCopy.m_pszData;
    }
    if (PointsInto(replacement, m_pszData, length + 1)) {
        replacementCopy = replacement;
        replacement = replacementCopy.m_pszData;
    }
    const size_t replacementLength = std::wcslen(replacement);

    size_t count = 0;
    // Each search resumes past the whole match, so matches never overlap: "aaa" searched for "aa"
    // counts one match.
    for (const wchar_t* p = std::wcsstr(m_pszData, search); p; p = std::wcsstr(p + searchLength, search))
        ++count;
    if (count == 0)
        return 0;

    // A replacement of equal or shorter length works in the existing block. A longer one first
    // grows the block to the final length: "a-b-c" with "-" replaced by "--" grows from 5 by 1 × 2
    // to 7 units.
    if (replacementLength > searchLength) {
        const size_t growth = replacementLength - searchLength;
        // Tests the growth by division, so length + growth * count is known to fit an int before
        // it is computed.
        if (growth > (static_cast<size_t>(INT_MAX) - length) / count)
            OutOfMemory();
        ReallocBuffer(static_cast<int>(CheckLength(length + growth * count)));
    }

    wchar_t* from = m_pszData;
    for (size_t done = 0; done < count; ++done) {
        wchar_t* match = std::wcsstr(from, search);
        if (!match)
            break;
        // behind counts the units after the match, and the + 1 moves the NUL with them.
        const size_t behind = length - static_cast<size_t>(match - m_pszData) - searchLength;
        std::wmemmove(match + replacementLength, match + searchLength, behind + 1);
        if (replacementLength)
            std::wmemcpy(match, replacement, replacementLength);
        length = length - searchLength + replacementLength;
        // Searching resumes after the inserted text, so a replacement that contains the search
        // text is not matched again.
        from = match + replacementLength;
    }
    return static_cast<int>(count);
}

int NString::Delete(int index, int count)
{
    // Answers the new length. A count that runs past the end deletes only what is there, and bad
    // arguments answer the unchanged length. "hello" with Delete(1, 3) becomes "ho" and answers 2.
    const int length = GetLength();
    if (index < 0 || index > length || count <= 0)
        return length;
    if (count > length - index)
        count = length - index;
    if (count == 0)
        return length;
    std::wmemmove(m_pszData + index, m_pszData + index + count,
                  static_cast<size_t>(length - index - count) + 1);
    return length - count;
}

int NString::Remove(wchar_t ch)
{
    if (!m_pszData || ch == 0)
        return 0;
    // Compacts in place and keeps the order of the remaining units.
    wchar_t* out = m_pszData;
    for (const wchar_t* in = m_pszData; *in; ++in) {
        if (*in != ch)
            *out++ = *in;
    }
    *out = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// Searching

int NString::Find(wchar_t ch) const
{
    return Find(ch, 0);
}

int NString::Find(wchar_t ch, int start) const
{
    // A negative start searches from 0. A start at or past the end, or any start on a null text,
    // answers -1.
    if (start < 0)
        start = 0;
    if (start >= GetLength())
        return -1;
    const wchar_t* hit = std::wcschr(m_pszData + start, ch);
    return hit ? static_cast<int>(hit - m_pszData) : -1;
}

int NString::Find(const wchar_t* text) const
{
    return Find(text, 0);
}

int NString::Find(const wchar_t* text, int start) const
{
    if (start < 0)
        start = 0;
    if (!m_pszData || start >= GetLength())
        return -1;
    // An empty or null search text matches at start, once start lies within the text.
    if (!text || !*text)
        return start;
    const wchar_t* hit = std::wcsstr(m_pszData + start, text);
    return hit ? static_cast<int>(hit - m_pszData) : -1;
}

int NString::FindOneOf(const wchar_t* set) const
{
    if (!m_pszData)
        return -1;
    // When no unit of set occurs, wcscspn stops at the terminator and the answer is -1. An empty
    // or null set finds nothing.
    const size_t index = std::wcscspn(m_pszData, OrEmpty(set));
    return m_pszData[index] ? static_cast<int>(index) : -1;
}

int NString::ReverseFind(wchar_t ch) const
{
    if (!m_pszData)
        return -1;
    // Finds the last occurrence. For ch 0, wcsrchr finds the terminator, so the answer is the
    // length.
    const wchar_t* hit = std::wcsrchr(m_pszData, ch);
    return hit ? static_cast<int>(hit - m_pszData) : -1;
}

// ---------------------------------------------------------------------------
// Substrings

NString NString::Mid(int start, int count) const
{
    const int length = GetLength();
    if (start < 0)
        start = 0;
    if (count < 0)
        count = 0;
    // The sum is computed in 64 bits, so start + count cannot overflow an int. "abcdef" with
    // Mid(2, 10) gives "cdef".
    if (static_cast<int64_t>(start) + count > length)
        count = length - start;
    NString result(L"");
    if (start <= length && count > 0)
        CopySubstring(result, count, start, 0);
    return result;
}

NString NString::Mid(int start) const
{
    // Computed in 64 bits because start may be negative: -5 on a 3-unit text gives 8, which Mid
    // cuts back to 3.
    const int64_t count = static_cast<int64_t>(GetLength()) - start;
    return Mid(start, count > INT_MAX ? INT_MAX : static_cast<int>(count));
}

NString NString::Left(int count) const
{
    const int length = GetLength();
    if (count < 0)
        count = 0;
    // A count of the whole length or more copies the text whole.
    if (count >= length)
        return NString(c_str());
    NString result(L"");
    CopySubstring(result, count, 0, 0);
    return result;
}

NString NString::Right(int count) const
{
    const int length = GetLength();
    if (count < 0)
        count = 0;
    if (count >= length)
        return NString(c_str());
    NString result(L"");
    // Copies the last count units: "abcdef" with Right(2) starts at index 4 and gives "ef".
    CopySubstring(result, count, length - count, 0);
    return result;
}

NString NString::SpanIncluding(const wchar_t* set) const
{
    // The leading run of units that are in set: "123abc" with L"0123456789" gives "123".
    return Left(static_cast<int>(std::wcsspn(c_str(), OrEmpty(set))));
}

NString NString::SpanExcluding(const wchar_t* set) const
{
    // The leading run of units up to the first unit in set: "ab;cd" with L";" gives "ab".
    return Left(static_cast<int>(std::wcscspn(c_str(), OrEmpty(set))));
}

// ---------------------------------------------------------------------------
// Splitting

bool NString::Split(std::vector<NString>& tokens, wchar_t separator) const
{
    // Splitting an element of the target vector: keep the text alive while
    // the vector is emptied.
    const bool ownedByTarget = !tokens.empty() &&
        std::less_equal<const NString*>()(tokens.data(), this) &&
        std::less<const NString*>()(this, tokens.data() + tokens.size());
    if (ownedByTarget && m_pszData) {
        const NString self(*this);
        return self.Split(tokens, separator);
    }

    const bool isNull = (m_pszData == nullptr);
    // Swapping with a fresh vector frees the old capacity as well as the elements.
    std::vector<NString>().swap(tokens);
    if (isNull)
        return false;

    const wchar_t* tokenStart = m_pszData;
    // Every separator ends a token, so empty tokens are kept: "a,,b" on ',' gives "a", "" and "b".
    // An empty text gives one empty token.
    for (const wchar_t* p = m_pszData;; ++p) {
        const bool atEnd = (*p == 0);
        if (atEnd || *p == separator) {
            NString token;
            token.AssignText(static_cast<int>(p - tokenStart), tokenStart);
            tokens.push_back(std::move(token));
            if (atEnd)
                break;
            tokenStart = p + 1;
        }
    }
    // True only when a separator was found, that is, when there is more than one token.
    return tokens.size() > 1;
}

// ---------------------------------------------------------------------------
// Comparison

int NString::Compare(const wchar_t* text) const
{
    // A null string ranks before everything, even another null or an empty text. A null argument
    // is taken as empty.
    return m_pszData ? CompareOrdinal(m_pszData, OrEmpty(text)) : -1;
}

int NString::Compare(const NString& text) const
{
    return Compare(text.c_str());
}

int NString::CompareNoCase(const wchar_t* text) const
{
    // Folds only A-Z, as in FoldAscii.
    return m_pszData ? CompareFolded(m_pszData, OrEmpty(text)) : -1;
}

int NString::CompareNoCase(const NString& text) const
{
    return CompareNoCase(text.c_str());
}

int NString::Collate(const wchar_t* text) const
{
    return m_pszData ? CollateText(m_pszData, OrEmpty(text)) : -1;
}

int NString::Collate(const NString& text) const
{
    return Collate(text.c_str());
}

// ---------------------------------------------------------------------------
// Formatting

bool NString::Format(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool ok = FormatV(format, args);
    va_end(args);
    return ok;
}

bool NString::FormatV(const wchar_t* format, va_list args)
{
    // Most texts fit the first buffer. The runtime's _vsnwprintf answers -1 both when the text
    // does not fit and when the format cannot be carried out; _vscwprintf then tells the two
    // apart and gives the length, so the text is formatted at most twice.
    constexpr size_t kFirstUnits = 128;

    format = OrEmpty(format);
    // kFirstUnits - 1 units plus the NUL, so the first try writes at most 127 units.
    wchar_t* temp = AllocUnits(kFirstUnits - 1);
    va_list pass;
    // Each pass takes its own copy, because args may be walked up to three times.
    va_copy(pass, args);
    int written = _vsnwprintf(temp, kFirstUnits - 1, format, pass);
    va_end(pass);
    if (written >= 0 && static_cast<size_t>(written) < kFirstUnits) {
        temp[written] = 0;
        // The old text may have been an argument: it goes only now.
        TakeBuffer(ReallocUnits(temp, static_cast<size_t>(written)));
        return true;
    }
    std::free(temp);

    va_copy(pass, args);
    const int needed = _vscwprintf(format, pass);
    va_end(pass);
    // The limit keeps needed within CheckLength's bound.
    if (needed >= 0 && static_cast<size_t>(needed) <= static_cast<size_t>(INT_MAX) - 2) {
        temp = AllocUnits(static_cast<size_t>(needed));
        va_copy(pass, args);
        written = _vsnwprintf(temp, static_cast<size_t>(needed), format, pass);
        va_end(pass);
        // Any other count means the second run formatted differently, and its text is discarded.
        if (written == needed) {
            temp[needed] = 0;
            TakeBuffer(temp);
            return true;
        }
        std::free(temp);
    }
    // The format cannot be carried out: an empty text, and the caller is told.
    AssignText(0, L"");
    return false;
}

// ---------------------------------------------------------------------------
// Direct buffer access

wchar_t* NString::GetBuffer(int length)
{
    // The block holds length units plus the NUL. The existing text is kept, and units past the old
    // block are zero.
    ReallocBuffer(length < 0 ? 0 : length);
    return m_pszData;
}

void NString::ReleaseBuffer(int length)
{
    // With a length, the text is cut or zero-padded to it. With a negative one, the block shrinks
    // to fit the text up to its first NUL.
    if (length >= 0) {
        ReallocBuffer(length);
        return;
    }
    if (m_pszData)
        m_pszData = ReallocUnits(m_pszData, std::wcslen(m_pszData));
}

// ---------------------------------------------------------------------------
// Internals

wchar_t* NString::AllocBuffer(int length)
{
    // Replaces the text with a block of length units. Only the terminator at length is written.
    if (length < 0)
        length = 0;
    wchar_t* buffer = AllocUnits(static_cast<size_t>(length));
    buffer[length] = 0;
    TakeBuffer(buffer);
    return m_pszData;
}

void NString::ReallocBuffer(int length)
{
    if (length < 0)
        length = 0;
    const size_t size = static_cast<size_t>(length);
    // Units the block did not hold before are zeroed, so nothing undefined is
    // ever read back from the buffer.
    const size_t oldUnits = m_pszData ? _msize(m_pszData) / sizeof(wchar_t) : 0;
    m_pszData = ReallocUnits(m_pszData, size);
    if (oldUnits < size)
        std::wmemset(m_pszData + oldUnits, 0, size - oldUnits);
    // The terminator at size is written even when the block shrinks, which cuts the text.
    m_pszData[size] = 0;
}

void NString::AssignText(int length, const wchar_t* text)
{
    // Copied before the old buffer goes, so text may point into it.
    TakeBuffer(NewText(text, length < 0 ? 0 : static_cast<size_t>(length)));
}

void NString::CopySubstring(NString& target, int count, int index, int extra) const
{
    // Copies count units from index into target, followed by extra zero units. An index out of
    // range is taken as the end, and count is cut to what remains.
    if (count < 0)
        count = 0;
    if (extra < 0)
        extra = 0;
    if (count + extra == 0)
        return;
    const int length = GetLength();
    if (index < 0 || index > length)
        index = length;
    if (count > length - index)
        count = length - index;
    const size_t units = CheckLength(static_cast<size_t>(count) + static_cast<size_t>(extra));
    wchar_t* buffer = AllocUnits(units);
    if (count)
        std::wmemcpy(buffer, m_pszData + index, static_cast<size_t>(count));
    // Zeroes the extra units and the NUL, which is units + 1 - count units.
    std::wmemset(buffer + count, 0, units + 1 - static_cast<size_t>(count));
    target.TakeBuffer(buffer);
}

void NString::ConcatTexts(const wchar_t* first, const wchar_t* second)
{
    // first and second may point into this string. Both are read into the new block before
    // TakeBuffer frees the old one.
    const size_t firstLength = TextLength(first);
    const size_t secondLength = TextLength(second);
    wchar_t* buffer = AllocUnits(CheckLength(firstLength + secondLength));
    if (firstLength)
        std::wmemcpy(buffer, first, firstLength);
    if (secondLength)
        std::wmemcpy(buffer + firstLength, second, secondLength);
    buffer[firstLength + secondLength] = 0;
    TakeBuffer(buffer);
}

void NString::TakeBuffer(wchar_t* buffer) noexcept
{
    // The old block is freed only after the new one exists. free of null does nothing, so a null
    // string can take a buffer.
    std::free(m_pszData);
    m_pszData = buffer;
}
