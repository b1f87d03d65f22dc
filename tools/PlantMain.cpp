// tarvo-plant: a substitute plant program for trials of the controller.
//
// Creates the two plant link blocks of this machine (owner only), writes the
// simulated outputs and inputs into the plant block every period, reads the
// controller's us and rs, and removes both blocks when it ends (after --steps
// samples, or on SIGINT, SIGTERM or SIGHUP).
#include "NumberText.h"
#include "PlantLinkName.h"
#include "PlantSimulator.h"
#include "SharedMemory.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: tarvo-plant [options]\n"
    "  --period-ms N                 sample period in milliseconds (default 20000)\n"
    "  --seed N                      seed of the noise and drift (default 1)\n"
    "  --steps N                     stop after N samples (default: run until a signal)\n"
    "  --disturbance-step S:Y:SIZE   at sample S shift output Y (0-6) by SIZE for good;\n"
    "                                may be given more than once\n"
    "  --write-model PATH            write the plant's model as a model file and exit\n"
    "  --run                         with --write-model: run the plant afterwards\n";

struct Options {
    unsigned long periodMs = 20000;
    uint64_t seed = 1;
    long long steps = -1;  // -1: until a signal
    std::multimap<long long, std::pair<int, double>> disturbances;  // sample -> (output, size)
    std::string modelPath;
    bool run = false;
};

bool ParseInteger(const char* text, long long low, long long& value)
{
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low)
        return false;
    value = parsed;
    return true;
}

bool ParseDisturbance(const std::string& text, Options& options)
{
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos)
        return false;
    long long sample = 0, output = 0;
    if (!ParseInteger(text.substr(0, first).c_str(), 1, sample) ||
        !ParseInteger(text.substr(first + 1, second - first - 1).c_str(), 0, output) || output >= plant::kNumY)
        return false;
    const std::string sizeText = text.substr(second + 1);
    char* end = nullptr;
    const double size = platform::StrtodC(sizeText.c_str(), &end);
    if (sizeText.empty() || *end != '\0')
        return false;
    options.disturbances.emplace(sample, std::make_pair(static_cast<int>(output), size));
    return true;
}

// 0: run; 1: exit 0 (help); 2: usage error.
int ParseOptions(int argc, char** argv, Options& options)
{
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        const bool hasValue = k + 1 < argc;
        long long number = 0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 1;
        } else if (arg == "--run") {
            options.run = true;
        } else if (arg == "--period-ms" && hasValue && ParseInteger(argv[k + 1], 1, number) && number <= 86400000) {
            options.periodMs = static_cast<unsigned long>(number);
            ++k;
        } else if (arg == "--seed" && hasValue && ParseInteger(argv[k + 1], 0, number)) {
            options.seed = static_cast<uint64_t>(number);
            ++k;
        } else if (arg == "--steps" && hasValue && ParseInteger(argv[k + 1], 0, number)) {
            options.steps = number;
            ++k;
        } else if (arg == "--disturbance-step" && hasValue && ParseDisturbance(argv[k + 1], options)) {
            ++k;
        } else if (arg == "--write-model" && hasValue && argv[k + 1][0] != '\0') {
            options.modelPath = argv[k + 1];
            ++k;
        } else {
            std::fprintf(stderr, "tarvo-plant: bad option or value: %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    return 0;
}

// Waits until `deadline` or a stop signal; true when a signal came. The stop
// signals are blocked and taken here synchronously, so no handler is needed.
bool WaitForStop(const sigset_t& stopSignals, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return false;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        const int signal = sigtimedwait(&stopSignals, nullptr, &timeout);
        if (signal > 0)
            return true;
        if (signal < 0 && errno != EAGAIN && errno != EINTR)
            return false;
    }
}

