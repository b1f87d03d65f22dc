// The viewer's loader, on runs written in the controller's archive encoding.
#include "CPendrelDoc.h"
#include "RunFolder.h"
#include "TrustRegionSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using viewer_test::FillParameters;
using viewer_test::MheFields;
using viewer_test::MpcFields;
using viewer_test::PltFields;
using viewer_test::RunFolder;
using LoadResult = CPendrelDoc::LoadResult;

namespace {

// The slot sizes fix these counts: MHE holds 2 * NY values of x and dx plus three scalars at 14 to
// 16, so NY is 7; MPC holds NU inputs plus five scalars in 10 doubles, so NU is 5.
constexpr int NY = CPendrelDoc::NY;
constexpr int NU = CPendrelDoc::NU;

// A complete run of `count` records with parameters.
void WriteRun(const RunFolder& run, int count)
{
    // The count goes into its own file first, then the parameter file, then one file per record in
    // each of the three folders; record numbers start at 1, while the loader's slots start at 0.
    run.WriteCount(static_cast<uint16_t>(count));
    // A default document is used only to carry parameter fields into WriteParameters.
    CPendrelDoc params;
    FillParameters(params);
    run.WriteParameters(params);
    for (int n = 1; n <= count; ++n) {
        run.WriteMhe(n, MheFields(n));
        run.WriteMpc(n, MpcFields(n));
        run.WritePlt(n, PltFields(n));
    }
}

// Slot contents expected from record n (the MHE slot holds all x, then all dx).
std::vector<double> MheSlot(int n)
{
    // The file interleaves x_k and dx_k for each output, and the loader regroups them: slot[0..NY)
    // holds every x, slot[NY..2NY) every dx. For example, field 6 (x3) lands in slot 3 and field 7
    // (dx3) in slot 10.
    const std::vector<double> f = MheFields(n);
    std::vector<double> slot(17);
    for (int k = 0; k < NY; ++k) {
        slot[k] = f[2 * k];
        slot[NY + k] = f[2 * k + 1];
    }
    // The three trailing scalars keep their file positions.
    slot[14] = f[14];
    slot[15] = f[15];
    slot[16] = f[16];
    return slot;
}

// Copies a slot into a vector so that whole slots compare with vector equality and print on
// failure.
std::vector<double> Slot(const double* p, int count) { return std::vector<double>(p, p + count); }

bool AllZero(const double* p, int count)
{
    // signbit also rejects -0.0, which compares equal to 0.0, so only a bit-for-bit +0.0 counts as
    // zero.
    for (int k = 0; k < count; ++k)
        if (p[k] != 0.0 || std::signbit(p[k]))
            return false;
    return true;
}

}  // namespace

