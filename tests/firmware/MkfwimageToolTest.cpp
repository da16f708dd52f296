// The build tool that forms and checks the embedded image, run as the build
// runs it: told whether its input is raw firmware or an image, it never
// guesses, and a broken image fails with the reason and leaves no output.

#include "resources/FirmwareFormat.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tools/FormImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace res = solvane::res;
using solvane::tools::FormImage;

namespace {

// The exit code starts at -1, which no test here expects, so a result that was never filled in
// cannot pass for 0 (done), 1 (input refused) or 2 (wrong command line).
struct ToolRun {
    int exitCode = -1;
    std::string errors;
};

// GoogleTest builds a new fixture for each test, so the tests share nothing through it. Within one
// test the files stay in dir_ between runs, and a second run finds what the first one left.
class MkfwimageTool : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return dir_.FilePath(name); }

    // Replaces a file that is already there. A failed ASSERT leaves only this helper, not the test
    // that called it, and it needs the helper to return void.
    void Write(const std::string& path, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream f(path, std::ios::binary);
        ASSERT_TRUE(f.is_open());
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // A file that cannot be opened reads as empty, just like a file without bytes, so tests that
    // expect no output ask the file system instead.
    std::vector<std::uint8_t> Read(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        if (!f.is_open())
            return {};
        // Stream buffer iterators take every byte as it is; formatted reading with >> would skip
        // bytes that look like white space.
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }

    ToolRun Make(const std::string& form, const std::string& input, const std::string& output)
    {
        return Run({form, input, output});
    }

    // Takes the argument list as it stands, so that a test can also pass a wrong one; Make keeps
    // to the order form, input, output.
    ToolRun Run(const std::vector<std::string>& arguments)
    {
        const solvane::test::ProgramRun run = solvane::test::RunProgram(SOLVANE_MKFWIMAGE, arguments);
        return ToolRun{run.status, run.err};
    }

    // The bytes run from 1 to 253 and start again, so none is 0 and firmware cannot be mistaken
    // for zero fill. As 2048 % 253 is 24, the second record's payload starts with 25, not 1, and
    // swapped records would show.
    static std::vector<std::uint8_t> Firmware(std::size_t size)
    {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(1 + i % 253);
        return bytes;
    }

    solvane::test::TempDir dir_;
};

TEST_F(MkfwimageTool, FormsRawFirmwareAndPassesAnImageThroughUnchanged)
{
    // 5000 is 2 * 2048 + 904, so the last of the three records is only partly filled.
    const auto raw = Firmware(5000);
    Write(Path("fw.raw"), raw);
    ToolRun run = Make("--raw", Path("fw.raw"), Path("fw.img"));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // FormImage runs here in the test's own process: this compares the tool's file with the
    // function's result and does not check the record layout by itself.
    EXPECT_EQ(Read(Path("fw.img")), FormImage(raw));

    const auto image = FormImage(Firmware(9000));
    Write(Path("in.img"), image);
    run = Make("--image", Path("in.img"), Path("out.img"));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(Read(Path("out.img")), image);
}

TEST_F(MkfwimageTool, AnImageGivenAsRawFirmwareIsNotWrappedASecondTime)
{
    Write(Path("in.img"), FormImage(Firmware(9000)));
    const ToolRun run = Make("--raw", Path("in.img"), Path("out.img"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("already an image in record form"), std::string::npos) << run.errors;
    EXPECT_FALSE(std::filesystem::exists(Path("out.img")));
}

TEST_F(MkfwimageTool, TheFormMustBeNamed)
{
    // The input file is good, so only the arguments can be the reason for a refusal.
    Write(Path("fw.raw"), Firmware(5000));
    // In turn: no form, an unknown form, the form in the wrong place, no output, and two forms at
    // once.
    const std::vector<std::string> wrong[] = {
        {Path("fw.raw"), Path("out.img")},
        {"--guess", Path("fw.raw"), Path("out.img")},
        {Path("fw.raw"), "--raw", Path("out.img")},
        {"--raw", Path("fw.raw")},
        {"--raw", "--image", Path("fw.raw"), Path("out.img")},
    };
    for (const std::vector<std::string>& arguments : wrong) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const ToolRun run = Run(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.errors.find("usage: mkfwimage --raw"), std::string::npos) << run.errors;
        EXPECT_FALSE(std::filesystem::exists(Path("out.img")));
    }
}

TEST_F(MkfwimageTool, RefusesABrokenImageWithTheReasonAndWritesNothing)
{
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        const char* reason;
    };
    // A record is 2060 bytes, 2048 of them payload. The image has five records, the last with 100
    // bytes of firmware, so b[2 * 2060] opens record 3 and b.back() is payload offset 2047 of
    // record 5. With a blank record appended, record 5 is no longer the last and its length of 100
    // becomes wrong.
    const Case cases[] = {
        // A damaged first header made the image pass for raw firmware once.
        {"first record misnumbered", [](auto& b) { b[0] = 2; }, "record 1: sequence is 2"},
        {"first record empty", [](auto& b) { b[4] = b[5] = 0; }, "record 1: payloadLength is 0, not 2048"},
        {"gap in the sequence", [](auto& b) { b[2 * 2060] = 4; }, "record 3: sequence is 4"},
        {"blank record appended", [](auto& b) { b.resize(b.size() + 2060, 0); }, "record 5: payloadLength is 100, not 2048"},
        {"miscounted remainder", [](auto& b) { b[8] ^= 1; }, "record 1: bytesRemaining"},
        {"dirty zero fill", [](auto& b) { b.back() = 0xFF; }, "record 5: fill byte at payload offset 2047"},
        {"truncated", [](auto& b) { b.resize(b.size() - 100); }, "not a whole, non-zero multiple of 2060"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Formed anew for each case, so that damage does not add up and the reason found belongs
        // to this case alone.
        auto image = FormImage(Firmware(4 * 2048 + 100));
        c.damage(image);
        Write(Path("bad.img"), image);
        Write(Path("out.img"), {1, 2, 3});  // an image left by an earlier build
        const ToolRun run = Make("--image", Path("bad.img"), Path("out.img"));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.errors.find("not a valid firmware image"), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
        EXPECT_FALSE(std::filesystem::exists(Path("out.img")));
    }
}

TEST_F(MkfwimageTool, RefusesAnEmptyOrMissingFirmwareFile)
{
    Write(Path("empty.raw"), {});
    ToolRun run = Make("--raw", Path("empty.raw"), Path("out.img"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("empty"), std::string::npos) << run.errors;

    // Reading fails here before the size can matter, so the message must differ from the one for
    // an empty file.
    run = Make("--raw", Path("missing.raw"), Path("out.img"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("cannot read"), std::string::npos) << run.errors;
    EXPECT_FALSE(std::filesystem::exists(Path("out.img")));
}

}  // namespace
