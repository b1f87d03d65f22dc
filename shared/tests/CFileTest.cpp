// Whole-file writes (CFile::Mode::Replace): the file holds the old bytes or
// the new ones, never a part, and nothing is left beside it.
#include "CFile.h"
#include "FaultShims.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

// Every fsync of the code under test comes here first (the test program is
// linked with --wrap=fsync): a flush that succeeded is noted with what the
// file held then, and whether the watched name already named that file.
struct Flush {
    dev_t device;
    ino_t inode;
    std::string content;
    bool atTheName;  // the watched name named this file when it was flushed
};

namespace flushes {
std::string g_watched;  // the name whose flushes are noted; none when empty
std::vector<Flush> g_seen;
}  // namespace flushes

extern "C" int __real_fsync(int fd);

extern "C" int __wrap_fsync(int fd)
{
    const int result = __real_fsync(fd);
    struct stat file {};
    if (result != 0 || flushes::g_watched.empty() || fstat(fd, &file) != 0)
        return result;
    const int savedErrno = errno;
    Flush flush{file.st_dev, file.st_ino, {}, false};
    // Read through a descriptor of our own: the one flushed may be write-only.
    std::ifstream in("/proc/self/fd/" + std::to_string(fd), std::ios::binary);
    flush.content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    struct stat named {};
    flush.atTheName = stat(flushes::g_watched.c_str(), &named) == 0 && named.st_dev == file.st_dev &&
                      named.st_ino == file.st_ino;
    flushes::g_seen.push_back(flush);
    errno = savedErrno;
    return result;
}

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

    // A P7X5.txt holding `text` in a folder of its own, both owned by another
    // user where we are root (nobody), else by us, with the given modes; the
    // test folder itself is open to that user. Returns the file's path.
    struct Owned {
        std::string folder, path;
        uid_t user;
        gid_t group;
    };
    Owned PutInAFolderOf(const std::string& text, mode_t fileMode, mode_t folderMode) const
    {
        const bool root = geteuid() == 0;
        Owned o{m_dir + "/folder", m_dir + "/folder/P7X5.txt", root ? 65534 : geteuid(),  // nobody
                root ? 65534 : getegid()};
        fs::create_directory(o.folder);
        std::ofstream(o.path, std::ios::binary) << text;
        EXPECT_EQ(chmod(m_dir.c_str(), 0755), 0);
        EXPECT_EQ(chown(o.path.c_str(), o.user, o.group), 0);
        EXPECT_EQ(chmod(o.path.c_str(), fileMode), 0);
        EXPECT_EQ(chown(o.folder.c_str(), o.user, o.group), 0);
        EXPECT_EQ(chmod(o.folder.c_str(), folderMode), 0);
        return o;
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
    int call = 0;        // which call of the step fails (0: the first)
    const char* after = "old contents";  // the file after the failure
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
            if (step != c.step || m_calls++ != c.call)
                return 0;
            ++m_stops;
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
    int m_calls = 0;  // of the case's step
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
    EXPECT_EQ(Contents(), c.after);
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
        FaultCase{"InPlaceReserveOverQuota", Route::InPlace, ReplaceStep::Reserve, EDQUOT, "new, longer contents",
                  "old contents"},
        FaultCase{"InPlaceReserveFileTooLarge", Route::InPlace, ReplaceStep::Reserve, EFBIG, "new, longer contents",
                  "old contents"},
        FaultCase{"InPlaceWriteIoError", Route::InPlace, ReplaceStep::Write, EIO, "new, longer contents",
                  "old contents"},
        FaultCase{"InPlaceSetLengthLonger", Route::InPlace, ReplaceStep::SetLength, EIO, "new, longer contents",
                  "new, longer contents"},
        FaultCase{"InPlaceSetLengthShorter", Route::InPlace, ReplaceStep::SetLength, EIO, "NEW", "NEW contents"},
        FaultCase{"InPlaceSyncIoErrorLonger", Route::InPlace, ReplaceStep::Sync, EIO, "new, longer contents",
                  "new, longer contents"},
        FaultCase{"InPlaceSyncIoErrorShorter", Route::InPlace, ReplaceStep::Sync, EIO, "NEW", "NEW contents"},
        FaultCase{"InPlaceSyncOfTheCutIoError", Route::InPlace, ReplaceStep::Sync, EIO, "NEW", "NEW", 1, "NEW"}),
    [](const ::testing::TestParamInfo<FaultCase>& row) { return std::string(row.param.name); });

