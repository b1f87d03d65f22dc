/*
 * Decodes UTF-8 by hand into code points, checks each one, and writes it back out as one UTF-16
 * unit or a surrogate pair. The reverse direction joins a high surrogate with a following low one.
 * Windows-1252 differs from code points only in 0x80..0x9F, which the table maps. Every malformed
 * piece becomes one U+FFFD, and no conversion fails or throws.
 */
#include "TextCodec.h"

#include <cstdint>

namespace tarvo {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Worked example: 0x1F600 less 0x10000 is 0xF600; its top ten bits 0x3D give 0xD83D and its low
// ten bits 0x200 give 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Worked example: 0x20AC needs three bytes, E2 82 AC, taking its bits 12 and up, then 6..11, then
// 0..5.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Windows-1252 bytes 0x80..0x9F; the five unassigned ones map to themselves.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
}  // namespace

std::u16string Utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    // Each input byte gives at most one unit, and a four-byte sequence gives two, so the input
    // length is an upper bound.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<uint8_t>(text[i]);
        int extra = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (b0 < 0x80) {
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            extra = 1, cp = b0 & 0x1Fu, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2, cp = b0 & 0x0Fu, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3, cp = b0 & 0x07u, min = 0x10000;
        } else {
            out.push_back(static_cast<char16_t>(kReplacement));
            ++i;
            continue;
        }
        size_t k = 1;
        // Stops at the text's end or at the first byte that is no continuation; k then counts the
        // bytes taken, lead included.
        for (; k <= static_cast<size_t>(extra); ++k) {
            if (i + k >= text.size())
                break;
            const auto b = static_cast<uint8_t>(text[i + k]);
            if ((b & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (b & 0x3Fu);
        }
        // Truncated, overlong (C0 80 decodes to 0, below min 0x80), past U+10FFFF or a surrogate.
        // Only the k bytes taken are skipped, so for E2 82 41 the 41 is read next as 'A'.
        if (k <= static_cast<size_t>(extra) || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(static_cast<char16_t>(kReplacement));
            i += k;
            continue;
        }
        AppendUtf16(out, cp);
        i += k;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // Worked example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high
        // surrogate without a low one after it, or a lone low one, gives U+FFFD.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

std::u16string Windows1252ToUtf16(const std::string& bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        // The cast to uint8_t keeps bytes of 0x80 and up from turning negative where char is
        // signed.
        const auto b = static_cast<uint8_t>(c);
        out.push_back(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b));
    }
    return out;
}

}  // namespace tarvo
