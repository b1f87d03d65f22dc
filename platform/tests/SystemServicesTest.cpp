#include "DataFolder.h"
#include "SystemServices.h"

#include <gtest/gtest.h>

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

TEST(SystemServices, MonotonicClockNeverGoesBack)
{
    int64_t last = platform::MonotonicMs();
    for (int n = 0; n < 1000; ++n) {
        const int64_t now = platform::MonotonicMs();
        ASSERT_GE(now, last);
        last = now;
    }
    EXPECT_GT(last, 0);
}

}  // namespace
