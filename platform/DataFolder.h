// Where the controller keeps its files: $JT_HOME, else ~/Jt.
#pragma once

#include <string>

namespace platform {

// The data folder, without a trailing slash.
std::string DataFolder();

// The data folder joined with a relative path ("PLT/3.txt").
std::string DataPath(const std::string& relative);

}  // namespace platform
