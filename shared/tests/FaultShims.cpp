/*
 * Injects allocator and file-system faults for tests. It replaces every global operator new and
 * delete, and, through the linker's --wrap, intercepts open, read, pwrite and ftruncate. Faults
 * are armed through the tarvo::testing functions and held in globals: an atomic countdown for
 * allocations, and g_device and g_reads for files. Files are identified by device and inode, so
 * any descriptor open on the chosen file is caught. The wrappers check that state on each call and
 * otherwise pass straight through to the __real_ functions.
 */
#include "FaultShims.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Countdown to the failing allocation. With n = 3, the first allocation takes it to 2, the second
// to 1, and the third finds 1, fails, and leaves 0, which disarms it.
std::atomic<long> g_allocationsLeft{0};  // 0: disarmed
std::atomic<bool> g_allocationFailed{false};

struct Device {
    bool armed = false;
    dev_t dev = 0;
    ino_t ino = 0;
    // -1 means no short write; the first matching pwrite uses it up.
    long shortBytes = -1;
    // The number of failures left. A negative count is never decremented, so it never reaches 0
    // and every call fails.
    long writeFailures = 0;
    long cutFailures = 0;
};
Device g_device;

struct Reads {
    bool armed = false;
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    int openError = 0;
    long goodBytes = -1;
    int readError = 0;
    // The bytes delivered so far, compared with goodBytes.
    long read = 0;
};
Reads g_reads;

// Compares the file identity behind the descriptor; a failing fstat counts as no match.
bool Names(int fd, dev_t dev, ino_t ino)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

// A device fault for this call of `fd`'s (counted in `failures`), or 0.
int DeviceFault(int fd, long& failures)
{
    // A count of 0 means no fault for this call. A positive count is used up one call at a time;
    // -1 stays -1.
    if (!g_device.armed || failures == 0 || !Names(fd, g_device.dev, g_device.ino))
        return 0;
    if (failures > 0)
        --failures;
    return EIO;
}

void* Allocate(std::size_t size)
{
    // The load check keeps a disarmed counter from being decremented below zero.
    if (g_allocationsLeft.load() > 0 && g_allocationsLeft.fetch_sub(1) == 1) {
        g_allocationFailed = true;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, so at least one byte is asked for, because operator new must
    // return a non-null pointer.
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

}  // namespace

// Every form of new goes through Allocate, so every allocation is counted.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Allocate uses malloc, so every delete form must release with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

extern "C" {

// With --wrap, the linker binds the __real_ names to the C library functions and sends callers of
// open, read, pwrite and ftruncate to the __wrap_ versions.
int __real_open(const char* path, int flags, ...);
ssize_t __real_read(int fd, void* buffer, size_t count);
ssize_t __real_pwrite(int fd, const void* buffer, size_t count, off_t offset);
int __real_ftruncate(int fd, off_t length);

int __wrap_open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    // The mode argument is present only with O_CREAT or O_TMPFILE. O_TMPFILE includes other flag
    // bits, so the whole mask is compared. mode_t is promoted to unsigned when passed through the
    // variadic arguments.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, unsigned));
        va_end(args);
    }
    // The file is not open yet, so it is matched by its path string. Only read-only opens fail.
    if (g_reads.armed && g_reads.openError != 0 && (flags & O_ACCMODE) == O_RDONLY && g_reads.path == path) {
        errno = g_reads.openError;
        return -1;
    }
    return __real_open(path, flags, mode);
}

ssize_t __wrap_read(int fd, void* buffer, size_t count)
{
    if (g_reads.armed && g_reads.goodBytes >= 0 && Names(fd, g_reads.dev, g_reads.ino)) {
        const long left = g_reads.goodBytes - g_reads.read;
        if (left <= 0) {
            errno = g_reads.readError;
            return -1;
        }
        // The read is trimmed so the running total never passes goodBytes. With goodBytes 10 and a
        // request of 64, at most 10 bytes come back, and once 10 have been read the next read
        // returns -1 with readError.
        count = std::min(count, static_cast<size_t>(left));
        const ssize_t n = __real_read(fd, buffer, count);
        if (n > 0)
            g_reads.read += n;
        return n;
    }
    return __real_read(fd, buffer, count);
}

ssize_t __wrap_pwrite(int fd, const void* buffer, size_t count, off_t offset)
{
    if (g_device.armed && g_device.shortBytes >= 0 && Names(fd, g_device.dev, g_device.ino)) {
        // The short write happens once, and takes precedence over writeFailures, whose failures
        // begin with the following call.
        const size_t part = std::min(count, static_cast<size_t>(g_device.shortBytes));
        g_device.shortBytes = -1;
        return __real_pwrite(fd, buffer, part, offset);
    }
    if (const int error = DeviceFault(fd, g_device.writeFailures); error != 0) {
        errno = error;
        return -1;
    }
    return __real_pwrite(fd, buffer, count, offset);
}

int __wrap_ftruncate(int fd, off_t length)
{
    if (const int error = DeviceFault(fd, g_device.cutFailures); error != 0) {
        errno = error;
        return -1;
    }
    return __real_ftruncate(fd, length);
}

}  // extern "C"

namespace tarvo::testing {

void FailAllocation(long n)
{
    // Only arming clears the flag, so AllocationFailed still reports the last armed failure after
    // disarming with 0.
    if (n > 0)
        g_allocationFailed = false;
    g_allocationsLeft = n;
}

bool AllocationFailed() { return g_allocationFailed.load(); }

void BreakDevice(const std::string& path, long shortBytes, long writeFailures, long cutFailures)
{
    struct stat st {};
    g_device = Device{};
    if (stat(path.c_str(), &st) != 0)
        std::abort();  // a test's own mistake
    g_device = Device{true, st.st_dev, st.st_ino, shortBytes, writeFailures,
                      cutFailures == -2 ? writeFailures : cutFailures};
}

void BreakReads(const std::string& path, int openError, long goodBytes, int readError)
{
    struct stat st {};
    g_reads = Reads{};
    if (stat(path.c_str(), &st) != 0)
        std::abort();
    // The count of bytes read starts at 0 with each arming.
    g_reads = Reads{true, path, st.st_dev, st.st_ino, openError, goodBytes, readError, 0};
}

void MendAll()
{
    FailAllocation(0);
    g_device = Device{};
    g_reads = Reads{};
}

}  // namespace tarvo::testing
