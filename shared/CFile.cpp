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

// Frees `temp` for a temporary of ours: a regular file there is one that a
// run killed mid-write left, and goes; anything else (a folder, a link) is
// not ours and stays. False when the name stays taken.
bool ClaimTemporaryName(const std::string& temp)
{
    struct stat info {};
    if (::lstat(temp.c_str(), &info) != 0)
        return errno == ENOENT;
    return S_ISREG(info.st_mode) && ::unlink(temp.c_str()) == 0;
}

// Gives the new file `fd` the old one's owner and group, then its rights (a
// change of owner clears set-id bits). False when the system does not let us
// (only root gives a file away; others give only a group they are in).
bool TakeOwnerAndRights(int fd, const struct stat& old)
{
    return ::fchown(fd, old.st_uid, old.st_gid) == 0 && ::fchmod(fd, old.st_mode & 07777) == 0;
}

}  // namespace

void SetReplaceFaultHook(ReplaceFaultHook hook)
{
    std::lock_guard<std::mutex> lock(g_faultLock);
    g_faultHook = std::move(hook);
}

std::string CFile::ReplaceTempPath(const std::string& path)
{
    const std::string target = FollowLinks(path);
    const std::size_t slash = target.rfind('/');
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, nameAt) + "." + target.substr(nameAt) + ".tmp";
}

std::string CFile::FollowLinks(const std::string& path)
{
    constexpr int kMostLinks = 40;  // as the system follows them
    std::string at = path;
    for (int n = 0; n < kMostLinks; ++n) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return at;
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(at.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
            return at;
        target.resize(static_cast<std::size_t>(length));
        if (target.front() == '/') {
            at = target;
        } else {
            const std::size_t slash = at.rfind('/');
            at = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + target;
        }
    }
    return at;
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
    m_inPlace = false;
    m_target = path;
    if (mode == Mode::Replace) {
        m_target = FollowLinks(path);
        // A file we may not write stays as it is, as an in-place write would leave it.
        struct stat old {};
        const bool exists = ::stat(m_target.c_str(), &old) == 0;
        if (exists && ::access(m_target.c_str(), W_OK) != 0) {
            m_mode = Mode::Read;
            return false;
        }
        const bool regular = exists && S_ISREG(old.st_mode);
        const std::string temp = ReplaceTempPath(m_target);
        // The rename gives the file's name a new file: where that would differ
        // from writing into the file (another name of the same file would keep
        // the old bytes) or where no temporary of ours can take the name, the
        // bytes go into the file itself.
        bool inPlace = (regular && old.st_nlink > 1) || ((regular || !exists) && !ClaimTemporaryName(temp));
        if (!inPlace) {
            m_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (m_fd < 0 && (errno == EACCES || errno == EPERM) && regular) {
                inPlace = true;  // no room of ours beside a file we may write
            } else if (m_fd >= 0 && regular && !TakeOwnerAndRights(m_fd, old)) {
                // The new file would end with another owner or group, and with
                // them under its rights: a group member whose file is root's
                // 0464 would lose the right to write it.
                ::close(m_fd);
                ::unlink(temp.c_str());
                m_fd = -1;
                inPlace = true;
            }
        }
        if (inPlace) {
            m_fd = ::open(m_target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | (exists ? 0 : O_CREAT), 0644);
            m_inPlace = m_fd >= 0;
        }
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
        if (!m_inPlace)
            ::unlink(ReplaceTempPath(m_target).c_str());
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
        const std::string temp = m_inPlace ? std::string() : ReplaceTempPath(m_target);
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
        if (!m_writeFailed && !m_inPlace) {
            const int injected = InjectedFault(m_path, ReplaceStep::Rename);
            if (injected != 0)
                Fail(injected);
            else if (std::rename(temp.c_str(), m_target.c_str()) != 0)
                Fail(errno);
        }
        const bool ok = !m_writeFailed;
        const int error = m_error;
        if (!ok && !m_inPlace)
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
