// The core tests' helpers: the data folder, a file size limit, the log's texts.
#pragma once

#include "TempDataFolder.h"

#include <cstdint>
#include <string>
#include <vector>

using tarvo::testing::TempDataFolder;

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
