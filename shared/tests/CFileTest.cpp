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
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tarvo::CFile;
using tarvo::ReplaceStep;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> SortedNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `body` in a child process and returns its exit code (-1 when it did
// not exit). As root the child first becomes `user` with `groups` (the first
// its primary group); otherwise it stays who we are.
int ExitCodeAs(uid_t user, const std::vector<gid_t>& groups, const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (geteuid() == 0 && (setgroups(groups.size(), groups.data()) != 0 || setgid(groups.front()) != 0 ||
                               setuid(user) != 0))
            _exit(10);
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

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
    std::string Contents() const { return ReadFile(m_path); }
    // One whole-file write of `text`: false when any step fails (errno tells why).
    bool Save(const std::string& text) const
    {
        CFile file;
        return file.Open(m_path, CFile::Mode::Replace) && file.Write(text.data(), text.size()) && file.Close();
    }
    std::vector<std::string> Names() const { return SortedNames(m_dir); }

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

// Where the bytes go: through the temporary, or into the file itself (it
// has a second name).
enum class Route { Temporary, InPlace };

struct FaultCase {
    const char* name;
    Route route;
    ReplaceStep step;  // fails once, with `error`
    int error;
    const char* text;    // written over "old contents"
    const char* atStop;  // the file when the step is reached: what a kill there leaves
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class ReplaceFault : public ReplaceFile, public ::testing::WithParamInterface<FaultCase> {
protected:
    static constexpr const char* kOld = "old contents";

    // Puts the old file (with a second name for the in-place route) and
    // fails the case's step once, checking the file as it stands then.
    void Arrange()
    {
        const FaultCase& c = GetParam();
        Put(kOld);
        if (c.route == Route::InPlace)
            fs::create_hard_link(m_path, m_dir + "/P7X5.bak");
        ASSERT_EQ(stat(m_path.c_str(), &m_before), 0);
        m_namesBefore = Names();
        tarvo::SetReplaceFaultHook([this, &c](const std::string& path, ReplaceStep step) {
            EXPECT_EQ(path, m_path);
            if (step != c.step || m_stops++ > 0)
                return 0;
            EXPECT_EQ(Contents(), c.atStop);
            return c.error;
        });
    }
    bool SameFile() const
    {
        struct stat after {};
        return stat(m_path.c_str(), &after) == 0 && after.st_ino == m_before.st_ino;
    }

    struct stat m_before {};
    std::vector<std::string> m_namesBefore;
    int m_stops = 0;
};

// The steps of a whole-file write, each stopped by a fault (a full disk, an
// I/O error): when the step is reached the file holds the old content, or
// the new one, which in place may be followed by the end of a longer old
// one until the length is set (a record's reader stops at its end); after
// the failure the file holds the old bytes, nothing is left beside it, the
// step's cause is told, and the next write works.
TEST_P(ReplaceFault, LeavesTheOldContent)
{
    const FaultCase& c = GetParam();
    Arrange();
    errno = 0;
    EXPECT_FALSE(Save(c.text));
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(m_stops, 1);
    EXPECT_EQ(Contents(), kOld);
    EXPECT_EQ(Names(), m_namesBefore);

    tarvo::SetReplaceFaultHook(nullptr);
    EXPECT_TRUE(Save(c.text));
    EXPECT_EQ(Contents(), c.text);
    EXPECT_EQ(SameFile(), c.route == Route::InPlace);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ReplaceFault,
    ::testing::Values(
        FaultCase{"WriteDiskFull", Route::Temporary, ReplaceStep::Write, ENOSPC, "new, longer contents", "old contents"},
        FaultCase{"SyncIoError", Route::Temporary, ReplaceStep::Sync, EIO, "new, longer contents", "old contents"},
        FaultCase{"RenameFails", Route::Temporary, ReplaceStep::Rename, EIO, "new, longer contents", "old contents"},
        FaultCase{"InPlaceReserveDiskFull", Route::InPlace, ReplaceStep::Reserve, ENOSPC, "new, longer contents",
                  "old contents"},
        FaultCase{"InPlaceWriteIoError", Route::InPlace, ReplaceStep::Write, EIO, "new, longer contents",
                  "old contents"},
        FaultCase{"InPlaceSetLengthLonger", Route::InPlace, ReplaceStep::SetLength, EIO, "new, longer contents",
                  "new, longer contents"},
        FaultCase{"InPlaceSetLengthShorter", Route::InPlace, ReplaceStep::SetLength, EIO, "NEW", "NEW contents"},
        FaultCase{"InPlaceSyncIoErrorLonger", Route::InPlace, ReplaceStep::Sync, EIO, "new, longer contents",
                  "new, longer contents"},
        FaultCase{"InPlaceSyncIoErrorShorter", Route::InPlace, ReplaceStep::Sync, EIO, "NEW", "NEW"}),
    [](const ::testing::TestParamInfo<FaultCase>& row) { return std::string(row.param.name); });

// Refusals a save goes around, writing into the file itself: a file system
// that reserves no room. The file is the same, nothing is beside it.
class ReplaceGoesAround : public ReplaceFault {};

TEST_P(ReplaceGoesAround, WritesInPlace)
{
    const FaultCase& c = GetParam();
    Arrange();
    EXPECT_TRUE(Save(c.text));
    EXPECT_EQ(m_stops, 1);
    EXPECT_EQ(Contents(), c.text);
    EXPECT_TRUE(SameFile());
    EXPECT_EQ(Names(), m_namesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ReplaceGoesAround,
    ::testing::Values(
        FaultCase{"ReserveNotSupported", Route::InPlace, ReplaceStep::Reserve, EOPNOTSUPP, "new, longer contents",
                  "old contents"}),
    [](const ::testing::TestParamInfo<FaultCase>& row) { return std::string(row.param.name); });

// A file given up before Close (destroyed, or opened again for another
// file) never touches the old one, through the temporary or in place.
TEST_F(ReplaceFile, AbandonedWriteLeavesTheOldFile)
{
    for (const Route route : {Route::Temporary, Route::InPlace}) {
        SCOPED_TRACE(route == Route::InPlace ? "in place" : "through the temporary");
        Put("old");
        if (route == Route::InPlace)
            fs::create_hard_link(m_path, m_dir + "/P7X5.bak");
        const std::vector<std::string> names = Names();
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
        EXPECT_EQ(Names(), names);
    }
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

    const int exitCode = ExitCodeAs(user, {group}, [&] {
        CFile file;
        if (!file.Open(path, CFile::Mode::Replace))
            return errno == EACCES ? 20 : 21;
        return file.Write("new", 3) && file.Close() ? 0 : 30;
    });
    EXPECT_EQ(exitCode, c.opens ? 0 : 20);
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
    ASSERT_TRUE(Save("new"));
    EXPECT_EQ(Contents(), "new");
    struct stat after {};
    ASSERT_EQ(stat(m_path.c_str(), &after), 0);
    EXPECT_EQ(after.st_gid, other);
    EXPECT_EQ(after.st_uid, owner);
}

// What writing into the file would keep, saved twice by a member of two
// groups (as root the test plays nobody with the groups nogroup and 4321):
// both saves take, the file keeps its owner, group and rights, its other
// names see the new bytes, and a name on the temporary's place that is not
// ours neither blocks the save nor goes. Where the temporary and rename give
// the same end, they are still used (a new inode).
enum class Owner { Root, User };
enum class Blocker { None, Folder, Link };

struct KeepCase {
    const char* name;
    Owner owner;
    bool secondGroup;  // the file's group: the user's second group, else the primary one
    mode_t fileMode;
    bool hardLinked;  // a second name beside the file
    Blocker onTemporary;
    bool sameFile;  // written in place (the same inode after both saves)
};

void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.name; }

class ReplaceKeeps : public ReplaceFile, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(ReplaceKeeps, WhatWritingIntoTheFileKeeps)
{
    const KeepCase& c = GetParam();
    const bool root = geteuid() == 0;
    const uid_t user = root ? 65534 : geteuid();
    const gid_t primary = root ? 65534 : getegid();
    gid_t second = root ? 4321 : primary;
    if (!root) {
        std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
        groups.resize(static_cast<std::size_t>(std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
        for (const gid_t g : groups)
            second = g != primary ? g : second;
    }
    if (!root && (c.owner == Owner::Root || (c.secondGroup && second == primary)))
        GTEST_SKIP() << "only root gives a file to another user, or to a group we are not in";

    const std::string folder = m_dir + "/folder";
    const std::string path = folder + "/P7X5.txt";
    const std::string temp = CFile::ReplaceTempPath(path);
    const std::string elsewhere = m_dir + "/elsewhere";
    fs::create_directory(folder);
    std::ofstream(path, std::ios::binary) << "old";
    std::ofstream(elsewhere, std::ios::binary) << "elsewhere";
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
    const uid_t fileOwner = c.owner == Owner::Root ? 0 : user;
    const gid_t fileGroup = c.secondGroup ? second : primary;
    ASSERT_EQ(chown(path.c_str(), fileOwner, fileGroup), 0);
    ASSERT_EQ(chmod(path.c_str(), c.fileMode), 0);
    if (c.hardLinked)
        fs::create_hard_link(path, folder + "/P7X5.bak");
    if (c.onTemporary == Blocker::Folder)
        fs::create_directory(temp);
    if (c.onTemporary == Blocker::Link)
        fs::create_symlink(elsewhere, temp);
    ASSERT_EQ(chown(folder.c_str(), user, primary), 0);  // the user may write the folder
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    const std::vector<std::string> namesBefore = SortedNames(folder);
    // Held open, the old file cannot hand its inode number to a new one.
    std::ifstream held(path, std::ios::binary);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    const int exitCode = ExitCodeAs(user, {primary, second}, [&] {
        for (const std::string text : {"first save", "second"}) {
            CFile file;
            if (!file.Open(path, CFile::Mode::Replace))
                return errno == EACCES ? 20 : 21;
            if (!file.Write(text.data(), text.size()) || !file.Close())
                return 30;
        }
        return 0;
    });
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(ReadFile(path), "second");
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.sameFile);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(held), std::istreambuf_iterator<char>()),
              c.sameFile ? "second" : "old");
    EXPECT_EQ(after.st_uid, fileOwner);
    EXPECT_EQ(after.st_gid, fileGroup);
    EXPECT_EQ(after.st_mode & 07777, c.fileMode);
    if (c.hardLinked) {
        EXPECT_EQ(ReadFile(folder + "/P7X5.bak"), "second");
    }
    EXPECT_EQ(SortedNames(folder), namesBefore);  // nothing left beside it, nothing taken away
    if (c.onTemporary == Blocker::Folder) {
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(temp)));
    }
    if (c.onTemporary == Blocker::Link) {
        EXPECT_TRUE(fs::is_symlink(temp));
        EXPECT_EQ(ReadFile(elsewhere), "elsewhere");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceKeeps,
    ::testing::Values(
        KeepCase{"RootsFileWritableByItsGroupOnly", Owner::Root, true, 0464, false, Blocker::None, true},
        KeepCase{"RootsFileWritableByItsGroup", Owner::Root, true, 0664, false, Blocker::None, true},
        KeepCase{"OwnFileInTheSecondGroup", Owner::User, true, 0640, false, Blocker::None, false},
        KeepCase{"FileWithASecondName", Owner::User, false, 0644, true, Blocker::None, true},
        KeepCase{"FolderOnTheTemporarysName", Owner::User, false, 0644, false, Blocker::Folder, true},
        KeepCase{"LinkOnTheTemporarysName", Owner::User, false, 0644, false, Blocker::Link, true}),
    [](const ::testing::TestParamInfo<KeepCase>& row) { return std::string(row.param.name); });

// A folder on the temporary's name does not keep a new file from being made.
TEST_F(ReplaceFile, NameNotOursOnTheTemporaryDoesNotBlockANewFile)
{
    fs::create_directory(CFile::ReplaceTempPath(m_path));
    CFile file;
    ASSERT_TRUE(file.Open(m_path, CFile::Mode::Replace));
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(Contents(), "new");
    EXPECT_TRUE(fs::is_directory(CFile::ReplaceTempPath(m_path)));
}

}  // namespace
