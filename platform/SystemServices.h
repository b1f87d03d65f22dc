// Small operating-system services: clock, time of day, priorities, files.
#pragma once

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

// Removes a file; false when it did not exist or could not be removed.
bool DeleteFilePath(const std::string& path);

}  // namespace platform
