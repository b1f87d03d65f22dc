#include "CTarvoDoc.h"
#include "DocFixture.h"
#include "MessageLog.h"
#include "TextCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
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

// The log's text lives in storage of its own: it grows by the lines' bytes
// (and a small index), not by what a heap would hold around them, and gives
// its room back as lines go.
TEST(MessageLog, TextLivesInItsOwnStorageAndGoesBackWhenRemoved)
{
    tarvo::MessageLog log;
    EXPECT_EQ(log.StorageBytes(), 0u);
    const std::u16string line(115, u'x');  // about a cycle's line
    constexpr std::size_t kLines = 20000;
    for (std::size_t n = 0; n < kLines; ++n)
        log.push_front(line);
    const std::size_t text = kLines * line.size() * sizeof(char16_t);
    ASSERT_EQ(log.TextBytes(), text);
    EXPECT_GE(log.StorageBytes(), text);
    EXPECT_LE(log.StorageBytes(), text + text / 10 + 256 * 1024) << "index and the last chunks only";

    // Removing most lines one by one gives most of the room back.
    for (std::size_t n = 0; n < kLines - 100; ++n)
        log.erase(log.begin() + static_cast<std::ptrdiff_t>(n % log.size()));
    EXPECT_EQ(log.TextBytes(), 100 * line.size() * sizeof(char16_t));
    EXPECT_LE(log.StorageBytes(), 512u * 1024);

    // Replacing lines again and again reuses the room.
    for (std::size_t n = 0; n < 50000; ++n)
        log[n % log.size()] = std::u16string(100 + n % 30, u'y');
    EXPECT_LE(log.StorageBytes(), 512u * 1024);

    log.clear();
    EXPECT_EQ(log.TextBytes(), 0u);
    EXPECT_EQ(log.StorageBytes(), 0u);
}

// The log behaves as a double-ended queue of strings under every edit the
// page and the cycle make: checked against one, step by step.
TEST(MessageLog, EditsMatchADoubleEndedQueue)
{
    tarvo::MessageLog log;
    std::deque<std::u16string> model;
    std::mt19937 random(12);
    const auto text = [&random](std::size_t n) {
        // Lengths from empty to beyond one chunk (32 Ki units), each line its own.
        const std::size_t length = n % 97 == 0 ? 40000 + n % 7 : (n % 13 == 0 ? 0 : random() % 300);
        std::u16string t(length, u'a');
        for (std::size_t k = 0; k < length; ++k)
            t[k] = static_cast<char16_t>(u'a' + (n + k) % 26);
        return t;
    };
    for (std::size_t n = 0; n < 20000; ++n) {
        const std::size_t pos = model.empty() ? 0 : random() % (model.size() + 1);
        const std::u16string line = text(n);
        switch (random() % 10) {
        case 0:
        case 1:
        case 2:
        case 3: log.push_front(line); model.push_front(line); break;
        case 4: log.push_back(line); model.push_back(line); break;
        case 5:
            log.insert(log.begin() + static_cast<std::ptrdiff_t>(pos), line);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(pos), line);
            break;
        case 6:
        case 7:
            if (pos < model.size()) {
                log.erase(log.begin() + static_cast<std::ptrdiff_t>(pos));
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(pos));
            }
            break;
        case 8:
            if (pos < model.size()) {
                log[pos] = line;
                model[pos] = line;
            }
            break;
        default:
            if (n % 4000 == 0) {  // Remove All, now and then
                log.clear();
                model.clear();
            } else if (pos < model.size()) {  // a line of the log put back into it
                log.push_front(std::u16string_view(log[pos]));
                model.push_front(std::u16string(model[pos]));
            }
            break;
        }
        ASSERT_EQ(log.size(), model.size()) << n;
        if (n % 500 == 0 || model.size() < 5) {
            ASSERT_TRUE(std::equal(log.begin(), log.end(), model.begin(), model.end())) << n;
            std::size_t units = 0;
            for (const auto& entry : model)
                units += entry.size();
            ASSERT_EQ(log.TextBytes(), units * sizeof(char16_t)) << n;
            // Dead room never outweighs the living text by much.
            ASSERT_LE(log.StorageBytes(), 2 * log.TextBytes() + 64 * model.size() + 1024 * 1024) << n;
        }
    }
    EXPECT_TRUE(std::equal(log.begin(), log.end(), model.begin(), model.end()));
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
