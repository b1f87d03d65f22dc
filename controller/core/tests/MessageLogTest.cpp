#include "CTarvoDoc.h"
#include "DocFixture.h"
#include "TextCodec.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

namespace {

TEST(MessageLog, LineIsTimeOfDaySeparatorAndTextUnchanged)
{
    TempDataFolder folder;
    CTarvoDoc doc(tarvo::kCyclePeriodMs, false);
    doc.AddMessage(std::u16string(u"  \u0394 text :: kept\t"));
    doc.AddMessage(std::string());
    std::lock_guard<std::mutex> lock(doc.m_messagesLock);
    const std::regex stamp("([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] :: ");
    const std::string older = tarvo::Utf16ToUtf8(doc.m_messages[1]);
    EXPECT_TRUE(std::regex_match(older.substr(0, 12), stamp)) << older;
    EXPECT_EQ(older.substr(12), "  \u0394 text :: kept\t");
    const std::string newest = tarvo::Utf16ToUtf8(doc.m_messages[0]);
    EXPECT_EQ(newest.size(), 12u);  // an empty text leaves the stamp alone
}

// The log keeps every line for months: a line holds no room beyond its text
// (a line grown by appending kept up to twice its size).
TEST(MessageLog, LineTakesNoMoreRoomThanItsText)
{
    TempDataFolder folder;
    CTarvoDoc doc(tarvo::kCyclePeriodMs, false);
    for (const std::size_t length : {1u, 13u, 40u, 75u, 200u}) {
        doc.AddMessage(std::u16string(length, u'x'));
        std::lock_guard<std::mutex> lock(doc.m_messagesLock);
        EXPECT_EQ(doc.m_messages[0].capacity(), doc.m_messages[0].size()) << length;
    }
}

// Two threads log at once, as the cycle and an edit do: every line arrives
// whole, none is lost, and each thread's lines keep their order.
TEST(MessageLog, TwoThreadsLoseNoLineAndTearNone)
{
    TempDataFolder folder;
    CTarvoDoc doc(tarvo::kCyclePeriodMs, false);
    const size_t before = MessageTexts(doc).size();
    constexpr int kLines = 10000;
    auto writer = [&doc](char tag) {
        for (int n = 0; n < kLines; ++n)
            doc.AddMessage(std::string(1, tag) + "-" + std::to_string(n) + "-" + std::string(40, tag));
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    const auto texts = MessageTexts(doc);
    ASSERT_EQ(texts.size(), before + 2 * kLines);
    int lastA = kLines, lastB = kLines;  // walking from the newest, numbers fall
    std::set<std::string> seen;
    for (size_t k = 0; k < 2 * kLines; ++k) {
        const std::string& t = texts[k];
        const char tag = t[0];
        ASSERT_TRUE(tag == 'a' || tag == 'b') << t;
        const size_t dash = t.find('-', 2);
        const int n = std::stoi(t.substr(2, dash - 2));
        ASSERT_EQ(t.substr(dash + 1), std::string(40, tag)) << t;
        int& last = tag == 'a' ? lastA : lastB;
        ASSERT_EQ(n, last - 1) << t;
        last = n;
        seen.insert(t);
    }
    EXPECT_EQ(seen.size(), 2u * kLines);
}

}  // namespace