// Three records give m_nPoints 3, and both m_nLast and m_nCursor land on the newest slot index, 2.
TEST(CPendrelDocLoad, ReadsCountParametersRecordsAndIndexes)
{
    RunFolder run;
    WriteRun(run, 3);
    CPendrelDoc expected;
    FillParameters(expected);

    CPendrelDoc doc;
    ASSERT_EQ(doc.Load(run.CountPath()), LoadResult::Loaded);
    EXPECT_EQ(doc.m_nPoints, 3);
    EXPECT_EQ(doc.m_nLast, 2);
    EXPECT_EQ(doc.m_nCursor, 2);
    EXPECT_EQ(doc.m_strFolder, run.Path());
    EXPECT_EQ(doc.m_strPath, run.CountPath());

    // Every parameter field, doubles bit for bit.
    for (int i = 0; i < NY; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(doc.yName[i], expected.yName[i]);
        EXPECT_EQ(doc.yBad[i], expected.yBad[i]);
        EXPECT_EQ(doc.yOff[i], expected.yOff[i]);
        EXPECT_EQ(doc.m_type[i], expected.m_type[i]);
        // memcmp compares the doubles by their bytes, so a sign of zero or a NaN payload that
        // changed in transit would also fail, which == would miss.
        const double got[] = {doc.ypltHI[i], doc.ypltLO[i], doc.ymheHI[i], doc.ymheLO[i], doc.m_P1[i],
                              doc.m_P2[i], doc.m_Q1[i], doc.m_Q2[i], doc.m_R1[i], doc.ys[i], doc.ysH[i],
                              doc.ysL[i], doc.ysTraj[i], doc.m_E[i]};
        const double want[] = {expected.ypltHI[i], expected.ypltLO[i], expected.ymheHI[i], expected.ymheLO[i],
                               expected.m_P1[i], expected.m_P2[i], expected.m_Q1[i], expected.m_Q2[i],
                               expected.m_R1[i], expected.ys[i], expected.ysH[i], expected.ysL[i],
                               expected.ysTraj[i], expected.m_E[i]};
        EXPECT_EQ(0, std::memcmp(got, want, sizeof got));
    }
    for (int j = 0; j < NU; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(doc.uName[j], expected.uName[j]);
        EXPECT_EQ(doc.uBad[j], expected.uBad[j]);
        EXPECT_EQ(doc.uDV[j], expected.uDV[j]);
        EXPECT_EQ(doc.uIrvSel[j], expected.uIrvSel[j]);
        const double got[] = {doc.upltHI[j], doc.upltLO[j], doc.rs[j], doc.DumpcHI[j], doc.DumpcLO[j],
                              doc.umpcHI[j], doc.umpcLO[j], doc.usTraj[j], doc.usIrv[j], doc.m_F[j], doc.m_G[j]};
        const double want[] = {expected.upltHI[j], expected.upltLO[j], expected.rs[j], expected.DumpcHI[j],
                               expected.DumpcLO[j], expected.umpcHI[j], expected.umpcLO[j], expected.usTraj[j],
                               expected.usIrv[j], expected.m_F[j], expected.m_G[j]};
        EXPECT_EQ(0, std::memcmp(got, want, sizeof got));
    }
    EXPECT_EQ(0, std::memcmp(doc.epsMHE, expected.epsMHE, sizeof doc.epsMHE));
    EXPECT_EQ(0, std::memcmp(doc.epsMPC, expected.epsMPC, sizeof doc.epsMPC));
    EXPECT_EQ(doc.jac_epsMHE, expected.jac_epsMHE);
    EXPECT_EQ(doc.jac_epsMPC, expected.jac_epsMPC);
    // These four iteration counts are the fixed values that FillParameters writes.
    EXPECT_EQ(doc.m_mheIter1, 101);
    EXPECT_EQ(doc.m_mheIter2, 102);
    EXPECT_EQ(doc.m_mpcIter1, 201);
    EXPECT_EQ(doc.m_mpcIter2, 202);

    // Slot i holds record i + 1; arrays 64-byte aligned.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Slot(doc.MheLine(i), 17), MheSlot(i + 1));
        EXPECT_EQ(Slot(doc.MpcLine(i), 10), MpcFields(i + 1));
        EXPECT_EQ(Slot(doc.PltLine(i), 12), PltFields(i + 1));
    }
    // Each record array must start on a 64-byte boundary, as requested from the aligned allocator.
    for (const double* array : {doc.m_mheLines, doc.m_mpcLines, doc.m_pltLines})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(array) % 64, 0u);
}

