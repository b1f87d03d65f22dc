// Whole-file writes (CFile::Mode::Replace): the file holds the old bytes or
// the new ones, never a part, and nothing is left beside it.
#include "CFile.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tarvo::CFile;
using tarvo::ReplaceStep;

class ReplaceFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tarvo-cfile-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_path = m_dir + "/P7X5.txt";
    }
    void TearDown() override
    {
        tarvo::SetReplaceFaultHook(nullptr);
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    void Put(const std::string& text) const { std::ofstream(m_path, std::ios::binary) << text; }
    std::string Contents() const
    {
        std::ifstream in(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        return names;
    }

    std::string m_dir, m_path;
};

TEST_F(ReplaceFile, WritesTheWholeFileThroughATemporaryBesideIt)
{
    EXPECT_EQ(CFile::ReplaceTempPath(m_path), m_dir + "/.P7X5.txt.tmp");
    EXPECT_EQ(CFile::ReplaceTempPath("P7X5.txt"), ".P7X5.txt.tmp");
    Put("old contents, longer than the new");
    CFile file;
    ASSERT_TRUE(file.Open(m_path, CFile::Mode::Replace));
    ASSERT_TRUE(file.Write("new", 3));
    EXPECT_EQ(Contents(), "old contents, longer than the new");  // untouched until Close
    EXPECT_TRUE(fs::exists(CFile::ReplaceTempPath(m_path)));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(Contents(), "new");
    EXPECT_EQ(Names(), std::vector<std::string>{"P7X5.txt"});
    EXPECT_EQ(fs::status(m_path).permissions() & fs::perms::owner_read, fs::perms::owner_read);

    // A temporary that a killed run left behind is taken over.
    std::ofstream(CFile::ReplaceTempPath(m_path)) << "stale";
    ASSERT_TRUE(file.Open(m_path, CFile::Mode::Replace));
    ASSERT_TRUE(file.Write("newer", 5));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(Contents(), "newer");
    EXPECT_EQ(Names(), std::vector<std::string>{"P7X5.txt"});
}

TEST_F(ReplaceFile, KeepsTheFilesRights)
{
    Put("old");
    fs::permissions(m_path, fs::perms::owner_read | fs::perms::owner_write);
    CFile file;
    ASSERT_TRUE(file.Open(m_path, CFile::Mode::Replace));
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(Contents(), "new");
    EXPECT_EQ(fs::status(m_path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

struct FaultCase {
    const char* name;
    ReplaceStep step;
    int error;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class ReplaceFault : public ReplaceFile, public ::testing::WithParamInterface<FaultCase> {};

// A failure at any step (a full disk, an I/O error on flush, a failed rename)
// keeps the old file byte for byte, removes the temporary and reports the
// step's cause; the file's next write works.
TEST_P(ReplaceFault, KeepsTheOldFile)
{
    const FaultCase& c = GetParam();
    Put("old");
    tarvo::SetReplaceFaultHook([&](const std::string& path, ReplaceStep step) {
        EXPECT_EQ(path, m_path);
        return step == c.step ? c.error : 0;
    });
    CFile file;
    ASSERT_TRUE(file.Open(m_path, CFile::Mode::Replace));
    const bool written = file.Write("new contents", 12);
    EXPECT_EQ(written, c.step != ReplaceStep::Write);
    errno = 0;
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(Contents(), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"P7X5.txt"});

    tarvo::SetReplaceFaultHook(nullptr);
    ASSERT_TRUE(file.Open(m_path, CFile::Mode::Replace));
    ASSERT_TRUE(file.Write("new", 3));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(Contents(), "new");
}

INSTANTIATE_TEST_SUITE_P(Steps, ReplaceFault,
                         ::testing::Values(FaultCase{"WriteDiskFull", ReplaceStep::Write, ENOSPC},
                                           FaultCase{"SyncIoError", ReplaceStep::Sync, EIO},
                                           FaultCase{"RenameFails", ReplaceStep::Rename, EXDEV}),
                         [](const ::testing::TestParamInfo<FaultCase>& row) { return std::string(row.param.name); });

// A file given up before Close (destroyed, or opened again for another
// file) never replaces the old one.
TEST_F(ReplaceFile, AbandonedWriteLeavesTheOldFile)
{
    Put("old");
    {
        CFile file;
        ASSERT_TRUE(file.Open(m_path, CFile::Mode::Replace));
        ASSERT_TRUE(file.Write("half", 4));
    }
    EXPECT_EQ(Contents(), "old");
    CFile file;
    ASSERT_TRUE(file.Open(m_path, CFile::Mode::Replace));
    ASSERT_TRUE(file.Write("half", 4));
    ASSERT_TRUE(file.Open(m_path, CFile::Mode::Read));
    EXPECT_EQ(Contents(), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"P7X5.txt"});
}

// Failures the file system gives by itself: a missing folder fails at once, a
// folder in the file's place at the rename; nothing is left behind.
TEST_F(ReplaceFile, FolderProblemsFailWithTheirCause)
{
    CFile file;
    EXPECT_FALSE(file.Open(m_dir + "/missing/1.txt", CFile::Mode::Replace));
    EXPECT_EQ(errno, ENOENT);
    fs::create_directory(m_path);
    ASSERT_TRUE(file.Open(m_path, CFile::Mode::Replace));
    ASSERT_TRUE(file.Write("new", 3));
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(fs::is_directory(m_path));
    EXPECT_EQ(Names(), std::vector<std::string>{"P7X5.txt"});
}

// A symbolic link is written through, as an in-place write goes through it:
// the link stays, its target (relative to the link's folder) gets the bytes,
// and the temporary goes beside the target.
TEST_F(ReplaceFile, WritesThroughASymbolicLink)
{
    fs::create_directory(m_dir + "/real");
    std::ofstream(m_dir + "/real/params.bin", std::ios::binary) << "old";
    fs::create_symlink("real/params.bin", m_dir + "/link1");
    fs::create_symlink("link1", m_path);  // a chain of two
    EXPECT_EQ(CFile::FollowLinks(m_path), m_dir + "/real/params.bin");
    EXPECT_EQ(CFile::ReplaceTempPath(m_path), m_dir + "/real/.params.bin.tmp");
    CFile file;
    ASSERT_TRUE(file.Open(m_path, CFile::Mode::Replace));
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Close());
    EXPECT_TRUE(fs::is_symlink(m_path));
    EXPECT_EQ(Contents(), "new");
    EXPECT_EQ(Names().size(), 3u);  // P7X5.txt, link1, real
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir + "/real"), fs::directory_iterator()), 1);
    ASSERT_TRUE(file.Open(m_path, CFile::Mode::Replace));  // and again: the link is still followed
    ASSERT_TRUE(file.Write("newer", 5));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(Contents(), "newer");
}

