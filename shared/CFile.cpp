#include "CFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace tarvo {

namespace {

std::mutex g_faultLock;
// Shared, so that a step takes the hook without memory of its own.
std::shared_ptr<const ReplaceFaultHook> g_faultHook;

// Makes one call of a Replace write's step, or fails it the way the test
// seam asks (the call is then not made): -1 with errno set, as the call fails.
template <class Call>
auto Step(const std::string& path, ReplaceStep step, Call call) -> decltype(call())
{
    std::shared_ptr<const ReplaceFaultHook> hook;
    {
        std::lock_guard<std::mutex> lock(g_faultLock);
        hook = g_faultHook;
    }
    if (hook && *hook) {
        const int error = (*hook)(path, step);
        if (error != 0) {
            errno = error;
            return -1;
        }
    }
    return call();
}

// Writes `size` bytes from the start of the file; `done` counts the bytes
// that reached it. Each call is a Write step of `seamPath`'s save, where
// given. 0 or the errno of the failure.
int WriteFromStart(int fd, const char* bytes, size_t size, size_t& done, const std::string* seamPath)
{
    done = 0;
    while (done < size) {
        const auto write = [&] {
            return ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(done));
        };
        const ssize_t n = seamPath != nullptr ? Step(*seamPath, ReplaceStep::Write, write) : write();
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// The first `size` bytes of `fd` (fewer where the file is shorter) into
// `bytes`; empty for a file opened for writing only (whose content no reader
// of ours can read either). 0 or the errno of the failure, ENOMEM where the
// room for them cannot be had.
int ReadHead(int fd, size_t size, std::string& bytes)
{
    try {
        bytes.assign(size, '\0');
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EBADF) {
            bytes.clear();
            return 0;
        }
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return 0;
}

// Whether a refused reservation means the content cannot fit: no room on
// the file system, none left in the user's quota, or a file that may not
// grow so far. Any other refusal (a file system or sandbox that reserves
// nothing: EOPNOTSUPP, EINVAL, ENOSYS) only means the write goes on
// unreserved; a write that then fails is undone.
bool IsLackOfRoom(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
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

// What `get` (a call of the listxattr or getxattr kind: buffer, size) gives,
// in a buffer of the size it asks for. False when it fails.
template <class Get>
bool ReadSized(Get get, std::string& out)
{
    for (;;) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0)
            return false;
        out.assign(static_cast<size_t>(size), '\0');
        const ssize_t got = size == 0 ? 0 : get(out.data(), out.size());
        if (got >= 0) {
            out.resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE)  // else it grew meanwhile: ask again
            return false;
    }
}

// The names of a file's extended attributes, from a list of names each
// ended by '\0'; none where its file system keeps none.
template <class List>
bool AttributeNames(List list, std::vector<std::string>& names)
{
    std::string packed;
    if (!ReadSized(list, packed)) {
        if (errno != ENOTSUP)
            return false;
        packed.clear();
    }
    names.clear();
    for (size_t at = 0; at < packed.size();) {
        const size_t end = packed.find('\0', at);
        names.push_back(packed.substr(at, end - at));
        at = end == std::string::npos ? packed.size() : end + 1;
    }
    return true;
}

// Gives the new file `fd` exactly the extended attributes of the file at
// `from` (its ACL is one, system.posix_acl_access): what the folder's default
// ACL gave the new file goes, every attribute of the old one is copied.
// False when one cannot be carried over (a file system without them, a
// security.* or trusted.* attribute that only root may set).
bool TakeExtendedAttributes(int fd, const std::string& from)
{
    std::vector<std::string> names, own;
    if (!AttributeNames([&](char* b, size_t n) { return ::listxattr(from.c_str(), b, n); }, names) ||
        !AttributeNames([&](char* b, size_t n) { return ::flistxattr(fd, b, n); }, own))
        return false;
    for (const std::string& name : own)
        if (std::find(names.begin(), names.end(), name) == names.end() && ::fremovexattr(fd, name.c_str()) != 0)
            return false;
    std::string value;
    for (const std::string& name : names) {
        if (!ReadSized([&](char* b, size_t n) { return ::getxattr(from.c_str(), name.c_str(), b, n); }, value) ||
            ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}

// Opens an existing file for writing into it, for reading too where we may
// (the bytes a failed write covered can then be put back).
int OpenForRewrite(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    return fd >= 0 || errno != EACCES ? fd : ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
}

}  // namespace

void SetReplaceFaultHook(ReplaceFaultHook hook)
{
    auto shared = hook ? std::make_shared<const ReplaceFaultHook>(std::move(hook)) : nullptr;
    std::lock_guard<std::mutex> lock(g_faultLock);
    g_faultHook = std::move(shared);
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
    m_mode = Mode::Read;
    m_inPlace = false;
    m_writeFailed = false;
    m_error = 0;
    m_damage = 0;
    m_readError = 0;
    m_content.clear();
    try {
        m_target = path;
        m_temp.clear();
        if (mode == Mode::Replace) {
            if (!OpenReplace(path))
                return false;
        } else {
            const int flags = mode == Mode::Read ? O_RDONLY : (O_WRONLY | O_CREAT | O_TRUNC);
            m_fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
            if (m_fd < 0)
                return false;
        }
        m_path = path;
    } catch (const std::bad_alloc&) {
        // A temporary made before the failure goes; the old file stays.
        if (m_fd >= 0) {
            ::close(m_fd);
            if (mode == Mode::Replace && !m_inPlace)
                ::unlink(m_temp.c_str());
        }
        m_fd = -1;
        errno = ENOMEM;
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
    m_mode = mode;
    return true;
}

bool CFile::OpenReplace(const std::string& path)
{
    m_target = FollowLinks(path);
    struct stat old {};
    const bool exists = ::stat(m_target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        return false;  // a loop of links (ELOOP), a folder we may not search
    // A file we may not write stays as it is, as an in-place write would leave it.
    if (exists && ::access(m_target.c_str(), W_OK) != 0)
        return false;
    const bool regular = exists && S_ISREG(old.st_mode);
    m_temp = ReplaceTempPath(m_target);
    const std::string& temp = m_temp;
    // The rename gives the file's name a new file: where that would differ
    // from writing into the file (another name of the same file would keep
    // the old bytes) or where no temporary of ours can take the name, the
    // bytes go into the file itself.
    bool inPlace = (regular && old.st_nlink > 1) || ((regular || !exists) && !ClaimTemporaryName(temp));
    if (!inPlace) {
        m_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (m_fd < 0 && (errno == EACCES || errno == EPERM) && regular) {
            inPlace = true;  // no room of ours beside a file we may write
        } else if (m_fd >= 0 && regular && !(TakeOwnerAndRights(m_fd, old) && TakeExtendedAttributes(m_fd, m_target))) {
            // The new file would end with another owner or group, and with
            // them under its rights (a group member whose file is root's
            // 0464 would lose the right to write it), or without an ACL
            // entry or attribute of the old one.
            ::close(m_fd);
            ::unlink(temp.c_str());
            m_fd = -1;
            inPlace = true;
        }
    }
    m_inPlace = inPlace;
    // In place, nothing is touched before Close; a missing file is made there.
    if (inPlace && exists)
        m_fd = OpenForRewrite(m_target);
    return m_fd >= 0 || (inPlace && !exists);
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
            ::unlink(m_temp.c_str());
    }
    m_fd = -1;
    m_mode = Mode::Read;
    m_writeFailed = false;
    m_content.clear();
    m_content.shrink_to_fit();
}

int CFile::CloseThroughTemporary()
{
    const std::string& temp = m_temp;
    size_t written = 0;
    int error = WriteFromStart(m_fd, m_content.data(), m_content.size(), written, &m_path);
    if (error == 0 && Step(m_path, ReplaceStep::Sync, [&] { return ::fsync(m_fd); }) != 0)
        error = errno;
    if (::close(m_fd) != 0 && error == 0)
        error = errno;
    m_fd = -1;
    if (error != 0) {
        ::unlink(temp.c_str());
        return error;
    }
    if (Step(m_path, ReplaceStep::Rename, [&] { return std::rename(temp.c_str(), m_target.c_str()); }) == 0)
        return 0;
    error = errno;
    ::unlink(temp.c_str());
    if (error != EBUSY && error != EXDEV)
        return error;
    // The name cannot take another file (EBUSY: a file mounted over it, as
    // a container's volume is; EXDEV: one of another file system), but the
    // file itself can take the bytes.
    m_inPlace = true;
    m_fd = OpenForRewrite(m_target);
    return m_fd >= 0 ? CloseInPlace() : errno;
}

int CFile::CloseInPlace()
{
    const bool created = m_fd < 0;
    if (created) {
        m_fd = ::open(m_target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (m_fd < 0)
            return errno;
    }
    const size_t newSize = m_content.size();
    size_t oldSize = 0;
    // The old bytes the new content will cover, to put back if a step fails:
    // no more than the new content's length, however long the old file is.
    std::string head;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        const int error = errno;  // nothing touched; the old length is not known to put back
        if (created)
            ::unlink(m_target.c_str());
        return error;
    }
    oldSize = static_cast<size_t>(st.st_size);
    int error = ReadHead(m_fd, std::min(oldSize, newSize), head);
    // The room beyond the old end, reserved first: a full file system fails
    // here, with the file as it was. KEEP_SIZE leaves its length and bytes
    // as they are, so a kill right after leaves the old file byte for byte
    // (posix_fallocate would add zeros at its end).
    if (error == 0 && newSize > oldSize &&
        Step(m_path, ReplaceStep::Reserve, [&] {
            return ::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(oldSize),
                               static_cast<off_t>(newSize - oldSize));
        }) != 0 &&
        IsLackOfRoom(errno))
        error = errno;
    size_t written = 0;
    if (error == 0)
        error = WriteFromStart(m_fd, m_content.data(), m_content.size(), written, &m_path);
    // The new content is on the disk before the end of a longer old one is
    // cut away: up to the cut, a failure can still put the old bytes back.
    const auto sync = [&] { return Step(m_path, ReplaceStep::Sync, [&] { return ::fsync(m_fd); }) == 0 ? 0 : errno; };
    if (error == 0)
        error = sync();
    if (error == 0 &&
        Step(m_path, ReplaceStep::SetLength, [&] { return ::ftruncate(m_fd, static_cast<off_t>(newSize)); }) != 0)
        error = errno;
    if (error == 0 && newSize < oldSize) {
        // Cut: the old end is gone, and the new content stands whole and
        // flushed. A failure to flush the new length is told as it is.
        return sync();
    }
    if (error == 0)
        return 0;
    if (created) {
        ::unlink(m_target.c_str());
        return error;
    }
    // The old bytes go back over what the write changed, and the old length
    // with them (which also frees room reserved beyond it). Where that fails
    // the file may hold new bytes over old ones, or be cut: it is told.
    const size_t changed = std::min(written, oldSize);  // old bytes the write covered
    size_t ignored = 0;
    if (head.size() < changed)
        m_damage = EACCES;  // a file we may only write: its old bytes were not read
    else if (const int undo = WriteFromStart(m_fd, head.data(), changed, ignored, nullptr); undo != 0)
        m_damage = undo;
    if (::ftruncate(m_fd, static_cast<off_t>(oldSize)) != 0 && written > oldSize && m_damage == 0)
        m_damage = errno != 0 ? errno : EIO;
    return error;
}

bool CFile::Close()
{
    if (m_mode == Mode::Replace) {
        if (m_writeFailed) {  // the content is not whole: the old file stays
            const int error = m_error;
            Abandon();
            errno = error;
            return false;
        }
        int error = m_inPlace ? CloseInPlace() : CloseThroughTemporary();
        if (m_fd >= 0 && ::close(m_fd) != 0 && error == 0)
            error = errno;
        m_fd = -1;
        m_mode = Mode::Read;
        m_writeFailed = false;
        m_content.clear();
        m_content.shrink_to_fit();
        errno = error;
        return error == 0;
    }
    if (m_fd < 0)
        return true;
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
        if (n < 0 && m_readError == 0)
            m_readError = errno;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool CFile::Write(const void* buffer, size_t count)
{
    if (m_mode == Mode::Replace) {
        if (!m_writeFailed) {
            try {
                m_content.append(static_cast<const char*>(buffer), count);
            } catch (const std::bad_alloc&) {  // as a full disk would: the save fails, the old file stays
                Fail(ENOMEM);
            }
        }
        if (m_writeFailed)
            errno = m_error;
        return !m_writeFailed;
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
