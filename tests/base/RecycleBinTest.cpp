// Moving a file into the Recycle Bin: it lands there; where the Recycle Bin cannot take it (here a
// process whose Recycle Bin folder cannot be made) the file stays; a path the shell cannot take
// whole is refused without touching anything.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/RecycleBin.h"
#include "common/TestFiles.h"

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

namespace {

// Runs recycle_child on the path with the variable set in its environment (or as inherited);
// answers its exit code, 0xFFFFFFFF when it did not run or hung.
DWORD RunChild(const std::wstring& path, const wchar_t* variable, const std::wstring& value)
{
    std::vector<wchar_t> environment;
    if (variable) {
        const std::wstring prefix = std::wstring(variable) + L"=";
        wchar_t* block = GetEnvironmentStringsW();
        for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
            if (_wcsnicmp(entry, prefix.c_str(), prefix.size()) != 0)
                environment.insert(environment.end(), entry, entry + wcslen(entry) + 1);
        }
        FreeEnvironmentStringsW(block);
        const std::wstring added = prefix + value;
        environment.insert(environment.end(), added.c_str(), added.c_str() + added.size() + 1);
        environment.push_back(L'\0');
    }
    std::wstring command = L"\"" + ProgramFolder() + L"\\recycle_child.exe\" \"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        variable ? environment.data() : nullptr, nullptr, &startup, &process))
        return 0xFFFFFFFF;
    CloseHandle(process.hThread);
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hProcess);
    return code;
}

}  // namespace

// Where the Recycle Bin cannot take the file, it stays: the shell's own delete with "allow undo"
// would have deleted it for good without a word.
TEST(MoveToRecycleBin, WhereTheRecycleBinCannotTakeTheFileItStays)
{
    if (TrashFolder().empty())
        GTEST_SKIP() << "the Recycle Bin is made unavailable only under Wine";
    TestDir dir;
    const std::wstring file = dir.File(L"stays.txt");
    ASSERT_TRUE(WriteWholeFile(file, "keep me", 7));
    // A data folder below a folder that does not exist: no Recycle Bin folder can be made there.
    EXPECT_EQ(RunChild(file, L"XDG_DATA_HOME", L"/nonexistent-vst-test/data"), 1u);
    EXPECT_TRUE(FileExists(file));
    // The same child with the usual Recycle Bin moves it.
    EXPECT_EQ(RunChild(file, nullptr, L""), 0u);
    EXPECT_FALSE(FileExists(file));
    DeleteFileW((TrashFolder() + L"\\files\\stays.txt").c_str());
    DeleteFileW((TrashFolder() + L"\\info\\stays.txt.trashinfo").c_str());
}
