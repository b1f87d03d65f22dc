#include "MessageLogFile.h"

#include "TextCodec.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tarvo {

namespace {

constexpr int kMonthsPerYear = 12;
const char* const kEnglishMonths[kMonthsPerYear] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};
constexpr int kTmYearBase = 1900;

}  // namespace

std::string MessageLogFileName(const std::tm& localTime)
{
    const int month = (localTime.tm_mon >= 0 && localTime.tm_mon < kMonthsPerYear) ? localTime.tm_mon : 0;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%s%02d_%02d%02d", localTime.tm_year + kTmYearBase,
                  kEnglishMonths[month], localTime.tm_mday, localTime.tm_hour, localTime.tm_min);
    return std::string(stamp) + "msg.txt";
}

std::string MessageLogBytes(const std::deque<std::u16string>& entries)
{
    std::string bytes;
    for (const std::u16string& entry : entries) {
        // The log file is a text file of CR LF lines: a line break inside an
        // entry is written the same way as the one that ends it.
        for (char c : Utf16ToUtf8(entry)) {
            if (c == '\n')
                bytes += '\r';
            bytes += c;
        }
        bytes += "\r\n";
    }
    return bytes;
}

bool WriteMessageLogFile(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

}  // namespace tarvo
