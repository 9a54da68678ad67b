// The logs: one time-stamped line per call in a log file. The library log is "_NLogMsg.txt" beside
// the program; an application keeps its own log through a LogFile of its own.
#pragma once
#include <cstdarg>
#include <memory>
#include <string>

// Wide printf-style (%s wide, %S narrow). Appends "YYYY/MM/DD hh:mm:ss: text" (UTC) to the log
// file and sends the text to the debugger output. Answers whether the line reached the file.
// When the program's own path cannot be read there is no log: nothing is written anywhere, and
// the answer is false.
bool LogMessage(const wchar_t* format, ...);
bool LogMessageV(const wchar_t* format, va_list args);

// The same line in the file (no debugger output), then the text in a message box captioned
// "ZUvo"; answers whether the box was closed with OK. The box opens only on the thread that
// started the program (see ShowLogBox): on any other thread the line is all, and the answer false.
// Without the program's path nothing is written or shown, and the answer is false.
bool LogMessageBox(const wchar_t* format, ...);

// For tests: reads the program's path (as GetModuleFileNameW of the program does: the length
// copied, 0 on failure) in place of the system; null puts the system back.
using ProgramPathReader = unsigned long (*)(wchar_t* buffer, unsigned long units);
void SetProgramPathReaderForTesting(ProgramPathReader reader);

// The start of a log line for the current UTC time: "YYYY/MM/DD hh:mm:ss: ".
std::wstring LogLineStamp();

// The longest text of one line or box, in UTF-16 units (the NUL not counted).
inline constexpr int kLogTextUnits = 2047;

// The format with its arguments (wide printf-style, %s wide, %S narrow), cut to kLogTextUnits. A
// null format gives "". A format asking for %n (a write through an argument) never reaches the
// formatter: its own text is the result.
std::wstring FormatLogText(const wchar_t* format, va_list args);
// The narrow twin (%s narrow), cut to kLogTextUnits bytes.
std::string FormatLogTextA(const char* format, va_list args);

// How a log file holds its text.
enum class LogEncoding {
    AnsiText,  // the ANSI code page, each LF of the text written as CR LF
    Utf8,      // UTF-8 (every name survives), the text as it stands
};

// A log file that lines are appended to: "YYYY/MM/DD hh:mm:ss: text" (UTC) and CR LF, each line
// one write on a handle that only appends, so that the lines of several threads and processes
// stay whole. The file is made when missing. Its path is asked for at every line that finds the
// file closed (the path function may make the folders again). While a session is open the file
// stays open and each line is one write to it, rather than an opening, a write and a closing;
// sessions may nest.
class LogFile {
public:
    // Fills in the path; false when there is none (the line is then not written).
    using PathFunction = bool (*)(std::wstring& path);

    LogFile(PathFunction path, LogEncoding encoding);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Answers whether the line reached the file.
    bool WriteLine(const wchar_t* text);

    void OpenSession();
    void CloseSession();

private:
    struct State;  // the lock and the file a session holds
    std::unique_ptr<State> m_state;
};

// Shows a logged text in a message box: owner (an HWND; null for none), caption and MB_ style as
// given; answers the box's result. The box opens only on the thread that started the program
// (the one that runs its windows): a worker thread (a scan's verification, say) would stop
// behind a box nobody sees. On any other thread nothing shows and the answer is 0.
int ShowLogBox(void* owner, const wchar_t* text, const wchar_t* caption, unsigned style);
