// ProfileMemo: the answers GetPrivateProfileStringW and GetPrivateProfileIntW give for one ini
// file, remembered until the file changes. A painter may then ask for its colours on every paint
// without the file being opened and read each time (a round trip to the system per value): only
// the file's size and write time are looked at, and an edited file is read again. Safe to use
// from several threads.
#pragma once
#include <windows.h>

#include <map>
#include <string>

class ProfileMemo {
public:
    ProfileMemo() = default;
    ProfileMemo(const ProfileMemo&) = delete;
    ProfileMemo& operator=(const ProfileMemo&) = delete;

    // What GetPrivateProfileStringW answers into a buffer of capacity characters.
    std::wstring String(const wchar_t* path, const wchar_t* section, const wchar_t* key, const wchar_t* fallback,
                        DWORD capacity);
    // What GetPrivateProfileIntW answers.
    int Int(const wchar_t* path, const wchar_t* section, const wchar_t* key, int fallback);
    // Forgets every answer.
    void Clear();

private:
    // Drops the answers when the path differs from the remembered one or the file changed.
    // Called with the lock held.
    void Refresh(const wchar_t* path);

    SRWLOCK m_lock = SRWLOCK_INIT;
    std::wstring m_path;
    WIN32_FILE_ATTRIBUTE_DATA m_stamp = {};
    bool m_stamped = false;
    std::map<std::wstring, std::wstring> m_strings;
    std::map<std::wstring, int> m_ints;
};
