/*
 * Tests one control-cycle tick of the document and the text of its cycle log lines. The line
 * builders are checked byte for byte. Each tick's effect on the file number, the history slot and
 * the counter is checked, including wraparound. The tests also check which log lines an open or
 * closed loop adds, and that one redraw is requested per tick. Every document is built after a
 * TempDataFolder, so its files land in a temporary folder.
 */
#include "CTarvoDoc.h"
#include "CycleLog.h"
#include "DocFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each document is created with the standard cycle period and false as its second argument.
std::unique_ptr<CTarvoDoc> MakeDoc() { return std::make_unique<CTarvoDoc>(tarvo::kCyclePeriodMs, false); }

TEST(CycleLog, LinesAreByteExact)
{
    // The tick number is right-aligned in six places. MHE pads iter and stop to three places and
    // MPC to five, and a value wider than that, such as 12345, is printed whole. Reals use five
    // decimals in exponent form, including three-digit exponents such as E-300.
    EXPECT_EQ(EstimatorLine(0, 15, 7, 3, 1.5, 2.5e-11),
              "MHE at:      0, \xCE\x94t=15, iter=  7, stop=  3, r1MHE=1.50000E+00, r2MHE=2.50000E-11");
    EXPECT_EQ(EstimatorLine(-2, 0, 12345, -1, 0, -1e-300),
              "MHE at:     -2, \xCE\x94t=0, iter=12345, stop= -1, r1MHE=0.00000E+00, r2MHE=-1.00000E-300");
    EXPECT_EQ(ControllerLine(-1, 3, 7, 6, 2.0, 1e5),
              "MPC at:     -1, \xCE\x94t=3, iter=    7, stop=    6, r1MPC=2.00000E+00, r2MPC=1.00000E+05");
    // Status 1 prints "set", 2 prints "Hi" and 3 prints "Lo", each after its CV index, and 0 skips
    // that CV. Every entry, the last included, ends in ", ".
    const uint16_t statuses[] = {1, 0, 2, 0, 0, 3, 0};
    EXPECT_EQ(VariablesLine(statuses), "MPC taking variables: CV 0 set, CV 2 Hi, CV 5 Lo, ");
    const uint16_t none[7] = {};
    EXPECT_EQ(VariablesLine(none), "MPC taking variables: ");
}

// A fresh document starts at file number 0, so one tick moves it to 1. The history slot and the
// counter also read 1.
TEST(ControlCycle, FirstTickUsesRecordOneSlotOneCounterOne)
{
    TempDataFolder folder;
    auto doc = MakeDoc();
    doc->OnTimerTick();
    EXPECT_EQ(doc->m_fileNo, 1);
    EXPECT_EQ(doc->m_histIndex, 1);
    EXPECT_EQ(doc->m_counter, 1);
    EXPECT_EQ(doc->m_mheStatus[1], -2);  // no model yet
}

// The file number wraps from 63999 to 1, skipping 0, while the slot wraps from 599 to 0 and the
// counter from 63999 to 0. After 600 more ticks the slot is back at 0, which shows a ring of 600,
// and the file number has reached 601.
TEST(ControlCycle, CountersWrap)
{
    TempDataFolder folder;
    auto doc = MakeDoc();
    doc->m_fileNo = 63999;
    doc->m_histIndex = 599;
    doc->m_counter = 63999;
    doc->OnTimerTick();
    EXPECT_EQ(doc->m_fileNo, 1);
    EXPECT_EQ(doc->m_histIndex, 0);
    EXPECT_EQ(doc->m_counter, 0);
    for (int n = 0; n < 600; ++n)
        doc->OnTimerTick();
    EXPECT_EQ(doc->m_histIndex, 0);
    EXPECT_EQ(doc->m_fileNo, 601);
}

TEST(ControlCycle, OpenLoopTickAddsOnlyTheEstimatorLine)
{
    TempDataFolder folder;
    auto doc = MakeDoc();
    const size_t before = MessageTexts(*doc).size();
    doc->OnTimerTick();
    const auto texts = MessageTexts(*doc);
    ASSERT_EQ(texts.size(), before + 1);
    // MessageTexts lists the newest line first, so texts[0] is this tick's line.
    EXPECT_EQ(texts[0].rfind("MHE at:     -2, \xCE\x94t=", 0), 0u) << texts[0];
}

// Without a model the estimator fails, so a closed loop does not run the
// controller: its slot keeps -1 and the last run's statuses are shown.
TEST(ControlCycle, ClosedLoopWithoutModelSkipsTheControllerButLogsItsLines)
{
    TempDataFolder folder;
    auto doc = MakeDoc();
    doc->m_closedLoop = 1;
    doc->m_cvStatus[4] = 2;
    // If us[0] is unchanged after the tick, the controller did not run.
    const double usBefore = doc->us[0];
    const size_t before = MessageTexts(*doc).size();
    doc->OnTimerTick();
    const auto texts = MessageTexts(*doc);
    ASSERT_EQ(texts.size(), before + 3);
    // Newest first, the variables line comes before the MPC line and the MHE line, so the
    // estimator's line was added first.
    EXPECT_EQ(texts[0], "MPC taking variables: CV 4 Hi, ");
    EXPECT_EQ(texts[1].rfind("MPC at:     -1, \xCE\x94t=", 0), 0u) << texts[1];
    EXPECT_EQ(texts[2].rfind("MHE at:     -2,", 0), 0u) << texts[2];
    EXPECT_EQ(doc->m_mpcStatus[doc->m_histIndex], -1);
    EXPECT_EQ(doc->us[0], usBefore);
}

TEST(ControlCycle, RedrawRequestComesOncePerTick)
{
    TempDataFolder folder;
    auto doc = MakeDoc();
    int requests = 0;
    doc->SetUpdateAllViewsHook([&requests] { ++requests; });
    doc->OnTimerTick();
    doc->OnTimerTick();
    EXPECT_EQ(requests, 2);
}

}  // namespace
