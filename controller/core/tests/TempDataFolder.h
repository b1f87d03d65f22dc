// The tests' data folder: a fresh folder per test (in /dev/shm when there is
// one), with the record folders unless asked otherwise, named by JT_HOME for
// its lifetime (the previous value comes back after). Every test program uses
// this one; the console's tests see it through Qt texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo::testing {

class TempDataFolder {
public:
    explicit TempDataFolder(bool withRecordFolders = true);
    ~TempDataFolder();
    TempDataFolder(const TempDataFolder&) = delete;
    TempDataFolder& operator=(const TempDataFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& relative) const { return m_path + "/" + relative; }
    bool Exists(const std::string& relative) const;
    std::vector<uint8_t> Read(const std::string& relative) const;
    void Write(const std::string& relative, const std::vector<uint8_t>& bytes) const;
    void MakeFolder(const std::string& relative) const;
    void RemoveFolder(const std::string& relative) const;  // recursive
    // Names of the entries of a folder of the data folder, sorted (hidden ones too).
    std::vector<std::string> Names(const std::string& relative = ".") const;

private:
    std::string m_path;
    std::string m_oldHome;
    bool m_hadHome = false;
};

}  // namespace tarvo::testing
