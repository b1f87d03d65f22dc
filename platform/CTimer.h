// Periodic timer on a worker thread of its own.
//
// Every expiry calls the virtual OnTick on the timer's worker thread, never on
// the thread that started it. Expiries never overlap: a tick that outlasts the
// period delays the next one (expiries missed meanwhile are dropped, not queued).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The time a timer keeps and the wait of its worker, the steady clock unless
// the timer is given another (tests give one whose time moves only when told,
// so what they check never depends on how late a thread runs).
class CTimerClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~CTimerClock() = default;
    virtual TimePoint Now();
    // Called with `lock` holding `mutex`: returns true as soon as `cancelled`
    // holds (Stop notifies `wake`), false when `due` has come.
    virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, TimePoint due,
                           const std::function<bool()>& cancelled);

    std::mutex mutex;                // guards the timer's runs' cancel flags
    std::condition_variable wake;
};

class CTimer {
public:
    explicit CTimer(std::shared_ptr<CTimerClock> clock = nullptr);
    virtual ~CTimer();  // stops the timer and waits for a running tick
    CTimer(const CTimer&) = delete;
    CTimer& operator=(const CTimer&) = delete;

    // Starts the timer. First expiry after periodMs (at once when immediate is
    // set), then every periodMs, or only once when once is set. A running timer
    // is never restarted or re-timed: returns false and changes nothing.
    bool Start(uint32_t periodMs, bool immediate, bool once);

    // Cancels the expiries to come and returns at once; a tick running at this
    // moment finishes on its own. No effect on a stopped timer.
    void Stop();

    // Stop, then wait until a tick running at this moment has finished. Called
    // from inside a tick it only stops (a tick cannot wait for itself).
    void StopAndWait();

    bool IsRunning() const;

    // Expiry count: INT64_MIN after construction and after every Start, one
    // more after every expiry. INT64_MAX is stored as INT64_MIN.
    void SetTicks(int64_t ticks);
    int64_t GetTicks() const;

protected:
    virtual void OnTick() {}

private:
    struct Run;  // one started timer: its thread and cancel flag

    void QueueCallback();
    static void RunLoop(CTimer* self, std::shared_ptr<Run> run);

    const std::shared_ptr<CTimerClock> m_clock;
    std::atomic<int64_t> m_ticks;
    mutable std::mutex m_stateLock;   // guards m_run
    std::shared_ptr<Run> m_run;       // null while stopped (the "handle")
    std::vector<std::shared_ptr<Run>> m_stopped;  // stopped runs, joined at destruction
    std::mutex m_tickLock;            // held for the whole of each tick
    std::atomic<std::thread::id> m_tickOwner{};  // thread inside a tick, if any
};

// A timer bound to one object and one of its member functions.
template <class T>
class TTimer : public CTimer {
public:
    using TickFn = void (T::*)();

    using CTimer::CTimer;

    // Stop before this object's part goes, so no tick calls into a half-destroyed timer.
    ~TTimer() override { StopAndWait(); }

    void SetTarget(T* target, TickFn fn)
    {
        m_pTarget = target;
        m_pfnTick = fn;
    }

protected:
    void OnTick() override
    {
        if (m_pfnTick != nullptr && m_pTarget != nullptr)
            (m_pTarget->*m_pfnTick)();
    }

private:
    T* m_pTarget = nullptr;
    TickFn m_pfnTick = nullptr;
};