// Records 1..3 from MheFields: x_k = n + 0.1k peaks at n = 3 (x2 = 3.2), and dx_k = -(n + 0.01k)
// bottoms at n = 3 (dx2 = -3.02). The extremes start at 0.0 and only move when a value passes
// them.
TEST(CPendrelDocLoad, TracksExtremesOfTheRun)
{
    RunFolder run;
    WriteRun(run, 3);
    CPendrelDoc doc;
    ASSERT_EQ(doc.Load(run.CountPath()), LoadResult::Loaded);
    for (int k = 0; k < NY; ++k) {
        EXPECT_DOUBLE_EQ(doc.m_xMax[k], 3 + 0.1 * k);
        EXPECT_EQ(doc.m_xMin[k], 0.0);  // every x positive: the minimum stays at its start
        EXPECT_EQ(doc.m_dxMax[k], 0.0);  // every dx negative: the maximum stays at its start
        EXPECT_DOUBLE_EQ(doc.m_dxMin[k], -(3 + 0.01 * k));
    }
    // MpcFields makes even inputs positive and odd ones negative, so each input moves only one of
    // its two extremes away from 0; u2 peaks at 3 + 1.0 = 4.
    for (int j = 0; j < NU; ++j) {
        const bool positive = j % 2 == 0;
        EXPECT_DOUBLE_EQ(doc.m_uMax[j], positive ? 3 + 0.5 * j : 0.0) << j;
        EXPECT_DOUBLE_EQ(doc.m_uMin[j], positive ? 0.0 : -(3 + 0.5 * j)) << j;
    }
    // r1MHE, r2MHE, r1MPC, r2MPC, r1MPC1, r2MPC1, timediffMPC, timediffMHE.
    const double want[8] = {300, 30, 3000, 3001, 3002, 3003, 3004, 15};
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ(doc.m_seriesMax[s], want[s]) << s;
}

// Record 1 is all NaN. Comparisons with NaN are false, so NaN never replaces an extreme. Record 2
// is zero except x0 and dx0, and zeros equal to the starting 0.0 leave it in place.
TEST(CPendrelDocLoad, NaNAndEqualValuesLeaveExtremesAlone)
{
    RunFolder run;
    run.WriteCount(2);
    CPendrelDoc params;
    FillParameters(params);
    run.WriteParameters(params);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> first(17, nan);
    std::vector<double> second(17, 0.0);
    second[0] = 2.5;   // x0
    second[1] = -1.5;  // dx0
    run.WriteMhe(1, first);
    run.WriteMhe(2, second);
    CPendrelDoc doc;
    ASSERT_EQ(doc.Load(run.CountPath()), LoadResult::Loaded);
    EXPECT_EQ(doc.m_xMax[0], 2.5);
    EXPECT_EQ(doc.m_dxMin[0], -1.5);
    for (int k = 1; k < NY; ++k)
        EXPECT_TRUE(doc.m_xMax[k] == 0.0 && doc.m_xMin[k] == 0.0 && !std::signbit(doc.m_xMin[k])) << k;
    // Record 1's series values are NaN and record 2's are 0.0, so no maximum moves off 0.
    for (double s : doc.m_seriesMax)
        EXPECT_EQ(s, 0.0);
    EXPECT_TRUE(std::isnan(doc.MheLine(0)[0]));  // the record itself is kept as it stands
}

// ---- which files of record 2 exist ---------------------------------------------

struct SkipCase {
    const char* name;
    bool mhe, mpc, plt;               // files of record 2 present
    bool mheSlot, mpcSlot, pltSlot;   // slots of record 2 written
};

std::string SkipCaseName(const ::testing::TestParamInfo<SkipCase>& param) { return param.param.name; }

// The parameter says which of record 2's three files exist and which slots should then be filled.
class CPendrelDocSkip : public ::testing::TestWithParam<SkipCase> {};

// The cases show the order: a record's MHE, MPC and PLT files are read in turn, and the first
// missing one ends that record. Its later slots stay zero while the load as a whole still
// succeeds.
TEST_P(CPendrelDocSkip, MissingFileEndsTheRecordThere)
{
    const SkipCase& c = GetParam();
    RunFolder run;
    WriteRun(run, 3);
    if (!c.mhe) run.Remove("MHE/2.txt");
    if (!c.mpc) run.Remove("MPC/2.txt");
    if (!c.plt) run.Remove("PLT/2.txt");
    CPendrelDoc doc;
    ASSERT_EQ(doc.Load(run.CountPath()), LoadResult::Loaded);

    EXPECT_EQ(c.mheSlot, !AllZero(doc.MheLine(1), 17));
    EXPECT_EQ(c.mpcSlot, !AllZero(doc.MpcLine(1), 10));
    EXPECT_EQ(c.pltSlot, !AllZero(doc.PltLine(1), 12));
    if (c.mheSlot) {
        EXPECT_EQ(Slot(doc.MheLine(1), 17), MheSlot(2));
    }
    if (c.mpcSlot) {
        EXPECT_EQ(Slot(doc.MpcLine(1), 10), MpcFields(2));
    }
    if (c.pltSlot) {
        EXPECT_EQ(Slot(doc.PltLine(1), 12), PltFields(2));
    }
    // The neighbours are whole.
    EXPECT_EQ(Slot(doc.PltLine(0), 12), PltFields(1));
    EXPECT_EQ(Slot(doc.PltLine(2), 12), PltFields(3));
}

