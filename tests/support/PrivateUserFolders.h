#pragma once
// The user's files of a test process (settings backups, journals, locks) go
// to a folder of its own, never to those of whoever runs the tests: made in
// the temporary folder when the process starts, with everything in it
// removed when it ends. The test mains point the system's variables for the
// user's folders at it (XDG_DATA_HOME and XDG_RUNTIME_DIR on Linux,
// %LOCALAPPDATA% on Windows).

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace solvane::test {

struct PrivateUserFolders {
    PrivateUserFolders()
    {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::random_device random;
        for (int attempt = 0; attempt < 100 && root.empty(); ++attempt) {
            const auto candidate = base / ("solvane-test-" + std::to_string(random()));
            std::error_code ec;
            if (std::filesystem::create_directory(candidate, ec))
                root = candidate;
        }
        std::error_code ec;
        if (!root.empty()) {
            std::filesystem::permissions(root, std::filesystem::perms::owner_all, ec);
            std::filesystem::create_directories(Data(), ec);
        }
    }
    ~PrivateUserFolders()
    {
        std::error_code ec;
        if (!root.empty())
            std::filesystem::remove_all(root, ec);
    }
    PrivateUserFolders(const PrivateUserFolders&) = delete;
    PrivateUserFolders& operator=(const PrivateUserFolders&) = delete;

    // The user's application data.
    std::filesystem::path Data() const { return root / "data"; }

    std::filesystem::path root;  // empty when none could be made
};

}  // namespace solvane::test
