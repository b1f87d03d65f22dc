#include "DataFolder.h"
#include "SystemServices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <regex>

namespace {

TEST(DataFolder, ComesFromJtHomeElseHome)
{
    const char* oldJt = std::getenv("JT_HOME");
    const std::string saved = oldJt ? oldJt : "";
    setenv("JT_HOME", "/srv/plant/", 1);
    EXPECT_EQ(platform::DataFolder(), "/srv/plant");
    EXPECT_EQ(platform::DataPath("PLT/3.txt"), "/srv/plant/PLT/3.txt");
    unsetenv("JT_HOME");
    EXPECT_EQ(platform::DataFolder(), std::string(std::getenv("HOME")) + "/Jt");
    if (oldJt)
        setenv("JT_HOME", saved.c_str(), 1);
}

TEST(SystemServices, TimeOfDayIsEightCharacters)
{
    EXPECT_TRUE(std::regex_match(platform::TimeOfDayText(), std::regex("([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]")));
}

// The elapsed times of the cycle are differences of this clock: it must be the
// machine's monotonic clock (never set back, unlike the time of day) counted in
// whole milliseconds. The steady clock of the standard library is that clock,
// so a reading taken between two of its readings lies between them.
TEST(SystemServices, MonotonicMsIsTheSteadyClockInMilliseconds)
{
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    const int64_t before = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    const int64_t now = platform::MonotonicMs();
    const int64_t after = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

}  // namespace
