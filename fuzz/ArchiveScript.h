// The archive harness's input: which fields to load from which bytes, with
// which buffer size.
//
//   byte 0        buffer size of the loading archive: 16 + byte (16..271), so
//                 fields and strings cross buffer refills
//   byte 1        k, the number of fields
//   bytes 2..k+1  field types, each byte % 4: double, int32, uint16, string
//   the rest      the file the archive reads
//
// Inputs shorter than their header read as no fields of an empty file.
#pragma once

#include "CArchive.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

enum class FieldType : uint8_t { Double = 0, Int32 = 1, Uint16 = 2, String = 3 };
constexpr int kFieldTypes = 4;
constexpr size_t kMinArchiveBuffer = 16;  // CArchive's own smallest buffer

struct ArchiveField {
    FieldType type = FieldType::Double;
    uint64_t bits = 0;    // double (its bit pattern), int32 or uint16
    std::u16string text;  // string
};

struct ArchiveScript {
    size_t bufferSize = kMinArchiveBuffer;
    std::vector<FieldType> fields;
    const uint8_t* file = nullptr;
    size_t fileSize = 0;

    static ArchiveScript Parse(const uint8_t* data, size_t size);
    // The header bytes that Parse reads back as this buffer size and these
    // fields (at most 255; bufferSize in 16..271).
    static std::vector<uint8_t> Header(size_t bufferSize, const std::vector<FieldType>& fields);
};

// Loads the fields in order; throws ArchiveReadError like the readers do.
std::vector<ArchiveField> LoadFields(tarvo::CArchive& ar, const std::vector<FieldType>& types);
// Stores the fields in order.
void StoreFields(tarvo::CArchive& ar, const std::vector<ArchiveField>& fields);

// Equal types and values; doubles compare by bit pattern.
bool SameFields(const std::vector<ArchiveField>& a, const std::vector<ArchiveField>& b);

}  // namespace fuzz
