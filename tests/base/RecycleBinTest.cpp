// Moving a file into the Recycle Bin: it lands there, and a path the shell cannot take whole is
// refused without touching anything. (The refusal of the Recycle Bin itself is driven through the
// result window's hook, tests/app/ResultDlgTest.cpp.)
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "base/RecycleBin.h"
#include "common/TestFiles.h"

namespace {

// $XDG_DATA_HOME/Trash or $HOME/.local/share/Trash through the Z: drive; empty outside Wine.
std::wstring TrashFolder()
{
    wchar_t value[1024] = {};
    std::wstring unixPath;
    if (GetEnvironmentVariableW(L"XDG_DATA_HOME", value, 1024) && value[0] == L'/')
        unixPath = value;
    else if (GetEnvironmentVariableW(L"HOME", value, 1024) && value[0] == L'/')
        unixPath = std::wstring(value) + L"/.local/share";
    else
        return {};
    for (auto& c : unixPath)
        if (c == L'/')
            c = L'\\';
    return L"Z:" + unixPath + L"\\Trash";
}

}  // namespace

TEST(MoveToRecycleBin, PutsTheFileIntoTheRecycleBin)
{
    const std::wstring trash = TrashFolder();
    if (trash.empty())
        GTEST_SKIP() << "the Recycle Bin is checked only under Wine";
    TestDir dir;
    wchar_t name[64];
    wsprintfW(name, L"recycled-%lu-%lu.txt", GetCurrentProcessId(), GetTickCount());
    ASSERT_TRUE(WriteWholeFile(dir.File(name), "keep me", 7));
    EXPECT_EQ(MoveToRecycleBin(dir.File(name).c_str()), RecycleResult::recycled);
    EXPECT_FALSE(FileExists(dir.File(name)));
    const std::wstring binned = trash + L"\\files\\" + name;
    EXPECT_TRUE(FileExists(binned));
    DeleteFileW(binned.c_str());
    DeleteFileW((trash + L"\\info\\" + name + L".trashinfo").c_str());
}

TEST(MoveToRecycleBin, APathTheShellCannotTakeWholeChangesNothing)
{
    TestDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.File(L"a1.txt"), "1", 1));
    ASSERT_TRUE(WriteWholeFile(dir.File(L"a2.txt"), "2", 1));
    const std::wstring cases[] = {L"", dir.File(L"missing.txt"), dir.File(L"a?.txt"), dir.File(L"*"), L"a1.txt",
                                  dir.Path() + L"\\" + std::wstring(300, L'x')};
    for (const std::wstring& path : cases)
        EXPECT_EQ(MoveToRecycleBin(path.c_str()), RecycleResult::failed) << testing::PrintToString(path);
    EXPECT_EQ(MoveToRecycleBin(nullptr), RecycleResult::failed);
    EXPECT_TRUE(FileExists(dir.File(L"a1.txt")));
    EXPECT_TRUE(FileExists(dir.File(L"a2.txt")));
}