// Rights the way a user meets them (as root the test plays that user in a
// child process): what the in-place write could do, the whole-file write does.
struct RightsCase {
    const char* name;
    mode_t folderMode;  // of the folder holding the file, for the user
    mode_t fileMode;
    bool opens;          // the write goes ahead
    const char* after;   // the file's contents after writing "new" over "old"
    bool sameFile;       // written in place (same inode)
};

void PrintTo(const RightsCase& c, std::ostream* os) { *os << c.name; }

class ReplaceRights : public ReplaceFile, public ::testing::WithParamInterface<RightsCase> {};

TEST_P(ReplaceRights, ActsAsTheInPlaceWrite)
{
    const RightsCase& c = GetParam();
    const bool root = geteuid() == 0;
    const uid_t user = root ? 65534 : geteuid();  // nobody
    const gid_t group = root ? 65534 : getegid();
    const std::string folder = m_dir + "/folder";
    const std::string path = folder + "/P7X5.txt";
    fs::create_directory(folder);
    std::ofstream(path, std::ios::binary) << "old";
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
    ASSERT_EQ(chown(path.c_str(), user, group), 0);
    ASSERT_EQ(chmod(path.c_str(), c.fileMode), 0);
    ASSERT_EQ(chown(folder.c_str(), user, group), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (root && (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0))
            _exit(10);
        CFile file;
        if (!file.Open(path, CFile::Mode::Replace))
            _exit(errno == EACCES ? 20 : 21);
        _exit(file.Write("new", 3) && file.Close() ? 0 : 30);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.opens ? 0 : 20);
    chmod(folder.c_str(), 0755);  // so that the folder can go

    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), c.after);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.sameFile);
    EXPECT_EQ(after.st_mode & 07777, c.fileMode);
    EXPECT_EQ(after.st_uid, user);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);  // nothing beside it
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceRights,
    ::testing::Values(RightsCase{"WritableFolder", 0755, 0644, true, "new", false},
                      RightsCase{"FolderNotWritableFileWritable", 0555, 0644, true, "new", true},
                      RightsCase{"FileNotWritable", 0755, 0444, false, "old", true},
                      RightsCase{"NeitherWritable", 0555, 0444, false, "old", true}),
    [](const ::testing::TestParamInfo<RightsCase>& row) { return std::string(row.param.name); });

// The new file keeps the old one's group (and owner, where we may give it).
TEST_F(ReplaceFile, KeepsTheFilesOwnerAndGroup)
{
    Put("old");
    const bool root = geteuid() == 0;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    groups.resize(static_cast<std::size_t>(std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    // Another group than the one a new file takes: any as root, else one of ours.
    gid_t other = getegid();
    if (root)
        other = 4321;
    for (const gid_t g : groups)
        other = (!root && g != getegid()) ? g : other;
    const uid_t owner = root ? 4321 : geteuid();
    ASSERT_EQ(chown(m_path.c_str(), owner, other), 0);
    CFile file;
    ASSERT_TRUE(file.Open(m_path, CFile::Mode::Replace));
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(Contents(), "new");
    struct stat after {};
    ASSERT_EQ(stat(m_path.c_str(), &after), 0);
    EXPECT_EQ(after.st_gid, other);
    EXPECT_EQ(after.st_uid, owner);
}

}  // namespace
