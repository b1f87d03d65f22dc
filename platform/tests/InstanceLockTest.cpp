/*
 * Checks a named instance lock whose file lives in XDG_RUNTIME_DIR, or in /tmp when that variable
 * is empty or unset. The tests pin the path rule, refusal of a second holder while the first
 * lives, release when the holder is destroyed or its process is killed, and the Unavailable state
 * for a missing folder. RuntimeFolder gives each test a fresh folder and restores the variable, so
 * no two tests share a lock file.
 */
#include "InstanceLock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::InstanceLock;

// Points XDG_RUNTIME_DIR at a fresh folder for one test and restores it.
class RuntimeFolder {
public:
    RuntimeFolder()
    {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            m_hadOld = true;
            m_old = old;
        }
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/instance-lock-XXXXXX";
        m_folder = ::mkdtemp(pattern);
        ::setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1);
    }
    // The lock file goes first because rmdir removes only an empty folder; t is the only name the
    // tests here lock.
    ~RuntimeFolder()
    {
        ::unlink((m_folder + "/t.lock").c_str());
        ::rmdir(m_folder.c_str());
        if (m_hadOld)
            ::setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    const std::string& Path() const { return m_folder; }

private:
    std::string m_folder;
    std::string m_old;
    bool m_hadOld = false;
};

struct PathCase {
    const char* name;
    const char* runtimeDir;  // null: unset
    const char* expected;
};

class InstanceLockPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(InstanceLockPath, UsesRuntimeFolderElseTmp)
{
    RuntimeFolder restore;  // saves and restores the variable
    const PathCase& c = GetParam();
    if (c.runtimeDir != nullptr)
        ::setenv("XDG_RUNTIME_DIR", c.runtimeDir, 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(InstanceLock::PathFor("{AB-12}Z"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, InstanceLockPath,
    ::testing::Values(PathCase{"Set", "/run/user/1000", "/run/user/1000/{AB-12}Z.lock"},
                      PathCase{"TrailingSlash", "/run/user/7/", "/run/user/7/{AB-12}Z.lock"},
                      PathCase{"Empty", "", "/tmp/{AB-12}Z.lock"},
                      PathCase{"Unset", nullptr, "/tmp/{AB-12}Z.lock"}),
    [](const ::testing::TestParamInfo<PathCase>& row) { return std::string(row.param.name); });

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstGoes)
{
    RuntimeFolder folder;
    {
        InstanceLock first("t");
        ASSERT_EQ(first.GetState(), InstanceLock::State::Acquired);
        EXPECT_EQ(first.GetPath(), folder.Path() + "/t.lock");
        InstanceLock second("t");
        EXPECT_EQ(second.GetState(), InstanceLock::State::HeldElsewhere);
    }
    InstanceLock again("t");
    EXPECT_EQ(again.GetState(), InstanceLock::State::Acquired);
}

TEST(InstanceLock, KilledHolderReleasesTheLock)
{
    RuntimeFolder folder;
    // The pipe tells the parent that the child already holds the lock; without it the parent could
    // check for refusal before the child had locked.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLock held("t");
        const char state = held.GetState() == InstanceLock::State::Acquired ? 'A' : 'x';
        (void)!::write(ready[1], &state, 1);
        // The child never returns into the test framework and keeps the lock until the parent
        // kills it.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char state = 0;
    // The parent's write end is closed, so if the child dies before writing, read returns 0 and
    // the assertion fails instead of blocking.
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(state, 'A');
    {
        InstanceLock refused("t");
        EXPECT_EQ(refused.GetState(), InstanceLock::State::HeldElsewhere);
    }
    ::kill(child, SIGKILL);
    // SIGKILL skips the child's destructors, so the lock must be released by the process ending
    // alone; waitpid makes sure it has ended before the next attempt.
    int status = 0;
    ::waitpid(child, &status, 0);
    InstanceLock after("t");
    EXPECT_EQ(after.GetState(), InstanceLock::State::Acquired);
}

TEST(InstanceLock, MissingFolderMeansGoOnWithoutLock)
{
    RuntimeFolder restore;
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent-folder-for-lock-test", 1);
    // A set but missing folder does not fall back to /tmp the way an empty value does.
    InstanceLock lock("t");
    EXPECT_EQ(lock.GetState(), InstanceLock::State::Unavailable);
}

}  // namespace
