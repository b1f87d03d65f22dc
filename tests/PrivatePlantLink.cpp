// Linked into every test program: before main, the plant link's suffix is set
// to a value of this process alone, so a test's documents and blocks never
// meet a plant that runs on the machine, nor the blocks of another test
// running at the same time. Programs that a test starts inherit the value.
#include "PlantLinkName.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// "t", the process id and two characters of the clock: at most 10 characters,
// like the machine's suffix. The clock part keeps a block left behind by a
// killed test from meeting a later process that gets the same id.
std::string PrivateSuffix()
{
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const auto ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count() / 1000);
    std::string suffix = "t" + std::to_string(static_cast<long>(getpid()));
    suffix += kDigits[ticks % 36];
    suffix += kDigits[(ticks / 36) % 36];
    return suffix;
}

const bool g_privateLink = [] {
    setenv(platform::kPlantSuffixVariable, PrivateSuffix().c_str(), 1);
    return true;
}();

}  // namespace