// The case name also becomes the test name, through SkipCaseName.
INSTANTIATE_TEST_SUITE_P(
    Files, CPendrelDocSkip,
    ::testing::Values(SkipCase{"AllPresent", true, true, true, true, true, true},
                      SkipCase{"MheMissingSkipsAll", false, true, true, false, false, false},
                      SkipCase{"MpcMissingSkipsMpcAndPlt", true, false, true, true, false, false},
                      SkipCase{"PltMissing", true, true, false, true, true, false}),
    SkipCaseName);

// With every MHE file gone, no record gets past its first file, so every extreme and series
// maximum stays at its starting 0.
TEST(CPendrelDocLoad, AllMheMissingLeavesEveryTrackerAtZero)
{
    RunFolder run;
    WriteRun(run, 2);
    run.Remove("MHE/1.txt");
    run.Remove("MHE/2.txt");
    CPendrelDoc doc;
    ASSERT_EQ(doc.Load(run.CountPath()), LoadResult::Loaded);
    for (int k = 0; k < NY; ++k)
        EXPECT_TRUE(doc.m_xMax[k] == 0 && doc.m_xMin[k] == 0 && doc.m_dxMax[k] == 0 && doc.m_dxMin[k] == 0);
    for (int j = 0; j < NU; ++j)
        EXPECT_TRUE(doc.m_uMax[j] == 0 && doc.m_uMin[j] == 0);
    for (double s : doc.m_seriesMax)
        EXPECT_EQ(s, 0.0);
}

// The count comes from whichever file is opened, and records 1..count are read from that file's
// folder. The corrupt record 2 would fail the load if it were opened, so passing proves it is not.
TEST(CPendrelDocLoad, CountOfOneReadsOnlyRecordOneAndRecordsAboveNAreNeverRead)
{
    RunFolder run;
    WriteRun(run, 3);
    run.WriteCount(1, "other.bin");  // any name is read as a count
    // A short left-over record 2 would fail the load if it were read.
    run.WriteBytes("MHE/2.txt", {1, 2, 3});
    CPendrelDoc doc;
    ASSERT_EQ(doc.Load(run.Path() + "/other.bin"), LoadResult::Loaded);
    EXPECT_EQ(doc.m_nPoints, 1);
    EXPECT_EQ(doc.m_nLast, 0);
    EXPECT_EQ(doc.m_nCursor, 0);
    EXPECT_EQ(doc.m_xMax[0], 1.0);  // record 3's larger values did not enter
    // Record 1's r1MHE, 100 * 1.
    EXPECT_EQ(doc.m_seriesMax[0], 100.0);
}

// 65535 is the largest uint16 count. Without any record files, the three arrays are still sized
// for every slot and stay zero.
TEST(CPendrelDocLoad, LargestCountWithoutRecordsLoadsZeroSlots)
{
    RunFolder run;
    run.WriteCount(65535);
    CPendrelDoc params;
    FillParameters(params);
    run.WriteParameters(params);
    // LiveAllocations counts the allocations still open in trsolver's allocator; the loaded
    // document must hold exactly three, one per record array.
    const long before = trsolver::LiveAllocations();
    {
        CPendrelDoc doc;
        ASSERT_EQ(doc.Load(run.CountPath()), LoadResult::Loaded);
        EXPECT_EQ(doc.m_nLast, 65534);
        EXPECT_EQ(trsolver::LiveAllocations(), before + 3);
        // The last slot index, 65534, lies inside the MHE array and reads as zero.
        EXPECT_TRUE(AllZero(doc.MheLine(65534), 17));
        EXPECT_TRUE(AllZero(doc.MpcLine(0), 10));
    }
    EXPECT_EQ(trsolver::LiveAllocations(), before);  // the destructor released the arrays
}

