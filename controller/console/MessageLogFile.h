// The message log file: every entry of the log from the head (newest) to the
// tail, each as UTF-8 followed by CR LF, without byte-order mark or header,
// in "<data folder>/<%Y%B%d_%H%M>msg.txt" named from the local time.
#pragma once

#include <string>

#include "MessageLog.h"

namespace tarvo {

// The file's bytes: each entry + "\n" in UTF-8, every "\n" written as CR LF.
std::string MessageLogBytes(const MessageLog& entries);

// Creates `path` anew (an existing file is replaced) and writes `bytes`, whole
// or not at all. False when the file cannot be created or written whole.
bool WriteMessageLogFile(const std::string& path, const std::string& bytes);

}  // namespace tarvo
