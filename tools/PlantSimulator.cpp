#include "PlantSimulator.h"

#include "CFile.h"
#include "NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace plant {

namespace {

// One pair: gain K, time constant tau and dead time theta in samples (20 s).
// g[l] = K (1 - a) a^(l - theta) for l >= theta, else 0, with a = exp(-1/tau):
// the step response K (1 - a^(l - theta + 1)) of a first-order lag.
struct Pair {
    double gain;
    double tau;
    int deadTime;
};

// Rows Y0..Y6: top end point, side end point, top temperature, upper reflux,
// side draw, intermediate reflux and bottom reflux temperatures. Columns
// U0..U4: top draw, side draw, bottom reflux duty, intermediate reflux duty,
// upper reflux duty. The end points answer slowly (Y1 to U3 settles only near
// the end of the 45 samples); the temperatures near a duty answer fast. Zero
// pairs are pairs without a path. The gain matrix has full column rank with
// well separated singular values, so 2 to 4 outputs can be held with 5 inputs.
constexpr Pair kPairs[kNumY][kNumU] = {
    {{2.0, 6, 4}, {0.6, 10, 6}, {1.2, 6, 4}, {0, 1, 0}, {0.4, 5, 3}},
    {{0.8, 8, 5}, {2.4, 7, 4}, {1.5, 7, 4}, {0.3, 12, 8}, {0, 1, 0}},
    {{-1.5, 4, 2}, {0, 1, 0}, {0.8, 5, 3}, {0, 1, 0}, {-1.8, 3, 1}},
    {{0, 1, 0}, {0, 1, 0}, {0.6, 6, 3}, {0.5, 5, 2}, {-2.2, 2, 1}},
    {{0.4, 6, 3}, {-1.6, 4, 2}, {1.0, 5, 2}, {0.6, 5, 2}, {0, 1, 0}},
    {{0, 1, 0}, {0.3, 7, 4}, {1.4, 4, 2}, {-1.8, 3, 1}, {0, 1, 0}},
    {{0, 1, 0}, {0, 1, 0}, {2.5, 3, 1}, {0.4, 6, 3}, {0, 1, 0}},
};

std::size_t Row(long long sample, int lag)
{
    const long long row = (sample - lag) % kModelLen;
    return static_cast<std::size_t>(row < 0 ? row + kModelLen : row);
}

}  // namespace

double PlantModel::Gain(int i, int j) const
{
    double sum = 0.0;
    for (int l = 0; l < kModelLen; ++l)
        sum += g[i][j][l];
    return sum;
}

PlantModel PlantModel::Fractionator()
{
    PlantModel model;
    for (int i = 0; i < kNumY; ++i)
        for (int j = 0; j < kNumU; ++j) {
            const Pair& p = kPairs[i][j];
            if (p.gain == 0.0)
                continue;
            const double a = std::exp(-1.0 / p.tau);
            for (int l = p.deadTime; l < kModelLen; ++l)
                model.g[i][j][l] = p.gain * (1.0 - a) * std::pow(a, l - p.deadTime);
        }
    return model;
}

PlantSimulator::PlantSimulator(const PlantSettings& settings, const PlantModel& model)
    : m_model(model), m_settings(settings), m_random(settings.seed)
{
    ComputeOutputs();
}

void PlantSimulator::Step()
{
    const double none[kNumU] = {std::nan(""), std::nan(""), std::nan(""), std::nan(""), std::nan("")};
    Step(none, none);
}

void PlantSimulator::Step(const double us[kNumU], const double rs[kNumU])
{
    ++m_sample;
    for (int j = 0; j < kNumU; ++j) {
        if (std::isnan(us[j]) || std::isnan(rs[j]) || std::isinf(us[j]))
            continue;
        const double r = std::clamp(rs[j], 0.0, 1.0);
        m_u[j] = r * m_u[j] + (1.0 - r) * us[j];
    }
    for (int i = 0; i < kNumY; ++i)
        m_drift[i] = m_settings.driftPole * m_drift[i] + m_settings.driftStd * m_normal(m_random);
    ComputeOutputs();
}

void PlantSimulator::ComputeOutputs()
{
    std::copy(m_u, m_u + kNumU, m_uPast[Row(m_sample, 0)]);
    for (int i = 0; i < kNumY; ++i) {
        double y = 0.0;
        for (int l = 0; l < kModelLen; ++l) {
            // Inputs before the first sample were at the operating point, 0.
            if (l > m_sample)
                break;
            const double* u = m_uPast[Row(m_sample, l)];
            for (int j = 0; j < kNumU; ++j)
                y += m_model.g[i][j][l] * u[j];
        }
        m_y[i] = y + m_drift[i] + m_offset[i] + m_settings.noiseStd * m_normal(m_random);
    }
}

void PlantSimulator::AddDisturbanceStep(int output, double size)
{
    if (output >= 0 && output < kNumY)
        m_offset[output] += size;
}

void PlantSimulator::WriteSlots(unsigned char* block) const
{
    auto put = [block](int slot, double value) {
        char text[kSlotBytes] = {};  // the rest of the slot is NULs
        const std::string number = ExactText(value);
        std::memcpy(text, number.data(), std::min(number.size(), kSlotBytes - 1));
        std::memcpy(block + static_cast<std::size_t>(slot) * kSlotBytes, text, kSlotBytes);
    };
    for (int i = 0; i < kNumY; ++i)
        put(i, m_y[i]);
    for (int j = 0; j < kNumU; ++j)
        put(kPlantUSlot + j, m_u[j]);
}

void PlantSimulator::ReadControl(const char16_t* block, double us[kNumU], double rs[kNumU])
{
    auto read = [block](int slot) {
        const char16_t* unit = block + static_cast<std::size_t>(slot) * kControlSlotUnits;
        if (unit[0] == u'\0')
            return std::numeric_limits<double>::quiet_NaN();
        // Narrow the text; a unit outside ASCII ends it, as no number goes on there.
        char text[kControlSlotUnits + 1] = {};
        for (std::size_t k = 0; k < kControlSlotUnits && unit[k] != u'\0' && unit[k] < 0x80; ++k)
            text[k] = static_cast<char>(unit[k]);
        return platform::AtofC(text);
    };
    for (int j = 0; j < kNumU; ++j) {
        us[j] = read(j);
        rs[j] = read(kControlRsSlot + j);
    }
}

bool PlantSimulator::WriteModelFile(const std::string& path) const
{
    std::string text;
    for (int i = 0; i < kNumY; ++i)
        for (int j = 0; j < kNumU; ++j) {
            text += "[";
            for (int l = 0; l < kModelLen; ++l) {
                text += ExactText(m_model.g[i][j][l]);
                text += l + 1 < kModelLen ? ",0,0,0," : ",0,0,0]";
            }
            text += "\nY" + std::to_string(i) + " U" + std::to_string(j) + " gain " + ExactText(m_model.Gain(i, j)) +
                    "\n";
        }
    tarvo::CFile file;
    if (!file.Open(path, tarvo::CFile::Mode::Replace))
        return false;
    if (!file.Write(text.data(), text.size())) {
        const int error = errno;
        file.Abandon();
        errno = error;
        return false;
    }
    return file.Close();
}

std::string ExactText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace plant