// A save is flushed to the disk before anyone sees it: the file that ends
// under the name was flushed holding the whole new content (its length set),
// through the temporary before the rename gave it the name, in place before
// the save tells its success. A power cut then leaves the old file or the
// new one, never an empty or cut one.
struct FlushCase {
    const char* name;
    Route route;
    const char* text;  // written over "old contents"
};

void PrintTo(const FlushCase& c, std::ostream* os) { *os << c.name; }

class ReplaceFlush : public ReplaceFile, public ::testing::WithParamInterface<FlushCase> {
protected:
    void TearDown() override
    {
        flushes::g_watched.clear();
        flushes::g_seen.clear();
        ReplaceFile::TearDown();
    }
};

TEST_P(ReplaceFlush, TheNewContentIsOnTheDiskBeforeItShows)
{
    const FlushCase& c = GetParam();
    Put("old contents");
    if (c.route == Route::InPlace)
        fs::create_hard_link(m_path, m_dir + "/P7X5.bak");
    struct stat before {};
    ASSERT_EQ(stat(m_path.c_str(), &before), 0);
    flushes::g_watched = m_path;
    ASSERT_TRUE(Save(c.text));
    flushes::g_watched.clear();

    struct stat after {};
    ASSERT_EQ(stat(m_path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.route == Route::InPlace);
    const Flush* last = nullptr;
    for (const Flush& flush : flushes::g_seen)
        if (flush.device == after.st_dev && flush.inode == after.st_ino)
            last = &flush;
    ASSERT_NE(last, nullptr) << "the saved file was never flushed";
    EXPECT_EQ(last->content, c.text);
    EXPECT_EQ(last->atTheName, c.route == Route::InPlace);
}

INSTANTIATE_TEST_SUITE_P(Routes, ReplaceFlush,
                         ::testing::Values(FlushCase{"Temporary", Route::Temporary, "new contents"},
                                           FlushCase{"InPlaceLonger", Route::InPlace, "new, longer contents"},
                                           FlushCase{"InPlaceSameLength", Route::InPlace, "new contents"},
                                           FlushCase{"InPlaceShorter", Route::InPlace, "NEW"}),
                         [](const ::testing::TestParamInfo<FlushCase>& row) { return std::string(row.param.name); });

// Refusals a save goes around, writing into the file itself: a name that
// cannot take another file (EBUSY: a file mounted over it; EXDEV), and a file
// system or sandbox that reserves no room (only a lack of room fails a
// save there). The file is the same, nothing is beside it.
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
        FaultCase{"RenameBusy", Route::Temporary, ReplaceStep::Rename, EBUSY, "new, longer contents", "old contents"},
        FaultCase{"RenameCrossDevice", Route::Temporary, ReplaceStep::Rename, EXDEV, "NEW", "old contents"},
        FaultCase{"ReserveNotSupported", Route::InPlace, ReplaceStep::Reserve, EOPNOTSUPP, "new, longer contents",
                  "old contents"},
        FaultCase{"ReserveInvalid", Route::InPlace, ReplaceStep::Reserve, EINVAL, "new, longer contents",
                  "old contents"},
        FaultCase{"ReserveNotImplemented", Route::InPlace, ReplaceStep::Reserve, ENOSYS, "new, longer contents",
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

// An old file far longer than the new content (bytes after a record, which
// every reader ignores; here 4 TiB of a sparse file) costs a save only what
// the new content covers: it takes the new content, and a failed step puts
// back the old bytes and the old length.
TEST_F(ReplaceFile, InPlaceSaveOverAHugeFileHoldsOnlyWhatTheNewContentCovers)
{
    constexpr std::uintmax_t kHuge = std::uintmax_t{1} << 42;
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "a failed flush" : "a save");
        Put("old record");
        fs::resize_file(m_path, kHuge);
        fs::create_hard_link(m_path, m_dir + "/P7X5.bak");
        tarvo::SetReplaceFaultHook([fails](const std::string&, ReplaceStep step) {
            return fails && step == ReplaceStep::Sync ? EIO : 0;
        });
        EXPECT_EQ(Save("new"), !fails);
        if (fails) {
            EXPECT_EQ(fs::file_size(m_path), kHuge);
            std::ifstream in(m_path, std::ios::binary);
            std::string head(10, '\0');
            in.read(head.data(), 10);
            EXPECT_EQ(head, "old record");
        } else {
            EXPECT_EQ(Contents(), "new");
        }
        fs::remove(m_dir + "/P7X5.bak");
    }
}

