/*
 * Tests of the platform's shared memory blocks: creating, opening, mapping, unmapping, closing and
 * unlinking a named block, and the OwnedSharedBlock owner. The fixture gives each test its own
 * block name and unlinks that name both before and after the test. Each test then opens or maps
 * the block a second time, the way the other side of the link would.
 */
#include "SharedMemory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names of this process only, so these tests never meet the plant link's blocks.
class SharedMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name together keep parallel test processes, and the tests
        // within one run, from sharing a block.
        m_name = "Global\\tarvoTest_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears a block that a killed earlier run may have left under this name; the result is
        // ignored because usually there is none.
        platform::UnlinkSharedBlock(m_name);
    }
    void TearDown() override { platform::UnlinkSharedBlock(m_name); }

    std::string m_name;
};

TEST_F(SharedMemory, OpenMissingBlockFails)
{
    EXPECT_EQ(platform::OpenSharedBlock(m_name), -1);
    // A failed open's -1 passed straight on gives no mapping, so a chain of calls fails without
    // testing each step.
    EXPECT_EQ(platform::MapSharedBlock(-1, 64), nullptr);
}

TEST_F(SharedMemory, CreatedBlockIsSharedAndOwnerOnly)
{
    platform::OwnedSharedBlock owner;
    ASSERT_TRUE(owner.Create(m_name, 2176, platform::CreateMode::Exclusive));
    // Copies "1.5" with its terminator (4 bytes) to offset 64, to be read back through a second
    // mapping at 51.
    std::memcpy(static_cast<char*>(owner.View()) + 64, "1.5", 4);

    const int fd = platform::OpenSharedBlock(m_name);
    ASSERT_GE(fd, 0);
    struct stat info {};
    ASSERT_EQ(fstat(fd, &info), 0);
    // Only the permission bits are compared: owner read and write, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 2176);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);  // not inherited

    auto* view = static_cast<char*>(platform::MapSharedBlock(fd, 2176));
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view + 64, "1.5");
    view[128] = 'x';  // the other side sees writes at once
    EXPECT_EQ(static_cast<char*>(owner.View())[128], 'x');
    platform::UnmapSharedBlock(view, 2176);
    platform::CloseSharedBlock(fd);
}

// A block smaller than the stated size would fault past its end; it counts as missing.
TEST_F(SharedMemory, BlockTooSmallIsNotMapped)
{
    platform::OwnedSharedBlock owner;
    // 1279 bytes, one short of the 1280 asked for at 65, so only the size check separates the two
    // maps.
    ASSERT_TRUE(owner.Create(m_name, 1279, platform::CreateMode::Exclusive));
    const int fd = platform::OpenSharedBlock(m_name);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(platform::MapSharedBlock(fd, 1280), nullptr);
    void* smaller = platform::MapSharedBlock(fd, 1279);
    EXPECT_NE(smaller, nullptr);
    platform::UnmapSharedBlock(smaller, 1279);
    platform::CloseSharedBlock(fd);
}

TEST_F(SharedMemory, ExclusiveRefusesExistingReuseTakesItOver)
{
    const int first = platform::CreateSharedBlock(m_name, 64, platform::CreateMode::Exclusive);
    ASSERT_GE(first, 0);
    // Widening the mode here shows that ReuseExisting resets it to 0600 and also resizes the block
    // to 1280.
    ASSERT_EQ(fchmod(first, 0644), 0);  // left behind with a wider mode
    EXPECT_EQ(platform::CreateSharedBlock(m_name, 64, platform::CreateMode::Exclusive), -1);
    // The exclusive refusal must leave EEXIST in errno, so callers can tell an existing block from
    // other failures.
    EXPECT_EQ(errno, EEXIST);

    const int again = platform::CreateSharedBlock(m_name, 1280, platform::CreateMode::ReuseExisting);
    ASSERT_GE(again, 0);
    struct stat info {};
    ASSERT_EQ(fstat(again, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 1280);
    platform::CloseSharedBlock(first);
    platform::CloseSharedBlock(again);
}

TEST_F(SharedMemory, ReleaseRemovesTheName)
{
    {
        platform::OwnedSharedBlock owner;
        ASSERT_TRUE(owner.Create(m_name, 64, platform::CreateMode::Exclusive));
        EXPECT_EQ(owner.Size(), 64u);
    }
    EXPECT_EQ(platform::OpenSharedBlock(m_name), -1);
    // The owner's destructor already removed the name, so a second unlink finds nothing and
    // returns false.
    EXPECT_FALSE(platform::UnlinkSharedBlock(m_name));
}

}  // namespace