// ---- failures ------------------------------------------------------------------

struct FailureCase {
    const char* name;
    void (*spoil)(const RunFolder& run);  // applied to a complete run of 3 records
    bool emptyPath;                       // as after a cancelled dialog
    LoadResult result;
};

std::string FailureCaseName(const ::testing::TestParamInfo<FailureCase>& param) { return param.param.name; }

class CPendrelDocFailure : public ::testing::TestWithParam<FailureCase> {};

// Whichever step fails, the document's file must be closed afterwards.
TEST_P(CPendrelDocFailure, EndsTheLoad)
{
    const FailureCase& c = GetParam();
    RunFolder run;
    WriteRun(run, 3);
    if (c.spoil) c.spoil(run);
    CPendrelDoc doc;
    EXPECT_EQ(doc.Load(c.emptyPath ? std::string() : run.CountPath()), c.result);
    EXPECT_FALSE(doc.m_file.IsOpen());
}

// Returns the file's first `keep` bytes. A larger `keep` would pad the file with zero bytes
// instead.
std::vector<unsigned char> Truncated(const RunFolder& run, const char* file, size_t keep)
{
    std::vector<unsigned char> bytes = run.ReadBytes(file);
    bytes.resize(keep);
    return bytes;
}

// A count of zero alone gives BadCount; missing, short or unreadable files give Failed. A full MHE
// record is 136 bytes (17 doubles) and a PLT record 96 bytes (12 doubles), so keeping 135 and 95
// bytes leaves each one byte short.
INSTANTIATE_TEST_SUITE_P(
    Files, CPendrelDocFailure,
    ::testing::Values(
        FailureCase{"NoFileChosen", nullptr, true, LoadResult::Failed},
        FailureCase{"CountFileMissing", [](const RunFolder& r) { r.Remove("NUM7X5.txt"); }, false,
                    LoadResult::Failed},
        FailureCase{"CountFileOneByte", [](const RunFolder& r) { r.WriteBytes("NUM7X5.txt", {5}); }, false,
                    LoadResult::Failed},
        FailureCase{"CountZero", [](const RunFolder& r) { r.WriteCount(0); }, false, LoadResult::BadCount},
        FailureCase{"ParametersMissing", [](const RunFolder& r) { r.Remove("P7X5.txt"); }, false,
                    LoadResult::Failed},
        FailureCase{"ParametersOneByteShort",
                    [](const RunFolder& r) {
                        // One byte fewer than the full parameter record that WriteRun stored.
                        r.WriteBytes("P7X5.txt", Truncated(r, "P7X5.txt", r.ReadBytes("P7X5.txt").size() - 1));
                    },
                    false, LoadResult::Failed},
        FailureCase{"NameLengthPastTheEnd",
                    // FF FE FF, then the long form FF + uint16 0xFFFD: far more than the file holds.
                    [](const RunFolder& r) { r.WriteBytes("P7X5.txt", {0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF, 'A', 0}); },
                    false, LoadResult::Failed},
        FailureCase{"ShortMheRecord",
                    [](const RunFolder& r) { r.WriteBytes("MHE/2.txt", Truncated(r, "MHE/2.txt", 135)); }, false,
                    LoadResult::Failed},
        FailureCase{"EmptyMpcRecord", [](const RunFolder& r) { r.WriteBytes("MPC/3.txt", {}); }, false,
                    LoadResult::Failed},
        FailureCase{"ShortPltRecord",
                    [](const RunFolder& r) { r.WriteBytes("PLT/1.txt", Truncated(r, "PLT/1.txt", 95)); }, false,
                    LoadResult::Failed}),
    FailureCaseName);

