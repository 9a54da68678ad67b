/*
 * Loads language files named folder\base-code.ext and answers texts by section and key. Init
 * records the folder and name parts and lists the codes of the matching files. Load picks a code,
 * or a listed code with the same primary part, reads that file as UTF-16 and lets Parse split it
 * into sections of parallel key, value and reference-text vectors. The GetText family looks
 * entries up through FindEntry, falls back from an empty translation to the reference text and
 * unescapes the result. LcidToLanguageCode builds a lower-case language-country code from a locale
 * id.
 */
#include "ui/NLanguage.h"

#include <shlwapi.h>

#include <new>

#include "base/Log.h"
#include "base/NFile.h"
#include "base/SystemOwners.h"
#include "ui/FormatCheck.h"

namespace {

// Language files are a few hundred lines; anything beyond this is not one.
constexpr uint64_t kMaxFileBytes = 64u * 1024 * 1024;
constexpr wchar_t kByteOrderMark = 0xFEFF;

NString MakeText(const wchar_t* begin, const wchar_t* end)
{
    NString text;
    const int length = static_cast<int>(end - begin);
    wchar_t* buffer = text.GetBuffer(length);
    std::wmemcpy(buffer, begin, static_cast<size_t>(length));
    text.ReleaseBuffer(length);
    return text;
}

// Escapes turned into their characters, trailing blanks, tabs and line ends cut.
NString Unescape(const NString& stored)
{
    NString text(stored);
    text.Replace(L"\\t", L"\t");
    text.Replace(L"\\r", L"\r");
    text.Replace(L"\\n", L"\n");
    text.TrimRight(L" \t\r\n");
    return text;
}

// The items between the '|' separators. The character after a separator always begins the next
// item, a '|' included: "a||b" is "a" and "|b" (GetTextItems splits the same way).
void SplitList(const NString& text, std::vector<NString>& items)
{
    items.clear();
    NString item(L"");
    const int length = text.GetLength();
    for (int i = 0; i < length; ++i) {
        const wchar_t ch = text.GetAt(i);
        if (ch != L'|') {
            item.AppendChar(ch);
            continue;
        }
        items.push_back(item);
        item = NString(L"");
        if (i + 1 < length)
            item.AppendChar(text.GetAt(++i));
    }
    items.push_back(item);
}

}  // namespace

NLanguage::NLanguage() : m_initialized(false) {}

NLanguage::~NLanguage()
{
    Clear();
}

void NLanguage::Init(const wchar_t* folder, const wchar_t* baseName, const wchar_t* extension)
{
    // Clear runs only after these checks, so bad arguments or a missing folder leave the earlier
    // state untouched.
    if (!folder || !baseName || !extension || !PathFileExistsW(folder))
        return;
    Clear();
    m_folder = folder;
    m_baseName = baseName;
    m_extension = extension;

    NString pattern;
    pattern.Format(L"%s\\%s-*.%s", folder, baseName, extension);
    WIN32_FIND_DATAW found;
    const FindHandleOwner find(FindFirstFileW(pattern.c_str(), &found));
    if (find) {
        // With base "lang" and extension "lng", the file "lang-fr.lng" adds code "fr". When no
        // file matches, the object is still initialized, with no codes.
        do {
            NString code(found.cFileName);
            code.DeleteThrough(L'-');
            code.TruncateAt(L'.');
            m_codes.push_back(code);
        } while (FindNextFileW(find.Get(), &found));
    }
    m_initialized = true;
}

void NLanguage::Clear()
{
    // Sections can exist only after Init has succeeded, so skipping an uninitialized object leaves
    // nothing behind.
    if (!m_initialized)
        return;
    m_initialized = false;
    m_folder = L"";
    m_baseName = L"";
    m_extension = L"";
    m_currentCode = L"";
    m_codes.clear();
    m_sections.clear();
}

NString NLanguage::GetFilePath() const
{
    NString path(L"");
    if (m_initialized)
        path.Format(L"%s\\%s-%s.%s", m_folder.c_str(), m_baseName.c_str(), m_currentCode.c_str(), m_extension.c_str());
    return path;
}

