#include "update/Journal.h"

#include "update/BackupStore.h"

#include <fcntl.h>
#include <unistd.h>

namespace solvane::update {

Journal::Journal(const std::filesystem::path& file) : file_(file)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    out_ = ::fdopen(fd, "a");
    if (out_ == nullptr)
        ::close(fd);
}

Journal::~Journal()
{
    if (out_ != nullptr)
        std::fclose(out_);
}

void Journal::Line(const std::string& text)
{
    if (out_ == nullptr)
        return;
    std::fprintf(out_, "%s  %s\n", TimeStamp().c_str(), text.c_str());
    std::fflush(out_);
}

}  // namespace solvane::update
