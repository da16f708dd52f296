// Asks a top-level window again and again whether it answers, as Windows
// does before it calls a window hung: WM_NULL sent with SendMessageTimeoutW,
// the reply's time taken. Only the window's thread reading its queue answers
// it, so the longest reply is the longest time the window could not have
// repainted, moved or closed.
//
//   window_probe <title> [interval-ms] [seconds-to-find-it]
//
// Prints "found" once the window is there, then probes every interval (50 ms)
// until the window is gone or standard input ends; then one JSON line: the
// longest reply (ms), the number of probes, how many ran into the 10 s
// time-out, and every reply over 200 ms with its time since the first probe.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr UINT kReplyTimeoutMs = 10'000;
constexpr double kSlowMs = 200.0;

HANDLE g_stop = nullptr;

DWORD WINAPI WatchInput(void*)
{
    // Whoever started the probe ends it by closing its standard input (or
    // by ending, which closes it as well).
    char buffer[256];
    DWORD read = 0;
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(in, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    }
    SetEvent(g_stop);
    return 0;
}

double Ms(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency)
{
    return static_cast<double>(to.QuadPart - from.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_probe <title> [interval-ms] [seconds-to-find-it]\n");
        return 2;
    }
    const wchar_t* title = argv[1];
    const DWORD interval = argc > 2 ? static_cast<DWORD>(_wtoi(argv[2])) : 50;
    const DWORD findSeconds = argc > 3 ? static_cast<DWORD>(_wtoi(argv[3])) : 60;

    g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(CreateThread(nullptr, 0, WatchInput, nullptr, 0, nullptr));

    HWND window = nullptr;
    for (DWORD waited = 0; (window = FindWindowW(nullptr, title)) == nullptr; waited += 20) {
        if (waited >= findSeconds * 1000 || WaitForSingleObject(g_stop, 20) == WAIT_OBJECT_0) {
            std::fprintf(stderr, "window_probe: no window titled as asked\n");
            return 1;
        }
    }
    std::printf("found\n");
    std::fflush(stdout);

    LARGE_INTEGER frequency, first, before, after;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&first);
    double longest = 0;
    long probes = 0, timeouts = 0;
    std::vector<std::pair<double, double>> slow;  // (since the first probe, reply) in ms
    LARGE_INTEGER next = first;
    for (;;) {
        QueryPerformanceCounter(&before);
        DWORD_PTR result = 0;
        const LRESULT answered =
            SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kReplyTimeoutMs, &result);
        QueryPerformanceCounter(&after);
        if (answered == 0 && !IsWindow(window))
            break;
        const double ms = Ms(before, after, frequency);
        ++probes;
        timeouts += answered == 0 ? 1 : 0;
        longest = std::max(longest, ms);
        if (ms > kSlowMs)
            slow.emplace_back(Ms(first, before, frequency), ms);
        // The next probe an interval after the last one was due, or at once
        // when the reply took longer than that.
        next.QuadPart += static_cast<LONGLONG>(interval) * frequency.QuadPart / 1000;
        if (next.QuadPart < after.QuadPart)
            next = after;
        const double wait = Ms(after, next, frequency);
        if (WaitForSingleObject(g_stop, static_cast<DWORD>(wait)) == WAIT_OBJECT_0)
            break;
    }
    std::string slowText;
    for (const auto& [at, ms] : slow)
        slowText += (slowText.empty() ? "" : ", ") + std::string("[") + std::to_string(static_cast<long>(at)) +
                    ", " + std::to_string(static_cast<long>(ms)) + "]";
    std::printf("{\"longest_ms\": %.1f, \"probes\": %ld, \"timeouts\": %ld, \"slow\": [%s]}\n", longest, probes,
                timeouts, slowText.c_str());
    std::fflush(stdout);
    return 0;
}
