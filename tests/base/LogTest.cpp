/*
 * Tests the library log in two groups. The first drives LogMessage and LogMessageBox, which append
 * to _NLogMsg.txt in the program folder. LibraryLog deletes that file before and after each test,
 * and LogLines reads it back split at CR LF. Every line starts with a 21-character UTC stamp, so
 * tests compare the text from offset 21. DebugOutputCapture catches what the calls send to the
 * debugger, and SetProgramPathReaderForTesting swaps the path lookup. The second group builds
 * LogFile objects on paths from TestLogPath, set through g_logFilePath, and checks encodings,
 * sessions, formatting limits and which thread may show a box.
 */
#include "base/Log.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/MessageBoxAnswerer.h"
#include "common/TestFiles.h"

namespace {

std::wstring LogPath() { return ProgramFolder() + L"\\_NLogMsg.txt"; }

std::vector<std::string> LogLines()
{
    std::vector<unsigned char> bytes;
    std::vector<std::string> lines;
    // A missing file gives no lines rather than a failure.
    if (!ReadWholeFile(LogPath(), bytes))
        return lines;
    std::string all(bytes.begin(), bytes.end());
    size_t start = 0;
    // Splits only at CR LF, so a lone LF stays inside its line; start ends just past the last CR
    // LF.
    for (size_t end; (end = all.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(all.substr(start, end - start));
    // If the file does not end in CR LF, the bytes after the last one are dropped from the result
    // and start stops short of the size.
    EXPECT_EQ(start, all.size()) << "every line ends in CR LF";
    return lines;
}

class LibraryLog : public testing::Test {
protected:
    void SetUp() override
    {
        // Clears a read-only attribute so DeleteFileW can remove a file left by an earlier run;
        // with no file both calls simply fail.
        SetFileAttributesW(LogPath().c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(LogPath().c_str());
    }
    // Removing the file again keeps any test from leaving a log behind.
    void TearDown() override { SetUp(); }
};

TEST_F(LibraryLog, WritesOneUtcStampedLinePerCall)
{
    SYSTEMTIME before;
    GetSystemTime(&before);
    EXPECT_TRUE(LogMessage(L"first %d", 1));
    EXPECT_TRUE(LogMessage(L"second"));
    auto lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    // The stamp is "YYYY/MM/DD" (10), a space (1), "HH:MM:SS" (8) and ": " (2), 21 characters in
    // all, which is why later tests take substr(21); group 7 is the text.
    const std::regex stamp(R"((\d{4})/(\d{2})/(\d{2}) (\d{2}):(\d{2}):(\d{2}): (.*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, stamp)) << lines[0];
    EXPECT_EQ(m[7], "first 1");
    EXPECT_EQ(std::stoi(m[1]), before.wYear);
    EXPECT_EQ(std::stoi(m[2]), before.wMonth);
    int hour = std::stoi(m[4]);
    // The hour may move on by one between GetSystemTime and the write, so the next hour, wrapping
    // 23 to 0, is accepted too; a local hour differing from UTC would fail.
    EXPECT_TRUE(hour == before.wHour || hour == (before.wHour + 1) % 24) << "UTC, not local time";
    ASSERT_TRUE(std::regex_match(lines[1], m, stamp)) << lines[1];
    EXPECT_EQ(m[7], "second");
}

TEST_F(LibraryLog, UsesTheWideFormatConventions)
{
    // %s takes a wide string, %S a narrow one and %c a wide character, as in the wide printf
    // family; the file holds the result as single-byte text.
    EXPECT_TRUE(LogMessage(L"%s|%S|%c|%d|%.1f", L"wide", "narrow", L'x', -42, 2.5));
    auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(21), "wide|narrow|x|-42|2.5");
}

TEST_F(LibraryLog, CutsLongMessagesTo2047Units)
{
    std::wstring text(3000, L'q');
    EXPECT_TRUE(LogMessage(L"%s", text.c_str()));
    auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    // 3000 units of 'q' are cut to 2047, one byte each in the file, so the line is 21 + 2047 =
    // 2068 bytes without its CR LF.
    EXPECT_EQ(lines[0].size(), 21u + 2047u);
}

TEST_F(LibraryLog, ReportsALineThatCannotReachTheFile)
{
    ASSERT_TRUE(LogMessage(L"kept"));
    // Another program holds the file without sharing it.
    HANDLE lock = CreateFileW(LogPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    // The log cannot open the file while lock holds it with share mode 0, so LogMessage answers
    // false and the line is lost rather than written later.
    EXPECT_FALSE(LogMessage(L"lost"));
    CloseHandle(lock);
    auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(21), "kept");
}

TEST_F(LibraryLog, MessageBoxShowsTheTextAndAnswersOk)
{
    struct Case { int answer; bool result; };
    // Each case sets the box's answer; LogMessageBox answers true only for IDOK, but logs its text
    // either way, so two lines result.
    for (Case c : {Case{IDOK, true}, Case{IDCANCEL, false}}) {
        MessageBoxAnswerer answerer(c.answer);
        EXPECT_EQ(LogMessageBox(L"disk %s is full", L"E:"), c.result);
        EXPECT_EQ(answerer.Count(), 1);
        EXPECT_EQ(answerer.LastCaption(), L"ZUvo");
        EXPECT_EQ(answerer.LastText(), L"disk E: is full");
    }
    auto lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(21), "disk E: is full");
}

// The texts this process sends to the debugger output, seen in the exceptions OutputDebugString
// raises for a debugger.
class DebugOutputCapture {
public:
    // texts_ is static because the handler is a plain function; each capture clears it, so only
    // texts sent while the newest capture lives are seen. The first argument 1 puts the handler at
    // the head of the chain.
    DebugOutputCapture() : handler_(AddVectoredExceptionHandler(1, &Seen)) { texts_.clear(); }
    ~DebugOutputCapture() { RemoveVectoredExceptionHandler(handler_); }
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;
    // Whether some text sent holds the part.
    static bool Holds(const std::string& part)
    {
        for (const std::string& text : texts_)
            if (text.find(part) != std::string::npos)
                return true;
        return false;
    }
    static size_t Count() { return texts_.size(); }

private:
    // Both exception codes carry the address of the text in ExceptionInformation[1], wide for
    // kWide and narrow otherwise; wide text is narrowed unit by unit, which keeps ASCII as it is.
    static LONG CALLBACK Seen(EXCEPTION_POINTERS* pointers)
    {
        const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
        constexpr DWORD kNarrow = 0x40010006, kWide = 0x4001000A;
        if ((record->ExceptionCode == kNarrow || record->ExceptionCode == kWide) && record->NumberParameters >= 2) {
            const auto address = record->ExceptionInformation[1];
            if (record->ExceptionCode == kWide) {
                const std::wstring text(reinterpret_cast<const wchar_t*>(address));
                texts_.push_back(std::string(text.begin(), text.end()));
            } else {
                texts_.push_back(reinterpret_cast<const char*>(address));
            }
        }
        // Continuing the search lets the exception take its usual course, so OutputDebugString
        // returns normally.
        return EXCEPTION_CONTINUE_SEARCH;
    }
    static inline std::vector<std::string> texts_;
    PVOID handler_;
};

// A program-path reader that fails: it sets access denied and returns 0 units.
unsigned long UnreadableProgramPath(wchar_t*, unsigned long)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
}

// Without the program's path there is no log: neither call writes, sends or shows anything, and
// both answer false.
TEST_F(LibraryLog, WithoutTheProgramsPathNothingGoesAnywhere)
{
    struct Case {
        const char* name;
        bool pathReadable;
        bool box;
        bool answer;
    };
    // With the path readable the call answers true and writes one line; without it the call
    // answers false and writes nothing.
    const Case cases[] = {
        {"line, path readable", true, false, true},
        {"box, path readable", true, true, true},
        {"line, no path", false, false, false},
        {"box, no path", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp deletes the log so each case counts only its own line.
        SetUp();
        MessageBoxAnswerer answerer(IDOK);
        DebugOutputCapture debugger;
        // nullptr puts the default reader back, which the next line does right after the call so
        // the failing reader cannot reach later cases or tests.
        SetProgramPathReaderForTesting(c.pathReadable ? nullptr : &UnreadableProgramPath);
        const bool answer = c.box ? LogMessageBox(L"told %d", 7) : LogMessage(L"told %d", 7);
        SetProgramPathReaderForTesting(nullptr);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(LogLines().size(), c.pathReadable ? 1u : 0u);
        EXPECT_EQ(answerer.Count(), c.pathReadable && c.box ? 1 : 0);
        // Only a line (not a box) goes to the debugger, and only with the path.
        EXPECT_EQ(DebugOutputCapture::Holds("told 7"), c.pathReadable && !c.box);
        if (!c.pathReadable) {
            // Without the path no other text reaches the debugger either, so the capture must stay
            // empty.
            EXPECT_EQ(DebugOutputCapture::Count(), 0u);
        }
    }
}

TEST_F(LibraryLog, KeepsEveryLineOfConcurrentWriters)
{
    // 4 threads of 100 lines must give exactly 400 lines, each matching the whole pattern; a lost
    // or interleaved write would change the count or break a line.
    constexpr int kThreads = 4, kLines = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                LogMessage(L"thread %d line %d", t, i);
        });
    for (auto& th : threads)
        th.join();
    auto lines = LogLines();
    ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
    const std::regex whole(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}: thread \d line \d+)");
    for (const auto& l : lines)
        EXPECT_TRUE(std::regex_match(l, whole)) << l;
}

