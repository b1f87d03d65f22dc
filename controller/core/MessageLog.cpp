/*
 * Keeps log lines as UTF-16 text in page-allocated chunks, with one slot per line in a ring that
 * has its own pages, and names the log files by local time. Store appends a line to the open
 * chunk. Release marks a line's text dead and frees its chunk once nothing in it lives.
 * PackIfMostlyDead copies the living lines into one fresh chunk when dead room dominates. insert
 * and erase move whichever side of the ring is shorter.
 */
#include "MessageLog.h"

#include "SystemServices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace tarvo {

namespace {

constexpr std::size_t kChunkUnits = 32 * 1024;  // 64 KiB of text a chunk
// A power of two, as At's masking needs; the ring starts at this size and is never halved below
// it.
constexpr std::size_t kFirstIndexSlots = 4096;  // 64 KiB of index

constexpr int kMonthsPerYear = 12;
const char* const kEnglishMonths[kMonthsPerYear] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};
constexpr int kTmYearBase = 1900;
constexpr std::string_view kMessageLogSuffix = "msg.txt";

// Takes `count` decimal digits from the front of `text` whose value lies in
// [low, high].
bool TakeNumber(std::string_view& text, std::size_t count, int low, int high)
{
    if (text.size() < count)
        return false;
    int value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (text[k] < '0' || text[k] > '9')
            return false;
        value = value * 10 + (text[k] - '0');
    }
    text.remove_prefix(count);
    return value >= low && value <= high;
}

}  // namespace

std::string MessageLogFileName(const std::tm& localTime)
{
    // A tm_mon outside 0..11 falls back to January. A year past 9999 prints more than four digits,
    // which IsMessageLogFileName then rejects.
    const int month = (localTime.tm_mon >= 0 && localTime.tm_mon < kMonthsPerYear) ? localTime.tm_mon : 0;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%s%02d_%02d%02d", localTime.tm_year + kTmYearBase,
                  kEnglishMonths[month], localTime.tm_mday, localTime.tm_hour, localTime.tm_min);
    return std::string(stamp) + std::string(kMessageLogSuffix);
}

bool IsMessageLogFileName(std::string_view name)
{
    if (!TakeNumber(name, 4, 0, 9999))
        return false;
    const auto month = std::find_if(std::begin(kEnglishMonths), std::end(kEnglishMonths),
                                    [&name](const char* m) { return name.substr(0, std::strlen(m)) == m; });
    if (month == std::end(kEnglishMonths))
        return false;
    name.remove_prefix(std::strlen(*month));
    if (!TakeNumber(name, 2, 1, 31) || name.empty() || name.front() != '_')
        return false;
    name.remove_prefix(1);
    return TakeNumber(name, 2, 0, 23) && TakeNumber(name, 2, 0, 59) && name == kMessageLogSuffix;
}

MessageLog::~MessageLog() { clear(); }

std::u16string_view MessageLog::operator[](size_type pos) const
{
    const Slot& slot = At(pos);
    return std::u16string_view(slot.text, slot.length);
}

std::size_t MessageLog::StorageBytes() const
{
    return m_chunkBytes + (m_slots == nullptr ? 0 : platform::PageRounded(m_capacity * sizeof(Slot)));
}

MessageLog::const_iterator MessageLog::insert(const_iterator at, std::u16string_view text)
{
    // An iterator past the end inserts at the back. The index grows and the text is stored before
    // any slot moves, so a bad_alloc leaves every line where it was.
    const size_type pos = std::min(at.m_pos, m_count);
    if (m_count == m_capacity && !ResizeIndex(m_capacity == 0 ? kFirstIndexSlots : 2 * m_capacity))
        throw std::bad_alloc();
    const Slot slot = Store(text);
    if (pos < m_count - pos) {
        m_head = (m_head - 1) & (m_capacity - 1);
        for (size_type i = 0; i < pos; ++i)
            At(i) = At(i + 1);
    } else {
        for (size_type i = m_count; i > pos; --i)
            At(i) = At(i - 1);
    }
    At(pos) = slot;
    ++m_count;
    return const_iterator(this, pos);
}

