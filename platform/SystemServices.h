// Small operating-system services: clock, time of day, priorities, files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Milliseconds from a monotonic clock; never wraps or goes back.
int64_t MonotonicMs();

// Local time of day as "hh:mm:ss", 24-hour.
std::string TimeOfDayText();

// Best effort; the outcome is not reported (raising priority needs privileges).
void SetProcessBackground();
void SetThreadTimeCritical();
void SetThreadBackground();

// A program that runs for months: blocks of 128 KiB and more (the solver's
// arrays, a Jacobian) are always mapped on their own and given back when freed.
// The C library otherwise raises that threshold once such a block is freed, and
// the next ones, taken from a heap among long-lived small blocks (the message
// log), leave holes that keep the process hundreds of megabytes larger.
void KeepLargeBlocksOutOfTheHeap();

// Memory of its own, straight from the system, for data that lives long beside
// the heap's short-lived blocks: `bytes` rounded up to whole pages, zeroed.
// Null when the system has none left. FreePages gives it back at once.
void* AllocatePages(std::size_t bytes);
void FreePages(void* pages, std::size_t bytes);
std::size_t PageRounded(std::size_t bytes);

// Removes a file; false when it did not exist or could not be removed.
bool DeleteFilePath(const std::string& path);

}  // namespace platform
