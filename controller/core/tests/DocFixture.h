// A fresh data folder per test, named by JT_HOME for the test's lifetime.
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

private:
    std::string m_path;
    std::string m_oldHome;
    bool m_hadHome = false;
};

// True when this machine's plant block exists (a plant program or another
// test is running): tests that need the link down skip then.
bool PlantBlockExists();

// The newest line of the document's log without its "hh:mm:ss :: " stamp.
class CTarvoDoc;
std::string NewestMessageText(const CTarvoDoc& doc, size_t age = 0);
std::vector<std::string> MessageTexts(const CTarvoDoc& doc);  // newest first, stamps removed
