/*
 * Loads one recorded run into the document in four steps that Load runs in order: the count N, the
 * parameter record, three zeroed aligned arrays of N slots, then every record file. Each step
 * opens its file through the single m_file, reads it through an archive that throws on a short
 * read, and closes it before the next step. A record is read into a local buffer and its values
 * widen the run's extremes; only then is it copied into its slot and marked in m_slotRead.
 * FreeArrays releases the arrays and the slot marks together, at the start of allocation and at
 * destruction.
 */
#include "CPendrelDoc.h"

#include "CArchive.h"
#include "HistoryRecords.h"
#include "TrustRegionSolver.h"

#include <cstring>
#include <filesystem>

namespace {

constexpr int kArrayAlignment = 64;
// N must lie in 1..kMaxRecords; with a 16-bit count only N = 0 falls outside.
constexpr uint32_t kMaxRecords = 100000;

// Strict comparisons: equal values and NaN leave the extreme alone.
void TrackMax(double value, double& max)
{
    if (value > max)
        max = value;
}

void TrackMin(double value, double& min)
{
    if (value < min)
        min = value;
}

}  // namespace

CPendrelDoc::CPendrelDoc() = default;

CPendrelDoc::~CPendrelDoc()
{
    FreeArrays();
    // Runs after FreeArrays, so the record arrays are returned before the allocation library's own
    // buffers are released.
    trsolver::mkl_free_buffers();
}

void CPendrelDoc::FreeArrays()
{
    trsolver::mkl_free(m_mheLines);
    trsolver::mkl_free(m_mpcLines);
    trsolver::mkl_free(m_pltLines);
    // The pointers are nulled so that running FreeArrays again, in the destructor after an
    // allocation, never hands the same block to mkl_free twice.
    m_mheLines = m_mpcLines = m_pltLines = nullptr;
    // With no marks, SlotHolds answers false for every index while no arrays exist.
    m_slotRead.clear();
}

const char* CPendrelDoc::StopMessage(LoadResult result)
{
    switch (result) {
    case LoadResult::BadCount:
        return "Size of data > 100000\nOr may be reading the wrong file";
    case LoadResult::MheAllocation:
        return "MHEline allocation";
    case LoadResult::MpcAllocation:
        return "MPCline allocation";
    case LoadResult::PltAllocation:
        return "PLTline allocation";
    case LoadResult::Loaded:
    case LoadResult::Failed:
        break;
    }
    return nullptr;
}

CPendrelDoc::LoadResult CPendrelDoc::Load(const std::string& countFilePath, Allocator allocate)
{
    m_strPath = countFilePath;
    m_strFolder.clear();
    if (!countFilePath.empty()) {
        const std::filesystem::path folder = std::filesystem::path(countFilePath).parent_path();
        // A bare file name has an empty parent path; "." makes the parameter and record files
        // resolve against the working folder.
        m_strFolder = folder.empty() ? std::string(".") : folder.string();
    }

    if (!ReadCount())
        return LoadResult::Failed;
    // One unsigned test covers both ends. N = 0 gives 0 - 1 = 4294967295, which is above 99999, so
    // the result is BadCount. N = 1 gives 0 and N = 65535 gives 65534, and both are accepted.
    if (static_cast<uint32_t>(m_nPoints) - 1u > kMaxRecords - 1u)
        return LoadResult::BadCount;
    // Both indexes start on the final slot, so the trend pages open on the end of the run; for
    // example, N = 600 gives 599.
    m_nLast = m_nCursor = static_cast<uint16_t>(m_nPoints - 1);

    if (!ReadParameters())
        return LoadResult::Failed;

    // A null allocator means the library's aligned allocator, which matches the mkl_free that
    // FreeArrays uses.
    const LoadResult allocated = AllocateArrays(allocate != nullptr ? allocate : &trsolver::mkl_malloc);
    if (allocated != LoadResult::Loaded)
        return allocated;

    // The extremes are reset only once the arrays exist, just before the records that widen them
    // are read.
    for (int k = 0; k < NY; ++k)
        m_xMax[k] = m_xMin[k] = m_dxMax[k] = m_dxMin[k] = 0.0;
    for (int j = 0; j < NU; ++j)
        m_uMax[j] = m_uMin[j] = 0.0;
    for (double& s : m_seriesMax)
        s = 0.0;

    return ReadRecords() ? LoadResult::Loaded : LoadResult::Failed;
}

bool CPendrelDoc::ReadCount()
{
    // An empty path (no file chosen) or a file that does not open leaves the
    // file closed; the read below then fails like a short file.
    if (!m_strPath.empty())
        m_file.Open(m_strPath, tarvo::CFile::Mode::Read);
    bool ok = true;
    try {
        tarvo::CArchive ar(m_file, tarvo::CArchive::Mode::Load);
        ar >> m_nPoints;
    } catch (const tarvo::ArchiveReadError&) {
        ok = false;
    }
    // The file is closed on both paths, so the parameter read can reopen m_file.
    m_file.Close();
    return ok;
}

bool CPendrelDoc::ReadParameters()
{
    m_file.Open(m_strFolder + "/" + tarvo::kParameterFile, tarvo::CFile::Mode::Read);
    bool ok = true;
    try {
        tarvo::CArchive ar(m_file, tarvo::CArchive::Mode::Load);
        tarvo::SerializeParameterRecord(ar, *this);
    } catch (const tarvo::ArchiveReadError&) {
        ok = false;
    }
    m_file.Close();
    return ok;
}

