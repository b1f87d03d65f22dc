// Conversions between the encodings the system meets: UTF-8 (Linux text, log
// file), UTF-16 (names and messages, record strings) and Windows-1252 (the
// single-byte strings an archive may hold).
#pragma once

#include <string>
#include <string_view>

namespace tarvo {

std::u16string Utf8ToUtf16(const std::string& text);    // invalid bytes become U+FFFD
std::string Utf16ToUtf8(std::u16string_view text);   // lone surrogates become U+FFFD
std::u16string Windows1252ToUtf16(const std::string& bytes);

}  // namespace tarvo
