#include "CTimer.h"

#include <chrono>
#include <limits>

namespace {
constexpr int64_t kTicksStart = std::numeric_limits<int64_t>::min();
constexpr int64_t kTicksMax = std::numeric_limits<int64_t>::max();
}  // namespace

struct CTimer::Run {
    std::mutex lock;
    std::condition_variable wake;
    bool cancelled = false;   // set by Stop; the loop ends at its next look
    std::thread thread;
    uint32_t periodMs = 0;
    bool immediate = false;
    bool once = false;
};

CTimer::CTimer() : m_ticks(kTicksStart) {}

CTimer::~CTimer() { StopAndWait(); }

bool CTimer::Start(uint32_t periodMs, bool immediate, bool once)
{
    std::lock_guard<std::mutex> state(m_stateLock);
    if (m_run)
        return false;
    SetTicks(kTicksStart);
    auto run = std::make_shared<Run>();
    run->periodMs = periodMs;
    run->immediate = immediate;
    run->once = once || periodMs == 0;  // a period of 0 means a single expiry
    run->thread = std::thread(&CTimer::RunLoop, this, run);
    m_run = std::move(run);
    return true;
}

void CTimer::Stop()
{
    std::shared_ptr<Run> run;
    {
        std::lock_guard<std::mutex> state(m_stateLock);
        run = std::move(m_run);
        if (!run)
            return;
        // Joined at destruction, so Stop itself never waits.
        m_stopped.push_back(run);
    }
    {
        std::lock_guard<std::mutex> l(run->lock);
        run->cancelled = true;
    }
    run->wake.notify_all();
}

void CTimer::StopAndWait()
{
    Stop();
    // A tick cannot wait for itself.
    if (m_tickOwner.load() == std::this_thread::get_id())
        return;
    std::vector<std::shared_ptr<Run>> stopped;
    {
        std::lock_guard<std::mutex> state(m_stateLock);
        stopped.swap(m_stopped);
    }
    // Every stopped run ends after at most the tick it is in; joining them all
    // means no tick is running and none will start.
    for (auto& run : stopped)
        if (run->thread.joinable())
            run->thread.join();
}

bool CTimer::IsRunning() const
{
    std::lock_guard<std::mutex> state(m_stateLock);
    return m_run != nullptr;
}

void CTimer::SetTicks(int64_t ticks)
{
    m_ticks.exchange(ticks == kTicksMax ? kTicksStart : ticks);
}

int64_t CTimer::GetTicks() const { return m_ticks.load(); }

void CTimer::QueueCallback()
{
    SetTicks(GetTicks() + 1);
    OnTick();
}

void CTimer::RunLoop(CTimer* self, std::shared_ptr<Run> run)
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(run->periodMs);
    auto due = Clock::now() + (run->immediate ? Clock::duration::zero() : Clock::duration(period));
    for (;;) {
        {
            std::unique_lock<std::mutex> l(run->lock);
            if (run->wake.wait_until(l, due, [&] { return run->cancelled; }))
                return;
        }
        {
            std::lock_guard<std::mutex> tick(self->m_tickLock);
            {
                // A Stop that came while we waited for the tick lock wins.
                std::lock_guard<std::mutex> l(run->lock);
                if (run->cancelled)
                    return;
            }
            self->m_tickOwner.store(std::this_thread::get_id());
            self->QueueCallback();
            self->m_tickOwner.store(std::thread::id());
        }
        if (run->once)
            return;
        due += period;
        const auto now = Clock::now();
        if (due < now) {
            // The tick outlasted the period: drop the missed expiries and keep
            // to the original phase.
            const Clock::duration late = now - due;
            due = now + (Clock::duration(period) - late % Clock::duration(period));
        }
    }
}
