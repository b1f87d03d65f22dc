// The controller closing the loop on the substitute plant: the plant and the
// cycle step in lockstep through the real shared-memory blocks, the model
// comes from the plant's own model file.
#include "CTarvoDoc.h"
#include "DataFolder.h"
#include "DocFixture.h"
#include "ModelFile.h"
#include "PlantLinkName.h"
#include "PlantSimulator.h"
#include "SharedMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

constexpr int kNY = CTarvoDoc::NY;
constexpr int kNU = CTarvoDoc::NU;

class ClosedLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto names = platform::BlockNames();
        ASSERT_TRUE(m_plantBlock.Create(names.plantToControl, CTarvoDoc::kPlantBlockBytes,
                                        platform::CreateMode::Exclusive));
        ASSERT_TRUE(m_controlBlock.Create(names.controlToPlant, CTarvoDoc::kControlBlockBytes,
                                          platform::CreateMode::Exclusive));
        plant::PlantSettings quiet;
        quiet.noiseStd = 0;
        quiet.driftStd = 0;
        m_plant = std::make_unique<plant::PlantSimulator>(quiet);
        m_plant->WriteSlots(PlantView());
        ASSERT_TRUE(m_plant->WriteModelFile(platform::DataPath("test.txt")));

        m_doc = std::make_unique<CTarvoDoc>(tarvo::kCyclePeriodMs, false);
        ASSERT_EQ(m_doc->m_plantRunning, 1);
        ASSERT_TRUE(ReadModelFile(*m_doc, platform::DataPath("test.txt")));
    }

    unsigned char* PlantView() { return static_cast<unsigned char*>(m_plantBlock.View()); }
    const char16_t* ControlView() { return static_cast<const char16_t*>(m_controlBlock.View()); }

    // One cycle: the controller's tick, then one plant sample on what it sent.
    void Cycle()
    {
        const auto before = Snapshot();
        m_doc->OnTimerTick();
        const int slot = m_doc->m_histIndex;
        ASSERT_EQ(m_doc->m_mheStatus[slot], 0) << "cycle " << m_cycles;
        if (m_doc->m_closedLoop) {
            ASSERT_EQ(m_doc->m_mpcStatus[slot], 0) << "cycle " << m_cycles;
        }
        for (int j = 0; j < kNU; ++j) {
            const double u = m_doc->us[j];
            ASSERT_GE(u, m_doc->umpcLO[j] - 1e-9) << "input " << j << " cycle " << m_cycles;
            ASSERT_LE(u, m_doc->umpcHI[j] + 1e-9) << "input " << j << " cycle " << m_cycles;
            const double move = u - before.us[j];
            ASSERT_LE(move, m_doc->DumpcHI[j] + 1e-9) << "input " << j << " cycle " << m_cycles;
            ASSERT_GE(move, m_doc->DumpcLO[j] - 1e-9) << "input " << j << " cycle " << m_cycles;
        }
        double us[kNU], rs[kNU];
        plant::PlantSimulator::ReadControl(ControlView(), us, rs);
        m_plant->Step(us, rs);
        m_plant->WriteSlots(PlantView());
        ++m_cycles;
    }

    struct State {
        double us[kNU];
    };
    State Snapshot() const
    {
        State s{};
        for (int j = 0; j < kNU; ++j)
            s.us[j] = m_doc->us[j];
        return s;
    }

    double PlotRange(int i) const { return m_doc->ypltHI[i] - m_doc->ypltLO[i]; }

    TempDataFolder m_folder;
    platform::OwnedSharedBlock m_plantBlock;
    platform::OwnedSharedBlock m_controlBlock;
    std::unique_ptr<plant::PlantSimulator> m_plant;
    std::unique_ptr<CTarvoDoc> m_doc;
    int m_cycles = 0;
};

TEST_F(ClosedLoop, HoldsSetpointsAndLimitsAndRejectsAnUnmeasuredDisturbance)
{
    // Two outputs at setpoints, one between two limits, one under a high limit.
    {
        auto lock = m_doc->LockDocument();
        m_doc->m_type[0] = 1;
        m_doc->ys[0] = 0.3;
        m_doc->m_type[2] = 1;
        m_doc->ys[2] = -0.2;
        m_doc->m_type[4] = 4;
        m_doc->ysH[4] = 0.15;
        m_doc->ysL[4] = -0.15;
        m_doc->m_type[5] = 2;
        m_doc->ysH[5] = 0.1;
        for (int i = 0; i < kNY; ++i)
            m_doc->ysTraj[i] = 8;
        for (int j = 0; j < kNU; ++j)
            m_doc->usTraj[j] = 8;
    }
    for (int n = 0; n < 5; ++n)
        Cycle();  // open loop: the estimator settles on the flat history
    m_doc->m_closedLoop = 1;
    for (int n = 0; n < 150; ++n)
        Cycle();

    auto settled = [&](const char* phase) {
        SCOPED_TRACE(phase);
        EXPECT_NEAR(m_plant->Y(0), 0.3, 0.02 * PlotRange(0));
        EXPECT_NEAR(m_plant->Y(2), -0.2, 0.02 * PlotRange(2));
        EXPECT_LE(m_plant->Y(4), 0.15 + 0.01 * PlotRange(4));
        EXPECT_GE(m_plant->Y(4), -0.15 - 0.01 * PlotRange(4));
        EXPECT_LE(m_plant->Y(5), 0.1 + 0.01 * PlotRange(5));
    };
    settled("after closing the loop");

    // An unmeasured step on output 0: the drift estimate takes it up and the
    // controller brings the output back without offset.
    m_plant->AddDisturbanceStep(0, 0.25);
    for (int n = 0; n < 150; ++n)
        Cycle();
    settled("after the disturbance");
    EXPECT_NEAR(m_doc->m_yEstHist[m_doc->m_histIndex][0], m_plant->Y(0), 0.01);
}

}  // namespace
