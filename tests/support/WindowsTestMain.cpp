// Test entry point of the Windows build: the user's files (settings backups,
// journals) go to a folder of the test process's own, never to the
// %LOCALAPPDATA% of whoever runs the tests.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct PrivateUserFolders {
    PrivateUserFolders()
    {
        const auto base = std::filesystem::temp_directory_path();
        for (unsigned n = 0; n < 1000 && root.empty(); ++n) {
            const auto candidate =
                base / ("solvane-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(n));
            std::error_code ec;
            if (std::filesystem::create_directory(candidate, ec))
                root = candidate;
        }
        if (root.empty())
            return;
        std::filesystem::create_directories(root / "data");
        ::_wputenv_s(L"LOCALAPPDATA", (root / "data").c_str());
    }
    ~PrivateUserFolders()
    {
        std::error_code ec;
        if (!root.empty())
            std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path root;
};

}  // namespace

int main(int argc, char** argv)
{
    const PrivateUserFolders folders;
    if (folders.root.empty()) {
        std::fprintf(stderr, "no private folder for the user's files\n");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
