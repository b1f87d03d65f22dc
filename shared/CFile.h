// A file opened for reading or for writing, one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvo {

class CFile {
public:
    enum class Mode { Read, CreateWrite };  // CreateWrite creates or cuts to zero length

    CFile() = default;
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // False when the file cannot be opened; errno tells why.
    bool Open(const std::string& path, Mode mode);
    // False when an earlier write or the close itself failed.
    bool Close();
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }

    // Reads up to count bytes; returns how many were read (0 at the end).
    size_t Read(void* buffer, size_t count);
    // Writes all count bytes or returns false.
    bool Write(const void* buffer, size_t count);
    // Bytes from the current position to the end (reading files).
    uint64_t Remaining() const;

private:
    int m_fd = -1;
    bool m_writeFailed = false;
    std::string m_path;
};

}  // namespace tarvo
