// The viewer's loader on a whole recorded run: count file, parameter file and
// record files with any contents, any of them missing (see RunPack.h). The
// loader needs no Qt. A load that says Loaded leaves a document the pages can
// draw: indexes inside the run, maxima >= 0 >= minima.
#include "RunPack.h"
#include "ScratchFolder.h"

#include "CPendrelDoc.h"
#include "HistoryRecords.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A run of more records than an input can give (84) only repeats the skip of
// a missing record file, some milliseconds per input at 65535, which would
// slow the search twentyfold: larger counts are left to the count file's
// harness (the count itself) and the loader's unit test of the largest count.
constexpr unsigned kMaxRecords = 4096;

unsigned StatedCount(const fuzz::RunFiles& files)
{
    const auto it = files.find(tarvo::kCountFile);
    if (it == files.end() || it->second.size() < sizeof(uint16_t))
        return 0;
    return it->second[0] | static_cast<unsigned>(it->second[1]) << 8;
}

bool Drawable(const CPendrelDoc& doc)
{
    if (doc.m_nPoints < 1 || doc.m_nLast != doc.m_nPoints - 1 || doc.m_nCursor != doc.m_nLast)
        return false;
    for (int k = 0; k < CPendrelDoc::NY; ++k)
        if (!(doc.m_xMax[k] >= 0 && doc.m_xMin[k] <= 0 && doc.m_dxMax[k] >= 0 && doc.m_dxMin[k] <= 0))
            return false;
    for (int j = 0; j < CPendrelDoc::NU; ++j)
        if (!(doc.m_uMax[j] >= 0 && doc.m_uMin[j] <= 0))
            return false;
    for (double s : doc.m_seriesMax)
        if (!(s >= 0))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::ScratchFolder& folder = fuzz::ScratchFolder::Get();
    static std::vector<std::string> previous;  // files of the last input
    for (const std::string& path : previous)
        folder.Remove(path);
    previous.clear();

    const fuzz::RunFiles files = fuzz::UnpackRun(data, size);
    if (StatedCount(files) > kMaxRecords)
        return 0;
    for (const auto& [path, bytes] : files) {
        folder.Write(path, bytes.data(), bytes.size());
        previous.push_back(path);
    }

    CPendrelDoc doc;
    if (doc.Load(folder.File(tarvo::kCountFile)) == CPendrelDoc::LoadResult::Loaded && !Drawable(doc))
        __builtin_trap();
    return 0;
}
