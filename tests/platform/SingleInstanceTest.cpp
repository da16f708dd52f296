#include "tests/support/NoDescriptorLeft.h"
#include "tests/support/OtherUser.h"
#include "tests/support/ScopedEnvironment.h"
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>

using namespace solvane::platform;
namespace fs = std::filesystem;

namespace {

// The process id keeps test runs side by side from contending for one lock. A child must be handed
// the name built before the fork, since its own id would give another.
std::string UniqueName()
{
    return "SOLVANEFWUPDATE-test-" + std::to_string(getpid());
}

// The holder runs in a child process: the lock is per process, as it must be.
pid_t HoldInChild(const std::string& name, int readyPipe)
{
    const pid_t pid = fork();
    if (pid == 0) {
        SingleInstanceLock lock(name);
        // 'x' if another holder was found, 'k' otherwise. The byte also tells the parent that the
        // attempt is over.
        const char c = lock.AlreadyExists() ? 'x' : 'k';
        [[maybe_unused]] ssize_t n = write(readyPipe, &c, 1);
        pause();
        _exit(0);
    }
    return pid;
}

}  // namespace

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstIsKilled)
{
    const std::string name = UniqueName();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = HoldInChild(name, fds[1]);
    char c = 0;
    // Blocks until the child has tried for the lock, so the second attempt cannot come first.
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    ASSERT_EQ(c, 'k');
    {
        SingleInstanceLock second(name);
        EXPECT_TRUE(second.AlreadyExists());
    }
    // SIGKILL gives no destructor a chance to run, so the lock has to go with the process itself.
    // The waitpid makes sure the process is gone before the third attempt.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    SingleInstanceLock third(name);
    EXPECT_FALSE(third.AlreadyExists());
    close(fds[0]);
    close(fds[1]);
    unlink(SingleInstanceLock::PathFor(name).c_str());
}

namespace {

using Environment = solvane::test::ScopedEnvironment;

class LockFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the XXXXXX, hence the mutable string; the folder it
        // makes has mode 0700.
        std::string name = (fs::temp_directory_path() / "lock-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        root_ = name;
    }
    void TearDown() override
    {
        std::error_code ec;
        // A folder without write permission would keep remove_all from emptying it. Each folder
        // gets its owner bits back before the iterator steps into it; links are passed over
        // because fs::permissions would change their target.
        for (const auto& entry : fs::recursive_directory_iterator(root_, ec))
            if (entry.is_directory(ec) && !entry.is_symlink(ec))
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }
    fs::path root_;
    const std::string name_ = UniqueName();
};

}  // namespace

// The unprivileged user a case that root would pass runs as.
constexpr uid_t kNobody = 65534;

