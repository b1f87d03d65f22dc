/*
 * Checks two number-text conversions: FormatGcvt21 must produce fixed texts that strtod reads back
 * bit-exact, and AtofC must read text the way atof does. Both are table-driven. A last test
 * switches LC_NUMERIC to a comma-decimal locale to show that neither result depends on the process
 * locale.
 */
#include "NumberText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

namespace {

struct GcvtCase {
    const char* name;
    double value;
    const char* text;
};

// gtest prints a failing parameter through this overload, so reports show the case name instead of
// raw bytes.
void PrintTo(const GcvtCase& c, std::ostream* os) { *os << c.name; }

class Gcvt21 : public ::testing::TestWithParam<GcvtCase> {};

TEST_P(Gcvt21, TextAndRoundTrip)
{
    const GcvtCase& c = GetParam();
    const std::string text = platform::FormatGcvt21(c.value);
    EXPECT_EQ(text, c.text);
    EXPECT_LE(text.size(), platform::kGcvt21MaxChars);
    // The plant reads the text with atof: every finite value comes back bit-exact.
    const double back = std::strtod(text.c_str(), nullptr);
    // NaN never compares equal, even to itself, so only NaN-ness is checked.
    if (std::isnan(c.value)) {
        EXPECT_TRUE(std::isnan(back));
    } else {
        // memcmp rather than EXPECT_EQ, because 0.0 == -0.0 would let a lost sign pass.
        EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << text;
    }
}

// The largest double below 1e21, the last value the table expects in fixed notation; 1e21 itself
// switches to an exponent.
const double kMaxBelow1e21 = std::nextafter(1e21, 0.0);

INSTANTIATE_TEST_SUITE_P(
    Values, Gcvt21,
    ::testing::Values(
        GcvtCase{"PointSix", 0.6, "0.599999999999999977796"},
        GcvtCase{"MinusPointSix", -0.6, "-0.599999999999999977796"},
        GcvtCase{"One", 1.0, "1."},
        GcvtCase{"Hundred", 100.0, "100."},
        GcvtCase{"OneAndHalf", 1.5, "1.5"},
        GcvtCase{"Half", 0.5, "0.5"},
        GcvtCase{"Zero", 0.0, "0."},
        GcvtCase{"MinusZero", -0.0, "-0."},
        GcvtCase{"PointOne", 0.1, "0.100000000000000005551"},
        GcvtCase{"JustBelowPointOne", 0.09999999999999999, "9.99999999999999916733e-02"},
        GcvtCase{"SmallExponent", 0.0025, "2.50000000000000005204e-03"},
        GcvtCase{"TenToMinusFive", 1e-5, "1.0000000000000000818e-05"},
        GcvtCase{"Decimal", 123456.789, "123456.789000000004307"},
        GcvtCase{"TenToTwenty", 1e20, "100000000000000000000."},
        GcvtCase{"LargestDecimal", kMaxBelow1e21, "999999999999999868928."},
        GcvtCase{"TenToTwentyOne", 1e21, "1.e+21"},
        GcvtCase{"Denormal", 5e-324, "4.94065645841246544177e-324"},
        GcvtCase{"MinusMax", -DBL_MAX, "-1.79769313486231570815e+308"},
        GcvtCase{"Infinity", std::numeric_limits<double>::infinity(), "inf"},
        GcvtCase{"MinusInfinity", -std::numeric_limits<double>::infinity(), "-inf"},
        GcvtCase{"NaN", std::numeric_limits<double>::quiet_NaN(), "nan"}),
    [](const ::testing::TestParamInfo<GcvtCase>& row) { return std::string(row.param.name); });

struct AtofCase {
    const char* name;
    const char* text;
    double value;
};

void PrintTo(const AtofCase& c, std::ostream* os) { *os << c.name; }

class AtofC : public ::testing::TestWithParam<AtofCase> {};

TEST_P(AtofC, ReadsLikeAtof)
{
    const AtofCase& c = GetParam();
    EXPECT_EQ(platform::AtofC(c.text), c.value);
}

// As with atof, leading blanks are skipped and reading stops at the first character that cannot
// continue a number. No number gives 0, and an overflowing exponent gives infinity.
INSTANTIATE_TEST_SUITE_P(
    Texts, AtofC,
    ::testing::Values(AtofCase{"Plain", "1.5", 1.5},
                      AtofCase{"LeadingBlanks", " \t 2.25", 2.25},
                      AtofCase{"Exponent", "1.e-05", 1e-5},
                      AtofCase{"NumericPrefix", "3.5kg", 3.5},
                      AtofCase{"CommaIsNoDecimalPoint", "1,5", 1.0},
                      AtofCase{"NoNumber", "abc", 0.0},
                      AtofCase{"Empty", "", 0.0},
                      AtofCase{"Huge", "1e999", std::numeric_limits<double>::infinity()}),
    [](const ::testing::TestParamInfo<AtofCase>& row) { return std::string(row.param.name); });

// The process locale must not change the texts: a console that forgot to reset
// LC_NUMERIC would otherwise send "0,6" to the plant.
TEST(NumberTextLocale, IndependentOfProcessLocale)
{
    // Locale names are spelled differently between systems, so several are tried and the first one
    // installed is used.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    const char* chosen = nullptr;
    // Copied into a string because the pointer setlocale returns may be overwritten by the next
    // setlocale call.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* name : names)
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            chosen = name;
            break;
        }
    // A failed setlocale leaves the locale unchanged, so returning here leaves nothing to restore.
    ASSERT_NE(chosen, nullptr) << "no comma-decimal locale installed (scripts/test.sh generates "
                                  "de_DE.UTF-8: localedef -i de_DE -f UTF-8 de_DE.UTF-8)";
    const std::string text = platform::FormatGcvt21(0.6);
    const double back = platform::AtofC("0.25");
    // Restored as soon as both conversions have run and before any check, so the rest of the test
    // program runs in the old locale.
    std::setlocale(LC_NUMERIC, old.c_str());
    EXPECT_EQ(text, "0.599999999999999977796");
    EXPECT_EQ(back, 0.25);
}

}  // namespace
