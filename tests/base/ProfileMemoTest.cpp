#include "base/ProfileMemo.h"

#include <gtest/gtest.h>

#include <string>

#include "common/TestFiles.h"

namespace {

void WriteIni(const std::wstring& path, const char* text)
{
    const std::string bytes(text);
    ASSERT_TRUE(WriteWholeFile(path, std::vector<unsigned char>(bytes.begin(), bytes.end())));
}

}  // namespace

// The memo answers as the system does (missing keys, defaults, cut values, numbers), and an
// edited file, a removed file or another path is read again.
TEST(ProfileMemoTest, AnswersAsTheSystemAndFollowsTheFile)
{
    TestDir dir;
    const std::wstring ini = dir.File(L"skin.ini");
    const std::wstring other = dir.File(L"other.ini");
    WriteIni(ini, "[Skin]\r\nColour=102030\r\nLong=0123456789ABCDEF\r\nSize=12\r\nBad=x7\r\n");
    WriteIni(other, "[Skin]\r\nColour=AABBCC\r\n");
    ProfileMemo memo;

    struct Case {
        const wchar_t* key;
        const wchar_t* fallback;
        DWORD capacity;
    };
    for (const Case& c : {Case{L"Colour", L"FFFFFF", 10}, Case{L"Missing", L"FFFFFF", 10}, Case{L"Long", L"", 10},
                          Case{L"Long", L"", 40}, Case{L"Colour", L"FFFFFF", 3}}) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.capacity);
        wchar_t expected[64] = {};
        GetPrivateProfileStringW(L"Skin", c.key, c.fallback, expected, c.capacity, ini.c_str());
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(memo.String(ini.c_str(), L"Skin", c.key, c.fallback, c.capacity), expected);
    }
    EXPECT_EQ(memo.Int(ini.c_str(), L"Skin", L"Size", 16), 12);
    EXPECT_EQ(memo.Int(ini.c_str(), L"Skin", L"Missing", 16), 16);
    EXPECT_EQ(memo.Int(ini.c_str(), L"Skin", L"Bad", 16), static_cast<int>(GetPrivateProfileIntW(L"Skin", L"Bad", 16, ini.c_str())));

    EXPECT_EQ(memo.String(other.c_str(), L"Skin", L"Colour", L"FFFFFF", 10), L"AABBCC");
    EXPECT_EQ(memo.String(ini.c_str(), L"Skin", L"Colour", L"FFFFFF", 10), L"102030");

    // A longer file always differs in size, whatever the clock's resolution; one of the same
    // size differs in its write time.
    WriteIni(ini, "[Skin]\r\nColour=405060\r\nSize=20\r\n; an edited skin\r\n");
    EXPECT_EQ(memo.String(ini.c_str(), L"Skin", L"Colour", L"FFFFFF", 10), L"405060");
    EXPECT_EQ(memo.Int(ini.c_str(), L"Skin", L"Size", 16), 20);

    WritePrivateProfileStringW(L"Skin", L"Size", L"21", ini.c_str());
    EXPECT_EQ(memo.Int(ini.c_str(), L"Skin", L"Size", 16), 21);

    ASSERT_TRUE(DeleteFileW(ini.c_str()));
    EXPECT_EQ(memo.String(ini.c_str(), L"Skin", L"Colour", L"FFFFFF", 10), L"FFFFFF");
    EXPECT_EQ(memo.Int(ini.c_str(), L"Skin", L"Size", 16), 16);
}
