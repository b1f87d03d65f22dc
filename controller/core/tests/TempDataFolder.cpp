/*
 * Creates a new, uniquely named folder for each test and points JT_HOME at it while the object
 * lives. The destructor deletes the folder and restores JT_HOME, or unsets it if it was unset
 * before. The other methods take paths relative to that folder and read, write, list or remove the
 * files in it.
 */
#include "TempDataFolder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Every file the document writes is flushed to disk; tests that run thousands
// of cycles would wait on the disk (long when other programs keep it busy), so
// their folders go to memory when the machine has the usual tmpfs.
fs::path TestFolderBase()
{
    const char* shm = "/dev/shm";
    std::error_code ignored;
    // The folder needs both write and search rights. If /dev/shm exists but lacks them, the system
    // temporary directory is used instead.
    if (fs::is_directory(shm, ignored) && access(shm, W_OK | X_OK) == 0)
        return shm;
    return fs::temp_directory_path();
}

}  // namespace

namespace tarvo::testing {

TempDataFolder::TempDataFolder(bool withRecordFolders)
{
    std::string pattern = (TestFolderBase() / "tarvo-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside the string's own buffer, so pattern then holds the
    // created path. On failure it throws before JT_HOME is touched.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
    // The code records whether JT_HOME existed at all, not just its value, so the destructor knows
    // whether to restore it with setenv or remove it with unsetenv.
    if (const char* old = std::getenv("JT_HOME")) {
        m_hadHome = true;
        m_oldHome = old;
    }
    setenv("JT_HOME", m_path.c_str(), 1);
    if (withRecordFolders)
        for (const char* folder : {"PLT", "MHE", "MPC"})
            MakeFolder(folder);
}

TempDataFolder::~TempDataFolder()
{
    std::error_code ignored;
    // The owner gets full rights on the top folder again in case a test took them away. All errors
    // are swallowed so the destructor never throws.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_path, ignored);
    if (m_hadHome)
        setenv("JT_HOME", m_oldHome.c_str(), 1);
    else
        unsetenv("JT_HOME");
}

bool TempDataFolder::Exists(const std::string& relative) const { return fs::exists(File(relative)); }

std::vector<uint8_t> TempDataFolder::Read(const std::string& relative) const
{
    std::ifstream in(File(relative), std::ios::binary);
    // A file that is missing or unreadable gives an empty vector, because the failed stream yields
    // no characters.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void TempDataFolder::Write(const std::string& relative, const std::vector<uint8_t>& bytes) const
{
    // trunc discards any earlier content. The parent folder must already exist, or nothing is
    // written.
    std::ofstream out(File(relative), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void TempDataFolder::MakeFolder(const std::string& relative) const { fs::create_directories(File(relative)); }

void TempDataFolder::RemoveFolder(const std::string& relative) const { fs::remove_all(File(relative)); }

std::vector<std::string> TempDataFolder::Names(const std::string& relative) const
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(File(relative)))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no set order, so the names are sorted to make lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tarvo::testing
