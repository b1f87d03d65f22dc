/*
 * Checks how the names of the two shared blocks between plant and control are built. The suffix
 * comes from the computer name and the machine GUID, the GUID comes from machine-id text, and an
 * environment variable can replace the suffix. The tables pin exact suffixes for unusual names and
 * GUIDs. SuffixVariable sets or removes the variable for one scope and puts back what it found.
 */
#include "PlantLinkName.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>

namespace {

const char kExampleGuid[] = "{ABCDEFAB-CDEF-ABCD-EFAB-CDEFABCDEFAB}";

struct SuffixCase {
    const char* name;
    std::string computerName;
    std::string guid;
    std::string suffix;
};

void PrintTo(const SuffixCase& c, std::ostream* os) { *os << c.name; }

// Sets (or, with nullopt, removes) TARVO_PLANT_SUFFIX for its lifetime.
class SuffixVariable {
public:
    explicit SuffixVariable(const std::optional<std::string>& value)
    {
        if (const char* old = std::getenv(platform::kPlantSuffixVariable))
            m_old = old;
        if (value)
            setenv(platform::kPlantSuffixVariable, value->c_str(), 1);
        else
            unsetenv(platform::kPlantSuffixVariable);
    }
    ~SuffixVariable()
    {
        if (m_old)
            setenv(platform::kPlantSuffixVariable, m_old->c_str(), 1);
        else
            unsetenv(platform::kPlantSuffixVariable);
    }

private:
    // Empty when the variable was unset, so the destructor can tell unset from set-to-empty and
    // restore exactly that.
    std::optional<std::string> m_old;
};

class PlantLinkSuffix : public ::testing::TestWithParam<SuffixCase> {};

TEST_P(PlantLinkSuffix, FromNameAndGuid)
{
    const SuffixCase& c = GetParam();
    EXPECT_EQ(platform::PlantLinkSuffix(c.computerName, c.guid), c.suffix);
}

// The table expects an empty name and a two-character name to give the same suffix, and short or
// all-zero GUIDs to still give a suffix rather than fail.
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
    // Thirty-two hex digits in either case, plus a trailing newline, become an upper-case GUID in
    // braces grouped 8-4-4-4-12; any other input gives an empty string.
    EXPECT_EQ(platform::GuidFromMachineId("0123456789abcdef0123456789ABCDEF\n"),
              "{01234567-89AB-CDEF-0123-456789ABCDEF}");
    EXPECT_EQ(platform::GuidFromMachineId(""), "");
    EXPECT_EQ(platform::GuidFromMachineId("0123456789abcdef0123456789abcde\n"), "");   // 31 digits
    EXPECT_EQ(platform::GuidFromMachineId("0123456789abcdef0123456789abcdeg\n"), "");  // not hex
}

TEST(PlantLinkName, ThisMachineIsStableAndFitsTheNameLength)
{
    // Removes any override so the names below come from this machine.
    SuffixVariable unset(std::nullopt);
    const std::string guid = platform::MachineGuid();
    // 38 characters: 32 hex digits, four hyphens and the two braces.
    ASSERT_EQ(guid.size(), 38u);
    EXPECT_EQ(guid.front(), '{');
    EXPECT_EQ(guid.back(), '}');
    const auto names = platform::BlockNames();
    // Building the names twice must give the same text.
    EXPECT_EQ(names.plantToControl, platform::BlockNames().plantToControl);
    EXPECT_LE(names.plantToControl.size(), 35u);
    EXPECT_LE(names.controlToPlant.size(), 35u);
}

// The variable replaces the machine's suffix for both programs; unset or
// empty, the machine's suffix applies.
TEST(PlantLinkName, SuffixVariableOverridesTheMachine)
{
    std::string machine;
    {
        SuffixVariable unset(std::nullopt);
        // With the variable unset, the no-argument form must equal the two-argument form given
        // this machine's name and GUID.
        machine = platform::PlantLinkSuffix();
        EXPECT_EQ(machine, platform::PlantLinkSuffix(platform::ComputerName(), platform::MachineGuid()));
    }
    {
        SuffixVariable chosen(std::string("t4242ab"));
        EXPECT_EQ(platform::PlantLinkSuffix(), "t4242ab");
        EXPECT_EQ(platform::BlockNames().plantToControl, "Global\\plantTOcontrol_7X5t4242ab");
        EXPECT_EQ(platform::BlockNames().controlToPlant, "Global\\controlTOplant_7X5t4242ab");
    }
    {
        SuffixVariable empty(std::string(""));
        EXPECT_EQ(platform::PlantLinkSuffix(), machine);
    }
}

// Test programs run with a suffix of their own, never the machine's.
TEST(PlantLinkName, TestProgramsHaveAPrivateSuffix)
{
    // The variable must already be set when the test program starts; nothing in this file sets it
    // for this test.
    const char* value = std::getenv(platform::kPlantSuffixVariable);
    ASSERT_NE(value, nullptr);
    // rfind at position 0 can match only at the start, so this checks that the value begins with t
    // followed by this process's id.
    EXPECT_EQ(std::string(value).rfind("t" + std::to_string(getpid()), 0), 0u) << value;
    EXPECT_LE(platform::BlockNames().plantToControl.size(), 35u);
}

}  // namespace
