// The controller's message log: a list of text lines, newest first, kept
// whole for the life of the program (months, hundreds of thousands of lines).
//
// The lines live in storage of their own, taken from the system in chunks
// beside the heap, not among the short-lived blocks that every cycle takes
// from the heap and gives back: lines scattered among those would pin the
// heap's pages, and the program would grow by about twice the log. Here the
// program grows by the log's own bytes (and 16 bytes a line for its index).
// A line is written once, at the end of the newest chunk; a line replaced or
// removed leaves its room dead until its chunk holds no living line (the
// chunk then goes back to the system) or the dead room outweighs the living
// text (the lines are then packed into fresh chunks). Emptying the log gives
// all of it back.
//
// Interface of a double-ended queue of strings: size, indexing, iteration,
// insertion and removal at a position, clear. Lines read as
// std::u16string_view, valid until the log next changes. Not thread-safe: the
// document guards it with its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// The name of the message log file written at `localTime`:
// "2026December12_1706msg.txt" for 17:06 on 12 December 2026. The month is
// always the full English name, whatever the locale's LC_TIME says.
std::string MessageLogFileName(const std::tm& localTime);
// True for a name that MessageLogFileName makes.
bool IsMessageLogFileName(std::string_view name);

class MessageLog {
    struct Slot;

public:
    using value_type = std::u16string_view;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;

    // Positions of the log, 0 the head (newest).
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::u16string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::u16string_view;

        const_iterator() = default;
        reference operator*() const { return (*m_log)[m_pos]; }
        reference operator[](difference_type n) const { return (*m_log)[m_pos + static_cast<size_type>(n)]; }
        const_iterator& operator++() { ++m_pos; return *this; }
        const_iterator operator++(int) { const_iterator was = *this; ++m_pos; return was; }
        const_iterator& operator--() { --m_pos; return *this; }
        const_iterator operator--(int) { const_iterator was = *this; --m_pos; return was; }
        const_iterator& operator+=(difference_type n) { m_pos += static_cast<size_type>(n); return *this; }
        const_iterator& operator-=(difference_type n) { m_pos -= static_cast<size_type>(n); return *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b)
        {
            return static_cast<difference_type>(a.m_pos) - static_cast<difference_type>(b.m_pos);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_pos == b.m_pos; }
        friend bool operator!=(const const_iterator& a, const const_iterator& b) { return a.m_pos != b.m_pos; }
        friend bool operator<(const const_iterator& a, const const_iterator& b) { return a.m_pos < b.m_pos; }
        friend bool operator>(const const_iterator& a, const const_iterator& b) { return a.m_pos > b.m_pos; }
        friend bool operator<=(const const_iterator& a, const const_iterator& b) { return a.m_pos <= b.m_pos; }
        friend bool operator>=(const const_iterator& a, const const_iterator& b) { return a.m_pos >= b.m_pos; }

        size_type Position() const { return m_pos; }

    private:
        friend class MessageLog;
        const_iterator(const MessageLog* log, size_type pos) : m_log(log), m_pos(pos) {}
        const MessageLog* m_log = nullptr;
        size_type m_pos = 0;
    };
    using iterator = const_iterator;

    // A line of the log that can be replaced: log[pos] = text.
    class Line {
    public:
        Line& operator=(std::u16string_view text) { m_log.Set(m_pos, text); return *this; }
        operator std::u16string_view() const { return static_cast<const MessageLog&>(m_log)[m_pos]; }

    private:
        friend class MessageLog;
        Line(MessageLog& log, size_type pos) : m_log(log), m_pos(pos) {}
        MessageLog& m_log;
        size_type m_pos;
    };

    MessageLog() = default;
    ~MessageLog();
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    size_type size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    std::u16string_view operator[](size_type pos) const;
    Line operator[](size_type pos) { return Line(*this, pos); }
    std::u16string_view front() const { return (*this)[0]; }
    std::u16string_view back() const { return (*this)[m_count - 1]; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, m_count); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // Throw std::bad_alloc when the system has no memory left; the log is
    // then as it was.
    void push_front(std::u16string_view text) { insert(begin(), text); }
    void push_back(std::u16string_view text) { insert(end(), text); }
    const_iterator insert(const_iterator at, std::u16string_view text);
    const_iterator erase(const_iterator at);
    void clear();
    // Replaces the line at pos.
    void Set(size_type pos, std::u16string_view text);

    // Bytes of the lines' text (2 a UTF-16 unit).
    std::size_t TextBytes() const { return m_liveUnits * sizeof(char16_t); }
    // Bytes taken from the system for the text and the index.
    std::size_t StorageBytes() const;

private:
    struct Slot {
        const char16_t* text;
        std::uint32_t length;  // UTF-16 units
        std::uint32_t chunk;   // index into m_chunks; kNoChunk for an empty line
    };
    struct Chunk {
        char16_t* base = nullptr;  // null: a free entry of m_chunks
        std::size_t units = 0;     // room
        std::size_t used = 0;      // units written, living or dead
        std::size_t live = 0;      // units of living lines
    };
    static constexpr std::uint32_t kNoChunk = 0xFFFFFFFFu;

    Slot& At(size_type pos) { return m_slots[(m_head + pos) & (m_capacity - 1)]; }
    const Slot& At(size_type pos) const { return m_slots[(m_head + pos) & (m_capacity - 1)]; }
    Slot Store(std::u16string_view text);
    void Release(const Slot& slot);
    std::uint32_t NewChunk(std::size_t units);
    void FreeChunk(std::uint32_t chunk);
    bool ResizeIndex(size_type capacity);  // false when the system has no room
    void PackIfMostlyDead();

    Slot* m_slots = nullptr;   // ring of m_capacity slots (a power of two), own pages
    size_type m_capacity = 0;
    size_type m_head = 0;      // ring index of position 0
    size_type m_count = 0;
    std::vector<Chunk> m_chunks;
    std::vector<std::uint32_t> m_freeChunkEntries;
    std::uint32_t m_open = kNoChunk;  // the chunk new lines go to
    std::size_t m_liveUnits = 0;
    std::size_t m_usedUnits = 0;      // written units of every chunk, living or dead
    std::size_t m_chunkBytes = 0;     // bytes of every chunk taken from the system
};

}  // namespace tarvo
