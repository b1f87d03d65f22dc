/*
 * Tests of the plant simulator alone, in one process: the built-in model's shape, the step
 * response traced against its impulse coefficients, the rs filter on input 0, noise bounds and
 * seeding, disturbance offsets, the slot text written into and read from the link blocks, and the
 * model file's layout. Most tests build the simulator with Quiet settings, so outputs are exact
 * sums of coefficients and offsets; tests with the default settings check only bounds, or equality
 * between runs with the same seed.
 */
#include "PlantSimulator.h"

#include "NumberText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using plant::kNumU;
using plant::kNumY;
using plant::PlantSimulator;

// No noise and no drift, so y is the model's convolution plus the offsets alone and can be
// compared to 1e-12 or exactly.
plant::PlantSettings Quiet()
{
    plant::PlantSettings s;
    s.noiseStd = 0.0;
    s.driftStd = 0.0;
    return s;
}

TEST(PlantModel, EveryPairHasDeadTimeAndSomeAreZero)
{
    const plant::PlantModel model = plant::PlantModel::Fractionator();
    int zeroPairs = 0;
    for (int i = 0; i < kNumY; ++i)
        for (int j = 0; j < kNumU; ++j) {
            EXPECT_EQ(model.g[i][j][0], 0.0) << i << "," << j;  // no move shows in its own sample
            zeroPairs += model.Gain(i, j) == 0.0;
        }
    EXPECT_GT(zeroPairs, 0);
    // Of the 35 pairs, 12 rows of kPairs have gain 0, under the bound 35 / 2 = 17.
    EXPECT_LT(zeroPairs, kNumY * kNumU / 2);
}

// A unit step of one input with rs = 0: y_i(t) = sum_{l < t} g[i][j][l], the
// model's step response, and at the end the pair's gain.
TEST(PlantSimulator, StepResponseFollowsTheModel)
{
    for (int j = 0; j < kNumU; ++j) {
        SCOPED_TRACE(j);
        PlantSimulator sim(Quiet());
        double us[kNumU] = {}, rs[kNumU] = {};
        us[j] = 1.0;
        std::vector<double> expected(kNumY, 0.0);
        // At step t the unit move has been applied for t samples, so y(t) sums g[0..t-1]; past
        // kModelLen coefficients nothing is added and y stays at the pair's gain.
        for (int t = 1; t <= 60; ++t) {
            sim.Step(us, rs);
            if (t - 1 < plant::kModelLen)
                for (int i = 0; i < kNumY; ++i)
                    expected[i] += sim.Model().g[i][j][t - 1];
            for (int i = 0; i < kNumY; ++i)
                ASSERT_NEAR(sim.Y(i), expected[i], 1e-12) << "t=" << t << " i=" << i;
        }
        for (int i = 0; i < kNumY; ++i)
            EXPECT_NEAR(sim.Y(i), sim.Model().Gain(i, j), 1e-12);
    }
}

