#include "CTarvoDoc.h"
#include "DocFixture.h"

#include "PlantLinkName.h"
#include "SharedMemory.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdio>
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

// The doubles of a record file, in file order; empty when the size is not a
// whole number of doubles.
std::vector<double> Doubles(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() % sizeof(double) != 0)
        return {};
    std::vector<double> values(bytes.size() / sizeof(double));
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = DoubleAt(bytes, k);
    return values;
}

// The controller's side of a record, each field a value of its own: us and
// the norms and time of the last run (an open loop leaves them as they are).
void SetControllerSide(CTarvoDoc& doc)
{
    for (int j = 0; j < CTarvoDoc::NU; ++j)
        doc.us[j] = 30.5 + j;
    doc.r1MPC = 41.25;
    doc.r2MPC = 42.25;
    doc.r1MPC1 = 43.25;
    doc.r2MPC1 = 44.25;
    doc.timediffMPC = 45.25;
}
const std::vector<double> kControllerRecord = {30.5,  31.5,  32.5,  33.5,  34.5,    // us
                                               41.25, 42.25, 43.25, 44.25, 45.25};  // r1, r2, r1 1, r2 1, ms

// Every field a record takes has a value of its own, and the neighbouring
// ring slots and the members a writer could take by mistake hold others: two
// fields exchanged, a field taken from another slot or member, or the count
// written in the wrong byte order each change a file.
TEST(RecordFiles, EveryFieldStandsInItsPlace)
{
    TempDataFolder folder;
    auto doc = MakeDoc();
    doc->m_fileNo = 0x0102;  // 258: bytes 02 01
    doc->m_histIndex = 417;
    for (int i = 0; i < CTarvoDoc::NY; ++i) {
        doc->m_yCur[i] = 1.25 + i;
        for (int slot : {416, 418}) {
            doc->m_yEstHist[slot][i] = 90 + i;
            doc->m_dEstHist[slot][i] = -(90 + i);
        }
        doc->m_yEstHist[417][i] = 10 + i;
        doc->m_dEstHist[417][i] = -(10 + i) / 1000.0;
        doc->m_yHist[417][i] = 70 + i;
    }
    for (int j = 0; j < CTarvoDoc::NU; ++j) {
        doc->m_uCur[j] = -(1.5 + j);
        doc->rs[j] = 80.5 + j;
        doc->m_uHist[417][j] = 60 + j;
    }
    doc->r1MHE = 21.5;
    doc->r2MHE = 22.5;
    doc->timediffMHE = 23.5;
    SetControllerSide(*doc);

    doc->WritePlantFile();
    doc->WriteMheFile();
    doc->WriteMpcFile();
    doc->WriteFileNumber();

    EXPECT_EQ(Doubles(folder.Read("PLT/258.txt")),
              (std::vector<double>{1.25, 2.25, 3.25, 4.25, 5.25, 6.25, 7.25,  // y0..y6
                                   -1.5, -2.5, -3.5, -4.5, -5.5}));         // u0..u4
    EXPECT_EQ(Doubles(folder.Read("MHE/258.txt")),
              (std::vector<double>{10, -0.010, 11, -0.011, 12, -0.012, 13, -0.013,  // x0, dx0, ...
                                   14, -0.014, 15, -0.015, 16, -0.016,              // ... x6, dx6
                                   21.5, 22.5, 23.5}));                             // r1, r2, ms
    EXPECT_EQ(Doubles(folder.Read("MPC/258.txt")), kControllerRecord);
    EXPECT_EQ(folder.Read("NUM7X5.txt"), (std::vector<uint8_t>{0x02, 0x01}));
}

// A tick writes its three records under its own number with what it has just
// read and estimated, and the count last.
TEST(RecordFiles, FirstTickWritesThreeRecordsAndTheCount)
{
    TempDataFolder folder;
    const platform::PlantLinkBlockNames names = platform::BlockNames();
    platform::OwnedSharedBlock plant;
    ASSERT_TRUE(plant.Create(names.plantToControl, CTarvoDoc::kPlantBlockBytes, platform::CreateMode::Exclusive));
    auto* slots = static_cast<char*>(plant.View());
    auto doc = MakeDoc();
    ASSERT_EQ(doc->m_plantRunning, 1);
    for (int s = 0; s < CTarvoDoc::NY + CTarvoDoc::NU; ++s)  // the plant moves on after the link-up
        std::snprintf(slots + s * CTarvoDoc::kSlotBytes, CTarvoDoc::kSlotBytes, "%d.5", s + 1);
    SetControllerSide(*doc);
    doc->OnTimerTick();

    const auto plt = folder.Read("PLT/1.txt");
    const auto mhe = folder.Read("MHE/1.txt");
    const auto mpc = folder.Read("MPC/1.txt");
    ASSERT_EQ(plt.size(), 96u);
    ASSERT_EQ(mhe.size(), 136u);
    ASSERT_EQ(mpc.size(), 80u);
    EXPECT_EQ(folder.Read("NUM7X5.txt"), (std::vector<uint8_t>{0x01, 0x00}));
    EXPECT_EQ(Doubles(plt), (std::vector<double>{1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10.5, 11.5, 12.5}));
    // Without a model the estimate is the measurement and the drift 0.
    for (int i = 0; i < CTarvoDoc::NY; ++i) {
        EXPECT_EQ(DoubleAt(mhe, 2 * static_cast<size_t>(i)), 1.5 + i) << i;
        EXPECT_EQ(DoubleAt(mhe, 2 * static_cast<size_t>(i) + 1), 0.0) << i;
    }
    EXPECT_EQ(DoubleAt(mhe, 16), doc->timediffMHE);
    EXPECT_EQ(Doubles(mpc), kControllerRecord);
}

// From 63998 the numbers run 63999, then 1 (whose old file is overwritten).
TEST(RecordFiles, NumberWrapsFrom63999ToOneAndOverwrites)
{
    TempDataFolder folder;
    folder.Write("PLT/1.txt", std::vector<uint8_t>(500, 0xAA));
    auto doc = MakeDoc();
    doc->m_fileNo = 63998;
    doc->OnTimerTick();
    EXPECT_EQ(folder.Read("PLT/63999.txt").size(), 96u);
    EXPECT_EQ(folder.Read("NUM7X5.txt"), (std::vector<uint8_t>{0xFF, 0xF9}));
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
