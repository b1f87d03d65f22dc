#include "CFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo {

CFile::~CFile() { Close(); }

bool CFile::Open(const std::string& path, Mode mode)
{
    Close();
    const int flags = mode == Mode::Read ? O_RDONLY : (O_WRONLY | O_CREAT | O_TRUNC);
    m_fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return false;
    if (mode == Mode::Read) {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // a folder is no file
            ::close(m_fd);
            m_fd = -1;
            errno = EISDIR;
            return false;
        }
    }
    m_path = path;
    m_writeFailed = false;
    return true;
}

bool CFile::Close()
{
    if (m_fd < 0)
        return true;
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    const bool ok = closed && !m_writeFailed;
    m_writeFailed = false;
    return ok;
}

size_t CFile::Read(void* buffer, size_t count)
{
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_fd, out + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool CFile::Write(const void* buffer, size_t count)
{
    const auto* in = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, in + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_writeFailed = true;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

uint64_t CFile::Remaining() const
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return 0;
    const off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    if (pos < 0 || pos >= st.st_size)
        return 0;
    return static_cast<uint64_t>(st.st_size - pos);
}

}  // namespace tarvo