MessageLog::const_iterator MessageLog::erase(const_iterator at)
{
    const size_type pos = at.m_pos;
    if (pos >= m_count)
        return end();
    const Slot slot = At(pos);
    // This mirrors insert. Afterwards pos names the line that followed the erased one, on either
    // side.
    if (pos < m_count / 2) {
        for (size_type i = pos; i > 0; --i)
            At(i) = At(i - 1);
        m_head = (m_head + 1) & (m_capacity - 1);
    } else {
        for (size_type i = pos; i + 1 < m_count; ++i)
            At(i) = At(i + 1);
    }
    --m_count;
    // With the last line gone, clear returns every chunk and the index, including the erased
    // line's text, so Release is skipped.
    if (m_count == 0) {
        clear();
        return end();
    }
    Release(slot);
    // Halving only below a quarter full stops a log near a boundary from resizing on every insert
    // and erase.
    if (m_capacity > kFirstIndexSlots && m_count < m_capacity / 4)
        (void)ResizeIndex(m_capacity / 2);  // kept as it is when the system has no room
    PackIfMostlyDead();
    return const_iterator(this, pos);
}

void MessageLog::Set(size_type pos, std::u16string_view text)
{
    if (pos >= m_count)
        return;
    // The new text first: it may be a line of this log.
    const Slot slot = Store(text);
    const Slot old = At(pos);
    At(pos) = slot;
    Release(old);
    PackIfMostlyDead();
}

void MessageLog::clear()
{
    for (Chunk& chunk : m_chunks)
        platform::FreePages(chunk.base, chunk.units * sizeof(char16_t));
    std::vector<Chunk>().swap(m_chunks);
    std::vector<std::uint32_t>().swap(m_freeChunkEntries);
    platform::FreePages(m_slots, m_capacity * sizeof(Slot));
    m_slots = nullptr;
    m_capacity = m_head = m_count = 0;
    m_open = kNoChunk;
    m_liveUnits = m_usedUnits = m_chunkBytes = 0;
}

MessageLog::Slot MessageLog::Store(std::u16string_view text)
{
    // Empty lines share one static buffer and belong to no chunk, so Release and packing pass over
    // them.
    static const char16_t kEmpty[1] = {u'\0'};
    const std::size_t n = text.size();
    if (n == 0)
        return Slot{kEmpty, 0, kNoChunk};
    if (n > std::numeric_limits<std::uint32_t>::max())
        throw std::bad_alloc();
    std::uint32_t target = m_open;
    // A line that fits goes into the open chunk. Otherwise a line of at least 16384 units gets a
    // chunk of its own and m_open stays, while a shorter line opens a new standard chunk.
    if (target == kNoChunk || m_chunks[target].units - m_chunks[target].used < n) {
        if (n >= kChunkUnits / 2) {
            target = NewChunk(n);  // a long line has a chunk of its own
        } else {
            target = NewChunk(kChunkUnits);
            if (target != kNoChunk) {
                const std::uint32_t was = m_open;
                m_open = target;
                // The previous open chunk is freed here only if every line in it is dead.
                // Otherwise Release frees it when its last line goes.
                if (was != kNoChunk && m_chunks[was].live == 0)
                    FreeChunk(was);
            }
        }
        if (target == kNoChunk)
            throw std::bad_alloc();
    }
    Chunk& chunk = m_chunks[target];
    char16_t* at = chunk.base + chunk.used;
    std::memcpy(at, text.data(), n * sizeof(char16_t));
    chunk.used += n;
    chunk.live += n;
    m_usedUnits += n;
    m_liveUnits += n;
    return Slot{at, static_cast<std::uint32_t>(n), target};
}

