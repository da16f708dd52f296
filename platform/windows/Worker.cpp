#include "platform/windows/Worker.h"

#include "platform/windows/Text.h"

#include <atomic>
#include <charconv>

namespace solvane::platform::windows {

namespace {
std::atomic<bool> g_serialiseCloseWithRead{false};
}  // namespace

PipeLines::PipeLines(HANDLE read, HANDLE write) : read_(read), write_(write) {}

PipeLines::~PipeLines()
{
    CloseWrite();
    CloseRead();
}

void PipeLines::CloseWrite()
{
    std::lock_guard lock(writing_);
    gone_ = true;
    if (write_ != nullptr)
        ::CloseHandle(write_);
    write_ = nullptr;
}

void PipeLines::CloseRead()
{
    std::unique_lock lock(reading_, std::defer_lock);
    if (g_serialiseCloseWithRead)
        lock.lock();
    if (read_ != nullptr)
        ::CloseHandle(read_);
    read_ = nullptr;
}

bool PipeLines::Write(std::string_view text)
{
    std::lock_guard lock(writing_);
    while (!gone_ && !text.empty()) {
        DWORD written = 0;
        if (!::WriteFile(write_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
            gone_ = true;  // broken pipe: the other side has ended
            break;
        }
        text.remove_prefix(written);
    }
    return !gone_;
}

std::optional<std::string> PipeLines::ReadLine()
{
    for (;;) {
        if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        char buffer[4096];
        DWORD got = 0;
        std::unique_lock lock(reading_, std::defer_lock);
        if (g_serialiseCloseWithRead)
            lock.lock();
        if (read_ == nullptr || !::ReadFile(read_, buffer, sizeof buffer, &got, nullptr) || got == 0)
            return std::nullopt;
        pending_.append(buffer, got);
    }
}

namespace {

std::optional<HANDLE> HandleFrom(const std::string& text)
{
    unsigned long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0)
        return std::nullopt;
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

}  // namespace

StartedWorker StartWorker(const std::string& program)
{
    StartedWorker started;
    Pipe toWorker, fromWorker;
    if (!toWorker.Open(Pipe::End::Write) || !fromWorker.Open(Pipe::End::Read)) {
        started.error = ErrorText(::GetLastError());
        return started;
    }
    const HANDLE nul = OpenNulForChild(GENERIC_READ | GENERIC_WRITE);
    if (nul == INVALID_HANDLE_VALUE) {
        started.error = ErrorText(::GetLastError());
        return started;
    }
    // A program path holds no quote and does not end in a backslash.
    std::wstring line = L"\"" + Wide(program) + L"\" " + Wide(kWorkerOption) + L" " +
                        std::to_wstring(reinterpret_cast<std::uintptr_t>(toWorker.read)) + L" " +
                        std::to_wstring(reinterpret_cast<std::uintptr_t>(fromWorker.write));
    // The worker inherits its two pipe ends and NUL as its standard handles,
    // nothing else: no pipe or console of whoever started this program.
    HANDLE handles[] = {nul, toWorker.read, fromWorker.write};
    // No console (its close, Ctrl-C and the 5 seconds after them cannot
    // reach it), a process group of its own, and out of a job that ends
    // its processes with this one where the job allows it.
    ChildStart start{.commandLine = &line,
                     .flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB,
                     .input = nul,
                     .output = nul,
                     .error = nul,
                     .inherited = handles};
    PROCESS_INFORMATION info{};
    DWORD error = 0;
    bool ok = StartChild(start, info, error);
    // A job that allows no breakaway refuses the flag.
    if (!ok && error == ERROR_ACCESS_DENIED) {
        start.flags &= ~static_cast<DWORD>(CREATE_BREAKAWAY_FROM_JOB);
        ok = StartChild(start, info, error);
    }
    ::CloseHandle(nul);
    if (!ok) {
        started.error = ErrorText(error);
        return started;
    }
    ::CloseHandle(info.hThread);
    started.process = info.hProcess;
    // The worker's ends are its own now: ours closed, so that its end
    // reads as the end of the pipe.
    started.lines = std::make_unique<PipeLines>(fromWorker.read, toWorker.write);
    fromWorker.read = toWorker.write = nullptr;
    return started;
}

std::unique_ptr<PipeLines> WorkerPipes(const std::string& read, const std::string& write)
{
    const auto r = HandleFrom(read);
    const auto w = HandleFrom(write);
    if (!r || !w || ::GetFileType(*r) != FILE_TYPE_PIPE || ::GetFileType(*w) != FILE_TYPE_PIPE)
        return nullptr;
    return std::make_unique<PipeLines>(*r, *w);
}

namespace test_hooks {
void SerialiseCloseWithRead(bool on)
{
    g_serialiseCloseWithRead = on;
}
}  // namespace test_hooks

}  // namespace solvane::platform::windows