struct FilterCase {
    const char* name;
    double us;
    double rs;
    // With rs = 0.6 and us = 1, each step gives u = 0.6 u + 0.4: 0.4, 0.64, 0.784, which is 1 -
    // 0.6^3.
    double uAfterThree;  // input after three samples, from 0
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class PlantFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(PlantFilter, AppliesRsAsFirstOrderFilter)
{
    const FilterCase& c = GetParam();
    PlantSimulator sim(Quiet());
    const double us[kNumU] = {c.us, 0, 0, 0, 0};
    const double rs[kNumU] = {c.rs, 0, 0, 0, 0};
    for (int t = 0; t < 3; ++t)
        sim.Step(us, rs);
    EXPECT_NEAR(sim.U(0), c.uAfterThree, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantFilter,
    ::testing::Values(FilterCase{"NoFilter", 1.0, 0.0, 1.0},
                      FilterCase{"PointSix", 1.0, 0.6, 1.0 - 0.6 * 0.6 * 0.6},
                      FilterCase{"Hold", 1.0, 1.0, 0.0},
                      FilterCase{"AboveOneHolds", 1.0, 1.5, 0.0},
                      FilterCase{"BelowZeroIsDirect", -0.5, -2.0, -0.5},
                      FilterCase{"NoCommand", std::nan(""), 0.0, 0.0},
                      FilterCase{"NoFactor", 1.0, std::nan(""), 0.0},
                      FilterCase{"InfiniteCommand", INFINITY, 0.0, 0.0}),
    [](const ::testing::TestParamInfo<FilterCase>& row) { return std::string(row.param.name); });

TEST(PlantSimulator, HeldInputsStayNearTheOperatingPoint)
{
    // With the drift pole 0.989 and sigma 0.001, the drift's stationary deviation is about 0.001 /
    // sqrt(1 - 0.989^2), roughly 0.0068, well under the bound of 0.1; a worst value above 0 shows
    // that the noise is present.
    PlantSimulator sim;  // default noise and drift
    double worst = 0.0;
    for (int t = 0; t < 3000; ++t) {
        sim.Step();
        for (int i = 0; i < kNumY; ++i)
            worst = std::max(worst, std::fabs(sim.Y(i)));
    }
    EXPECT_GT(worst, 0.0);
    EXPECT_LT(worst, 0.1);
}

TEST(PlantSimulator, SeedDecidesTheNoise)
{
    plant::PlantSettings a, b;
    b.seed = 2;
    PlantSimulator first(a), same(a), other(b);
    for (int t = 0; t < 5; ++t) {
        first.Step();
        same.Step();
        other.Step();
    }
    // An exact comparison holds because the same seed gives the same draws from mt19937_64 in the
    // same order.
    EXPECT_EQ(first.Y(0), same.Y(0));
    EXPECT_NE(first.Y(0), other.Y(0));
}

TEST(PlantSimulator, DisturbanceStepShiftsOneOutputForGood)
{
    PlantSimulator sim(Quiet());
    // The offset is added at the next computed output, so every sample, the first included, is
    // exactly 0.5 on output 3 while the inputs stay at 0.
    sim.AddDisturbanceStep(3, 0.5);
    sim.AddDisturbanceStep(7, 9.0);  // no such output: ignored
    for (int t = 0; t < 10; ++t) {
        sim.Step();
        for (int i = 0; i < kNumY; ++i)
            ASSERT_EQ(sim.Y(i), i == 3 ? 0.5 : 0.0);
    }
}

TEST(PlantSimulator, SlotsHoldExactTextAndLeaveTheRest)
{
    PlantSimulator sim;
    const double us[kNumU] = {0.3, -0.2, 0.1, 0.05, -0.7};
    const double rs[kNumU] = {0.6, 0.6, 0.6, 0.6, 0.6};
    for (int t = 0; t < 20; ++t)
        sim.Step(us, rs);
    // The 0xAB filler shows any byte written past slot 11; slots 0-11 hold the seven outputs
    // followed by the five inputs.
    std::vector<unsigned char> block(plant::kPlantBlockBytes, 0xAB);
    sim.WriteSlots(block.data());
    for (int s = 0; s < 12; ++s) {
        const char* slot = reinterpret_cast<const char*>(block.data()) + s * plant::kSlotBytes;
        // A NUL inside the slot keeps AtofC from reading into the next slot.
        ASSERT_NE(std::memchr(slot, '\0', plant::kSlotBytes), nullptr);
        const double expected = s < kNumY ? sim.Y(s) : sim.U(s - kNumY);
        EXPECT_EQ(platform::AtofC(slot), expected) << s;
    }
    for (std::size_t b = 12 * plant::kSlotBytes; b < block.size(); ++b)
        ASSERT_EQ(block[b], 0xAB);
}

TEST(PlantSimulator, ReadControlIsBoundedAndKnowsEmptySlots)
{
    // 1280 bytes hold 640 UTF-16 units: 20 slots of 32.
    std::vector<char16_t> block(plant::kControlBlockBytes / 2, u'\0');
    auto put = [&block](int slot, const std::u16string& text) {
        std::copy(text.begin(), text.end(), block.begin() + slot * plant::kControlSlotUnits);
    };
    // This decimal reads back as the same double as 0.6, which the expectation below checks
    // exactly.
    put(0, u"0.599999999999999977796");
    put(1, u"abc");                            // garbled: atof gives 0
    put(2, std::u16string(32, u'1'));          // fills the slot, no NUL: read 32 units only
    put(3, std::u16string(u"2.5") + u'\u00e9' + u"7");  // non-ASCII ends the number
    // slot 4 empty: no command
    put(5, u"0.6");
    put(6, u"1.e-05");
    put(10, u"9");                             // beyond rs: never read
    double us[kNumU], rs[kNumU];
    PlantSimulator::ReadControl(block.data(), us, rs);
    EXPECT_EQ(us[0], 0.6);
    EXPECT_EQ(us[1], 0.0);
    EXPECT_EQ(us[2], std::strtod(std::string(32, '1').c_str(), nullptr));
    EXPECT_EQ(us[3], 2.5);
    EXPECT_TRUE(std::isnan(us[4]));
    EXPECT_EQ(rs[0], 0.6);
    EXPECT_EQ(rs[1], 1e-5);
    // Slots 7-9 were left empty, so their first unit is NUL and they give NaN.
    for (int j = 2; j < kNumU; ++j)
        EXPECT_TRUE(std::isnan(rs[j]));
}

TEST(PlantSimulator, ModelFileHoldsSeventyLinesOfGroupsOfFour)
{
    const std::string path = ::testing::TempDir() + "plant-model-" + std::to_string(getpid()) + ".txt";
    PlantSimulator sim;
    ASSERT_TRUE(sim.WriteModelFile(path));
    std::ifstream in(path);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        if (lines % 2 == 1) {
            EXPECT_EQ(line.front(), '[');
            EXPECT_EQ(line.back(), ']');
            // Each of the kModelLen coefficients is followed by three zeros, giving 4 * kModelLen
            // numbers and one comma fewer.
            EXPECT_EQ(std::count(line.begin(), line.end(), ','), 4 * plant::kModelLen - 1);
        }
    }
    // Each of the 35 pairs writes a coefficient line and a line naming the pair.
    EXPECT_EQ(lines, 2 * kNumY * kNumU);
    std::remove(path.c_str());
    // The folder does not exist, so the file cannot be opened and the write returns false.
    EXPECT_FALSE(sim.WriteModelFile("/nonexistent-folder/model.txt"));
}

}  // namespace
