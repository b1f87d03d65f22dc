/*
 * Thin wrappers over POSIX and Linux calls for time, scheduling priority, memory and file removal.
 * The priority setters ignore failures. Page allocations go straight to mmap with sizes rounded up
 * to whole pages, and FreePages rounds the same way, so a block is unmapped with the length it was
 * mapped with.
 */
#include "SystemServices.h"

#include <cstdio>
#include <ctime>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {
// Linux takes a thread id for PRIO_PROCESS and applies the nice value to that
// thread alone.
void NiceThread(int value)
{
    // setpriority needs the kernel thread id here, which comes from the gettid system call.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    (void)setpriority(PRIO_PROCESS, tid, value);
}
}  // namespace

int64_t MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds and nanoseconds become whole milliseconds, truncated: 2 s and 999999999 ns give
    // 2999.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string TimeOfDayText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

void SetProcessBackground() { (void)setpriority(PRIO_PROCESS, 0, 10); }
void SetThreadTimeCritical() { NiceThread(-20); }
void SetThreadBackground() { NiceThread(19); }

void KeepLargeBlocksOutOfTheHeap()
{
#if defined(__GLIBC__)
    // Setting the threshold also turns off its dynamic raising.
    (void)mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

std::size_t PageRounded(std::size_t bytes)
{
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, 1 byte rounds to 4096 and 4097 to 8192, while zero stays zero.
    return (bytes + page - 1) / page * page;
}

void* AllocatePages(std::size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    void* pages = ::mmap(nullptr, PageRounded(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

void FreePages(void* pages, std::size_t bytes)
{
    if (pages != nullptr)
        ::munmap(pages, PageRounded(bytes));
}

bool DeleteFilePath(const std::string& path) { return ::unlink(path.c_str()) == 0; }

}  // namespace platform
