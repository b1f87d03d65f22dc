// A substitute plant for trials: a stable 7-output, 5-input fractionator
// simulated from an impulse-response model of its own.
//
// Sample t (one per period of the plant program):
//   u_j(t) = r_j u_j(t-1) + (1 - r_j) us_j          (first-order filter; r = rs in [0, 1])
//   y_i(t) = sum_j sum_{l=0..44} g[i][j][l] u_j(t-l) + d_i(t) + o_i + e_i(t)
//   d_i(t) = p d_i(t-1) + sigma_d w_i(t)             (slow unmeasured drift)
// with g the model below, o_i the sum of the disturbance steps added so far and
// e, w white Gaussian noise. The same model in velocity form is
// dy(t) = sum_l g[l] du(t-l), the form the controller's model file describes.
// rs = 0 applies us at once, rs = 1 holds the input; values outside [0, 1]
// are clamped to it. All values are deviations from the operating point, so
// the plant starts at y = 0, u = 0.
//
// Qt-free and independent of the controller's document, so a test can step
// the plant and the controller's tick in lockstep in one process.
#pragma once

#include "ProcessDimensions.h"

#include <cstdint>
#include <random>
#include <string>

namespace plant {

constexpr int kNumY = tarvo::kNumY;
constexpr int kNumU = tarvo::kNumU;
constexpr int kModelLen = tarvo::kModelLen;
constexpr std::size_t kPlantBlockBytes = 2176;   // 34 slots of 64 bytes of text
constexpr std::size_t kControlBlockBytes = 1280; // 20 slots of 32 UTF-16 units
constexpr std::size_t kSlotBytes = 64;
constexpr std::size_t kControlSlotUnits = 32;
constexpr int kPlantUSlot = kNumY;               // U0..U4 follow Y0..Y6 in the plant block
constexpr int kControlRsSlot = kNumU;            // rs follows us in the controller block

// Impulse-response coefficients [Y][U][l]: the response of output i, l samples
// later, to a unit move of input j.
struct PlantModel {
    double g[kNumY][kNumU][kModelLen] = {};

    // Gain of a pair: the sum of its coefficients (the step response at l = 44).
    double Gain(int i, int j) const;
    // The built-in fractionator (first order with dead time per pair, some pairs 0).
    static PlantModel Fractionator();
};

struct PlantSettings {
    uint64_t seed = 1;
    double noiseStd = 0.002;   // measurement noise e, standard deviation
    double driftStd = 0.001;   // drift innovation sigma_d per sample
    double driftPole = 0.989;  // drift pole p: a time constant of about 90 samples (30 min)
};

class PlantSimulator {
public:
    explicit PlantSimulator(const PlantSettings& settings = PlantSettings(),
                            const PlantModel& model = PlantModel::Fractionator());

    const PlantModel& Model() const { return m_model; }

    // Advances one sample. Input j moves toward us[j] with filter factor rs[j];
    // when either of them is NaN (no command yet) input j keeps its value.
    void Step(const double us[kNumU], const double rs[kNumU]);
    // Advances one sample with every input held.
    void Step();

    double Y(int i) const { return m_y[i]; }
    double U(int j) const { return m_u[j]; }
    long long Sample() const { return m_sample; }

    // Shifts output `output` by `size` from the next sample on, for good.
    void AddDisturbanceStep(int output, double size);

    // Writes Y0..Y6 and U0..U4 into slots 0-11 of a plant block (2176 bytes)
    // as NUL-terminated text that atof reads back exactly; slots 12-33 are left.
    void WriteSlots(unsigned char* block) const;

    // Reads us (slots 0-4) and rs (slots 5-9) from a controller block (1280
    // bytes), as atof reads the UTF-16 text, never past a slot's 32 units. A
    // slot whose first unit is NUL holds no command and gives NaN.
    static void ReadControl(const char16_t* block, double us[kNumU], double rs[kNumU]);

    // Writes the model as a model file: per pair, in output-major order, a line
    // "[g0,0,0,0,g1,0,0,0,...]" (each coefficient followed by three zeros, since
    // the reader sums groups of four) and a line naming the pair. The file is
    // written whole, as the controller's saves are (a temporary beside it,
    // flushed, renamed over it): false, with errno telling why, leaves the
    // old file as it was, or none, and no part of the new one.
    bool WriteModelFile(const std::string& path) const;

private:
    void ComputeOutputs();

    PlantModel m_model;
    PlantSettings m_settings;
    std::mt19937_64 m_random;
    std::normal_distribution<double> m_normal{0.0, 1.0};
    long long m_sample = 0;
    double m_u[kNumU] = {};                 // inputs applied in the current sample
    double m_uPast[kModelLen][kNumU] = {};  // applied inputs, row (m_sample - l) mod 45 holds u(t - l)
    double m_drift[kNumY] = {};
    double m_offset[kNumY] = {};
    double m_y[kNumY] = {};
};

// The shortest text that strtod reads back as exactly `value` ("C" locale).
std::string ExactText(double value);

}  // namespace plant
