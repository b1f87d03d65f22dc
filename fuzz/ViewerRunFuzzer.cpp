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

    for (const auto& [path, bytes] : fuzz::UnpackRun(data, size)) {
        folder.Write(path, bytes.data(), bytes.size());
        previous.push_back(path);
    }

    CPendrelDoc doc;
    if (doc.Load(folder.File(tarvo::kCountFile)) == CPendrelDoc::LoadResult::Loaded && !Drawable(doc))
        __builtin_trap();
    return 0;
}
