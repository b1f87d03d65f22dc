// A fresh data folder per test (in /dev/shm when there is one), named by
// JT_HOME for the test's lifetime.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Files of this process can grow to `bytes` at most while it lives: a write
// past that fails with EFBIG, as a write to a full disk fails.
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long m_oldSoft = 0;
    void (*m_oldHandler)(int) = nullptr;
};

// The newest line of the document's log without its "hh:mm:ss :: " stamp.
class CTarvoDoc;
std::string NewestMessageText(const CTarvoDoc& doc, size_t age = 0);
std::vector<std::string> MessageTexts(const CTarvoDoc& doc);  // newest first, stamps removed
