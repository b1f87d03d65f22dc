// The timer runs on a clock whose time moves only when a test moves it, and
// the tests look at the worker's waits (until when it sleeps) rather than at
// how much real time went by: every check holds however late a thread runs.
// Real time appears only as a limit after which a wait counts as hung.
#include "CTimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TimePoint = CTimerClock::TimePoint;

constexpr int64_t kStart = std::numeric_limits<int64_t>::min();
constexpr auto kHung = 20s;  // real time after which a wait has failed

// Time stands still until Advance; the timer's worker sleeps until the test
// moves the time to its due time or stops it.
class ManualClock : public CTimerClock {
public:
    TimePoint Now() override
    {
        std::lock_guard<std::mutex> l(mutex);
        return m_now;
    }

    bool WaitUntil(std::unique_lock<std::mutex>& lock, TimePoint due,
                   const std::function<bool()>& cancelled) override
    {
        m_waits.push_back(due);
        m_sleepers.push_back(due);
        wake.notify_all();  // a test may be waiting for this sleeper
        wake.wait(lock, [&] { return cancelled() || m_now >= due; });
        m_sleepers.erase(std::find(m_sleepers.begin(), m_sleepers.end(), due));
        return cancelled();
    }

    void Advance(std::chrono::milliseconds step)
    {
        {
            std::lock_guard<std::mutex> l(mutex);
            m_now += step;
        }
        wake.notify_all();
    }

    // Waits until a worker sleeps until `due`; false when none does in time.
    bool SleeperUntil(TimePoint due)
    {
        std::unique_lock<std::mutex> l(mutex);
        return wake.wait_for(l, kHung, [&] {
            return std::find(m_sleepers.begin(), m_sleepers.end(), due) != m_sleepers.end();
        });
    }

    // Every due time the workers waited for, in order.
    std::vector<TimePoint> Waits()
    {
        std::lock_guard<std::mutex> l(mutex);
        return m_waits;
    }

    TimePoint At(std::chrono::milliseconds sinceStart) const { return kOrigin + sinceStart; }

private:
    static constexpr TimePoint kOrigin{std::chrono::hours(1)};
    TimePoint m_now = kOrigin;
    std::vector<TimePoint> m_sleepers;
    std::vector<TimePoint> m_waits;
};

