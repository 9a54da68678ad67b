/*
 * Each public call takes the lock, then Refresh checks the path and the file's size and write time
 * and empties both maps when either differs, and only then is the question looked up. A miss asks
 * the system and remembers its answer, so a file that stays unchanged is read once per distinct
 * question.
 */
#include "base/ProfileMemo.h"

#include <algorithm>
#include <vector>

namespace {

// Exclusive even for lookups, because a miss inserts into a map.
class ExclusiveLock {
public:
    explicit ExclusiveLock(SRWLOCK& lock) : m_lock(lock) { AcquireSRWLockExclusive(&m_lock); }
    ~ExclusiveLock() { ReleaseSRWLockExclusive(&m_lock); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    SRWLOCK& m_lock;
};

// One name for a question: the section, the key and what else shapes the answer, apart.
std::wstring Question(const wchar_t* section, const wchar_t* key, const std::wstring& rest)
{
    // The newlines keep section "ab" with key "c" apart from section "a" with key "bc".
    std::wstring question = section ? section : L"";
    question += L'\n';
    question += key ? key : L"";
    question += L'\n';
    question += rest;
    return question;
}

bool SameStamp(const WIN32_FILE_ATTRIBUTE_DATA& a, const WIN32_FILE_ATTRIBUTE_DATA& b)
{
    return a.nFileSizeLow == b.nFileSizeLow && a.nFileSizeHigh == b.nFileSizeHigh &&
           CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) == 0;
}

}  // namespace

void ProfileMemo::Refresh(const wchar_t* path)
{
    const std::wstring name = path ? path : L"";
    const bool samePath = name == m_path;
    WIN32_FILE_ATTRIBUTE_DATA stamp = {};
    // False for an empty path or a missing file, so a file that appears later changes this and
    // clears the answers.
    const bool stamped = !name.empty() && GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &stamp);
    if (!samePath || stamped != m_stamped || (stamped && !SameStamp(stamp, m_stamp))) {
        m_strings.clear();
        m_ints.clear();
        m_path = name;
    }
    m_stamp = stamp;
    m_stamped = stamped;
}

std::wstring ProfileMemo::String(const wchar_t* path, const wchar_t* section, const wchar_t* key,
                                 const wchar_t* fallback, DWORD capacity)
{
    ExclusiveLock hold(m_lock);
    Refresh(path);
    // Capacity and fallback are part of the question because they shape the answer: a capacity of
    // 3 returns a longer value cut to 3 characters.
    std::wstring question = Question(section, key, std::to_wstring(capacity) + L'\n' + (fallback ? fallback : L""));
    const auto known = m_strings.find(question);
    if (known != m_strings.end())
        return known->second;
    std::vector<wchar_t> buffer(capacity + 1, L'\0');
    const DWORD length = GetPrivateProfileStringW(section, key, fallback, buffer.data(), capacity, path);
    // The min keeps the answer within capacity, whatever length the call reports.
    std::wstring answer(buffer.data(), std::min<DWORD>(length, capacity));
    m_strings.emplace(std::move(question), answer);
    return answer;
}

int ProfileMemo::Int(const wchar_t* path, const wchar_t* section, const wchar_t* key, int fallback)
{
    ExclusiveLock hold(m_lock);
    Refresh(path);
    std::wstring question = Question(section, key, std::to_wstring(fallback));
    const auto known = m_ints.find(question);
    if (known != m_ints.end())
        return known->second;
    const int answer = static_cast<int>(GetPrivateProfileIntW(section, key, fallback, path));
    m_ints.emplace(std::move(question), answer);
    return answer;
}

void ProfileMemo::Clear()
{
    ExclusiveLock hold(m_lock);
    m_strings.clear();
    m_ints.clear();
    // An empty path makes the next Refresh for any real path start afresh.
    m_path.clear();
    m_stamped = false;
}
