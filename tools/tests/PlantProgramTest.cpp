// The tarvo-plant program as the operator runs it, on the test process's own
// link names (the program inherits them).
#include "NumberText.h"
#include "PlantLinkName.h"
#include "PlantSimulator.h"
#include "SharedMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

bool BlockExists(const std::string& name)
{
    const int fd = platform::OpenSharedBlock(name);
    platform::CloseSharedBlock(fd);
    return fd >= 0;
}

pid_t Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string exe = TARVO_PLANT_EXE;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Exit code, or -1 when the program did not end normally within the time.
int WaitExit(pid_t pid, std::chrono::milliseconds limit = std::chrono::milliseconds(10000))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Ends a program that a failed assertion left running, so it cannot keep the blocks.
struct ChildGuard {
    pid_t pid;
    ~ChildGuard()
    {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGTERM);
            WaitExit(pid);
        }
    }
};

class PlantProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_names = platform::BlockNames();
        ASSERT_FALSE(BlockExists(m_names.plantToControl));
        ASSERT_FALSE(BlockExists(m_names.controlToPlant));
    }

    platform::PlantLinkBlockNames m_names;
};

TEST_F(PlantProgram, WriteModelExitsWithoutBlocks)
{
    const std::string path = ::testing::TempDir() + "tarvo-plant-model-" + std::to_string(getpid()) + ".txt";
    const pid_t pid = Spawn({"--write-model", path});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitExit(pid), 0);
    EXPECT_FALSE(BlockExists(m_names.plantToControl));
    std::ifstream in(path);
    std::string line;
    int lines = 0;
    while (std::getline(in, line))
        ++lines;
    EXPECT_EQ(lines, 70);
    std::remove(path.c_str());
}

// Runs the program with `args` in a child under a file-size limit of
// `limitBytes` (SIGXFSZ at its default action, so a write past the limit that
// the program did not expect would end it), its stdout and stderr in files.
// The exit code, -1 when it did not end normally.
int RunUnderFileSizeLimit(const std::vector<std::string>& args, unsigned long limitBytes, const std::string& out,
                          const std::string& err)
{
    std::string exe = TARVO_PLANT_EXE;
    std::vector<std::string> copy = args;
    std::vector<char*> argv{exe.data()};
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return -2;
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{limitBytes, limitBytes};
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (outFd < 0 || errFd < 0 || dup2(outFd, STDOUT_FILENO) < 0 || dup2(errFd, STDERR_FILENO) < 0 ||
            setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(99);
        execve(exe.c_str(), argv.data(), environ);
        _exit(98);
    }
    return WaitExit(pid);
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Under a file-size limit smaller than the model file, the write fails and
// the program says so with the path and the cause (status 1), as for any
// other failed write, without being ended by the signal. The model file is
// written whole or not at all: no cut file is left, nor a temporary, and an
// old model file stays as it was.
TEST_F(PlantProgram, WriteModelPastAFileSizeLimitFailsAndSaysSo)
{
    const std::string dir = ::testing::TempDir() + "tarvo-plant-limited-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string path = dir + "/test.txt", out = dir + ".out", err = dir + ".err";
    for (const bool oldFile : {false, true}) {
        if (oldFile)
            std::ofstream(path, std::ios::binary) << "old model";
        EXPECT_EQ(RunUnderFileSizeLimit({"--write-model", path}, 1024, out, err), 1) << oldFile;
        EXPECT_EQ(ReadAll(err), "tarvo-plant: cannot write " + path + ": File too large\n") << oldFile;
        if (oldFile)
            EXPECT_EQ(ReadAll(path), "old model");
        else
            EXPECT_NE(access(path.c_str(), F_OK), 0);
        EXPECT_NE(access((dir + "/.test.txt.tmp").c_str(), F_OK), 0) << oldFile;
    }
    std::remove(path.c_str());
    std::remove(out.c_str());
    std::remove(err.c_str());
    rmdir(dir.c_str());
}

// A log (stdout) that cannot take more lines is told on stderr once; the
// plant runs its steps to the end.
TEST_F(PlantProgram, LogPastAFileSizeLimitIsToldOnce)
{
    const std::string out = ::testing::TempDir() + "tarvo-plant-log-" + std::to_string(getpid()) + ".out";
    const std::string err = out + ".err";
    // Room for the blocks (2176 bytes), not for the 41 lines of the log.
    EXPECT_EQ(RunUnderFileSizeLimit({"--period-ms", "1", "--steps", "40"}, 3072, out, err), 0);
    EXPECT_EQ(ReadAll(out).size(), 3072u);
    EXPECT_EQ(ReadAll(err), "tarvo-plant: cannot write the log: File too large; the plant runs on without it\n");
    EXPECT_FALSE(BlockExists(m_names.plantToControl));
    std::remove(out.c_str());
    std::remove(err.c_str());
}

TEST_F(PlantProgram, BadOptionIsAUsageError)
{
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--period-ms", "0"}, {"--steps"}, {"--disturbance-step", "1:7:0.5"}, {"--bogus"}}) {
        const pid_t pid = Spawn(args);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(WaitExit(pid), 2) << args[0];
    }
    EXPECT_FALSE(BlockExists(m_names.plantToControl));
}

