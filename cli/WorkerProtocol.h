#pragma once
// What the console's process and the worker process of one update say to
// each other (Windows runs an update in a worker the console's end cannot
// reach): one JSON object per line. The console's process passes on the
// options, the answers typed at its prompts and an interruption; the worker
// sends back what the command line would have written, asks for a line when
// it prompts, and ends with the exit status.

#include "cli/CommandLine.h"
#include "platform/Output.h"

#include <functional>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <variant>

namespace solvane::cli::worker {

// Console's process to worker.
struct Start {
    Options options;
    bool interactive = false;
    bool progressBar = false;
};
struct Interrupt {};
struct Answer {
    std::optional<std::string> line;  // none: the end of the input
};

// Worker to console's process.
struct Text {
    bool error = false;  // standard error, otherwise standard output
    std::string text;
    bool progress = false;  // a newer progress may overtake it on its way
};
// The worker prompts: the console's process reads a line and sends it back
// as an Answer ("readLine" on the pipe).
struct AnswerWanted {};
struct Exit {
    int status = 0;
};

using Message = std::variant<Start, Interrupt, Answer, Text, AnswerWanted, Exit>;

// One line, its end included. Text that is not UTF-8 goes as its bytes.
std::string Encode(const Message& message);
// Nothing for a line that is no message (the other side is not ours).
std::optional<Message> Decode(std::string_view line);

// An output stream's buffer whose text goes out as Text messages: a line at
// a time, and at each flush; a progress as a message of its own.
class TextOut final : public platform::HandingBuffer {
public:
    TextOut(bool error, std::function<void(const Message&)> send);
    ~TextOut() override;

private:
    void Hand(std::string text, bool progress) override;
    bool error_;
    std::function<void(const Message&)> send_;
};

// An input stream's buffer that asks for a line whenever it is read dry;
// next gives the answer (none: the end of the input).
class LinesIn final : public std::streambuf {
public:
    explicit LinesIn(std::function<std::optional<std::string>()> next);

protected:
    int_type underflow() override;

private:
    std::function<std::optional<std::string>()> next_;
    std::string line_;
};

}  // namespace solvane::cli::worker
