// Names and sizes of the files of a recorded run, relative to the data folder.
//
//   NUM7X5.txt   uint16 n, the newest record number         2 bytes
//   PLT/<n>.txt  y0..y6, u0..u4                              12 doubles
//   MHE/<n>.txt  x0, dx0, ... x6, dx6, r1MHE, r2MHE, t       17 doubles
//   MPC/<n>.txt  u0..u4, r1MPC, r2MPC, r1MPC1, r2MPC1, t     10 doubles
#pragma once

#include <string>

namespace tarvo {

constexpr const char* kParameterFile = "P7X5.txt";
constexpr const char* kCountFile = "NUM7X5.txt";
constexpr const char* kPlantFolder = "PLT";
constexpr const char* kMheFolder = "MHE";
constexpr const char* kMpcFolder = "MPC";
constexpr const char* kModelFile = "test.txt";

constexpr int kPlantRecordDoubles = 12;
constexpr int kMheRecordDoubles = 17;
constexpr int kMpcRecordDoubles = 10;

// "<folder>/<n>.txt", n in decimal without leading zeros.
inline std::string RecordFileName(const char* folder, int n)
{
    return std::string(folder) + "/" + std::to_string(n) + ".txt";
}

}  // namespace tarvo
