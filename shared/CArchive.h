// The archive encoding of every record file: a plain little-endian sequence
// of fields, no header, no padding.
//
//   double  8 bytes IEEE 754 binary64
//   int32   4 bytes two's complement
//   uint16  2 bytes
//   string  FF FE FF, then the length n in UTF-16 units (1 byte when n < 0xFF;
//           else FF + uint16 when n < 0xFFFE; else FF FFFF + uint32 when
//           n < 0xFFFFFFFF; else FF FFFF FFFFFFFF + uint64), then n units.
//
// A reader takes a string without the FF FE tag as single-byte characters in
// Windows-1252. A load that runs past the end of the file (a string's stated
// length too) throws ArchiveReadError; nothing larger than the bytes left in
// the file is ever allocated.
#pragma once

#include "CFile.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvo {

class ArchiveReadError : public std::runtime_error {
public:
    explicit ArchiveReadError(const std::string& what) : std::runtime_error(what) {}
};

class CArchive {
public:
    enum class Mode { Store, Load };
    static constexpr size_t kDefaultBuffer = 4096;

    CArchive(CFile& file, Mode mode, size_t bufferSize = kDefaultBuffer);
    ~CArchive();  // flushes a storing archive if Close was not called
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsStoring() const { return m_mode == Mode::Store; }
    bool IsLoading() const { return m_mode == Mode::Load; }

    // Writes out the buffer; false when any write of this archive failed.
    bool Close();

    CArchive& operator<<(double v);
    CArchive& operator<<(int32_t v);
    CArchive& operator<<(uint16_t v);
    CArchive& operator<<(const std::u16string& s);

    CArchive& operator>>(double& v);
    CArchive& operator>>(int32_t& v);
    CArchive& operator>>(uint16_t& v);
    CArchive& operator>>(std::u16string& s);

    // One field order for both directions: stores or loads the field.
    template <class T>
    CArchive& Exchange(T& field)
    {
        if (IsStoring())
            *this << static_cast<const T&>(field);
        else
            *this >> field;
        return *this;
    }

private:
    void Put(const void* bytes, size_t count);
    void Get(void* bytes, size_t count);
    template <class U> void PutLE(U v);
    template <class U> U GetLE();
    void Flush();

    CFile& m_file;
    Mode m_mode;
    std::vector<unsigned char> m_buffer;
    size_t m_used = 0;        // storing: bytes waiting in the buffer
    size_t m_pos = 0;         // loading: next byte of the buffer
    size_t m_filled = 0;      // loading: bytes in the buffer
    uint64_t m_fileLeft = 0;  // loading: bytes not yet taken into the buffer
    bool m_writeFailed = false;
    bool m_closed = false;
};

}  // namespace tarvo
