// The message log file: every entry of the log from the head (newest) to the
// tail, each as UTF-8 followed by CR LF, without byte-order mark or header,
// in "<data folder>/<%Y%B%d_%H%M>msg.txt" named from the local time.
#pragma once

#include <ctime>
#include <deque>
#include <string>

namespace tarvo {

// "2026December12_1706msg.txt" for 17:06 on 12 December 2026. The month is
// always the full English name, whatever the locale's LC_TIME says.
std::string MessageLogFileName(const std::tm& localTime);

// The file's bytes: each entry + "\n" in UTF-8, every "\n" written as CR LF.
std::string MessageLogBytes(const std::deque<std::u16string>& entries);

// Creates `path` anew (an existing file is emptied) and writes `bytes`.
// False when the file cannot be created or written whole.
bool WriteMessageLogFile(const std::string& path, const std::string& bytes);

}  // namespace tarvo