TEST_F(PlantProgram, StopsAfterStepsAndRemovesItsBlocks)
{
    const pid_t pid = Spawn({"--period-ms", "5", "--steps", "3"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitExit(pid), 0);
    EXPECT_FALSE(BlockExists(m_names.plantToControl));
    EXPECT_FALSE(BlockExists(m_names.controlToPlant));
}

// The controller's side of a run: the plant block appears owner-only with the
// plant's values, the plant follows a command written into the controller
// block, and SIGTERM removes both blocks.
TEST_F(PlantProgram, FollowsTheControllerAndCleansUpOnSigterm)
{
    const pid_t pid = Spawn({"--period-ms", "10"});
    ASSERT_GT(pid, 0);
    ChildGuard guard{pid};

    int plantFd = -1, controlFd = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && (plantFd < 0 || controlFd < 0)) {
        if (plantFd < 0)
            plantFd = platform::OpenSharedBlock(m_names.plantToControl);
        if (controlFd < 0)
            controlFd = platform::OpenSharedBlock(m_names.controlToPlant);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto* plantView = static_cast<unsigned char*>(platform::MapSharedBlock(plantFd, plant::kPlantBlockBytes));
    auto* controlView = static_cast<char16_t*>(platform::MapSharedBlock(controlFd, plant::kControlBlockBytes));
    ASSERT_NE(plantView, nullptr);
    ASSERT_NE(controlView, nullptr);

    // The plant clears both blocks before its first values appear.
    while (std::chrono::steady_clock::now() < deadline && plantView[0] == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(plantView[0], 0);

    struct stat info {};
    ASSERT_EQ(fstat(plantFd, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // us0 = 0.25 applied at once (rs0 = 0).
    const std::u16string us0 = u"0.25", rs0 = u"0.";
    std::copy(rs0.begin(), rs0.end() + 1, controlView + plant::kControlRsSlot * plant::kControlSlotUnits);
    std::copy(us0.begin(), us0.end() + 1, controlView);
    double u0 = 0.0;
    while (std::chrono::steady_clock::now() < deadline && u0 != 0.25) {
        char text[plant::kSlotBytes + 1] = {};
        std::memcpy(text, plantView + plant::kPlantUSlot * plant::kSlotBytes, plant::kSlotBytes);
        u0 = platform::AtofC(text);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(u0, 0.25);

    platform::UnmapSharedBlock(plantView, plant::kPlantBlockBytes);
    platform::UnmapSharedBlock(controlView, plant::kControlBlockBytes);
    platform::CloseSharedBlock(plantFd);
    platform::CloseSharedBlock(controlFd);

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(WaitExit(pid), 0);
    guard.pid = -1;
    EXPECT_FALSE(BlockExists(m_names.plantToControl));
    EXPECT_FALSE(BlockExists(m_names.controlToPlant));
}

}  // namespace