// Only BadCount and the three allocation results carry message text. Failed and Loaded return
// nullptr, so for them there is nothing to show.
TEST(CPendrelDocLoad, StopMessagesNameTheirCause)
{
    EXPECT_STREQ(CPendrelDoc::StopMessage(LoadResult::BadCount),
                 "Size of data > 100000\nOr may be reading the wrong file");
    EXPECT_STREQ(CPendrelDoc::StopMessage(LoadResult::MheAllocation), "MHEline allocation");
    EXPECT_STREQ(CPendrelDoc::StopMessage(LoadResult::MpcAllocation), "MPCline allocation");
    EXPECT_STREQ(CPendrelDoc::StopMessage(LoadResult::PltAllocation), "PLTline allocation");
    EXPECT_EQ(CPendrelDoc::StopMessage(LoadResult::Failed), nullptr);
    EXPECT_EQ(CPendrelDoc::StopMessage(LoadResult::Loaded), nullptr);
}

// ---- allocation ----------------------------------------------------------------

namespace {
int s_allocationsLeft = 0;  // calls that succeed before the failing one
// Byte counts of the first three allocation requests, in call order.
size_t s_requested[3] = {};
// Counts every call, including the one that fails.
int s_calls = 0;

// Passes the first s_allocationsLeft requests on to mkl_malloc and returns nullptr from then on,
// recording the size of each request.
void* FailingAllocator(size_t bytes, int alignment)
{
    if (s_calls < 3) s_requested[s_calls] = bytes;
    ++s_calls;
    // Post-decrement: with s_allocationsLeft at 1, the first call sees 1 and succeeds, and the
    // second sees 0 and fails.
    if (s_allocationsLeft-- <= 0)
        return nullptr;
    return trsolver::mkl_malloc(bytes, alignment);
}
}  // namespace

class CPendrelDocAllocation : public ::testing::TestWithParam<int> {};

// The parameter is the number of allocations that succeed. 0 fails the MHE array, 1 the MPC array,
// 2 the PLT array and 3 none; the result must name the first array that failed.
TEST_P(CPendrelDocAllocation, FirstFailingArrayStopsTheLoad)
{
    const int succeeding = GetParam();
    RunFolder run;
    WriteRun(run, 3);
    s_allocationsLeft = succeeding;
    s_calls = 0;
    const long before = trsolver::LiveAllocations();
    {
        CPendrelDoc doc;
        const LoadResult want[] = {LoadResult::MheAllocation, LoadResult::MpcAllocation,
                                   LoadResult::PltAllocation, LoadResult::Loaded};
        EXPECT_EQ(doc.Load(run.CountPath(), &FailingAllocator), want[succeeding]);
        // Loading stops at the first failed allocation, so there are succeeding + 1 calls, capped
        // at the three arrays when all succeed.
        EXPECT_EQ(s_calls, std::min(succeeding + 1, 3));
    }
    // Arrays allocated before a failure must be released once the document is destroyed.
    EXPECT_EQ(trsolver::LiveAllocations(), before);
    if (succeeding == 3) {
        // N x 136, N x 80 and N x 96 bytes.
        EXPECT_EQ(s_requested[0], 3u * 136u);
        EXPECT_EQ(s_requested[1], 3u * 80u);
        EXPECT_EQ(s_requested[2], 3u * 96u);
    }
}

// Indexed by the parameter 0..3, in the same order as the want table of the test.
std::string FailingArrayName(const ::testing::TestParamInfo<int>& param)
{
    const char* const names[] = {"Mhe", "Mpc", "Plt", "None"};
    return names[param.param];
}

INSTANTIATE_TEST_SUITE_P(Arrays, CPendrelDocAllocation, ::testing::Values(0, 1, 2, 3), FailingArrayName);
