/*
 * Maps file numbers to the run's relative paths and converts between packed bytes and a
 * path-to-contents map: UnpackRun accepts any bytes, while PackRun aborts on what it cannot
 * encode.
 */
#include "RunPack.h"

#include "HistoryRecords.h"

#include <algorithm>
#include <cstdlib>

namespace fuzz {

namespace {
constexpr int kFirstRecordFile = 2;
constexpr int kFilesPerRecord = 3;
constexpr size_t kEntryHeaderBytes = 3;  // file number, uint16 length
constexpr size_t kMaxFileBytes = 0xFFFF;
const char* const kRecordFolders[kFilesPerRecord] = {tarvo::kMheFolder, tarvo::kMpcFolder, tarvo::kPlantFolder};
}  // namespace

std::string RunFileName(uint8_t number)
{
    if (number == 0)
        return tarvo::kCountFile;
    if (number == 1)
        return tarvo::kParameterFile;
    // Numbers from 2 on cycle through MHE, MPC and PLT: number 7 gives r = 5, folder PLT, record 5
    // / 3 + 1 = 2.
    const int r = number - kFirstRecordFile;
    return tarvo::RecordFileName(kRecordFolders[r % kFilesPerRecord], r / kFilesPerRecord + 1);
}

RunFiles UnpackRun(const uint8_t* data, size_t size)
{
    RunFiles files;
    size_t pos = 0;
    // A tail of one or two bytes cannot hold an entry header and is dropped; pos never passes
    // size, so the subtraction cannot wrap.
    while (size - pos >= kEntryHeaderBytes) {
        const uint8_t number = data[pos];
        const size_t length = data[pos + 1] | static_cast<size_t>(data[pos + 2]) << 8;
        pos += kEntryHeaderBytes;
        // Clipping to what remains keeps a stated length of 65535 from reading past the input.
        const size_t taken = std::min(length, size - pos);
        files[RunFileName(number)].assign(data + pos, data + pos + taken);
        pos += taken;
    }
    return files;
}

std::vector<uint8_t> PackRun(const RunFiles& files)
{
    std::vector<uint8_t> packed;
    for (const auto& [path, bytes] : files) {
        int number = 0;
        // A linear search for the path's number; the map's sorted order decides the entry order.
        while (number <= 0xFF && RunFileName(static_cast<uint8_t>(number)) != path)
            ++number;
        if (number > 0xFF || bytes.size() > kMaxFileBytes)
            std::abort();
        packed.push_back(static_cast<uint8_t>(number));
        packed.push_back(static_cast<uint8_t>(bytes.size() & 0xFF));
        packed.push_back(static_cast<uint8_t>(bytes.size() >> 8));
        packed.insert(packed.end(), bytes.begin(), bytes.end());
    }
    return packed;
}

}  // namespace fuzz
