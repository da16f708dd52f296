#include "update/Journal.h"

#include "update/BackupStore.h"

#include "platform/UserFiles.h"

namespace solvane::update {

Journal::Journal(const std::filesystem::path& file) : file_(file)
{
    out_ = platform::OpenForAppending(file);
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
