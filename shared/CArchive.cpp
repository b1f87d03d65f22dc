/*
 * Buffered little-endian encoding of doubles, int32s, uint16s and UTF-16 strings onto a CFile, and
 * their decoding. Storing goes from the operators through PutLE to Put, which fills the buffer;
 * Flush hands a full buffer, or the rest at Close, to CFile::Write, and a failed write is kept in
 * m_writeFailed until Close reports it. Loading goes from GetLE to Get, which refills the buffer
 * from the file but never reads beyond m_fileLeft. Running out of bytes, or a string length larger
 * than what remains, throws ArchiveReadError.
 */
#include "CArchive.h"

#include "TextCodec.h"

#include <algorithm>
#include <cstring>

namespace tarvo {

namespace {
constexpr uint8_t kByteEscape = 0xFF;
constexpr uint16_t kUnicodeTag = 0xFFFE;
constexpr uint16_t kWordEscape = 0xFFFF;
constexpr uint32_t kDwordEscape = 0xFFFFFFFFu;
}  // namespace

CArchive::CArchive(CFile& file, Mode mode, size_t bufferSize)
    : m_file(file), m_mode(mode), m_buffer(std::max<size_t>(bufferSize, 16))
{
    // The bytes left are counted once, from the file's current position; Get never asks the file
    // for more than this.
    if (mode == Mode::Load)
        m_fileLeft = file.Remaining();
}

CArchive::~CArchive() { Close(); }

bool CArchive::Close()
{
    // Only the first Close flushes, so the destructor's call after an explicit Close writes
    // nothing more.
    if (!m_closed && IsStoring())
        Flush();
    m_closed = true;
    return !m_writeFailed;
}

void CArchive::Flush()
{
    // The buffered bytes are dropped even when the write fails; the failure sticks in
    // m_writeFailed for Close to report.
    if (m_used > 0 && !m_file.Write(m_buffer.data(), m_used))
        m_writeFailed = true;
    m_used = 0;
}

void CArchive::Put(const void* bytes, size_t count)
{
    const auto* in = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        if (m_used == m_buffer.size())
            Flush();
        const size_t n = std::min(count, m_buffer.size() - m_used);
        std::memcpy(m_buffer.data() + m_used, in, n);
        m_used += n;
        in += n;
        count -= n;
    }
}

void CArchive::Get(void* bytes, size_t count)
{
    auto* out = static_cast<unsigned char*>(bytes);
    while (count > 0) {
        if (m_pos == m_filled) {
            // With a 4096-byte buffer and 10 bytes left in the file, want is 10; once nothing is
            // left, want is 0 and the read is skipped.
            const size_t want = static_cast<size_t>(std::min<uint64_t>(m_buffer.size(), m_fileLeft));
            const size_t got = want == 0 ? 0 : m_file.Read(m_buffer.data(), want);
            if (got == 0)
                throw ArchiveReadError("unexpected end of file " + m_file.Path());
            m_fileLeft -= got;
            m_pos = 0;
            m_filled = got;
        }
        const size_t n = std::min(count, m_filled - m_pos);
        std::memcpy(out, m_buffer.data() + m_pos, n);
        m_pos += n;
        out += n;
        count -= n;
    }
}

template <class U>
void CArchive::PutLE(U v)
{
    unsigned char b[sizeof(U)];
    // Byte k holds bits 8k to 8k+7, so the uint16 0x1234 is stored as 34 12.
    for (size_t k = 0; k < sizeof(U); ++k)
        b[k] = static_cast<unsigned char>(v >> (8 * k));
    Put(b, sizeof b);
}

template <class U>
U CArchive::GetLE()
{
    unsigned char b[sizeof(U)];
    Get(b, sizeof b);
    U v = 0;
    for (size_t k = 0; k < sizeof(U); ++k)
        v = static_cast<U>(v | static_cast<U>(static_cast<U>(b[k]) << (8 * k)));
    return v;
}

CArchive& CArchive::operator<<(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    PutLE(bits);
    return *this;
}

CArchive& CArchive::operator<<(int32_t v)
{
    PutLE(static_cast<uint32_t>(v));
    return *this;
}

CArchive& CArchive::operator<<(uint16_t v)
{
    PutLE(v);
    return *this;
}

CArchive& CArchive::operator<<(const std::u16string& s)
{
    // The writer always adds the tag, so the strings it writes are read back as UTF-16, never as
    // Windows-1252.
    PutLE(kByteEscape);
    PutLE(kUnicodeTag);
    const uint64_t n = s.size();
    // n=5 gives FF FE FF 05; n=300 gives FF FE FF FF 2C 01, the loader reading the tag, then FF,
    // then the word 0x012C.
    if (n < kByteEscape) {
        PutLE(static_cast<uint8_t>(n));
    } else {
        PutLE(kByteEscape);
        // Below 0xFFFE the word can never be read back as the tag or the word escape.
        if (n < kUnicodeTag) {
            PutLE(static_cast<uint16_t>(n));
        } else {
            PutLE(kWordEscape);
            if (n < kDwordEscape) {
                PutLE(static_cast<uint32_t>(n));
            } else {
                PutLE(kDwordEscape);
                PutLE(n);
            }
        }
    }
    for (char16_t unit : s)
        PutLE(static_cast<uint16_t>(unit));
    return *this;
}

CArchive& CArchive::operator>>(double& v)
{
    const uint64_t bits = GetLE<uint64_t>();
    std::memcpy(&v, &bits, sizeof v);
    return *this;
}

CArchive& CArchive::operator>>(int32_t& v)
{
    v = static_cast<int32_t>(GetLE<uint32_t>());
    return *this;
}

CArchive& CArchive::operator>>(uint16_t& v)
{
    v = GetLE<uint16_t>();
    return *this;
}

CArchive& CArchive::operator>>(std::u16string& s)
{
    // Length prefix: a byte, a word after FF, a dword after FFFF, a qword after
    // FFFFFFFF. The Unicode tag FFFE may stand where the word would, once.
    bool unicode = false;
    uint64_t n = GetLE<uint8_t>();
    if (n == kByteEscape) {
        n = GetLE<uint16_t>();
        if (n == kUnicodeTag) {
            unicode = true;
            n = GetLE<uint8_t>();
            if (n == kByteEscape)
                n = GetLE<uint16_t>();
        }
        if (n == kWordEscape) {
            n = GetLE<uint32_t>();
            if (n == kDwordEscape)
                n = GetLE<uint64_t>();
        }
    }
    const uint64_t unitSize = unicode ? 2 : 1;
    // Dividing the bytes left instead of multiplying n cannot overflow: with 10 bytes left, a
    // UTF-16 n of 6 is over 10/2 and throws before anything is allocated.
    const uint64_t left = m_fileLeft + (m_filled - m_pos);
    if (n > left / unitSize)
        throw ArchiveReadError("string length runs past the end of " + m_file.Path());
    if (unicode) {
        std::u16string text(static_cast<size_t>(n), u'\0');
        for (auto& unit : text)
            unit = static_cast<char16_t>(GetLE<uint16_t>());
        // The result is built aside and swapped in, so a read that throws midway leaves s
        // unchanged.
        s.swap(text);
    } else {
        std::string bytes(static_cast<size_t>(n), '\0');
        Get(bytes.data(), bytes.size());
        // Untagged strings hold one byte per character, converted here to UTF-16.
        s = Windows1252ToUtf16(bytes);
    }
    return *this;
}

}  // namespace tarvo
