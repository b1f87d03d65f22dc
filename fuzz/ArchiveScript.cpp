/*
 * Turns fuzzer bytes into a script. The first byte sets the buffer size, the second the field
 * count, then one type byte follows per field, and the rest is the archive file. Header builds
 * that same prefix. LoadFields reads fields of the given types into raw bit patterns and text,
 * StoreFields writes them back, and SameFields compares the two runs bit for bit.
 */
#include "ArchiveScript.h"

#include <cstring>

namespace fuzz {

namespace {
constexpr size_t kHeaderFixedBytes = 2;  // buffer size, field count
constexpr size_t kMaxFields = 255;
}  // namespace

ArchiveScript ArchiveScript::Parse(const uint8_t* data, size_t size)
{
    ArchiveScript script;
    // Inputs under two bytes give the default script, with no fields.
    if (size < kHeaderFixedBytes)
        return script;
    script.bufferSize = kMinArchiveBuffer + data[0];
    const size_t count = data[1];
    size_t pos = kHeaderFixedBytes;
    // A count beyond the remaining bytes stops at the end of the data and leaves an empty file;
    // bytes {0, 9, 1} give one field and a file of size 0.
    for (size_t k = 0; k < count && pos < size; ++k, ++pos)
        script.fields.push_back(static_cast<FieldType>(data[pos] % kFieldTypes));
    script.file = data + pos;
    script.fileSize = size - pos;
    return script;
}

std::vector<uint8_t> ArchiveScript::Header(size_t bufferSize, const std::vector<FieldType>& fields)
{
    std::vector<uint8_t> header;
    // This is the inverse of Parse's first byte; the cast keeps only the low byte, so it
    // round-trips only for buffer sizes from kMinArchiveBuffer up to 255 more.
    header.push_back(static_cast<uint8_t>(bufferSize - kMinArchiveBuffer));
    // Capped at 255 because the count is one byte; fields past that are left out.
    header.push_back(static_cast<uint8_t>(fields.size() < kMaxFields ? fields.size() : kMaxFields));
    for (size_t k = 0; k < fields.size() && k < kMaxFields; ++k)
        header.push_back(static_cast<uint8_t>(fields[k]));
    return header;
}

std::vector<ArchiveField> LoadFields(tarvo::CArchive& ar, const std::vector<FieldType>& types)
{
    std::vector<ArchiveField> fields;
    for (const FieldType type : types) {
        ArchiveField f;
        f.type = type;
        switch (type) {
        case FieldType::Double: {
            double v = 0;
            ar >> v;
            // The double is kept as its bit pattern so that SameFields compares it exactly.
            std::memcpy(&f.bits, &v, sizeof v);
            break;
        }
        case FieldType::Int32: {
            int32_t v = 0;
            ar >> v;
            // Going through uint32_t keeps the 32-bit pattern without sign extension, and
            // StoreFields casts back the same way.
            f.bits = static_cast<uint32_t>(v);
            break;
        }
        case FieldType::Uint16: {
            uint16_t v = 0;
            ar >> v;
            f.bits = v;
            break;
        }
        case FieldType::String:
            ar >> f.text;
            break;
        }
        fields.push_back(std::move(f));
    }
    return fields;
}

void StoreFields(tarvo::CArchive& ar, const std::vector<ArchiveField>& fields)
{
    for (const ArchiveField& f : fields) {
        switch (f.type) {
        case FieldType::Double: {
            double v = 0;
            std::memcpy(&v, &f.bits, sizeof v);
            ar << v;
            break;
        }
        case FieldType::Int32:
            ar << static_cast<int32_t>(static_cast<uint32_t>(f.bits));
            break;
        case FieldType::Uint16:
            ar << static_cast<uint16_t>(f.bits);
            break;
        case FieldType::String:
            ar << f.text;
            break;
        }
    }
}

bool SameFields(const std::vector<ArchiveField>& a, const std::vector<ArchiveField>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k].type != b[k].type || a[k].bits != b[k].bits || a[k].text != b[k].text)
            return false;
    return true;
}

}  // namespace fuzz
