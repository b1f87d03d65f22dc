#include "PlantLinkName.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

const char kExampleGuid[] = "{ABCDEFAB-CDEF-ABCD-EFAB-CDEFABCDEFAB}";

struct SuffixCase {
    const char* name;
    std::string computerName;
    std::string guid;
    std::string suffix;
};

void PrintTo(const SuffixCase& c, std::ostream* os) { *os << c.name; }

class PlantLinkSuffix : public ::testing::TestWithParam<SuffixCase> {};

TEST_P(PlantLinkSuffix, FromNameAndGuid)
{
    const SuffixCase& c = GetParam();
    EXPECT_EQ(platform::PlantLinkSuffix(c.computerName, c.guid), c.suffix);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantLinkSuffix,
    ::testing::Values(
        SuffixCase{"Example", "ABCDEFG", kExampleGuid, "EDCDCBAFED"},
        SuffixCase{"NameOfThree", "XYZ", kExampleGuid, "XDCBAFED"},
        SuffixCase{"NameOfFour", "WXYZ", kExampleGuid, "XWDCBAFED"},
        SuffixCase{"NameOfTwo", "AB", kExampleGuid, "DCBAFED"},
        SuffixCase{"EmptyName", "", kExampleGuid, "DCBAFED"},
        SuffixCase{"ZeroGuid", "ABCDEFG", "{00000000-0000-0000-0000-000000000000}", "EDC0000000"},
        SuffixCase{"ShortGuid", "ABCDEFG", "{ABCDEFGH}", "EDCDCBA{"},
        // One character is one code point: the reversal keeps "é" whole.
        SuffixCase{"Utf8Name", "h\xC3\xA9llo", kExampleGuid, "l\xC3\xA9hDCBAFED"},
        // Only the first 106 characters of the name count.
        SuffixCase{"LongName", std::string(100, 'a') + "bcdefghijk", kExampleGuid, "edcDCBAFED"}),
    [](const ::testing::TestParamInfo<SuffixCase>& row) { return std::string(row.param.name); });

TEST(PlantLinkName, ExampleBlockNames)
{
    const auto names = platform::BlockNamesForSuffix(platform::PlantLinkSuffix("ABCDEFG", kExampleGuid));
    EXPECT_EQ(names.plantToControl, "Global\\plantTOcontrol_7X5EDCDCBAFED");
    EXPECT_EQ(names.controlToPlant, "Global\\controlTOplant_7X5EDCDCBAFED");
}

TEST(PlantLinkName, GuidFromMachineId)
{
    EXPECT_EQ(platform::GuidFromMachineId("0123456789abcdef0123456789ABCDEF\n"),
              "{01234567-89AB-CDEF-0123-456789ABCDEF}");
    EXPECT_EQ(platform::GuidFromMachineId(""), "");
    EXPECT_EQ(platform::GuidFromMachineId("0123456789abcdef0123456789abcde\n"), "");   // 31 digits
    EXPECT_EQ(platform::GuidFromMachineId("0123456789abcdef0123456789abcdeg\n"), "");  // not hex
}

TEST(PlantLinkName, ThisMachineIsStableAndFitsTheNameLength)
{
    const std::string guid = platform::MachineGuid();
    ASSERT_EQ(guid.size(), 38u);
    EXPECT_EQ(guid.front(), '{');
    EXPECT_EQ(guid.back(), '}');
    const auto names = platform::BlockNames();
    EXPECT_EQ(names.plantToControl, platform::BlockNames().plantToControl);
    EXPECT_LE(names.plantToControl.size(), 35u);
    EXPECT_LE(names.controlToPlant.size(), 35u);
}

}  // namespace
