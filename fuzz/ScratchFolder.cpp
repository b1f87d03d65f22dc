/*
 * Builds this process's scratch folder with mkdtemp, points JT_HOME at it and removes it at normal
 * exit; Write and Remove act on files there by relative path.
 */
#include "ScratchFolder.h"

#include "HistoryRecords.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace fuzz {

namespace fs = std::filesystem;

ScratchFolder& ScratchFolder::Get()
{
    // A function-local static: built on the first Get, destroyed with the other statics at normal
    // exit.
    static ScratchFolder folder;
    return folder;
}

ScratchFolder::ScratchFolder()
{
    std::error_code error;
    // The error_code form of is_directory cannot throw, so a missing /dev/shm just falls back.
    const fs::path parent = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (parent / "tarvo-fuzz-XXXXXX").string();
    // mkdtemp fills in the six X characters in place, giving a fresh folder.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    m_path = pattern;
    for (const char* sub : {tarvo::kPlantFolder, tarvo::kMheFolder, tarvo::kMpcFolder})
        fs::create_directory(fs::path(m_path) / sub);
    ::setenv("JT_HOME", m_path.c_str(), 1);
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

void ScratchFolder::Write(const std::string& relative, const uint8_t* data, size_t size) const
{
    const std::string path = File(relative);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop resumes at done; a return of 0 or -1
    // counts as failure.
    while (ok && done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    // The descriptor is closed even after a failed write, and a failed close fails too.
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    if (!ok) {
        // A harness that cannot set up its input tests nothing: stop loudly.
        std::perror(path.c_str());
        std::abort();
    }
}

void ScratchFolder::Remove(const std::string& relative) const { ::unlink(File(relative).c_str()); }

}  // namespace fuzz
