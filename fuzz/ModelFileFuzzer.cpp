// The model file test.txt as the controller reads it (Read Model). Any bytes:
// lines of any length, NUL bytes, numbers in any form. The read reports a
// complete model exactly when the document says it holds one.
#include "IdleDocument.h"
#include "ScratchFolder.h"

#include "CTarvoDoc.h"
#include "HistoryRecords.h"
#include "ModelFile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CTarvoDoc& controller = fuzz::IdleDocument();
    const fuzz::ScratchFolder& folder = fuzz::ScratchFolder::Get();
    folder.Write(tarvo::kModelFile, data, size);

    const bool complete = ReadModelFile(controller, folder.File(tarvo::kModelFile));
    if (complete != (controller.m_modelRead == 1))
        __builtin_trap();
    fuzz::ClearMessages(controller);
    return 0;
}
