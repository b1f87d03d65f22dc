/*
 * Checks that tarvo::FormatC and tarvo::ScanC always use a decimal point, whatever locale the
 * calling thread has, and that FormatC returns the whole formatted text however long it is.
 * CommaLocaleOnThisThread switches the calling thread, through uselocale, to the first
 * comma-decimal locale it finds, for as long as the object lives. It restores the previous locale
 * when destroyed. The second test then checks that the calls neither follow that locale nor change
 * it.
 */
#include "CLocaleText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <string>

namespace {

// The calling thread in a comma-decimal locale while it lives; the calls must
// neither follow it nor leave it changed.
class CommaLocaleOnThisThread {
public:
    CommaLocaleOnThisThread()
    {
        // The names are tried in order. newlocale returns a zero locale_t for a name that is not
        // installed, so the loop stops at the first one that exists.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
            if ((m_comma = newlocale(LC_ALL_MASK, name, locale_t{})) != locale_t{})
                break;
        // When no name exists, the thread is left as it was and Comma() returns the zero locale_t,
        // which the test asserts against.
        if (m_comma != locale_t{})
            m_previous = uselocale(m_comma);
    }
    ~CommaLocaleOnThisThread()
    {
        if (m_comma != locale_t{}) {
            // The previous locale goes back on the thread before the comma locale is freed,
            // because POSIX leaves freeing a locale that is still in use undefined.
            uselocale(m_previous);
            freelocale(m_comma);
        }
    }
    locale_t Comma() const { return m_comma; }

private:
    locale_t m_comma{};
    locale_t m_previous{};
};

TEST(CLocaleText, FormatGivesTheWholeText)
{
    const std::string largest = tarvo::FormatC("%.5f", -DBL_MAX);
    // 316 characters: the sign, the 309 integer digits of DBL_MAX, the point and five decimals.
    EXPECT_EQ(largest.size(), 316u);
    EXPECT_EQ(largest.substr(0, 5), "-1797");
    EXPECT_EQ(largest.substr(largest.size() - 6), ".00000");
    const std::string longer = tarvo::FormatC("%.500f", 0.5);
    // 502 characters: "0." followed by 500 decimals.
    ASSERT_EQ(longer.size(), 502u);
    EXPECT_EQ(longer.substr(0, 3), "0.5");
    EXPECT_EQ(longer.back(), '0');
    EXPECT_EQ(tarvo::FormatC("%s", ""), "");
    EXPECT_EQ(tarvo::FormatC("%.1E|%ld|%u", 2.5e-7, -63999L, 7u), "2.5E-07|-63999|7");
}

TEST(CLocaleText, DecimalPointWhateverTheThreadsLocale)
{
    CommaLocaleOnThisThread comma;
    ASSERT_NE(comma.Comma(), locale_t{}) << "no comma-decimal locale installed (scripts/test.sh generates "
                                             "de_DE.UTF-8: localedef -i de_DE -f UTF-8 de_DE.UTF-8)";
    char own[16];
    std::snprintf(own, sizeof own, "%.1f", 1.5);
    // snprintf does follow the thread locale, so the expectations below show that FormatC and
    // ScanC ignore it.
    ASSERT_EQ(std::string(own), "1,5");  // the thread really has a decimal comma

    EXPECT_EQ(tarvo::FormatC("%.5f", 1.5), "1.50000");
    // 308 characters: the sign, 301 integer digits, the point and five decimals.
    EXPECT_EQ(tarvo::FormatC("%.5f", -1e300).size(), 308u);
    double value = 0;
    EXPECT_EQ(tarvo::ScanC("  2.25xyz", "%lf", &value), 1);
    EXPECT_EQ(value, 2.25);
    EXPECT_EQ(tarvo::ScanC("2,75", "%lf", &value), 1);
    EXPECT_EQ(value, 2.0);  // the comma ends the number
    unsigned long long whole = 0;
    EXPECT_EQ(tarvo::ScanC("abc", "%llu", &whole), 0);
    // Empty input ends before any conversion, so the result is EOF, as with sscanf.
    EXPECT_EQ(tarvo::ScanC("", "%llu", &whole), EOF);
    // Passing a zero locale_t to uselocale only queries the current locale; it changes nothing.
    EXPECT_EQ(uselocale(locale_t{}), comma.Comma());  // the thread's locale is back
}

}  // namespace
