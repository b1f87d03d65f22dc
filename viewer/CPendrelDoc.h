// The viewer's document: one recorded run of the controller, loaded whole.
//
// Load(path) takes the chosen count file; its folder is the run's folder:
//
//   <path>                 uint16 N, the number of records (little-endian)
//   <folder>/P7X5.txt      the parameter record
//   <folder>/MHE/<n>.txt   x0, dx0, ... x6, dx6, r1MHE, r2MHE, timediffMHE
//   <folder>/MPC/<n>.txt   u0..u4, r1MPC, r2MPC, r1MPC1, r2MPC1, timediffMPC
//   <folder>/PLT/<n>.txt   y0..y6, u0..u4
//
// for n = 1..N. Slot i of each array holds record n = i + 1:
//
//   m_mheLines[17*i + ...]  x0..x6, dx0..dx6, r1MHE, r2MHE, timediffMHE
//   m_mpcLines[10*i + ...]  u0..u4, r1MPC, r2MPC, r1MPC1, r2MPC1, timediffMPC
//   m_pltLines[12*i + ...]  y0..y6, u0..u4
//
// Records are read in the order MHE, MPC, PLT; a file that does not open ends
// the reading of record n there (an MHE file missing skips all three, an MPC
// file missing skips MPC and PLT). A skipped slot keeps zeros and is marked
// unread in m_slotRead, so the pages can leave it out instead of showing
// zeros as data. A file that opens but is shorter than its record fails the
// whole load.
//
// Extremes (m_xMax ... m_seriesMax) start at 0.0 and take a value only when
// it is strictly beyond them, so a maximum is >= 0, a minimum <= 0, and NaN
// never enters.
//
// After a complete load: 1 <= m_nPoints <= 65535 and
// m_nLast = m_nCursor = m_nPoints - 1. The trend pages move m_nLast and
// m_nCursor afterwards, keeping 0 <= m_nCursor <= m_nLast <= m_nPoints - 1.
//
// No Qt here: the application shows the dialog and the messages.
#pragma once

