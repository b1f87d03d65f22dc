#include "CTarvoDoc.h"
#include "DocFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstring>
#include <memory>

namespace {

std::unique_ptr<CTarvoDoc> MakeDoc() { return std::make_unique<CTarvoDoc>(tarvo::kCyclePeriodMs, false); }

double DoubleAt(const std::vector<uint8_t>& bytes, size_t field)
{
    double v;
    std::memcpy(&v, bytes.data() + 8 * field, sizeof v);  // little-endian host
    return v;
}

TEST(RecordFiles, FirstTickWritesThreeRecordsAndTheCount)
{
    TempDataFolder folder;
    auto doc = MakeDoc();
    for (int i = 0; i < CTarvoDoc::NY; ++i)
        doc->m_yEstHist[1][i] = 10 + i, doc->m_dEstHist[1][i] = -(10 + i);
    doc->us[2] = 0.75;
    doc->r1MPC1 = 4.5;
    doc->OnTimerTick();

    const auto plt = folder.Read("PLT/1.txt");
    const auto mhe = folder.Read("MHE/1.txt");
    const auto mpc = folder.Read("MPC/1.txt");
    ASSERT_EQ(plt.size(), 96u);
    ASSERT_EQ(mhe.size(), 136u);
    ASSERT_EQ(mpc.size(), 80u);
    EXPECT_EQ(folder.Read("NUM7X5.txt"), (std::vector<uint8_t>{0x01, 0x00}));
    // Without a model the estimate is the measurement (0 here) and the drift 0.
    EXPECT_EQ(DoubleAt(mhe, 6), doc->m_yEstHist[1][3]);  // x3 is field 7
    EXPECT_EQ(DoubleAt(mhe, 7), doc->m_dEstHist[1][3]);  // dx3 is field 8
    EXPECT_EQ(DoubleAt(mhe, 16), doc->timediffMHE);
    EXPECT_EQ(DoubleAt(mpc, 2), 0.75);
    EXPECT_EQ(DoubleAt(mpc, 7), 4.5);
}

TEST(RecordFiles, NumberWrapsFrom63999ToOneAndOverwrites)
{
    TempDataFolder folder;
    folder.Write("PLT/1.txt", std::vector<uint8_t>(500, 0xAA));
    auto doc = MakeDoc();
    doc->m_fileNo = 63999;
    doc->OnTimerTick();
    EXPECT_EQ(folder.Read("PLT/1.txt").size(), 96u);
    EXPECT_EQ(folder.Read("NUM7X5.txt"), (std::vector<uint8_t>{0x01, 0x00}));
}

// A run killed between writing a file and putting it in place leaves the
// temporary: the next start removes those of its own writer and nothing else.
TEST(RecordFiles, StartUpRemovesOnlyOurStaleTemporaries)
{
    TempDataFolder folder;
    const std::vector<std::string> ours = {".P7X5.txt.tmp",
                                           ".NUM7X5.txt.tmp",
                                           ".2026December12_1706msg.txt.tmp",
                                           ".2027January01_0000msg.txt.tmp",
                                           ".2026May31_2359msg.txt.tmp",
                                           "PLT/.5.txt.tmp",
                                           "MHE/.63999.txt.tmp",
                                           "MPC/.1.txt.tmp"};
    const std::vector<std::string> others = {".other.tmp",
                                             "P7X5.txt.tmp",
                                             ".test.txt.tmp",
                                             ".P7X5.txt.old",
                                             ".2026Smarch12_1706msg.txt.tmp",
                                             ".2026december12_1706msg.txt.tmp",  // the month as written only
                                             ".2026Dezember12_1706msg.txt.tmp",
                                             ".2026December00_1706msg.txt.tmp",  // day 1..31
                                             ".2026December32_1706msg.txt.tmp",
                                             ".2026December12_2406msg.txt.tmp",  // hour 0..23
                                             ".2026December12_1760msg.txt.tmp",  // minute 0..59
                                             ".2026December32_2561msg.txt.tmp",
                                             "PLT/.05.txt.tmp",
                                             "PLT/.64000.txt.tmp",
                                             "MHE/.x.txt.tmp",
                                             "MPC/.P7X5.txt.tmp"};
    for (const auto& name : ours)
        folder.Write(name, {1, 2});
    for (const auto& name : others)
        folder.Write(name, {3});
    folder.MakeFolder(".NUM7X5.txt.tmp.d");
    std::filesystem::create_symlink(folder.File("P7X5.txt.tmp"), folder.File("MPC/.2.txt.tmp"));
    CTarvoDoc doc(tarvo::kCyclePeriodMs, false);
    for (const auto& name : ours)
        EXPECT_FALSE(folder.Exists(name)) << name;
    for (const auto& name : others)
        EXPECT_TRUE(folder.Exists(name)) << name;
    EXPECT_TRUE(std::filesystem::is_symlink(folder.File("MPC/.2.txt.tmp")));
}

TEST(RecordFiles, StartUpDeletesRecordsOneToNAndKeepsTheCount)
{
    TempDataFolder folder;
    for (int k = 1; k <= 6; ++k)
        for (const char* f : {"PLT", "MHE", "MPC"})
            folder.Write(std::string(f) + "/" + std::to_string(k) + ".txt", {1});
    folder.Write("NUM7X5.txt", {0x05, 0x00});
    auto doc = MakeDoc();
    for (int k = 1; k <= 5; ++k)
        for (const char* f : {"PLT", "MHE", "MPC"})
            EXPECT_FALSE(folder.Exists(std::string(f) + "/" + std::to_string(k) + ".txt")) << f << k;
    for (const char* f : {"PLT", "MHE", "MPC"})
        EXPECT_TRUE(folder.Exists(std::string(f) + "/6.txt")) << f;
    EXPECT_EQ(folder.Read("NUM7X5.txt"), (std::vector<uint8_t>{0x05, 0x00}));
}

TEST(RecordFiles, MissingFolderLosesThatRecordAndIsReportedOncePerStreak)
{
    TempDataFolder folder;
    auto doc = MakeDoc();
    const std::string prefix = "Cannot write " + folder.File("MHE/");
    auto reports = [&] {
        int n = 0;
        for (const auto& text : MessageTexts(*doc))
            n += text.rfind(prefix, 0) == 0;
        return n;
    };
    folder.RemoveFolder("MHE");
    doc->OnTimerTick();
    doc->OnTimerTick();
    EXPECT_EQ(reports(), 1);
    EXPECT_TRUE(folder.Exists("PLT/2.txt"));  // the other writers go on
    EXPECT_TRUE(folder.Exists("MPC/2.txt"));
    EXPECT_EQ(folder.Read("NUM7X5.txt"), (std::vector<uint8_t>{0x02, 0x00}));
    folder.MakeFolder("MHE");
    doc->OnTimerTick();
    EXPECT_TRUE(folder.Exists("MHE/3.txt"));
    folder.RemoveFolder("MHE");
    doc->OnTimerTick();
    EXPECT_EQ(reports(), 2);
}

// Every record written again while the disk is full: each file keeps the
// previous run's record whole (the viewer never finds a cut one), nothing is
// left beside them, each kind is reported once per streak, and writing
// resumes when there is room again.
TEST(RecordFiles, FailedWritesKeepThePreviousRecords)
{
    TempDataFolder folder;
    auto doc = MakeDoc();
    doc->OnTimerTick();
    const std::vector<std::string> relative = {"PLT/1.txt", "MHE/1.txt", "MPC/1.txt", "NUM7X5.txt"};
    std::vector<std::vector<uint8_t>> before;
    for (const std::string& r : relative)
        before.push_back(folder.Read(r));
    auto reports = [&] {
        int n = 0;
        for (const auto& text : MessageTexts(*doc))
            n += text.rfind("Cannot write ", 0) == 0 && text.find(": File too large") != std::string::npos;
        return n;
    };
    {
        FileSizeLimit full(1);  // even the 2-byte count file cannot be written
        for (int tick = 0; tick < 2; ++tick) {
            doc->m_fileNo = 0;  // the tick writes record 1 again
            doc->us[0] = 3.5 + tick;
            doc->OnTimerTick();
        }
    }
    EXPECT_EQ(reports(), 4);
    for (std::size_t k = 0; k < relative.size(); ++k)
        EXPECT_EQ(folder.Read(relative[k]), before[k]) << relative[k];
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"MHE", "MPC", "NUM7X5.txt", "PLT"}));
    for (const char* f : {"PLT", "MHE", "MPC"})
        EXPECT_EQ(folder.Names(f), std::vector<std::string>{"1.txt"}) << f;

    doc->m_fileNo = 0;
    doc->OnTimerTick();
    EXPECT_EQ(DoubleAt(folder.Read("MPC/1.txt"), 0), 4.5);
    EXPECT_EQ(reports(), 4);
}

}  // namespace
