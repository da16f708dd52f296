// Any line as a message between the console's process and an update's
// worker: the decoder must not crash, and what it accepts is sent again as
// the same line once it has been sent once (no message changes on the way).

#include "cli/WorkerProtocol.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace solvane::cli::worker;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::optional<Message> message = Decode(line);
    if (!message)
        return 0;
    const std::string once = Encode(*message);
    if (once.empty() || once.back() != '\n' || once.find('\n') != once.size() - 1)
        std::abort();  // one line, its end included
    const std::optional<Message> again = Decode(once);
    if (!again || Encode(*again) != once)
        std::abort();
    return 0;
}