#include "CFile.h"
#include "ParameterRecord.h"
#include "ProcessDimensions.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CPendrelDoc {
public:
    static constexpr int NY = tarvo::kNumY;
    static constexpr int NU = tarvo::kNumU;
    static constexpr int kMheDoubles = 17;  // doubles per slot of m_mheLines
    static constexpr int kMpcDoubles = 10;  // doubles per slot of m_mpcLines
    static constexpr int kPltDoubles = 12;  // doubles per slot of m_pltLines
    static constexpr int kSeriesCount = 8;  // entries of m_seriesMax

    // Bits of m_slotRead: which records of a slot were read.
    enum SlotRead : uint8_t { kMheRead = 1, kMpcRead = 2, kPltRead = 4 };

    // Indexes of m_seriesMax.
    enum Series {
        kR1Mhe = 0, kR2Mhe = 1, kR1Mpc = 2, kR2Mpc = 3,
        kR1Mpc1 = 4, kR2Mpc1 = 5, kTimeMpc = 6, kTimeMhe = 7,
    };

    enum class LoadResult {
        Loaded,         // the document is complete
        Failed,         // unreadable or short count/parameter/record file
        BadCount,       // N = 0
        MheAllocation,  // an array could not be allocated
        MpcAllocation,
        PltAllocation,
    };

    // The allocator of the record arrays: 64-byte aligned blocks, null on
    // failure, released with trsolver::mkl_free. Tests may pass their own.
    using Allocator = void* (*)(size_t bytes, int alignment);

    CPendrelDoc();
    ~CPendrelDoc();
    CPendrelDoc(const CPendrelDoc&) = delete;
    CPendrelDoc& operator=(const CPendrelDoc&) = delete;

    // Loads the run whose count file is `countFilePath` (the path may be
    // empty: a cancelled dialog, which fails). Call once.
    LoadResult Load(const std::string& countFilePath, Allocator allocate = nullptr);

    // The message box text of a result that stops the program with exit code
    // 0 (BadCount and the allocations); null for Loaded and Failed.
    static const char* StopMessage(LoadResult result);
    // What the user sees when the document could not be built (Failed).
    static constexpr const char* kFailedToCreate = "Failed to create empty document.";

    // Slot accessors (i in 0..m_nPoints-1).
    const double* MheLine(int i) const { return m_mheLines + static_cast<ptrdiff_t>(i) * kMheDoubles; }
    const double* MpcLine(int i) const { return m_mpcLines + static_cast<ptrdiff_t>(i) * kMpcDoubles; }
    const double* PltLine(int i) const { return m_pltLines + static_cast<ptrdiff_t>(i) * kPltDoubles; }
    // True when slot i (0..m_nPoints-1) holds the record of `kind`, one of the
    // SlotRead bits.
    bool SlotHolds(int i, SlotRead kind) const
    {
        return i >= 0 && static_cast<size_t>(i) < m_slotRead.size() && (m_slotRead[static_cast<size_t>(i)] & kind) != 0;
    }

    // --- record count and indexes ------------------------------------------------
    uint16_t m_nPoints = 0;  // N, the record count; 0 until read
    uint16_t m_nLast = 0;    // slot drawn at the right edge of the trend pages
    uint16_t m_nCursor = 0;  // slot whose values the trend pages print

    // --- files ---------------------------------------------------------------------
    tarvo::CFile m_file;      // every file is read through this one, one at a time
    std::string m_strRecord;  // record file being read, relative: "/MHE/<n>.txt"
    std::string m_strFolder;  // folder of the count file; empty when none was chosen
    std::string m_strPath;    // full path of the count file; empty when none was chosen

    // --- the run's records (owned; null until allocated) ------------------------
    double* m_mheLines = nullptr;  // N slots of 17
    double* m_mpcLines = nullptr;  // N slots of 10
    double* m_pltLines = nullptr;  // N slots of 12
    std::vector<uint8_t> m_slotRead;  // N entries of SlotRead bits: the records read

    // --- the parameter record of the run --------------------------------------
    std::u16string yName[NY];
    std::u16string uName[NU];
    double ypltHI[NY] = {}, ypltLO[NY] = {};
    double upltHI[NU] = {}, upltLO[NU] = {};
    int32_t yBad[NY] = {};
    int32_t uBad[NU] = {};
    int32_t yOff[NY] = {};
    int32_t uDV[NU] = {};
    int32_t uIrvSel[NU] = {};
    double ymheHI[NY] = {}, ymheLO[NY] = {};
    double m_P1[NY] = {}, m_P2[NY] = {};
    double m_Q1[NY] = {}, m_Q2[NY] = {};
    double m_R1[NY] = {};
    double m_E[NY] = {};
    double m_F[NU] = {};
    double m_G[NU] = {};
    double umpcHI[NU] = {}, umpcLO[NU] = {};
    double DumpcHI[NU] = {}, DumpcLO[NU] = {};
    uint16_t m_type[NY] = {};
    double ys[NY] = {};
    double ysH[NY] = {}, ysL[NY] = {};
    double ysTraj[NY] = {};
    double rs[NU] = {};
    double usTraj[NU] = {};
    double usIrv[NU] = {};
    double epsMHE[tarvo::kSolverEps] = {};
    double jac_epsMHE = 0;
    double epsMPC[tarvo::kSolverEps] = {};
    double jac_epsMPC = 0;
    int32_t m_mheIter1 = 0, m_mheIter2 = 0;
    int32_t m_mpcIter1 = 0, m_mpcIter2 = 0;

    // --- extremes over the run ------------------------------------------------------
    double m_dxMax[NY] = {}, m_dxMin[NY] = {};  // estimated drift dx per output
    double m_xMax[NY] = {}, m_xMin[NY] = {};    // estimated output x per output
    double m_uMax[NU] = {}, m_uMin[NU] = {};    // input u sent by the controller
    double m_seriesMax[kSeriesCount] = {};      // r1MHE, r2MHE, r1MPC, r2MPC, r1MPC1,
                                                // r2MPC1, timediffMPC, timediffMHE

private:
    bool ReadCount();
    bool ReadParameters();
    LoadResult AllocateArrays(Allocator allocate);
    bool ReadRecords();  // false on a short record
    bool OpenRecord(const char* folder, int n);
    void FreeArrays();
};
