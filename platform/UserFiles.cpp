/*
 * Reads a file whole or just its tail through a UserFileReader that lives for one call. An empty
 * why means success throughout, and Read drops the text whenever why is set.
 */
#include "platform/UserFiles.h"

#include "platform/UserFileReader.h"

namespace solvane::platform {

namespace {

// What was read, or nothing with why.
std::optional<std::string> Read(std::string text, const std::string& why, std::string* error)
{
    if (why.empty())
        return text;
    if (error)
        *error = why;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadUserFile(const std::filesystem::path& file, std::size_t limit, std::string* error)
{
    const detail::UserFileReader reader(file);
    std::string why = reader.Problem(), text;
    if (why.empty()) {
        // One byte beyond limit is requested to notice growth since the size was taken: with limit
        // 100, 101 bytes read means refusal.
        if (reader.Size() > limit)
            why = "it is far too large (" + std::to_string(reader.Size()) + " bytes)";
        // What it holds now, whatever it said its size was.
        else if (reader.ReadAt(0, limit + 1, text, why) && text.size() > limit)
            why = "it is far too large";
    }
    return Read(std::move(text), why, error);
}

std::optional<std::string> ReadUserFileEnd(const std::filesystem::path& file, std::size_t limit, std::string* error)
{
    const detail::UserFileReader reader(file);
    std::string why = reader.Problem(), text;
    // With limit 100, a 250-byte file is read from offset 150; a shorter one starts at 0, as the
    // unsigned subtraction would wrap.
    if (why.empty())
        reader.ReadAt(reader.Size() > limit ? reader.Size() - limit : 0, limit, text, why);
    return Read(std::move(text), why, error);
}

}  // namespace solvane::platform