// The log (stdout, a file in trials) takes one line at a time; a write
// that fails (a file-size limit, a full disk) is told on stderr once, and
// the plant runs on without its log.
void FlushLog()
{
    static bool told = false;
    int error = 0;
    if (std::fflush(stdout) != 0)
        error = errno;
    else if (std::ferror(stdout))
        error = errno != 0 ? errno : EIO;
    else
        return;
    std::clearerr(stdout);
    if (told)
        return;
    told = true;
    std::fprintf(stderr, "tarvo-plant: cannot write the log: %s; the plant runs on without it\n",
                 std::strerror(error));
}

void PrintSample(const plant::PlantSimulator& sim)
{
    std::printf("%lld  y", sim.Sample());
    for (int i = 0; i < plant::kNumY; ++i)
        std::printf(" %9.5f", sim.Y(i));
    std::printf("   u");
    for (int j = 0; j < plant::kNumU; ++j)
        std::printf(" %9.5f", sim.U(j));
    std::printf("\n");
    FlushLog();
}

int RunPlant(const Options& options)
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);

    const platform::PlantLinkBlockNames names = platform::BlockNames();
    platform::OwnedSharedBlock plantBlock, controlBlock;
    // A block left by a run that was killed is taken over.
    if (!plantBlock.Create(names.plantToControl, plant::kPlantBlockBytes, platform::CreateMode::ReuseExisting) ||
        !controlBlock.Create(names.controlToPlant, plant::kControlBlockBytes, platform::CreateMode::ReuseExisting)) {
        std::fprintf(stderr, "tarvo-plant: cannot create the shared-memory blocks: %s\n", std::strerror(errno));
        return 1;
    }
    auto* plantView = static_cast<unsigned char*>(plantBlock.View());
    auto* controlView = static_cast<char16_t*>(controlBlock.View());
    std::memset(plantView, 0, plant::kPlantBlockBytes);
    std::memset(controlView, 0, plant::kControlBlockBytes);  // no command until the controller writes

    plant::PlantSettings settings;
    settings.seed = options.seed;
    plant::PlantSimulator sim(settings);
    sim.WriteSlots(plantView);
    std::printf("tarvo-plant: blocks %s and %s, period %lu ms\n", names.plantToControl.c_str(),
                names.controlToPlant.c_str(), options.periodMs);
    PrintSample(sim);

    auto next = std::chrono::steady_clock::now();
    for (long long sample = 1; options.steps < 0 || sample <= options.steps; ++sample) {
        next += std::chrono::milliseconds(options.periodMs);
        if (WaitForStop(stopSignals, next))
            break;
        const auto range = options.disturbances.equal_range(sample);
        for (auto it = range.first; it != range.second; ++it)
            sim.AddDisturbanceStep(it->second.first, it->second.second);
        double us[plant::kNumU], rs[plant::kNumU];
        plant::PlantSimulator::ReadControl(controlView, us, rs);
        sim.Step(us, rs);
        sim.WriteSlots(plantView);
        PrintSample(sim);
    }
    std::printf("tarvo-plant: stopped, blocks removed\n");
    FlushLog();
    return 0;  // the blocks are unmapped and unlinked as they go out of scope
}

}  // namespace

int main(int argc, char** argv)
{
    // Past a file-size limit a write fails (EFBIG) and is told, rather than
    // ending the plant in the middle of its model file or its log.
    std::signal(SIGXFSZ, SIG_IGN);
    Options options;
    switch (ParseOptions(argc, argv, options)) {
    case 1:
        return 0;
    case 2:
        return 2;
    default:
        break;
    }
    if (!options.modelPath.empty()) {
        if (!plant::PlantSimulator(plant::PlantSettings()).WriteModelFile(options.modelPath)) {
            std::fprintf(stderr, "tarvo-plant: cannot write %s: %s\n", options.modelPath.c_str(),
                         std::strerror(errno));
            return 1;
        }
        std::printf("tarvo-plant: model written to %s\n", options.modelPath.c_str());
        FlushLog();
        if (!options.run)
            return 0;
    }
    return RunPlant(options);
}
