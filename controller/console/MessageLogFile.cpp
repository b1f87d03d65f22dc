#include "MessageLogFile.h"

#include "CFile.h"
#include "TextCodec.h"

namespace tarvo {

std::string MessageLogBytes(const MessageLog& entries)
{
    std::string bytes;
    for (const std::u16string_view entry : entries) {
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
    // Written whole, as every file of the program: a full disk leaves the
    // file of an earlier write in the same minute as it was.
    CFile file;
    if (!file.Open(path, CFile::Mode::Replace))
        return false;
    const bool written = file.Write(bytes.data(), bytes.size());
    return file.Close() && written;
}

}  // namespace tarvo
