#include "CFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo {

namespace {

std::mutex g_faultLock;
ReplaceFaultHook g_faultHook;

// The error the test seam injects into this step, 0 for none.
int InjectedFault(const std::string& path, ReplaceStep step)
{
    ReplaceFaultHook hook;
    {
        std::lock_guard<std::mutex> lock(g_faultLock);
        hook = g_faultHook;
    }
    return hook ? hook(path, step) : 0;
}

}  // namespace

void SetReplaceFaultHook(ReplaceFaultHook hook)
{
    std::lock_guard<std::mutex> lock(g_faultLock);
    g_faultHook = std::move(hook);
}

std::string CFile::ReplaceTempPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, nameAt) + "." + path.substr(nameAt) + ".tmp";
}

CFile::~CFile()
{
    if (m_mode == Mode::Replace)
        Abandon();
    else
        Close();
}

bool CFile::Open(const std::string& path, Mode mode)
{
    if (m_mode == Mode::Replace)
        Abandon();
    else
        Close();
    m_mode = mode;
    if (mode == Mode::Replace) {
        // The new file keeps the old one's rights, and a file we may not
        // write stays as it is, as an in-place write would leave it.
        struct stat old {};
        const bool exists = ::stat(path.c_str(), &old) == 0;
        if (exists && ::access(path.c_str(), W_OK) != 0) {
            m_mode = Mode::Read;
            return false;
        }
        // A temporary left by a run that was killed mid-write is replaced.
        const std::string temp = ReplaceTempPath(path);
        ::unlink(temp.c_str());
        m_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (m_fd >= 0 && exists && S_ISREG(old.st_mode))
            ::fchmod(m_fd, old.st_mode & 07777);
    } else {
        const int flags = mode == Mode::Read ? O_RDONLY : (O_WRONLY | O_CREAT | O_TRUNC);
        m_fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    }
    if (m_fd < 0) {
        m_mode = Mode::Read;
        return false;
    }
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
    m_error = 0;
    return true;
}

void CFile::Fail(int error)
{
    if (!m_writeFailed)
        m_error = error != 0 ? error : EIO;
    m_writeFailed = true;
}

void CFile::Abandon()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(ReplaceTempPath(m_path).c_str());
    }
    m_fd = -1;
    m_mode = Mode::Read;
    m_writeFailed = false;
}

bool CFile::Close()
{
    if (m_fd < 0)
        return true;
    if (m_mode == Mode::Replace) {
        const std::string temp = ReplaceTempPath(m_path);
        if (!m_writeFailed) {
            const int injected = InjectedFault(m_path, ReplaceStep::Sync);
            if (injected != 0)
                Fail(injected);
            else if (::fsync(m_fd) != 0)
                Fail(errno);
        }
        if (::close(m_fd) != 0)
            Fail(errno);
        m_fd = -1;
        if (!m_writeFailed) {
            const int injected = InjectedFault(m_path, ReplaceStep::Rename);
            if (injected != 0)
                Fail(injected);
            else if (std::rename(temp.c_str(), m_path.c_str()) != 0)
                Fail(errno);
        }
        const bool ok = !m_writeFailed;
        const int error = m_error;
        if (!ok)
            ::unlink(temp.c_str());
        m_mode = Mode::Read;
        m_writeFailed = false;
        errno = error;
        return ok;
    }
    if (::close(m_fd) != 0)
        Fail(errno);
    m_fd = -1;
    const bool ok = !m_writeFailed;
    if (!ok)
        errno = m_error;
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
    if (m_mode == Mode::Replace) {
        const int injected = InjectedFault(m_path, ReplaceStep::Write);
        if (injected != 0) {
            Fail(injected);
            errno = injected;
            return false;
        }
    }
    const auto* in = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, in + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Fail(n < 0 ? errno : ENOSPC);
            errno = m_error;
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