CPendrelDoc::LoadResult CPendrelDoc::AllocateArrays(Allocator allocate)
{
    FreeArrays();  // a second load starts afresh
    const size_t n = m_nPoints;
    // Each entry holds a reference to a member pointer, so the loop stores each block straight
    // into m_mheLines, m_mpcLines or m_pltLines.
    struct Block {
        double*& array;
        int doubles;
        LoadResult failure;
    };
    const Block blocks[] = {
        {m_mheLines, kMheDoubles, LoadResult::MheAllocation},
        {m_mpcLines, kMpcDoubles, LoadResult::MpcAllocation},
        {m_pltLines, kPltDoubles, LoadResult::PltAllocation},
    };
    for (const Block& b : blocks) {
        // Each array is N slots of 17, 10 or 12 doubles; the largest, 65535 MHE slots, is 65535 *
        // 17 * 8 = 8912760 bytes.
        const size_t bytes = n * static_cast<size_t>(b.doubles) * sizeof(double);
        b.array = static_cast<double*>(allocate(bytes, kArrayAlignment));
        // A failure returns at once; blocks already allocated stay in their members, and the
        // destructor releases them through FreeArrays.
        if (b.array == nullptr)
            return b.failure;
        // A slot whose record files are missing is never written: it holds
        // zeros, and m_slotRead tells it apart from a record of zeros.
        std::memset(b.array, 0, bytes);
    }
    // One byte of SlotRead bits per slot, all clear until ReadRecords reads that slot's records.
    m_slotRead.assign(n, 0);
    return LoadResult::Loaded;
}

bool CPendrelDoc::OpenRecord(const char* folder, int n)
{
    // The relative record name is kept in m_strRecord; a false return makes the caller skip to the
    // next record.
    m_strRecord = "/" + tarvo::RecordFileName(folder, n);
    return m_file.Open(m_strFolder + m_strRecord, tarvo::CFile::Mode::Read);
}

bool CPendrelDoc::ReadRecords()
{
    static_assert(kMheDoubles == tarvo::kMheRecordDoubles, "MHE slot is one record");
    static_assert(kMpcDoubles == tarvo::kMpcRecordDoubles, "MPC slot is one record");
    static_assert(kPltDoubles == tarvo::kPlantRecordDoubles, "PLT slot is one record");

    // Slot i holds record file n = i + 1, so slot 0 is file 1.
    for (int i = 0; i < m_nPoints; ++i) {
        const int n = i + 1;
        // Each record is read into a local buffer and copied into its slot only once it has been
        // read in full, so a slot never holds part of a record.
        double mhe[kMheDoubles];
        double mpc[kMpcDoubles];
        double plt[kPltDoubles];
        try {
            // MHE: pairs (x_k, dx_k) in the file; the slot holds all x, then all dx.
            if (!OpenRecord(tarvo::kMheFolder, n))
                continue;
            {
                tarvo::CArchive ar(m_file, tarvo::CArchive::Mode::Load);
                for (int k = 0; k < NY; ++k) {
                    // The file gives x_k then dx_k. With NY = 7 these land at k and 7 + k, filling
                    // indexes 0..13 ahead of the three trailing values at 14..16.
                    ar >> mhe[k] >> mhe[NY + k];
                    TrackMax(mhe[k], m_xMax[k]);
                    TrackMin(mhe[k], m_xMin[k]);
                    TrackMax(mhe[NY + k], m_dxMax[k]);
                    TrackMin(mhe[NY + k], m_dxMin[k]);
                }
                // For r1MHE, r2MHE and timediffMHE only the maxima are kept.
                ar >> mhe[14] >> mhe[15] >> mhe[16];
                TrackMax(mhe[14], m_seriesMax[kR1Mhe]);
                TrackMax(mhe[15], m_seriesMax[kR2Mhe]);
                TrackMax(mhe[16], m_seriesMax[kTimeMhe]);
            }
            m_file.Close();
            std::memcpy(m_mheLines + static_cast<size_t>(i) * kMheDoubles, mhe, sizeof mhe);
            m_slotRead[static_cast<size_t>(i)] |= kMheRead;

            if (!OpenRecord(tarvo::kMpcFolder, n))
                continue;
            {
                tarvo::CArchive ar(m_file, tarvo::CArchive::Mode::Load);
                for (int j = 0; j < NU; ++j) {
                    ar >> mpc[j];
                    TrackMax(mpc[j], m_uMax[j]);
                    TrackMin(mpc[j], m_uMin[j]);
                }
                // The five series after the inputs map to m_seriesMax indexes 2..6; for example, s
                // = 4 goes to index 6, which is kTimeMpc.
                for (int s = 0; s < 5; ++s) {
                    ar >> mpc[NU + s];
                    TrackMax(mpc[NU + s], m_seriesMax[kR1Mpc + s]);  // r1MPC .. timediffMPC
                }
            }
            m_file.Close();
            std::memcpy(m_mpcLines + static_cast<size_t>(i) * kMpcDoubles, mpc, sizeof mpc);
            m_slotRead[static_cast<size_t>(i)] |= kMpcRead;

            if (!OpenRecord(tarvo::kPlantFolder, n))
                continue;
            {
                tarvo::CArchive ar(m_file, tarvo::CArchive::Mode::Load);
                // Plant values widen no extreme; they are only stored.
                for (double& v : plt)
                    ar >> v;
            }
            m_file.Close();
            std::memcpy(m_pltLines + static_cast<size_t>(i) * kPltDoubles, plt, sizeof plt);
            m_slotRead[static_cast<size_t>(i)] |= kPltRead;
        } catch (const tarvo::ArchiveReadError&) {
            // The file is closed before leaving so it does not stay open; slots read so far keep
            // their records, but the load reports Failed.
            m_file.Close();
            return false;
        }
    }
    return true;
}
