/*
 * Checks mkl_malloc, mkl_free and mkl_free_buffers against LiveAllocations: each test reads the
 * live count first and compares later counts to it, so blocks left live elsewhere in the process
 * do not affect the checks. The alignment table covers sizes from one byte to a large Jacobian and
 * the requested alignments the allocator keeps or replaces.
 */
#include "TrustRegionSolver.h"

#include "CaseName.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

// Under AddressSanitizer an impossible request would abort the test instead of
// returning null as it does in production.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using trsolver::LiveAllocations;
using trsolver::mkl_free;
using trsolver::mkl_free_buffers;
using trsolver::mkl_malloc;

// alignment is what the call asks for; expectedAlignment is what the returned address must meet,
// which the table sets to 64 for requests below 64, not a power of two, zero or negative.
struct AlignmentCase {
    const char* name;
    size_t bytes;
    int alignment;
    uintptr_t expectedAlignment;
};

class AllocatorAlignment : public ::testing::TestWithParam<AlignmentCase> {};

TEST_P(AllocatorAlignment, BlockIsAlignedWritableAndCounted)
{
    const AlignmentCase& c = GetParam();
    const long before = LiveAllocations();
    void* block = mkl_malloc(c.bytes, c.alignment);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.expectedAlignment, 0u);
    EXPECT_EQ(LiveAllocations(), before + 1);
    // Writing every requested byte makes AddressSanitizer report a block shorter than c.bytes.
    std::memset(block, 0xA5, c.bytes);  // ASan: the whole block is ours
    mkl_free(block);
    EXPECT_EQ(LiveAllocations(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Allocator, AllocatorAlignment,
    ::testing::Values(AlignmentCase{"OneByte", 1, 64, 64},
                      AlignmentCase{"OddSize", 1001, 64, 64},
                      AlignmentCase{"LargestJacobian", 75264 * sizeof(double), 64, 64},
                      AlignmentCase{"WiderPowerOfTwo", 100, 4096, 4096},
                      AlignmentCase{"NarrowerRaisedTo64", 100, 16, 64},
                      AlignmentCase{"NotPowerOfTwoGives64", 100, 96, 64},
                      AlignmentCase{"ZeroAlignmentGives64", 100, 0, 64},
                      AlignmentCase{"NegativeAlignmentGives64", 100, -128, 64}),
    solvertest::CaseName<AlignmentCase>);

// A zero-byte request must return null and count no block, so mkl_free is not needed afterwards.
TEST(Allocator, ZeroBytesGivesNullAndCountsNothing)
{
    const long before = LiveAllocations();
    EXPECT_EQ(mkl_malloc(0, 64), nullptr);
    EXPECT_EQ(LiveAllocations(), before);
}

TEST(Allocator, FreeingNullIsHarmless)
{
    const long before = LiveAllocations();
    mkl_free(nullptr);
    mkl_free_buffers();
    EXPECT_EQ(LiveAllocations(), before);
}

TEST(Allocator, ImpossibleSizeGivesNullAndCountsNothing)
{
    const long before = LiveAllocations();
    // This size cannot be satisfied, so with allocator_may_return_null set the call returns null
    // instead of aborting, and no block is counted.
    EXPECT_EQ(mkl_malloc(std::numeric_limits<size_t>::max() - 4096, 64), nullptr);
    EXPECT_EQ(LiveAllocations(), before);
}

TEST(Allocator, CountFollowsEveryLiveBlock)
{
    const long before = LiveAllocations();
    void* a = mkl_malloc(8, 64);
    void* b = mkl_malloc(16, 64);
    EXPECT_EQ(LiveAllocations(), before + 2);
    mkl_free(a);
    EXPECT_EQ(LiveAllocations(), before + 1);
    mkl_free(b);
    EXPECT_EQ(LiveAllocations(), before);
}

}  // namespace
