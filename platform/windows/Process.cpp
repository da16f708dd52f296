#include "platform/Process.h"

#include "platform/windows/ChildProcess.h"
#include "platform/windows/Console.h"
#include "platform/windows/Text.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace solvane::platform {

namespace {

// One argument as the child's C runtime splits its command line back
// (backslashes double only before a quote).
void AppendQuoted(std::wstring& line, const std::wstring& argument)
{
    // Without blanks or quotes, backslashes are literal and the argument goes in as it is. An
    // empty argument must be quoted, or it would vanish from the child's list.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, each backslash is doubled and one more escapes the quote itself: two
        // backslashes and a quote become five backslashes and a quote. Before other characters the
        // count stays as it was.
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // Backslashes at the end stand before the closing quote, so they are doubled to keep it from
    // being read as an escaped one.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

struct Running {
    HANDLE process = nullptr;
    windows::Pipe out, err;
    std::string pending;
};

// Reads a pipe to its end (every writer gone), handing over what comes.
template <class Take>
void ReadToEnd(HANDLE pipe, Take take)
{
    char buffer[4096];
    DWORD got = 0;
    // Once the last write handle is closed, ReadFile fails with a broken pipe, which is the normal
    // end of this loop.
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
        take(buffer, static_cast<std::size_t>(got));
}

}  // namespace

std::vector<ChildRun> RunSideBySide(const std::string& program,
                                    const std::vector<std::vector<std::string>>& argumentLists,
                                    const std::function<void(std::size_t, const std::string&)>& onErrorLine)
{
    const std::size_t n = argumentLists.size();
    std::vector<ChildRun> runs(n);
    std::vector<Running> children(n);
    const std::wstring wideProgram = windows::Wide(program);
    const HANDLE nul = windows::OpenNulForChild(GENERIC_READ);
    // Each child inherits only its own pipe ends (the handle list), so no
    // child holds another's pipe open past that one's end.
    for (std::size_t i = 0; i < n; ++i) {
        Running& c = children[i];
        if (!c.out.Open(windows::Pipe::End::Read) || !c.err.Open(windows::Pipe::End::Read)) {
            runs[i].error = windows::ErrorText(::GetLastError());
            c.out.Close();
            c.err.Close();
            continue;
        }
        std::wstring line;
        AppendQuoted(line, wideProgram);
        for (const std::string& a : argumentLists[i]) {
            line += L' ';
            AppendQuoted(line, windows::Wide(a));
        }
        HANDLE handles[] = {nul, c.out.write, c.err.write};
        PROCESS_INFORMATION info{};
        DWORD startError = 0;
        const bool ok = windows::StartChild({.program = wideProgram.c_str(),
                                             .commandLine = &line,
                                             .input = nul,
                                             .output = c.out.write,
                                             .error = c.err.write,
                                             .inherited = handles},
                                            info, startError);
        // The child has its copies; ours would keep the pipes from ending.
        c.out.CloseWrite();
        c.err.CloseWrite();
        if (!ok) {
            runs[i].error = windows::ErrorText(startError);
            c.out.Close();
            c.err.Close();
            continue;
        }
        ::CloseHandle(info.hThread);
        c.process = info.hProcess;
        runs[i].started = true;
    }
    if (nul != INVALID_HANDLE_VALUE)
        ::CloseHandle(nul);

    // A reader per pipe, so no child blocks on a full pipe while another is
    // read. The lines reach the caller one at a time.
    std::mutex deliver;
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < n; ++i) {
        if (!runs[i].started)
            continue;
        readers.emplace_back([&, i] {
            ReadToEnd(children[i].out.read, [&](const char* data, std::size_t size) { runs[i].out.append(data, size); });
        });
        readers.emplace_back([&, i] {
            std::string& pending = children[i].pending;
            auto lines = [&](bool last) {
                for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                    std::string line = pending.substr(0, end);
                    // A child's C runtime in text mode ends its lines \r\n.
                    while (!line.empty() && line.back() == '\r')
                        line.pop_back();
                    std::lock_guard lock(deliver);
                    onErrorLine(i, line);
                }
                if (last && !pending.empty()) {
                    std::lock_guard lock(deliver);
                    onErrorLine(i, pending);
                    pending.clear();
                }
            };
            ReadToEnd(children[i].err.read, [&](const char* data, std::size_t size) {
                pending.append(data, size);
                lines(false);
            });
            lines(true);
        });
    }
    for (std::thread& t : readers)
        t.join();
    for (std::size_t i = 0; i < n; ++i) {
        Running& c = children[i];
        c.out.Close();
        c.err.Close();
        if (!runs[i].started)
            continue;
        runs[i].exitStatus = windows::ExitStatusOfProcess(c.process);
        ::CloseHandle(c.process);
    }
    return runs;
}

std::string OwnProgramPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        // A result equal to the buffer's size means the path was cut off, so the buffer doubles,
        // from 260 to 520 and on. An empty string reports failure.
        if (n < path.size()) {
            path.resize(n);
            return windows::Utf8(path);
        }
        path.resize(path.size() * 2);
    }
}

bool IsTerminal(Stream stream)
{
    const DWORD which = stream == Stream::In ? STD_INPUT_HANDLE : stream == Stream::Out ? STD_OUTPUT_HANDLE
                                                                                         : STD_ERROR_HANDLE;
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, so a stream redirected to a file or pipe
    // gives false; the mode itself is not used.
    return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

namespace {

// The console as it was before PrepareConsole; the console outlives the
// program, and cmd goes on with what it is left.
std::atomic<UINT> g_outputCodePage{0};
// Both arrays are indexed like kOutputs, and a mode counts only where its g_modeChanged entry is
// true.
DWORD g_modes[2] = {0, 0};
bool g_modeChanged[2] = {false, false};
constexpr DWORD kOutputs[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

}  // namespace

namespace windows {
void RestoreConsole()
{
    // The exchange lets just one caller put the code page back, even if an interruption's thread
    // and the normal exit both come here. Zero means that it was not changed.
    if (const UINT page = g_outputCodePage.exchange(0); page != 0)
        ::SetConsoleOutputCP(page);
    for (int i = 0; i < 2; ++i)
        if (g_modeChanged[i])
            ::SetConsoleMode(::GetStdHandle(kOutputs[i]), g_modes[i]);
}
}  // namespace windows

void PrepareConsole()
{
    // Texts are UTF-8; the console shows them so, and draws the progress
    // bar's line erase as a terminal does.
    if (const UINT page = ::GetConsoleOutputCP(); page != 0 && page != CP_UTF8) {
        // Stored before the change, so an interruption in between still finds the page to restore.
        g_outputCodePage = page;
        ::SetConsoleOutputCP(CP_UTF8);
    }
    for (int i = 0; i < 2; ++i) {
        const HANDLE h = ::GetStdHandle(kOutputs[i]);
        DWORD mode = 0;
        // When both streams share one console, the first turn sets the flag, say mode 3 to 7, and
        // the second finds it set and records nothing. That keeps 7 from being saved as the
        // original mode.
        if (::GetConsoleMode(h, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 &&
            ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
            g_modes[i] = mode;
            g_modeChanged[i] = true;
        }
    }
    // Covers a normal exit; EndOrHold in the interruption handling calls RestoreConsole itself
    // before ExitProcess.
    std::atexit(windows::RestoreConsole);
}

}  // namespace solvane::platform
