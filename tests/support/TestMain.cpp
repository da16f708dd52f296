// Test entry point. Tests of the window get a widget application on the
// offscreen platform; the rest run as plain programs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef SOLVANE_TEST_WIDGETS
#include <QApplication>
#endif

namespace {

// The user's files (settings backups, journals, locks) go to a folder of the
// test process's own, never to the home of whoever runs the tests.
struct PrivateUserFolders {
    PrivateUserFolders()
    {
        std::string name = (std::filesystem::temp_directory_path() / "solvane-test-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr)
            return;
        root = name;
        std::filesystem::create_directories(root / "data");
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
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
    ::testing::InitGoogleTest(&argc, argv);
#ifdef SOLVANE_TEST_WIDGETS
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
