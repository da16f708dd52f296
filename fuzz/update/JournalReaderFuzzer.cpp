// Any bytes as a journal, and any text as a journal's line: reading one
// back never crashes and gives an outcome only as text (no control
// character); a line written from any text stays one line and is an
// outcome only when the text is one ("outcome: ..."), so nothing quoted in a
// line can fake the outcome --info reads back. Text shown twice reads as
// text shown once.

#include "fuzz/support/FuzzSupport.h"
#include "platform/PrintableText.h"
#include "update/Journal.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace solvane;

namespace {

std::filesystem::path g_folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string name = (std::filesystem::temp_directory_path() / "journal-fuzz-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr)
        std::abort();
    g_folder = name;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string shown = platform::Printable(text);
    if (solvane::fuzz::HasControlCharacters(shown) || platform::Printable(shown) != shown)
        std::abort();

    const std::filesystem::path read = g_folder / "read.log";
    std::ofstream(read, std::ios::binary | std::ios::trunc) << text;
    if (const auto outcome = update::RecordedOutcome(read); outcome && solvane::fuzz::HasControlCharacters(*outcome))
        std::abort();

    const std::filesystem::path written = g_folder / "written.log";
    std::filesystem::remove(written);
    {
        update::Journal journal(written);
        journal.Line(text);
    }
    std::ifstream in(written, std::ios::binary);
    const std::string back{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (back.empty() || back.find('\n') != back.size() - 1)
        std::abort();  // one line
    const auto outcome = update::RecordedOutcome(written);
    const bool isOutcome = text.rfind("outcome: ", 0) == 0;
    if (outcome.has_value() != isOutcome || (outcome && *outcome != shown.substr(9)))
        std::abort();
    return 0;
}
