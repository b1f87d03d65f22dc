/*
 * Implements the core tests' helpers. FileSizeLimit sets a scoped soft RLIMIT_FSIZE. The other
 * helpers read the document's log as UTF-8 texts with their time stamps cut off.
 */
#include "DocFixture.h"

#include "CTarvoDoc.h"
#include "TextCodec.h"

#include <csignal>
#include <stdexcept>
#include <sys/resource.h>

FileSizeLimit::FileSizeLimit(unsigned long bytes)
{
    // Only the soft limit changes and the hard limit is kept. The destructor restores the saved
    // soft limit and the old SIGXFSZ handler.
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    m_oldSoft = limit.rlim_cur;
    limit.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        throw std::runtime_error("setrlimit failed");
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = m_oldSoft;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_oldHandler);
}

std::vector<std::string> MessageTexts(const CTarvoDoc& doc)
{
    std::vector<std::string> texts;
    // The lock is held for the whole copy because the cycle and other threads add lines
    // concurrently.
    std::lock_guard<std::mutex> lock(doc.m_messagesLock);
    for (const auto& line : doc.m_messages) {
        const std::string text = tarvo::Utf16ToUtf8(line);
        // 12 bytes is the length of the "hh:mm:ss :: " stamp; a shorter line is kept whole.
        texts.push_back(text.size() >= 12 ? text.substr(12) : text);
    }
    return texts;
}

std::string NewestMessageText(const CTarvoDoc& doc, size_t age)
{
    const auto texts = MessageTexts(doc);
    // An age of 0 means the newest line, and an age past the end gives an empty string.
    return age < texts.size() ? texts[age] : std::string();
}
