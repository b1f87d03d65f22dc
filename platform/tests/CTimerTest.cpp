#include "CTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int64_t kStart = std::numeric_limits<int64_t>::min();

// Records every tick; a tick may be made to last a while.
struct Target {
    std::atomic<int> calls{0};
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    std::atomic<bool> finished{false};
    std::chrono::milliseconds tickLength{0};
    Clock::time_point firstAt{};

    void Tick()
    {
        const int now = ++inside;
        int seen = maxInside.load();
        while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {}
        if (calls.fetch_add(1) == 0)
            firstAt = Clock::now();
        std::this_thread::sleep_for(tickLength);
        --inside;
        finished = true;
    }
};

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s)
{
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(CTimer, TicksCountFromMinimumAndRestartOnEveryStart)
{
    TTimer<Target> timer;
    EXPECT_EQ(timer.GetTicks(), kStart);
    ASSERT_TRUE(timer.Start(5, true, true));
    ASSERT_TRUE(WaitFor([&] { return timer.GetTicks() == kStart + 1; }));
    timer.StopAndWait();
    ASSERT_TRUE(timer.Start(100000, false, false));
    EXPECT_EQ(timer.GetTicks(), kStart);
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
    Target target;
    TTimer<Target> timer;
    timer.SetTarget(&target, &Target::Tick);
    ASSERT_TRUE(timer.Start(20, false, false));
    EXPECT_FALSE(timer.Start(1, true, false));
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(target.calls.load(), 0);  // the refused immediate start did nothing
    ASSERT_TRUE(WaitFor([&] { return target.calls >= 3; }));
    timer.StopAndWait();
}

TEST(CTimer, FirstExpiryComesAfterOnePeriodUnlessImmediate)
{
    for (bool immediate : {false, true}) {
        Target target;
        TTimer<Target> timer;
        timer.SetTarget(&target, &Target::Tick);
        const auto start = Clock::now();
        ASSERT_TRUE(timer.Start(200, immediate, false));
        ASSERT_TRUE(WaitFor([&] { return target.calls >= 1; }));
        const auto delay = target.firstAt - start;
        if (immediate)
            EXPECT_LT(delay, 150ms);
        else
            EXPECT_GE(delay, 200ms);
        timer.StopAndWait();
    }
}

TEST(CTimer, SingleExpiryCallsExactlyOnce)
{
    Target target;
    TTimer<Target> timer;
    timer.SetTarget(&target, &Target::Tick);
    ASSERT_TRUE(timer.Start(5, false, true));
    ASSERT_TRUE(WaitFor([&] { return target.calls >= 1; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(target.calls.load(), 1);
}

TEST(CTimer, TimerWithoutTargetCountsAndCallsNothing)
{
    TTimer<Target> timer;
    ASSERT_TRUE(timer.Start(2, true, false));
    ASSERT_TRUE(WaitFor([&] { return timer.GetTicks() >= kStart + 3; }));
    timer.StopAndWait();
}

TEST(CTimer, NeverStartedTimerIsHarmlessToStopAndDestroy)
{
    TTimer<Target> timer;
    timer.Stop();
    timer.StopAndWait();
    EXPECT_FALSE(timer.IsRunning());
}

TEST(CTimer, LongTicksNeverOverlap)
{
    Target target;
    target.tickLength = 15ms;
    TTimer<Target> timer;
    timer.SetTarget(&target, &Target::Tick);
    ASSERT_TRUE(timer.Start(2, true, false));
    ASSERT_TRUE(WaitFor([&] { return target.calls >= 6; }));
    timer.StopAndWait();
    EXPECT_EQ(target.maxInside.load(), 1);
}

TEST(CTimer, StopAndWaitWaitsForTheRunningTick)
{
    Target target;
    target.tickLength = 100ms;
    TTimer<Target> timer;
    timer.SetTarget(&target, &Target::Tick);
    ASSERT_TRUE(timer.Start(1, true, false));
    ASSERT_TRUE(WaitFor([&] { return target.inside.load() == 1; }));
    timer.StopAndWait();
    EXPECT_EQ(target.inside.load(), 0);
    const int calls = target.calls.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(target.calls.load(), calls);  // nothing after the stop
}

TEST(CTimer, StopReturnsWithoutWaitingAndRestartDoesNotOverlap)
{
    Target target;
    target.tickLength = 80ms;
    TTimer<Target> timer;
    timer.SetTarget(&target, &Target::Tick);
    ASSERT_TRUE(timer.Start(1, true, false));
    ASSERT_TRUE(WaitFor([&] { return target.inside.load() == 1; }));
    const auto before = Clock::now();
    timer.Stop();
    EXPECT_LT(Clock::now() - before, 40ms);
    EXPECT_EQ(target.inside.load(), 1);     // still running its tick
    ASSERT_TRUE(timer.Start(1, true, true)); // a new run waits for the old tick
    ASSERT_TRUE(WaitFor([&] { return target.calls >= 2; }));
    timer.StopAndWait();
    EXPECT_EQ(target.maxInside.load(), 1);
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
    SelfStopper stopper;
    TTimer<SelfStopper> timer;
    stopper.timer = &timer;
    timer.SetTarget(&stopper, &SelfStopper::Tick);
    ASSERT_TRUE(timer.Start(1, true, false));
    ASSERT_TRUE(WaitFor([&] { return stopper.calls >= 1 && !timer.IsRunning(); }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(stopper.calls.load(), 1);
}

}  // namespace