// A lock that cannot be taken is reported as such, never taken for "no other
// copy runs", and says why.
TEST_F(LockFolder, ARuntimeFolderWhereNoLockCanBeMadeRefusesIt)
{
    std::ofstream(root_ / "a-file") << "not a folder\n";
    fs::create_directory(root_ / "read-only");
    fs::permissions(root_ / "read-only", fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    const struct {
        const char* what;
        fs::path folder;
    } cases[] = {
        {"a missing folder", root_ / "missing"},
        {"a file", root_ / "a-file"},
        {"a folder without write permission", root_ / "read-only"},
    };
    for (const auto& c : cases) {
        if (geteuid() == 0 && c.folder == root_ / "read-only") {
            // Permissions do not stop root: the case runs as an unprivileged
            // user, in a child of its own.
            ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
            // root_ was made 0700, so it has just been opened for others to pass through. Owning
            // the folder makes its owner bits, read and execute without write, the ones that apply
            // to the child.
            ASSERT_EQ(chown(c.folder.c_str(), kNobody, kNobody), 0);
            const pid_t child = fork();
            if (child == 0) {
                // The group goes first, since after setuid the process no longer has the right to
                // change it.
                if (setgid(kNobody) != 0 || setuid(kNobody) != 0 || getuid() == 0)
                    _exit(3);
                setenv("XDG_RUNTIME_DIR", c.folder.c_str(), 1);
                const SingleInstanceLock lock(name_);
                // A gtest failure recorded in the child would be lost to the parent, so the result
                // travels as an exit status.
                _exit(lock.GetState() != SingleInstanceLock::State::NotTaken ? 1
                      : lock.Reason().find(c.folder.string()) == std::string::npos ? 2
                                                                                      : 0);
            }
            int status = -1;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << c.what << ": the child ended with " << status << " (1: taken, 2: reason, 3: no user switch)";
            continue;
        }
        const Environment runtime("XDG_RUNTIME_DIR", c.folder.c_str());
        const SingleInstanceLock lock(name_);
        EXPECT_EQ(lock.GetState(), SingleInstanceLock::State::NotTaken) << c.what;
        EXPECT_FALSE(lock.AlreadyExists()) << c.what;
        EXPECT_FALSE(lock.Held()) << c.what;
        EXPECT_NE(lock.Reason().find(c.folder.string()), std::string::npos) << c.what << ": " << lock.Reason();
    }
    // Positive control: a folder of the user's takes it.
    const Environment runtime("XDG_RUNTIME_DIR", root_.c_str());
    const SingleInstanceLock lock(name_);
    EXPECT_EQ(lock.GetState(), SingleInstanceLock::State::Held) << lock.Reason();
    EXPECT_TRUE(lock.Reason().empty());
}

TEST_F(LockFolder, ALinkPlantedAtTheLockPathIsNotFollowed)
{
    const Environment runtime("XDG_RUNTIME_DIR", root_.c_str());
    // PathFor depends on the environment, so it is asked only after XDG_RUNTIME_DIR is set.
    const fs::path lockPath = SingleInstanceLock::PathFor(name_);
    ASSERT_EQ(lockPath.parent_path(), root_);
    std::ofstream(root_ / "victim") << "someone's file\n";
    // One link leads to an existing file, which must keep its 15 bytes, and one to nothing, where
    // a plain create-on-open would make the target.
    for (const fs::path& target : {root_ / "victim", root_ / "not-there"}) {
        fs::create_symlink(target, lockPath);
        {
            const SingleInstanceLock lock(name_);
            EXPECT_EQ(lock.GetState(), SingleInstanceLock::State::NotTaken) << target;
            EXPECT_NE(lock.Reason().find("symbolic link"), std::string::npos) << lock.Reason();
        }
        EXPECT_FALSE(fs::exists(root_ / "not-there")) << "nothing is made through the link";
        EXPECT_EQ(fs::file_size(root_ / "victim"), 15u);
        fs::remove(lockPath);
    }
    const SingleInstanceLock lock(name_);
    EXPECT_TRUE(lock.Held()) << "positive control: " << lock.Reason();
    EXPECT_FALSE(fs::is_symlink(lockPath));
}

// Without a runtime folder the lock goes to a folder of the user's in the
// temporary folder, which anyone can write: one that is not plainly the
// user's own and private is not used.
TEST_F(LockFolder, WithoutARuntimeFolderOnlyAPrivateFolderOfTheUsersIsUsed)
{
    const Environment runtime("XDG_RUNTIME_DIR", nullptr);
    const Environment tmp("TMPDIR", root_.c_str());
    const fs::path folder = root_ / ("solvane-fwupdate-" + std::to_string(getuid()));
    ASSERT_EQ(fs::path(SingleInstanceLock::PathFor(name_)).parent_path(), folder);
    // Returns a closure, so the folder is made only when its row runs. Setting the mode explicitly
    // keeps the umask out of it.
    const auto openTo = [&](fs::perms perms) {
        return [&folder, perms] {
            fs::create_directory(folder);
            fs::permissions(folder, perms, fs::perm_options::replace);
        };
    };
    const struct {
        const char* what;
        std::function<void()> plant;
        bool taken;
    } cases[] = {
        {"missing, so made", [] {}, true},
        {"private", openTo(fs::perms::owner_all), true},
        {"writable by the group", openTo(fs::perms::owner_all | fs::perms::group_all), false},
        {"writable by everyone", openTo(fs::perms::all | fs::perms::sticky_bit), false},
        {"a link to a private folder",
         [&] {
             fs::create_directory(root_ / "elsewhere");
             fs::permissions(root_ / "elsewhere", fs::perms::owner_all, fs::perm_options::replace);
             fs::create_directory_symlink(root_ / "elsewhere", folder);
         },
         false},
        {"a file", [&] { std::ofstream(folder) << "in the way\n"; }, false},
        {"another user's",
         [&] {
             fs::create_directory(folder);
             fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
             // The group id of -1 leaves the group alone. A failed ASSERT leaves only this lambda,
             // so the row would still go on to try the lock.
             ASSERT_EQ(chown(folder.c_str(), getuid() + 4711, static_cast<gid_t>(-1)), 0);
         },
         false},
    };
    for (const auto& c : cases) {
        if (std::string(c.what) == "another user's" && geteuid() != 0) {
            // Only root can give a folder away (CI runs as root).
            std::cout << "[ SKIPPED  ] case \"" << c.what << "\": needs root\n";
            continue;
        }
        std::error_code ec;
        // Clears what the row before left. If that is a link, only the link goes and its target
        // stays.
        fs::remove_all(folder, ec);
        fs::remove(folder, ec);
        c.plant();
        const SingleInstanceLock lock(name_);
        EXPECT_EQ(lock.Held(), c.taken) << c.what << ": " << lock.Reason();
        if (c.taken) {
            struct stat st{};
            ASSERT_EQ(lstat(folder.c_str(), &st), 0);
            // The mask drops the file type but keeps the special bits. 0700 must hold for a folder
            // the lock made itself as well as for one it found.
            EXPECT_EQ(st.st_mode & 07777, 0700u) << c.what;
        } else {
            EXPECT_EQ(lock.GetState(), SingleInstanceLock::State::NotTaken) << c.what;
            EXPECT_NE(lock.Reason().find(folder.string()), std::string::npos) << c.what << ": " << lock.Reason();
            EXPECT_FALSE(fs::exists(root_ / "elsewhere" / (name_ + ".lock"))) << c.what;
        }
    }
}

namespace {

// A holder of a machine-wide lock in a child process, as this user or as
// another; it says 'k' once it holds the lock, 'x' when it could not.
class MachineWideHolder {
public:
    MachineWideHolder(const std::string& name, bool anotherUser)
    {
        if (pipe(ready_) != 0)
            return;
        auto hold = [&name, this] {
            const SingleInstanceLock lock(name);
            const char c = lock.Held() ? 'k' : 'x';
            [[maybe_unused]] ssize_t n = write(ready_[1], &c, 1);
            pause();
            return 0;
        };
        pid_ = anotherUser ? solvane::test::StartAsAnotherUser(hold) : fork();
        if (pid_ == 0)
            _exit(hold());
    }
    ~MachineWideHolder()
    {
        End();
        close(ready_[0]);
        close(ready_[1]);
    }
    // Whether the child holds it.
    bool Holds()
    {
        char c = 0;
        return pid_ > 0 && read(ready_[0], &c, 1) == 1 && c == 'k';
    }
    void End()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    int ready_[2] = {-1, -1};
    pid_t pid_ = -1;
};

std::string MachineWideName()
{
    return std::string(kMachineWide) + "solvane-fwupdate-test-" + std::to_string(getpid());
}

}  // namespace

// The instrument's lock is the machine's: every user's programs, in every
// session, share one name, which lives no longer than its holder.
TEST(MachineWideLock, OneNameForEverySessionUntilItsHolderGoes)
{
    const std::string name = MachineWideName();
    EXPECT_EQ(SingleInstanceLock::PathFor(name), "@solvane-fwupdate-test-" + std::to_string(getpid()));
    EXPECT_EQ(InstrumentLockName(IPv4{{10, 0, 0, 7}}), std::string(kMachineWide) + "solvane-fwupdate-10.0.0.7");
    MachineWideHolder holder(name, false);
    ASSERT_TRUE(holder.Holds());
    {
        // Another session's runtime folder, or none: the same lock.
        const Environment runtime("XDG_RUNTIME_DIR", "/nonexistent-session");
        const SingleInstanceLock second(name);
        EXPECT_EQ(second.GetState(), SingleInstanceLock::State::HeldElsewhere) << second.Reason();
        EXPECT_EQ(second.GetHolder(), SingleInstanceLock::Holder::ThisUser);
        EXPECT_TRUE(second.HolderName().empty());
        const SingleInstanceLock other(name + "-other");
        EXPECT_TRUE(other.Held()) << "another instrument's lock is free: " << other.Reason();
    }
    holder.End();
    const SingleInstanceLock again(name);
    EXPECT_TRUE(again.Held()) << "free once its holder is killed: " << again.Reason();
}

// Held by another user's program: refused, and the holder is named. The
// other user cannot keep the name once its program is gone.
TEST(MachineWideLock, AnotherUsersHolderIsNamed)
{
    if (!solvane::test::CanActAsAnotherUser())
        GTEST_SKIP() << "only root can act as a second user (CI runs as root)";
    const std::string name = MachineWideName();
    MachineWideHolder holder(name, true);
    ASSERT_TRUE(holder.Holds());
    {
        const SingleInstanceLock lock(name);
        EXPECT_EQ(lock.GetState(), SingleInstanceLock::State::HeldElsewhere) << lock.Reason();
        EXPECT_EQ(lock.GetHolder(), SingleInstanceLock::Holder::OtherUser);
        EXPECT_EQ(lock.HolderName(), "nobody");
    }
    // And the other way round: this user's holder keeps it from the other.
    holder.End();
    const SingleInstanceLock mine(name);
    ASSERT_TRUE(mine.Held()) << mine.Reason();
    const int status = solvane::test::RunAsAnotherUser([&name] {
        const SingleInstanceLock theirs(name);
        return theirs.GetState() == SingleInstanceLock::State::HeldElsewhere &&
                       theirs.GetHolder() == SingleInstanceLock::Holder::OtherUser && theirs.HolderName() == "root"
                   ? 0
                   : 1;
    });
    EXPECT_EQ(status, 0) << "1: the other user was not refused with this user named; 125: no user switch";
}

// A lock the system cannot make (no descriptor left) is not taken, and says
// why; it is never taken for free.
TEST(MachineWideLock, ALockThatCannotBeMadeIsNotTaken)
{
    const std::string name = MachineWideName();
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    const pid_t child = fork();
    if (child == 0) {
        if (!solvane::test::LeaveNoDescriptor())
            _exit(3);
        const SingleInstanceLock lock(name);
        const std::string said = lock.GetState() == SingleInstanceLock::State::NotTaken ? lock.Reason() : "taken";
        [[maybe_unused]] ssize_t n = write(result[1], said.data(), said.size());
        _exit(0);
    }
    close(result[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(result[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    close(result[0]);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(said.find("the lock @solvane-fwupdate-test-"), std::string::npos) << said;
    EXPECT_NE(said.find("cannot be made"), std::string::npos) << said;
    // Positive control: with descriptors to spare it is taken.
    const SingleInstanceLock lock(name);
    EXPECT_TRUE(lock.Held()) << lock.Reason();
}
