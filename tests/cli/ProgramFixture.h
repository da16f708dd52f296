#pragma once
// The real fwupdate against simulated instruments, with a private data and
// runtime folder and no display.

#include "cli/CommandLine.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SimHelpers.h"
#include "tests/support/TempDir.h"
#include "update/BackupStore.h"
#include "update/SettingsBackup.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>


namespace solvane::test {

using namespace std::chrono_literals;

struct Outcome {
    int status = -1;
    std::string out, err;
};

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(home_.Path().empty()); }

    EnvironmentChanges Environment() const
    {
        EnvironmentChanges env{{"XDG_DATA_HOME", home_.FilePath(dataFolder_)},
                                     {"XDG_RUNTIME_DIR", home_.Path().string()},
                                     {"QT_QPA_PLATFORM", std::nullopt},
                                     {"DISPLAY", std::nullopt},
                                     {"WAYLAND_DISPLAY", std::nullopt}};
        if (!locale_.empty())
            env["LC_ALL"] = locale_;
        return env;
    }

    // The real program, its standard input closed (no person to answer).
    Outcome Program(const std::vector<std::string>& arguments, std::chrono::seconds limit = 120s)
    {
        const ProgramRun run = RunProgram(SOLVANE_FWUPDATE, arguments, Environment(), limit);
        return {run.status, run.out, run.err};
    }

    // The real program in the background, standard input closed; its process.
    pid_t StartProgram(const std::vector<std::string>& arguments) const
    {
        SpawnVectors vectors(SOLVANE_FWUPDATE, arguments, Environment());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, SOLVANE_FWUPDATE, &actions, nullptr, vectors.Argv(), vectors.Envp());
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    }

    static std::string At(const sim::SimulatedController& c) { return c.Address(); }

    // An unfinished backup of the instrument whose values it does not hold.
    std::filesystem::path SaveUnfinished(const sim::SimulatedController& c, double parameter0 = 9.5)
    {
        update::SettingsBackup saved;
        saved.address = platform::IPv4{c.AddressBytes()};
        saved.hardwareNumber = 3600;
        saved.firmwareBefore = 4.2f;
        saved.time = update::TimeStamp();
        saved.values = {{0, parameter0}, {2, 7.5}, {3, 0.25}, {4, 3600}, {5, 12.5}, {6, 3.125}, {7, 1.0}, {8, 0.25},
                        {11, 4711}};
        std::string error;
        const auto files = Store().NewUpdate(saved.address, &error);
        EXPECT_TRUE(files) << error;
        if (!files || !update::BackupStore::Save(files->backup, saved, &error))
            ADD_FAILURE() << error;
        return files ? files->backup : std::filesystem::path();
    }

    update::BackupStore Store() const { return update::BackupStore(home_.FilePath(dataFolder_) + "/solvane-fwupdate"); }

    // The user's locale for the programs run; empty: as the tests run.
    std::string locale_;
    // The user's data folder's name, in home_ (any bytes: a folder's name need
    // not be UTF-8).
    std::string dataFolder_ = "data";
    TempDir home_;
};

}  // namespace solvane::test