// Failures the file system gives by itself: a missing folder and a loop of
// links fail at once (the links stay), a folder in the file's place at the
// rename; nothing is left behind.
TEST_F(ReplaceFile, FolderProblemsFailWithTheirCause)
{
    CFile file;
    EXPECT_FALSE(file.Open(m_dir + "/missing/1.txt", CFile::Mode::Replace));
    EXPECT_EQ(errno, ENOENT);
    fs::create_symlink("P7X5.loop", m_path);
    fs::create_symlink("P7X5.txt", m_dir + "/P7X5.loop");
    EXPECT_FALSE(file.Open(m_path, CFile::Mode::Replace));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(fs::is_symlink(m_path));
    EXPECT_EQ(Names(), (std::vector<std::string>{"P7X5.loop", "P7X5.txt"}));
    fs::remove(m_path);
    fs::remove(m_dir + "/P7X5.loop");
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
    const Owned owned = PutInAFolderOf("old", c.fileMode, c.folderMode);
    const std::string &folder = owned.folder, &path = owned.path;
    const uid_t user = owned.user;
    const gid_t group = owned.group;
    ASSERT_FALSE(HasFailure());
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

    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.sameFile);
    EXPECT_EQ(after.st_mode & 07777, c.fileMode);
    EXPECT_EQ(after.st_uid, user);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);  // nothing beside it
    chmod(path.c_str(), c.fileMode | 0400);  // a write-only file, read by its owner
    EXPECT_EQ(ReadFile(path), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceRights,
    ::testing::Values(RightsCase{"WritableFolder", 0755, 0644, true, "new", false},
                      RightsCase{"FolderNotWritableFileWritable", 0555, 0644, true, "new", true},
                      RightsCase{"WriteOnlyFile", 0755, 0200, true, "new", false},
                      RightsCase{"WriteOnlyFileInAFolderNotWritable", 0555, 0200, true, "new", true},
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
    const char* rootsAttribute;  // one that root puts on the file and the user cannot give a new one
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
    if (!root && (c.owner == Owner::Root || (c.secondGroup && second == primary) || c.rootsAttribute != nullptr))
        GTEST_SKIP() << "only root gives a file to another user, or to a group we are not in, or sets security.*";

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
    if (c.rootsAttribute != nullptr) {
        ASSERT_EQ(setxattr(path.c_str(), c.rootsAttribute, "kept", 4, 0), 0) << std::strerror(errno);
    }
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
    if (c.rootsAttribute != nullptr) {
        char value[8] = {};
        EXPECT_EQ(getxattr(path.c_str(), c.rootsAttribute, value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceKeeps,
    ::testing::Values(
        KeepCase{"RootsFileWritableByItsGroupOnly", Owner::Root, true, 0464, false, Blocker::None, nullptr, true},
        KeepCase{"RootsFileWritableByItsGroup", Owner::Root, true, 0664, false, Blocker::None, nullptr, true},
        KeepCase{"OwnFileInTheSecondGroup", Owner::User, true, 0640, false, Blocker::None, nullptr, false},
        KeepCase{"FileWithASecondName", Owner::User, false, 0644, true, Blocker::None, nullptr, true},
        KeepCase{"FolderOnTheTemporarysName", Owner::User, false, 0644, false, Blocker::Folder, nullptr, true},
        KeepCase{"LinkOnTheTemporarysName", Owner::User, false, 0644, false, Blocker::Link, nullptr, true},
        KeepCase{"AttributeOnlyRootSets", Owner::User, false, 0644, false, Blocker::None, "security.note", true}),
    [](const ::testing::TestParamInfo<KeepCase>& row) { return std::string(row.param.name); });

// A POSIX ACL as its extended attribute holds it: version 2, then entries
// of tag, rights and id (the id only for named users and groups).
struct AclEntry {
    uint16_t tag;  // 0x01 owner, 0x02 named user, 0x04 group, 0x10 mask, 0x20 others
    uint16_t rights;  // 4 read, 2 write, 1 execute
    uint32_t id = 0xFFFFFFFFu;
};

std::string Acl(const std::vector<AclEntry>& entries)
{
    std::string bytes;
    auto put = [&](uint32_t v, int size) {
        for (int k = 0; k < size; ++k)
            bytes += static_cast<char>(v >> (8 * k));
    };
    put(2, 4);
    for (const AclEntry& e : entries) {
        put(e.tag, 2);
        put(e.rights, 2);
        put(e.id, 4);
    }
    return bytes;
}

// Every extended attribute of a file, by name.
std::map<std::string, std::string> Attributes(const std::string& path)
{
    std::map<std::string, std::string> attributes;
    std::string names(65536, '\0');
    const ssize_t length = listxattr(path.c_str(), names.data(), names.size());
    for (size_t at = 0; length > 0 && at < static_cast<size_t>(length); at = names.find('\0', at) + 1) {
        const std::string name = names.c_str() + at;
        std::string value(65536, '\0');
        const ssize_t size = getxattr(path.c_str(), name.c_str(), value.data(), value.size());
        attributes[name] = value.substr(0, static_cast<size_t>(std::max<ssize_t>(size, 0)));
    }
    return attributes;
}

// The extended attributes of the file, its ACL among them, are the old
// file's after a save through the temporary: none lost (a user who lost an
// ACL entry would lose the right to write it), none gained from the
// folder's default ACL, which the temporary takes when it is made.
struct AttributeCase {
    const char* name;
    const char* fileAttribute;    // set on the old file, with `fileValue`
    std::string fileValue;
    bool folderDefaultAcl;  // the folder gives new files an entry for nobody
};

void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.name; }

class ReplaceAttributes : public ReplaceFile, public ::testing::WithParamInterface<AttributeCase> {};

const std::string kNobodyMayWrite =
    Acl({{0x01, 6}, {0x02, 6, 65534}, {0x04, 4}, {0x10, 6}, {0x20, 4}});  // user:nobody:rw-

TEST_P(ReplaceAttributes, AreTheOldFilesAfterASave)
{
    const AttributeCase& c = GetParam();
    Put("old");
    ASSERT_EQ(chmod(m_path.c_str(), 0644), 0);
    const auto set = [](const std::string& path, const char* name, const std::string& value) {
        if (setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0)
            return true;
        EXPECT_EQ(errno, ENOTSUP) << name << ": " << std::strerror(errno);
        return false;
    };
    if ((c.fileAttribute != nullptr && !set(m_path, c.fileAttribute, c.fileValue)) ||
        (c.folderDefaultAcl && !set(m_dir, "system.posix_acl_default", kNobodyMayWrite)))
        GTEST_SKIP() << "the file system of " << m_dir << " keeps no such attribute";
    const std::map<std::string, std::string> before = Attributes(m_path);
    struct stat old {};
    ASSERT_EQ(stat(m_path.c_str(), &old), 0);

    ASSERT_TRUE(Save("new"));
    EXPECT_EQ(Contents(), "new");
    struct stat after {};
    ASSERT_EQ(stat(m_path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, old.st_ino);  // through the temporary
    EXPECT_EQ(after.st_mode, old.st_mode);
    EXPECT_EQ(Attributes(m_path), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAttributes,
    ::testing::Values(AttributeCase{"UserAttribute", "user.note", "kept", false},
                      AttributeCase{"AclEntryOfAnotherUser", "system.posix_acl_access", kNobodyMayWrite, false},
                      AttributeCase{"DefaultAclOfTheFolder", nullptr, "", true}),
    [](const ::testing::TestParamInfo<AttributeCase>& row) { return std::string(row.param.name); });

// A file mounted over the file's name (as a container's volume is) cannot
// be replaced by a rename (EBUSY): the save writes into the mounted file.
// The mount lives in a mount namespace of a child process of its own.
TEST_F(ReplaceFile, FileMountedOverItsNameIsWrittenInPlace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root mounts a file";
    Put("old");
    const std::string mounted = m_dir + "/volume";
    std::ofstream(mounted, std::ios::binary) << "volume's old";
    const int exitCode = ExitCodeAs(0, {0}, [&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(mounted.c_str(), m_path.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return 40;
        CFile file;
        if (!file.Open(m_path, CFile::Mode::Replace) || !file.Write("new", 3) || !file.Close())
            return 30;
        return ReadFile(m_path) == "new" ? 0 : 31;
    });
    if (exitCode == 40)
        GTEST_SKIP() << "no right to mount here (a container without CAP_SYS_ADMIN)";
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(ReadFile(mounted), "new");
    EXPECT_EQ(Contents(), "old");  // the file under the mount
    EXPECT_EQ(Names(), (std::vector<std::string>{"P7X5.txt", "volume"}));
}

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

namespace {

// A failed allocation anywhere in a save (the bytes held, the paths, the old
// bytes kept to put back) fails it with ENOMEM, as the caller does it: every
// write, then Close. The old file stays whole and nothing is left beside it;
// a run whose failure did not come saves. With a flush that fails too, the
// allocation's failure comes first or the flush's, the old file stays.
struct MemoryCase {
    const char* name;
    Route route;
    int syncError;  // every flush fails with it; 0: none
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

// A save with the fault shims at hand: every shim is mended after the test.
class ShimmedReplaceFile : public ReplaceFile {
protected:
    void TearDown() override
    {
        tarvo::testing::MendAll();
        ReplaceFile::TearDown();
    }
};

class ReplaceMemory : public ShimmedReplaceFile, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(ReplaceMemory, FailedAllocationFailsTheSaveAndKeepsTheOldFile)
{
    const MemoryCase& c = GetParam();
    // Longer than a string holds without memory of its own, so that keeping
    // the old bytes a write in place covers takes an allocation.
    const std::string kOld = "old contents, longer than a short string";
    const std::string first = "new contents, ", second = "written in two parts";
    Put(kOld);
    if (c.route == Route::InPlace)
        fs::create_hard_link(m_path, m_dir + "/P7X5.bak");
    const auto names = Names();
    if (c.syncError != 0)
        tarvo::SetReplaceFaultHook([&c](const std::string&, ReplaceStep step) {
            return step == ReplaceStep::Sync ? c.syncError : 0;
        });
    const long failures = tarvo::testing::ForEachAllocation([&](long n) {
        bool closed = false;
        int error = 0;
        {
            CFile file;
            tarvo::testing::FailAllocation(n);
            if (file.Open(m_path, CFile::Mode::Replace)) {
                (void)file.Write(first.data(), first.size());
                (void)file.Write(second.data(), second.size());
                closed = file.Close();
            }
            error = errno;
            tarvo::testing::FailAllocation(0);
        }
        const std::string content = Contents();
        if (tarvo::testing::AllocationFailed() || c.syncError != 0) {
            EXPECT_FALSE(closed) << "allocation " << n;
            EXPECT_EQ(error, tarvo::testing::AllocationFailed() ? ENOMEM : c.syncError) << "allocation " << n;
            EXPECT_EQ(content, kOld) << "allocation " << n;
        } else {
            EXPECT_TRUE(closed);
            EXPECT_EQ(content, first + second);
        }
        EXPECT_EQ(Names(), names) << "allocation " << n;
    });
    EXPECT_GT(failures, 2);
    RecordProperty("failed_allocations", static_cast<int>(failures));
}

INSTANTIATE_TEST_SUITE_P(
    Routes, ReplaceMemory,
    ::testing::Values(MemoryCase{"Temporary", Route::Temporary, 0}, MemoryCase{"InPlace", Route::InPlace, 0},
                      MemoryCase{"InPlaceFlushFails", Route::InPlace, EIO}),
    [](const ::testing::TestParamInfo<MemoryCase>& row) { return std::string(row.param.name); });

// A device that fails writes after a short one, in place: where the old
// bytes and length go back the save only fails; where they cannot, it also
// says the file may be damaged, and why.
struct DamageCase {
    const char* name;
    const char* text;  // written over "old contents"
    long shortBytes;   // the first write stops there (-1: no short write)
    long failures;     // then so many writes fail (-1: every one)
    long cutFailures;  // and so many changes of its length
    const char* after;
    int damage;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class ReplaceDamage : public ShimmedReplaceFile, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(ReplaceDamage, IsToldWhereTheOldContentCannotGoBack)
{
    const DamageCase& c = GetParam();
    Put("old contents");
    fs::create_hard_link(m_path, m_dir + "/P7X5.bak");
    const auto names = Names();
    tarvo::testing::BreakDevice(m_path, c.shortBytes, c.failures, c.cutFailures);
    CFile file;
    ASSERT_TRUE(file.Open(m_path, CFile::Mode::Replace));
    ASSERT_TRUE(file.Write(c.text, std::strlen(c.text)));
    errno = 0;
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(file.DamageCause(), c.damage);
    tarvo::testing::MendAll();
    EXPECT_EQ(Contents(), c.after);
    EXPECT_EQ(Names(), names);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ReplaceDamage,
    ::testing::Values(
        DamageCase{"ShortWriteThenEveryCallFails", "new, longer contents", 5, -1, -1, "new, ontents", EIO},
        DamageCase{"ShortWritePastTheOldEndThenEveryCallFails", "new, longer contents", 15, -1, -1,
                   "new, longer con", EIO},
        DamageCase{"ShortWriteOfAShorterContentThenEveryCallFails", "NEW", 2, -1, -1, "NEd contents", EIO},
        DamageCase{"ShortWritePastTheOldEndThenTheCutFails", "new, longer contents", 15, 1, -1, "old contentscon",
                   EIO},
        DamageCase{"ShortWriteThenOneFailure", "new, longer contents", 15, 1, 0, "old contents", 0},
        DamageCase{"EveryCallFailsFromTheFirst", "new, longer contents", -1, -1, -1, "old contents", 0}),
    [](const ::testing::TestParamInfo<DamageCase>& row) { return std::string(row.param.name); });

}  // namespace

namespace {

// A file we may only write, written in place (its folder is not ours to
// write): its old bytes cannot be read to keep, so a write that fails after
// changing some of them says the file may be damaged (as root the test plays
// a user in a child process).
TEST_F(ReplaceFile, WriteOnlyFileInPlaceThatCannotGoBackIsToldDamaged)
{
    const Owned owned = PutInAFolderOf("old contents", 0200, 0555);
    const std::string &folder = owned.folder, &path = owned.path;
    const uid_t user = owned.user;
    const gid_t group = owned.group;
    ASSERT_FALSE(HasFailure());
    tarvo::testing::BreakDevice(path, 5, 1, 0);  // the rest of the write fails once; then it works
    const int exitCode = ExitCodeAs(user, {group}, [&] {
        CFile file;
        if (!file.Open(path, CFile::Mode::Replace) || !file.Write("new, longer contents", 20))
            return 20;
        if (file.Close())
            return 0;
        return errno == EIO && file.DamageCause() == EACCES ? 40 : 41;
    });
    tarvo::testing::MendAll();
    EXPECT_EQ(exitCode, 40);
    chmod(folder.c_str(), 0755);
    chmod(path.c_str(), 0600);
    EXPECT_EQ(ReadFile(path), "new, ontents");
}

}  // namespace