bool NLanguage::Load(const wchar_t* code)
{
    if (!m_initialized || !code)
        return false;
    // Sections are dropped first, so any failure below leaves no texts loaded.
    m_sections.clear();
    m_currentCode = code;

    NString path = GetFilePath();
    // For example, "pt-br" has no file, so its primary part "pt" is matched against the primary
    // part of each listed code, skipping codes containing "platt". The first match becomes
    // current. Without a match the call fails and m_currentCode keeps the requested code.
    if (!PathFileExistsW(path.c_str())) {
        NString primary(code);
        primary.TruncateAt(L'-');
        const NString* fallback = nullptr;
        for (const NString& listed : m_codes) {
            if (listed.Find(L"platt") >= 0)
                continue;
            NString listedPrimary(listed);
            listedPrimary.TruncateAt(L'-');
            if (listedPrimary.Compare(primary) == 0) {
                fallback = &listed;
                break;
            }
        }
        if (!fallback)
            return false;
        m_currentCode = *fallback;
        path = GetFilePath();
    }

    NFile file;
    if (!file.Open(path.c_str(), NFile::modeRead | NFile::shareRead))
        return false;
    const uint64_t bytes = file.GetLength();
    // The limit also keeps the byte count within the DWORD passed to Read.
    if (bytes > kMaxFileBytes) {
        LogMessage(L"NLanguage::Load ... %s is too large for a language file", path.c_str());
        return false;
    }
    // The buffer is one zero-filled unit longer than the file's whole units. For example, 7 bytes
    // give 3 units and a 4-unit (8-byte) buffer, so every byte fits but Parse sees only the first
    // 3 units.
    const size_t units = static_cast<size_t>(bytes / 2);
    std::vector<wchar_t> data;
    try {
        data.resize(units + 1, L'\0');
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (bytes > 0 && file.Read(data.data(), static_cast<DWORD>(bytes)) != static_cast<DWORD>(bytes))
        return false;
    file.Close();

    Parse(data.data(), units, m_sections);
    // Text in another encoding has no '[' unit and so no sections; it is not a language file.
    if (m_sections.empty() && units > 0 && data[0] != kByteOrderMark) {
        LogMessage(L"NLanguage::Load ... %s is not a UTF-16 language file", path.c_str());
        return false;
    }
    return true;
}

void NLanguage::Parse(const wchar_t* units, size_t count, std::vector<NLanguageSection>& sections)
{
    if (!units)
        return;
    const wchar_t* const end = units + count;
    const wchar_t* p = units;
    // Everything before the first '[' is skipped, including a leading byte order mark. A marked
    // file with no sections therefore still loads, with no texts.
    while (p < end && *p != L'[')
        ++p;
    while (p < end) {
        // *p is '[': the name runs to ']' or the end of the line, which is consumed.
        ++p;
        const wchar_t* nameBegin = p;
        while (p < end && *p != L']' && *p != L'\n')
            ++p;
        NLanguageSection section;
        section.name = MakeText(nameBegin, p);
        // Whatever follows ']' on the header line, such as a CR, is read by the key loop as a line
        // of its own and dropped unless it holds '='.
        if (p < end)
            ++p;

        int lastKey = -1;  // index of the key read on the line before, -1 when there was none
        while (p < end && *p != L'[') {
            const wchar_t* lineBegin = p;
            while (p < end && *p != L'\n')
                ++p;
            const wchar_t* lineEnd = p;
            if (p < end)
                ++p;

            // A line without '=' (for example a blank line) breaks the link between a key and a
            // reference line that follows it.
            const wchar_t* equals = std::wmemchr(lineBegin, L'=', static_cast<size_t>(lineEnd - lineBegin));
            if (!equals) {
                lastKey = -1;
                continue;
            }
            // A reference line's key ends in "__D"; "__D" elsewhere is ordinary text.
            const bool isReference = equals - lineBegin >= 3 && std::wmemcmp(equals - 3, L"__D", 3) == 0;
            // For example, "Title=Hallo" followed by "Title__D=Hello" gives key "Title", value
            // "Hallo" and reference text "Hello". The reference line's key is not compared with
            // the earlier key, and a reference line that does not directly follow a key line is
            // dropped.
            if (isReference) {
                if (lastKey >= 0)
                    section.referenceTexts[static_cast<size_t>(lastKey)] = MakeText(equals + 1, lineEnd);
                lastKey = -1;
                continue;
            }
            // The key is everything before the first '=', blanks included. A value keeps its
            // trailing CR, which Unescape trims later.
            section.keys.push_back(MakeText(lineBegin, equals));
            // An empty text, or only the CR of a CR LF line end, counts as empty.
            const wchar_t* valueBegin = equals + 1;
            const bool empty = valueBegin == lineEnd || (lineEnd - valueBegin == 1 && *valueBegin == L'\r');
            section.values.push_back(empty ? NString(L"") : MakeText(valueBegin, lineEnd));
            section.referenceTexts.push_back(NString(L""));
            // keys, values and referenceTexts grow together, so one index addresses all three.
            lastKey = static_cast<int>(section.keys.size()) - 1;
        }
        sections.push_back(std::move(section));
    }
}

const NString* NLanguage::FindEntry(const wchar_t* section, const wchar_t* key, bool reference) const
{
    if (!section || !key)
        return nullptr;
    // Sections sharing a name are searched in file order, and the first matching key in any of
    // them answers.
    for (const NLanguageSection& s : m_sections) {
        if (s.name.Compare(section) != 0)
            continue;
        for (size_t i = 0; i < s.keys.size(); ++i) {
            if (s.keys[i].Compare(key) == 0)
                return reference ? &s.referenceTexts[i] : &s.values[i];
        }
    }
    return nullptr;
}

NString NLanguage::GetText(const wchar_t* section, const wchar_t* key, bool useReference) const
{
    const NString* value = FindEntry(section, key, false);
    if (!value)
        return NString(L"");
    // A missing key gives empty text with no fallback. Only an existing but empty translation
    // falls back to its reference text.
    if (useReference && value->IsEmpty())
        value = FindEntry(section, key, true);
    return Unescape(*value);
}

void NLanguage::GetText(NString& text, const wchar_t* section, const wchar_t* key, bool useReference) const
{
    text = GetText(section, key, useReference);
}

NString NLanguage::GetReferenceText(const wchar_t* section, const wchar_t* key) const
{
    const NString* reference = FindEntry(section, key, true);
    return reference ? Unescape(*reference) : NString(L"");
}

void NLanguage::GetTextList(const wchar_t* section, const wchar_t* key, std::vector<NString>& list) const
{
    list.clear();
    const NString text = GetText(section, key, true);
    if (text.IsEmpty()) {
        // A missing list is a fault of the language file: it is logged and shown.
        LogMessageBox(L"No text? %s %s", section ? section : L"", key ? key : L"");
        return;
    }
    SplitList(text, list);
    const NString reference = GetReferenceText(section, key);
    if (!reference.IsEmpty()) {
        std::vector<NString> referenceItems;
        SplitList(reference, referenceItems);
        // The longer split wins: text "a|b" with reference "a|b|c" gives three items. When the
        // lengths are equal, the translation is kept.
        if (referenceItems.size() > list.size())
            list = std::move(referenceItems);
    }
}

NString NLanguage::GetFormatText(const wchar_t* section, const wchar_t* key, const wchar_t* argumentKinds,
                                 const wchar_t* builtIn) const
{
    // GetText already answers the reference text when the translation is empty.
    const NString text = GetText(section, key, true);
    // The translated (or reference) text is used if its format fits argumentKinds, then the
    // reference text if that fits, then builtIn. When the text is empty, builtIn is returned
    // without logging.
    if (!text.IsEmpty()) {
        if (FormatFitsArguments(text.c_str(), argumentKinds))
            return text;
        LogMessage(L"NLanguage::GetFormatText ... [%s] %s does not fit its arguments", section ? section : L"",
                   key ? key : L"");
        const NString reference = GetReferenceText(section, key);
        if (!reference.IsEmpty() && FormatFitsArguments(reference.c_str(), argumentKinds))
            return reference;
    }
    return NString(builtIn ? builtIn : L"");
}

NString LcidToLanguageCode(LCID lcid)
{
    // Each query writes at most 32 units, so the 33rd stays zero and the buffer stays terminated.
    // If both language queries fail, the language part is empty.
    wchar_t buffer[33] = {};
    if (GetLocaleInfoW(lcid, LOCALE_SISO639LANGNAME, buffer, 32) == 0) {
        // The abbreviated language name is cut to its first two characters.
        if (GetLocaleInfoW(lcid, LOCALE_SABBREVLANGNAME, buffer, 32) != 0)
            buffer[2] = L'\0';
    }
    size_t length = std::wcslen(buffer);
    bool country = false;
    if (length < 32) {
        // For example, language "en" and country "US" give "en-US", which is lowered to "en-us".
        // When neither country query yields a usable name, the '-' is removed again, leaving "en".
        buffer[length++] = L'-';
        buffer[length] = L'\0';
        wchar_t* tail = buffer + length;
        const int room = static_cast<int>(32 - length);
        if (room > 0 && GetLocaleInfoW(lcid, LOCALE_SISO3166CTRYNAME, tail, room) != 0 && *tail != L'\0') {
            country = true;
        } else if (room > 0 && GetLocaleInfoW(lcid, LOCALE_SABBREVCTRYNAME, tail, room) != 0 &&
                   std::wcslen(tail) == 2) {
            country = true;
        } else {
            *tail = L'\0';
        }
        if (!country)
            buffer[--length] = L'\0';
    }
    // Only ASCII capitals are lowered.
    for (wchar_t* p = buffer; *p; ++p) {
        if (*p >= L'A' && *p <= L'Z')
            *p = static_cast<wchar_t>(*p - L'A' + L'a');
    }
    return NString(buffer);
}

bool IsRightToLeftLanguage(const wchar_t* code)
{
    if (!code)
        return false;
    // Only these exact lower-case codes match, so "he" alone or "HE-IL" answers false.
    return std::wcscmp(code, L"he-il") == 0 || std::wcscmp(code, L"ar-sa") == 0 || std::wcscmp(code, L"fa-ir") == 0;
}
