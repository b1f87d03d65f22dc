/*
 * Runs vsnprintf and vsscanf with the calling thread switched to the one shared "C" locale object.
 * CLocaleScope makes the switch when it is built and puts the thread's previous locale back when
 * it goes out of scope. FormatC formats a second time only when the text does not fit its stack
 * buffer.
 */
#include "CLocaleText.h"

#include <cstdarg>
#include <cstdio>

namespace tarvo {

namespace {

class CLocaleScope {
public:
    CLocaleScope()
    {
        // Where no "C" locale could be made, nothing is switched and m_previous stays null, so the
        // destructor restores nothing.
        if (const locale_t c = CLocaleObject())
            m_previous = uselocale(c);
    }
    ~CLocaleScope()
    {
        if (m_previous)
            uselocale(m_previous);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t m_previous{};
};

}  // namespace

locale_t CLocaleObject()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    return c;
}

std::string FormatC(const char* format, ...)
{
    CLocaleScope scope;
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so the second pass needs a copy taken before it.
    va_copy(again, args);
    char small[128];
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    if (length > 0 && static_cast<size_t>(length) < sizeof small) {
        text.assign(small, static_cast<size_t>(length));
    } else if (length > 0) {
        text.resize(static_cast<size_t>(length));
        // Reached only for 128 characters or more; size()+1 lets the terminator fall on the
        // string's own trailing null. A failed or empty format leaves text empty.
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

int ScanC(const char* text, const char* format, ...)
{
    CLocaleScope scope;
    va_list args;
    va_start(args, format);
    const int stored = std::vsscanf(text, format, args);
    va_end(args);
    return stored;
}

}  // namespace tarvo