// ---- Log files of their own ----

std::wstring g_logFilePath;  // where TestLogPath sends the lines ("" for no path)

// Path source for LogFile: it answers false when g_logFilePath is empty, which LogFile must take
// as no log.
bool TestLogPath(std::wstring& path)
{
    path = g_logFilePath;
    return !path.empty();
}

std::string FileBytes(const std::wstring& path)
{
    std::vector<unsigned char> bytes;
    ReadWholeFile(path, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// Passes its arguments to FormatLogText as a va_list and narrows the result unit by unit; every
// text checked through it is ASCII.
std::string Text(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::wstring text = FormatLogText(format, args);
    va_end(args);
    return std::string(text.begin(), text.end());
}

// Each line is the stamp, the text in the log's encoding and CR LF; the ANSI log writes every LF
// of the text as CR LF, the UTF-8 log keeps the text as it stands.
TEST(LogFileTest, WritesTheTextInTheLogsEncoding)
{
    struct Case {
        LogEncoding encoding;
        const wchar_t* text;
        std::string bytes;  // behind the stamp
    };
    // In the fourth row "a\nb\r\nc" becomes a CR LF b CR CR LF c: only the LF is expanded and the
    // CR before it stays. The UTF-8 rows give ö as two bytes and U+65E5 as three, and a null text
    // writes just the stamp and CR LF.
    const Case cases[] = {
        {LogEncoding::Utf8, L"Fot\u00f6 \u65e5", "Fot\xC3\xB6 \xE6\x97\xA5\r\n"},
        {LogEncoding::Utf8, L"a\nb\r\nc", "a\nb\r\nc\r\n"},
        {LogEncoding::AnsiText, L"plain", "plain\r\n"},
        {LogEncoding::AnsiText, L"a\nb\r\nc", "a\r\nb\r\r\nc\r\n"},
        {LogEncoding::AnsiText, nullptr, "\r\n"},
    };
    TestDir dir;
    // This pattern also lets a space stand for the hour's first digit; either way the stamp is 21
    // characters.
    const std::regex stamp(R"(\d{4}/\d{2}/\d{2} [ \d]\d:\d{2}:\d{2}: )");
    int n = 0;
    for (const Case& c : cases) {
        // A new file per case, log1.txt to log5.txt, so each file holds one line.
        g_logFilePath = dir.File(L"log" + std::to_wstring(++n) + L".txt");
        LogFile log(TestLogPath, c.encoding);
        EXPECT_TRUE(log.WriteLine(c.text));
        const std::string all = FileBytes(g_logFilePath);
        ASSERT_GE(all.size(), 21u) << n;
        EXPECT_TRUE(std::regex_match(all.substr(0, 21), stamp)) << all;
        EXPECT_EQ(all.substr(21), c.bytes) << n;
    }
    g_logFilePath.clear();
    // An empty path makes WriteLine fail.
    LogFile nowhere(TestLogPath, LogEncoding::Utf8);
    EXPECT_FALSE(nowhere.WriteLine(L"lost"));
}

// While a session is open the lines go to the file it opened; the path is asked for again once
// the last session has closed.
TEST(LogFileTest, ASessionKeepsItsFileUntilTheLastOneCloses)
{
    TestDir dir;
    const std::wstring first = dir.File(L"first.log"), second = dir.File(L"second.log");
    g_logFilePath = first;
    // Two sessions are opened on first; changing the path afterwards has no effect until both are
    // closed.
    LogFile log(TestLogPath, LogEncoding::Utf8);
    log.OpenSession();
    log.OpenSession();
    g_logFilePath = second;
    EXPECT_TRUE(log.WriteLine(L"one"));
    log.CloseSession();
    // One session is still open, so "two" also goes to first.
    EXPECT_TRUE(log.WriteLine(L"two"));
    log.CloseSession();
    // With no session open the path is asked for again and "three" goes to second.
    EXPECT_TRUE(log.WriteLine(L"three"));
    g_logFilePath.clear();
    // Exactly two CR LF in first: the lines "one" and "two".
    EXPECT_EQ(CountInFile(first, "\r\n"), 2u);
    EXPECT_EQ(CountInFile(first, ": one\r\n"), 1u);
    EXPECT_EQ(CountInFile(first, ": two\r\n"), 1u);
    EXPECT_EQ(FileBytes(second).substr(21), "three\r\n");
}

TEST(LogFileTest, FormatsCutLongTextsAndNeverWriteThroughAnArgument)
{
    EXPECT_EQ(Text(L"%s|%S|%d", L"wide", "narrow", 7), "wide|narrow|7");
    // A format holding %n in any spelling, with flags, width or length, comes back unformatted, so
    // its %d and %s are not replaced and no argument is read; without %n, %% gives one percent
    // sign.
    EXPECT_EQ(Text(L"100%n done %s"), "100%n done %s");
    EXPECT_EQ(Text(L"%d%% %-5.2ln"), "%d%% %-5.2ln");
    EXPECT_EQ(Text(L"%d%%", 5), "5%");
    // A null format yields an empty text.
    EXPECT_EQ(Text(nullptr), "");
    const std::wstring longText(3000, L'q');
    // Text longer than kLogTextUnits is cut to that many units.
    EXPECT_EQ(Text(L"%s", longText.c_str()), std::string(kLogTextUnits, 'q'));
}

// A worker thread's box would wait for a user who never sees it: there the answer is 0 and no
// box shows.
TEST(LogFileTest, BoxesOpenOnlyOnTheWindowThread)
{
    MessageBoxAnswerer answerer(IDOK);
    int answer = -1;
    // On another thread ShowLogBox answers 0, and the answerer's count staying at 0 shows no box
    // appeared.
    std::thread([&answer] { answer = ShowLogBox(nullptr, L"from a worker", L"Caption", MB_OK); }).join();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(answerer.Count(), 0);
    // The test's own thread counts as the window thread here, so the box shows and answers IDOK.
    EXPECT_EQ(ShowLogBox(nullptr, L"from the window thread", L"Caption", MB_OK), IDOK);
    EXPECT_EQ(answerer.Count(), 1);
    EXPECT_EQ(answerer.LastText(), L"from the window thread");
    EXPECT_EQ(answerer.LastCaption(), L"Caption");
}

}  // namespace
