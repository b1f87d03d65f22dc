// Whole-file writes (CFile::Mode::Replace): the file holds the old bytes or
// the new ones, never a part, and nothing is left beside it.
#include "CFile.h"

#include <gtest/gtest.h>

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

}  // namespace
