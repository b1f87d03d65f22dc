// The solver's aligned allocator.
//
// Blocks come from posix_memalign, so plain free() releases them whatever
// their alignment. A process-wide counter follows every live block, the
// caller's arrays and the solver's own (handles and their workspaces), so a
// test or benchmark can show that nothing is held between solves.
#include "TrustRegionSolver.h"

#include <atomic>
#include <cstdlib>

namespace trsolver {

namespace {

constexpr size_t kMinAlignment = 64;  // one cache line; what every caller relies on

std::atomic<long> s_liveBlocks{0};  // blocks handed out and not yet freed

bool IsPowerOfTwo(size_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

void* mkl_malloc(size_t bytes, int alignment)
{
    if (bytes == 0)
        return nullptr;
    size_t align = kMinAlignment;
    if (alignment > 0 && IsPowerOfTwo(static_cast<size_t>(alignment))
        && static_cast<size_t>(alignment) > align)
        align = static_cast<size_t>(alignment);
    void* block = nullptr;
    if (posix_memalign(&block, align, bytes) != 0)
        return nullptr;
    s_liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void mkl_free(void* block)
{
    if (block == nullptr)
        return;
    s_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

// Every handle owns its memory and delete returns it, so nothing outlives a
// solve and there is nothing left to return here; the routine stays because
// callers release "the library's buffers" after each cycle.
void mkl_free_buffers() {}

long LiveAllocations() { return s_liveBlocks.load(std::memory_order_relaxed); }

}  // namespace trsolver