bool WaitFor(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + kHung;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A gate that a tick may wait at until the test opens it.
class Gate {
public:
    void Open() { m_open.set_value(); }
    bool Wait() { return m_opened.wait_for(kHung) == std::future_status::ready; }

private:
    std::promise<void> m_open;
    std::shared_future<void> m_opened = m_open.get_future().share();
};

// Records every tick and the clock's time at it; a tick may last (the clock
// moves on while it runs) or hold at a gate.
struct Target {
    static std::atomic<int> anyCalls;  // calls on any target

    ManualClock* clock = nullptr;
    std::chrono::milliseconds tickLength{0};
    Gate* gate = nullptr;
    std::atomic<int> calls{0};
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    std::vector<TimePoint> tickTimes;  // written by the ticks, read after they stopped

    void Tick()
    {
        ++anyCalls;
        const int now = ++inside;
        int seen = maxInside.load();
        while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {}
        tickTimes.push_back(clock->Now());
        if (tickLength > 0ms)
            clock->Advance(tickLength);
        if (gate != nullptr)
            gate->Wait();
        --inside;
        ++calls;
    }
};
std::atomic<int> Target::anyCalls{0};

struct ClockedTimer {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Target target;
    TTimer<Target> timer{clock};

    explicit ClockedTimer(bool bound = true)
    {
        target.clock = clock.get();
        if (bound)
            timer.SetTarget(&target, &Target::Tick);
    }
};

TEST(CTimer, TicksCountFromMinimumAndRestartOnEveryStart)
{
    ClockedTimer t;
    EXPECT_EQ(t.timer.GetTicks(), kStart);
    ASSERT_TRUE(t.timer.Start(5, true, true));
    ASSERT_TRUE(WaitFor([&] { return t.timer.GetTicks() == kStart + 1; }));
    t.timer.StopAndWait();
    ASSERT_TRUE(t.timer.Start(100000, false, false));
    EXPECT_EQ(t.timer.GetTicks(), kStart);
}

TEST(CTimer, MaximumCountIsStoredAsMinimum)
{
    TTimer<Target> timer;
    timer.SetTicks(std::numeric_limits<int64_t>::max());
    EXPECT_EQ(timer.GetTicks(), kStart);
    timer.SetTicks(std::numeric_limits<int64_t>::max() - 1);
    EXPECT_EQ(timer.GetTicks(), std::numeric_limits<int64_t>::max() - 1);
}

TEST(CTimer, StartOnRunningTimerIsRefusedAndKeepsThePeriod)
{
    ClockedTimer t;
    ASSERT_TRUE(t.timer.Start(20, false, false));
    EXPECT_FALSE(t.timer.Start(1, true, false));
    // The refused immediate start neither ticked nor moved the due time.
    ASSERT_TRUE(t.clock->SleeperUntil(t.clock->At(20ms)));
    EXPECT_EQ(t.target.calls.load(), 0);
    for (int n = 1; n <= 3; ++n) {
        t.clock->Advance(20ms);
        ASSERT_TRUE(t.clock->SleeperUntil(t.clock->At(20ms * (n + 1))));
        EXPECT_EQ(t.target.calls.load(), n);
    }
    t.timer.StopAndWait();
    const std::vector<TimePoint> ticks{t.clock->At(20ms), t.clock->At(40ms), t.clock->At(60ms)};
    EXPECT_EQ(t.target.tickTimes, ticks);
}

TEST(CTimer, FirstExpiryComesAfterOnePeriodUnlessImmediate)
{
    for (bool immediate : {false, true}) {
        SCOPED_TRACE(immediate ? "immediate" : "after one period");
        ClockedTimer t;
        ASSERT_TRUE(t.timer.Start(200, immediate, false));
        if (!immediate) {
            ASSERT_TRUE(t.clock->SleeperUntil(t.clock->At(200ms)));
            t.clock->Advance(199ms);
            EXPECT_EQ(t.target.calls.load(), 0);
            t.clock->Advance(1ms);
        }
        // One tick, at 0 or at 200 ms, and the worker then sleeps until the next.
        ASSERT_TRUE(t.clock->SleeperUntil(t.clock->At(immediate ? 200ms : 400ms)));
        t.timer.StopAndWait();
        ASSERT_EQ(t.target.calls.load(), 1);
        EXPECT_EQ(t.target.tickTimes.front(), t.clock->At(immediate ? 0ms : 200ms));
    }
}

TEST(CTimer, SingleExpiryCallsExactlyOnce)
{
    ClockedTimer t;
    ASSERT_TRUE(t.timer.Start(5, false, true));
    ASSERT_TRUE(t.clock->SleeperUntil(t.clock->At(5ms)));
    t.clock->Advance(5ms);
    ASSERT_TRUE(WaitFor([&] { return t.target.calls >= 1; }));
    t.clock->Advance(100ms);
    t.timer.StopAndWait();  // the worker has ended: no tick comes any more
    EXPECT_EQ(t.target.calls.load(), 1);
    EXPECT_EQ(t.clock->Waits(), std::vector<TimePoint>{t.clock->At(5ms)});  // it never waited again
}

TEST(CTimer, TimerWithoutTargetCountsAndCallsNothing)
{
    // A target object without a function, a function without an object, neither.
    for (int binding = 0; binding < 3; ++binding) {
        SCOPED_TRACE(binding);
        ClockedTimer t(false);
        if (binding == 0)
            t.timer.SetTarget(&t.target, nullptr);
        if (binding == 1)
            t.timer.SetTarget(nullptr, &Target::Tick);
        const int callsBefore = Target::anyCalls.load();
        ASSERT_TRUE(t.timer.Start(2, true, false));
        for (int n = 1; n <= 3; ++n) {
            ASSERT_TRUE(t.clock->SleeperUntil(t.clock->At(2ms * n)));
            t.clock->Advance(2ms);
        }
        ASSERT_TRUE(t.clock->SleeperUntil(t.clock->At(8ms)));
        t.timer.StopAndWait();
        EXPECT_EQ(t.timer.GetTicks(), kStart + 4);
        EXPECT_EQ(Target::anyCalls.load(), callsBefore);
        EXPECT_EQ(t.target.calls.load(), 0);
    }
}

TEST(CTimer, NeverStartedTimerIsHarmlessToStopAndDestroy)
{
    TTimer<Target> timer;
    timer.Stop();
    timer.StopAndWait();
    EXPECT_FALSE(timer.IsRunning());
}

TEST(CTimer, LongTicksNeverOverlapAndKeepThePhase)
{
    // Period 2 ms, every tick lasts 15 ms: the expiries missed meanwhile are
    // dropped and the next one comes on the original 2 ms grid.
    ClockedTimer t;
    t.target.tickLength = 15ms;
    ASSERT_TRUE(t.timer.Start(2, true, false));
    for (int n = 1; n <= 4; ++n) {
        ASSERT_TRUE(t.clock->SleeperUntil(t.clock->At(16ms * n)));
        t.clock->Advance(1ms);
    }
    ASSERT_TRUE(t.clock->SleeperUntil(t.clock->At(80ms)));
    t.timer.StopAndWait();
    EXPECT_EQ(t.target.calls.load(), 5);
    EXPECT_EQ(t.target.maxInside.load(), 1);
    const std::vector<TimePoint> ticks{t.clock->At(0ms), t.clock->At(16ms), t.clock->At(32ms),
                                       t.clock->At(48ms), t.clock->At(64ms)};
    EXPECT_EQ(t.target.tickTimes, ticks);
}

TEST(CTimer, StopAndWaitWaitsForTheRunningTick)
{
    Gate gate;
    ClockedTimer t;
    t.target.gate = &gate;
    ASSERT_TRUE(t.timer.Start(1, true, false));
    ASSERT_TRUE(WaitFor([&] { return t.target.inside.load() == 1; }));

    std::atomic<bool> returned{false};
    std::atomic<int> insideAtReturn{-1};
    std::thread stopper([&] {
        t.timer.StopAndWait();
        insideAtReturn = t.target.inside.load();
        returned = true;
    });
    // The stop has taken effect (the timer is stopped) while the tick still
    // holds at the gate; StopAndWait must not return before the tick ends.
    ASSERT_TRUE(WaitFor([&] { return !t.timer.IsRunning(); }));
    EXPECT_FALSE(returned.load());
    gate.Open();
    stopper.join();
    EXPECT_EQ(insideAtReturn.load(), 0);
    EXPECT_EQ(t.target.calls.load(), 1);
    t.clock->Advance(1s);
    EXPECT_EQ(t.target.calls.load(), 1);  // nothing after the stop
}

TEST(CTimer, StopReturnsWithoutWaitingAndRestartDoesNotOverlap)
{
    Gate gate;
    ClockedTimer t;
    t.target.gate = &gate;
    ASSERT_TRUE(t.timer.Start(1, true, false));
    ASSERT_TRUE(WaitFor([&] { return t.target.inside.load() == 1; }));

    // The tick holds at the gate until Stop has returned: a Stop that waited
    // for it would be released only by the watchdog, and fail.
    std::atomic<bool> stopReturned{false};
    std::thread watchdog([&] {
        if (!WaitFor([&] { return stopReturned.load(); }))
            gate.Open();
    });
    t.timer.Stop();
    stopReturned = true;
    watchdog.join();
    EXPECT_EQ(t.target.inside.load(), 1);  // still running its tick
    EXPECT_FALSE(t.timer.IsRunning());

    ASSERT_TRUE(t.timer.Start(1, true, true));  // a new run waits for the old tick
    EXPECT_EQ(t.target.calls.load(), 0);
    gate.Open();
    ASSERT_TRUE(WaitFor([&] { return t.target.calls >= 2; }));
    t.timer.StopAndWait();
    EXPECT_EQ(t.target.calls.load(), 2);
    EXPECT_EQ(t.target.maxInside.load(), 1);
}

// A tick that stops its own timer must not wait for itself.
struct SelfStopper {
    TTimer<SelfStopper>* timer = nullptr;
    std::atomic<int> calls{0};
    void Tick()
    {
        ++calls;
        timer->StopAndWait();
    }
};

TEST(CTimer, StopAndWaitFromInsideATickDoesNotDeadlock)
{
    auto clock = std::make_shared<ManualClock>();
    SelfStopper stopper;
    TTimer<SelfStopper> timer(clock);
    stopper.timer = &timer;
    timer.SetTarget(&stopper, &SelfStopper::Tick);
    ASSERT_TRUE(timer.Start(1, true, false));
    ASSERT_TRUE(WaitFor([&] { return stopper.calls >= 1 && !timer.IsRunning(); }));
    timer.StopAndWait();  // joins the worker, which ended after its one tick
    clock->Advance(1s);
    EXPECT_EQ(stopper.calls.load(), 1);
}

}  // namespace
