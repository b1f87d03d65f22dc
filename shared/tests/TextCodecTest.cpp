/*
 * Checks that UTF-8 and UTF-16 text round-trips through tarvo's converters, including a character
 * outside the basic plane, and that malformed, truncated, overlong or lone-surrogate input becomes
 * U+FFFD.
 */
#include "TextCodec.h"

#include <gtest/gtest.h>

namespace {

TEST(TextCodec, Utf8AndUtf16RoundTrip)
{
    const std::u16string text = u"Top \u0394t \u00E9 \U0001F600";
    EXPECT_EQ(tarvo::Utf8ToUtf16(tarvo::Utf16ToUtf8(text)), text);
    EXPECT_EQ(tarvo::Utf16ToUtf8(u"\u0394"), "\xCE\x94");
}

TEST(TextCodec, InvalidInputBecomesReplacement)
{
    EXPECT_EQ(tarvo::Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(tarvo::Utf8ToUtf16("\xE2\x82"), u"\uFFFD");
    EXPECT_EQ(tarvo::Utf8ToUtf16("\xC0\x80"), u"\uFFFD");          // overlong
    EXPECT_EQ(tarvo::Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

}  // namespace