void MessageLog::Release(const Slot& slot)
{
    if (slot.chunk == kNoChunk)
        return;
    Chunk& chunk = m_chunks[slot.chunk];
    chunk.live -= slot.length;
    m_liveUnits -= slot.length;
    if (chunk.live != 0)
        return;
    if (slot.chunk == m_open) {  // empty again: new lines start at its beginning
        m_usedUnits -= chunk.used;
        chunk.used = 0;
    } else {
        FreeChunk(slot.chunk);
    }
}

std::uint32_t MessageLog::NewChunk(std::size_t units)
{
    const std::size_t bytes = platform::PageRounded(units * sizeof(char16_t));
    // The entry joins the free list before the allocation, so a failed allocation leaves only a
    // spare entry behind.
    if (m_freeChunkEntries.empty()) {
        if (m_chunks.size() >= kNoChunk)
            return kNoChunk;
        m_chunks.emplace_back();
        m_freeChunkEntries.push_back(static_cast<std::uint32_t>(m_chunks.size() - 1));
    }
    auto* base = static_cast<char16_t*>(platform::AllocatePages(bytes));
    if (base == nullptr)
        return kNoChunk;
    const std::uint32_t entry = m_freeChunkEntries.back();
    m_freeChunkEntries.pop_back();
    m_chunks[entry] = Chunk{base, bytes / sizeof(char16_t), 0, 0};
    m_chunkBytes += bytes;
    return entry;
}

void MessageLog::FreeChunk(std::uint32_t entry)
{
    Chunk& chunk = m_chunks[entry];
    const std::size_t bytes = chunk.units * sizeof(char16_t);
    platform::FreePages(chunk.base, bytes);
    m_chunkBytes -= bytes;
    m_usedUnits -= chunk.used;
    m_liveUnits -= chunk.live;
    chunk = Chunk{};
    m_freeChunkEntries.push_back(entry);
    if (entry == m_open)
        m_open = kNoChunk;
}

bool MessageLog::ResizeIndex(size_type capacity)
{
    auto* slots = static_cast<Slot*>(platform::AllocatePages(capacity * sizeof(Slot)));
    if (slots == nullptr)
        return false;
    // Lines are copied in position order, so the new ring starts at slot 0.
    for (size_type i = 0; i < m_count; ++i)
        slots[i] = At(i);
    platform::FreePages(m_slots, m_capacity * sizeof(Slot));
    m_slots = slots;
    m_capacity = capacity;
    m_head = 0;
    return true;
}

void MessageLog::PackIfMostlyDead()
{
    // Packing happens only when dead units exceed both the living units and two full chunks. With
    // used 200,000, live 50,000 gives 150,000 dead and packs, but live 100,000 does not.
    const std::size_t dead = m_usedUnits - m_liveUnits;
    if (dead <= m_liveUnits || dead <= 2 * kChunkUnits)
        return;
    // Every living line moves into one chunk; the old chunks go back whole.
    std::vector<std::uint32_t> old;
    // The old entries are listed before NewChunk, so the packed chunk, which may reuse a free
    // entry, is not among them.
    for (std::uint32_t c = 0; c < m_chunks.size(); ++c) {
        if (m_chunks[c].base != nullptr)
            old.push_back(c);
    }
    const std::uint32_t packed = NewChunk(m_liveUnits);
    if (packed == kNoChunk)
        return;  // stays as it is when the system has no room
    Chunk& into = m_chunks[packed];
    for (size_type i = 0; i < m_count; ++i) {
        Slot& slot = At(i);
        if (slot.chunk == kNoChunk)
            continue;
        char16_t* at = into.base + into.used;
        std::memcpy(at, slot.text, slot.length * sizeof(char16_t));
        into.used += slot.length;
        into.live += slot.length;
        m_chunks[slot.chunk].live -= slot.length;
        slot = Slot{at, slot.length, packed};
    }
    // m_liveUnits needs no change, because the old chunks' live counts are now zero and FreeChunk
    // takes away only their used room. The open chunk was among them, so the next Store opens a
    // new one.
    m_usedUnits += into.used;
    for (const std::uint32_t c : old)
        FreeChunk(c);  // holds no living line now
}

}  // namespace tarvo
