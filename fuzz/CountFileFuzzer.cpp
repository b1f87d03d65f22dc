// The count file NUM7X5.txt as both programs read it: the controller's
// start-up deletion of the previous run's records and the viewer's loader
// (which stops at the missing parameter file). A file of two bytes or more
// gives its first uint16; a shorter one fails in both.
#include "IdleDocument.h"
#include "ScratchFolder.h"

#include "CPendrelDoc.h"
#include "CTarvoDoc.h"
#include "HistoryRecords.h"

#include <cstdint>

namespace {
// The controller deletes three record files per counted record: beyond this
// count an input only costs more deletions of absent files, thousands of
// inputs' worth, so it reads such counts in the viewer alone.
constexpr unsigned kMaxControllerCount = 1000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CTarvoDoc& controller = fuzz::IdleDocument();
    const fuzz::ScratchFolder& folder = fuzz::ScratchFolder::Get();
    folder.Write(tarvo::kCountFile, data, size);

    const bool whole = size >= sizeof(uint16_t);
    const unsigned count = whole ? static_cast<unsigned>(data[0] | data[1] << 8) : 0;

    if (count <= kMaxControllerCount) {
        bool controllerRead = true;
        try {
            controller.DeletePreviousRecords();
        } catch (const DocumentReadError&) {
            controllerRead = false;
        }
        if (controllerRead != whole)
            __builtin_trap();
    }

    CPendrelDoc viewer;
    const CPendrelDoc::LoadResult result = viewer.Load(folder.File(tarvo::kCountFile));
    const CPendrelDoc::LoadResult expected =
        whole && count == 0 ? CPendrelDoc::LoadResult::BadCount : CPendrelDoc::LoadResult::Failed;
    if (result != expected || viewer.m_nPoints != count)
        __builtin_trap();
    return 0;
}
