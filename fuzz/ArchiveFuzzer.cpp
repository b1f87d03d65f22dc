// The archive encoding: any bytes, any field sequence, any buffer size. A load
// either yields every field or throws ArchiveReadError; it never reads past
// the file or allocates beyond it (AddressSanitizer and the fuzzer's memory
// limit watch that). Fields that loaded store and load again unchanged.
#include "ArchiveScript.h"
#include "ScratchFolder.h"

#include "CArchive.h"
#include "CFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Loads `types` from the file `relative`; false when the file is short.
bool Load(const std::string& relative, size_t bufferSize, const std::vector<fuzz::FieldType>& types,
          std::vector<fuzz::ArchiveField>& fields)
{
    tarvo::CFile file;
    if (!file.Open(fuzz::ScratchFolder::Get().File(relative), tarvo::CFile::Mode::Read))
        __builtin_trap();
    try {
        tarvo::CArchive ar(file, tarvo::CArchive::Mode::Load, bufferSize);
        fields = fuzz::LoadFields(ar, types);
    } catch (const tarvo::ArchiveReadError&) {
        return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::ScratchFolder& folder = fuzz::ScratchFolder::Get();
    const fuzz::ArchiveScript script = fuzz::ArchiveScript::Parse(data, size);
    folder.Write("input.bin", script.file, script.fileSize);

    std::vector<fuzz::ArchiveField> fields;
    if (!Load("input.bin", script.bufferSize, script.fields, fields))
        return 0;

    {
        tarvo::CFile file;
        if (!file.Open(folder.File("again.bin"), tarvo::CFile::Mode::CreateWrite))
            __builtin_trap();
        tarvo::CArchive ar(file, tarvo::CArchive::Mode::Store, script.bufferSize);
        fuzz::StoreFields(ar, fields);
        if (!ar.Close() || !file.Close())
            __builtin_trap();
    }
    std::vector<fuzz::ArchiveField> again;
    if (!Load("again.bin", script.bufferSize, script.fields, again) || !fuzz::SameFields(fields, again))
        __builtin_trap();
    return 0;
}
