#include "CTimer.h"

#include <chrono>
#include <limits>

namespace {
constexpr int64_t kTicksStart = std::numeric_limits<int64_t>::min();
constexpr int64_t kTicksMax = std::numeric_limits<int64_t>::max();
}  // namespace

CTimerClock::TimePoint CTimerClock::Now() { return std::chrono::steady_clock::now(); }

bool CTimerClock::WaitUntil(std::unique_lock<std::mutex>& lock, TimePoint due,
                            const std::function<bool()>& cancelled)
{
    return wake.wait_until(lock, due, cancelled);
}

struct CTimer::Run {
    bool cancelled = false;   // set by Stop under the clock's mutex; the loop ends at its next look
    std::thread thread;
    uint32_t periodMs = 0;
    bool immediate = false;
    bool once = false;
};

CTimer::CTimer(std::shared_ptr<CTimerClock> clock)
    : m_clock(clock ? std::move(clock) : std::make_shared<CTimerClock>()), m_ticks(kTicksStart)
{
}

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
        std::lock_guard<std::mutex> l(m_clock->mutex);
        run->cancelled = true;
    }
    m_clock->wake.notify_all();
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
    using Duration = std::chrono::steady_clock::duration;
    CTimerClock& clock = *self->m_clock;
    const Duration period = std::chrono::milliseconds(run->periodMs);
    auto due = clock.Now() + (run->immediate ? Duration::zero() : period);
    for (;;) {
        {
            std::unique_lock<std::mutex> l(clock.mutex);
            if (clock.WaitUntil(l, due, [&] { return run->cancelled; }))
                return;
        }
        {
            std::lock_guard<std::mutex> tick(self->m_tickLock);
            {
                // A Stop that came while we waited for the tick lock wins.
                std::lock_guard<std::mutex> l(clock.mutex);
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
        const auto now = clock.Now();
        if (due < now) {
            // The tick outlasted the period: drop the missed expiries and keep
            // to the original phase.
            const Duration late = now - due;
            due = now + (period - late % period);
        }
    }
}
