// The parameter file P7X5.txt as both programs load it: the controller's
// start-up (InitDocument) and the viewer's loader (a run of one record whose
// record files are missing). A file that holds the whole record loads in both
// with the same names and values; a shorter one fails in both.
#include "IdleDocument.h"
#include "ScratchFolder.h"

#include "CPendrelDoc.h"
#include "CTarvoDoc.h"
#include "HistoryRecords.h"

#include <cstdint>
#include <cstring>

namespace {

// Same bit patterns: a NaN read by both is equal too.
bool SameBits(const double* a, const double* b, size_t count)
{
    return std::memcmp(a, b, count * sizeof(double)) == 0;
}

bool SameRecord(const CTarvoDoc& c, const CPendrelDoc& v)
{
    for (int i = 0; i < CTarvoDoc::NY; ++i)
        if (c.yName[i] != v.yName[i] || c.m_type[i] != v.m_type[i] || c.yBad[i] != v.yBad[i])
            return false;
    for (int j = 0; j < CTarvoDoc::NU; ++j)
        if (c.uName[j] != v.uName[j] || c.uIrvSel[j] != v.uIrvSel[j])
            return false;
    return SameBits(c.ysTraj, v.ysTraj, CTarvoDoc::NY) && SameBits(c.m_G, v.m_G, CTarvoDoc::NU) &&
           SameBits(c.epsMPC, v.epsMPC, tarvo::kSolverEps) && SameBits(&c.jac_epsMPC, &v.jac_epsMPC, 1) &&
           c.m_mpcIter2 == v.m_mpcIter2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CTarvoDoc& controller = fuzz::IdleDocument();
    const fuzz::ScratchFolder& folder = fuzz::ScratchFolder::Get();
    const uint8_t oneRecord[] = {1, 0};
    folder.Write(tarvo::kCountFile, oneRecord, sizeof oneRecord);
    folder.Write(tarvo::kParameterFile, data, size);

    // InitDocument first reads the count file to delete record 1's files:
    // there are none.
    bool controllerLoaded = true;
    try {
        controller.InitDocument();
    } catch (const DocumentReadError&) {
        controllerLoaded = false;
    }
    fuzz::ClearMessages(controller);

    CPendrelDoc viewer;
    const CPendrelDoc::LoadResult result = viewer.Load(folder.File(tarvo::kCountFile));
    const bool viewerLoaded = result == CPendrelDoc::LoadResult::Loaded;
    if (!viewerLoaded && result != CPendrelDoc::LoadResult::Failed)
        __builtin_trap();
    if (controllerLoaded != viewerLoaded || (viewerLoaded && !SameRecord(controller, viewer)))
        __builtin_trap();
    return 0;
}
