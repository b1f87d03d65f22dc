#include "SharedMemory.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;  // 0600
std::atomic<BeforeCopyHook> g_beforeCopy{nullptr};
}  // namespace

void SetBeforeCopyHook(BeforeCopyHook hook) { g_beforeCopy.store(hook); }

bool CopyWithoutFault(void* to, const void* from, std::size_t count)
{
    if (const BeforeCopyHook hook = g_beforeCopy.load(std::memory_order_relaxed))
        hook(to, from, count);
    // A pipe of our own carries the bytes: writing them into it reads `from`,
    // reading them out writes `to`, and the kernel answers EFAULT for a page
    // it cannot reach where a plain copy would die of SIGBUS. The pipe is
    // empty between calls; writes of at most PIPE_BUF bytes into an empty pipe
    // always go in whole.
    static std::mutex lock;
    static int pipeEnds[2] = {-1, -1};
    constexpr std::size_t kMost = 4096;
    if (count == 0)
        return true;
    if (count > kMost)
        return false;
    std::lock_guard<std::mutex> hold(lock);
    if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipeEnds[0] = pipeEnds[1] = -1;
        return false;
    }
    ssize_t in;
    do
        in = ::write(pipeEnds[1], from, count);
    while (in < 0 && errno == EINTR);
    if (in <= 0)
        return false;  // nothing went in
    ssize_t out;
    do
        out = ::read(pipeEnds[0], to, static_cast<std::size_t>(in));
    while (out < 0 && errno == EINTR);
    if (out == static_cast<ssize_t>(count))
        return true;
    // Leave the pipe empty for the next call.
    char drain[kMost];
    const std::size_t left = static_cast<std::size_t>(in) - static_cast<std::size_t>(out > 0 ? out : 0);
    std::size_t drained = 0;
    while (drained < left) {
        const ssize_t n = ::read(pipeEnds[0], drain, left - drained);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        drained += static_cast<std::size_t>(n);
    }
    return false;
}

std::string SharedBlockPath(const std::string& blockName) { return "/" + blockName; }

int OpenSharedBlock(const std::string& blockName)
{
    // shm_open sets FD_CLOEXEC itself.
    return shm_open(SharedBlockPath(blockName).c_str(), O_RDWR, 0);
}

void* MapSharedBlock(int fd, std::size_t size)
{
    if (fd < 0 || size == 0)
        return nullptr;
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return nullptr;
    // Touching a page beyond the end of the object would raise SIGBUS.
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) < size) {
        errno = EINVAL;
        return nullptr;
    }
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return view == MAP_FAILED ? nullptr : view;
}

void UnmapSharedBlock(void* view, std::size_t size)
{
    if (view != nullptr)
        munmap(view, size);
}

void CloseSharedBlock(int fd)
{
    if (fd >= 0)
        close(fd);
}

BlockChange FollowSharedBlock(const std::string& blockName, std::size_t size, int& fd, void*& view)
{
    const bool wasMapped = view != nullptr;
    struct stat held {};
    const bool heldWhole = wasMapped && fstat(fd, &held) == 0 && held.st_size >= 0 &&
                           static_cast<unsigned long long>(held.st_size) >= size;
    const int fresh = OpenSharedBlock(blockName);
    struct stat named {};
    const bool isNamed = fresh >= 0 && fstat(fresh, &named) == 0;
    if (heldWhole && isNamed && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
        close(fresh);
        return BlockChange::None;
    }
    UnmapSharedBlock(view, size);
    CloseSharedBlock(fd);
    view = nullptr;
    fd = -1;
    void* newView = isNamed ? MapSharedBlock(fresh, size) : nullptr;
    if (newView == nullptr) {
        CloseSharedBlock(fresh);
        return wasMapped ? BlockChange::Gone : BlockChange::None;
    }
    fd = fresh;
    view = newView;
    return BlockChange::Mapped;
}

int CreateSharedBlock(const std::string& blockName, std::size_t size, CreateMode mode)
{
    const std::string path = SharedBlockPath(blockName);
    int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, kOwnerOnly);
    if (fd < 0 && errno == EEXIST && mode == CreateMode::ReuseExisting) {
        fd = shm_open(path.c_str(), O_RDWR, 0);
        if (fd >= 0) {
            struct stat info {};
            if (fstat(fd, &info) != 0 || info.st_uid != geteuid()) {
                close(fd);
                errno = EACCES;
                return -1;
            }
        }
    }
    if (fd < 0)
        return -1;
    // The umask may have taken bits away at creation; an old block may have
    // been left with a wider mode.
    if (fchmod(fd, kOwnerOnly) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool UnlinkSharedBlock(const std::string& blockName)
{
    return shm_unlink(SharedBlockPath(blockName).c_str()) == 0;
}

bool OwnedSharedBlock::Create(const std::string& blockName, std::size_t size, CreateMode mode)
{
    Release();
    const int fd = CreateSharedBlock(blockName, size, mode);
    if (fd < 0)
        return false;
    void* view = MapSharedBlock(fd, size);
    if (view == nullptr) {
        const int error = errno;
        close(fd);
        UnlinkSharedBlock(blockName);
        errno = error;
        return false;
    }
    m_name = blockName;
    m_fd = fd;
    m_view = view;
    m_size = size;
    return true;
}

void OwnedSharedBlock::Release()
{
    if (m_fd < 0)
        return;
    UnmapSharedBlock(m_view, m_size);
    CloseSharedBlock(m_fd);
    UnlinkSharedBlock(m_name);
    m_fd = -1;
    m_view = nullptr;
    m_size = 0;
    m_name.clear();
}

}  // namespace platform
