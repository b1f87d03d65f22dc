// Faults of the system and the allocator for tests, put between the code
// under test and the C library at link time. A test program that uses them
// compiles FaultShims.cpp in (it replaces operator new and delete) and links
// with --wrap=open,--wrap=read,--wrap=pwrite,--wrap=ftruncate (see
// tarvo_use_fault_shims). Disarmed, every call goes through unchanged. One
// test at a time; not for threads.
#pragma once

#include <cstddef>
#include <string>

namespace tarvo::testing {

// Fails the n-th allocation from now (1: the next one) with std::bad_alloc,
// once; 0 disarms. AllocationFailed tells whether the last one armed came.
void FailAllocation(long n);
bool AllocationFailed();

// The device under the file at `path` (the file it names now): the first
// write to it stops after `shortBytes` bytes (a short write; -1: no short
// write), then the next `writeFailures` writes fail with EIO (-1: every
// one), and so do its next `cutFailures` changes of length (-1: every one,
// the default: as many as writes), then it works again.
void BreakDevice(const std::string& path, long shortBytes, long writeFailures, long cutFailures = -2);
// Reads of the file at `path`: opening it for reading fails with
// `openError` (0: it opens), and once `goodBytes` bytes have been read from
// it (-1: never) every read fails with `readError`.
void BreakReads(const std::string& path, int openError, long goodBytes, int readError);
// Every fault above disarmed.
void MendAll();

// Runs `body(n)` for n = 1, 2, ..., each arming FailAllocation(n) where the
// allocations it counts begin, until a run in which the armed failure did
// not come; returns how many runs met their failure.
template <class Body>
long ForEachAllocation(Body body)
{
    for (long n = 1;; ++n) {
        body(n);
        const bool failed = AllocationFailed();
        FailAllocation(0);
        if (!failed)
            return n - 1;
    }
}

}  // namespace tarvo::testing
