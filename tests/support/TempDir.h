/*
 * Makes a uniquely named folder under the system's temporary path; if mkdtemp fails, the running
 * test is marked failed but goes on with an empty Path().
 */
#pragma once
// A folder of the test's own, removed with everything in it when it goes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace solvane::test {

class TempDir {
public:
    TempDir()
    {
        std::string name = (std::filesystem::temp_directory_path() / "solvane-test-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr)
            ADD_FAILURE() << "no temporary folder";
        else
            path_ = name;
    }
    ~TempDir()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string FilePath(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace solvane::test
