// The lap timer, the one owner of the drive's laps: S starts and stops it
// (each start a new session), L marks a lap, and with GPS each pass of the
// start/finish line does the same (the first starts it, every later one
// marks a lap) at the moment the car crossed the line. It keeps each lap's
// time, whether it had one, and the session's best lap; the GPS thread asks
// it what a pass did rather than keeping laps of its own. The main thread
// (keys) and the GPS thread (crossings) change it, each change under the
// timer's lock; the compositor, the log and the recorder read a consistent
// view taken under the same lock.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

// A start, a lap or a stop of the timer, kept for the recording, whose
// chapters follow the laps.
struct LapMark {
    enum class Kind { start, lap, stop };
    Kind kind = Kind::start;
    std::uint32_t tick = 0;    // when it was marked
    std::uint32_t lap_ms = 0;  // the lap a lap mark closed
    bool timed = true;         // false: that lap has no time (a crossing during a GPS outage)
};

// One lap of one session: which lap the best lap is, which lap a delta is
// measured against. Lap from 1; lap 0: none.
struct LapRef {
    std::uint32_t session = 0;  // from 1, one more at each start
    std::uint32_t lap = 0;

    LapRef() = default;  // declared: a LapRef is never filled from a bare number
    LapRef(std::uint32_t session_number, std::uint32_t lap_number) : session(session_number), lap(lap_number) {}
    bool operator==(const LapRef&) const = default;
};

// What a pass of the line did.
struct LapCrossing {
    bool taken = false;               // false: ignored, nothing changed
    bool started = false;             // it started the timer: a new session
    LapRef closed;                    // the lap it closed (lap 0: none)
    bool closed_on_receiver = false;  // that lap's time is the receiver's measure of it
    bool best = false;                // that lap is the session's best lap now

    bool operator==(const LapCrossing&) const = default;
};

// The timer as one reading.
struct LapTimerView {
    bool running = false;
    std::uint32_t total_ms = 0;        // a 32-bit difference, right across a wrap of the tick counter
    std::uint32_t laps_completed = 0;  // since the start
    std::uint32_t last_lap_ms = 0;     // 0 until the first lap mark after a start
    bool last_lap_timed = true;        // false: the last lap closed has no time
    std::uint32_t best_lap_ms = 0;     // 0: no timed lap since the start
    LapRef best_lap;                   // which lap that is (lap 0: none)

    // The lap being driven, from 1; 0 while the timer is stopped.
    std::uint32_t lap_number() const { return running ? laps_completed + 1 : 0; }
    // Whether a delta measured against `reference` is one to the best lap
    // shown, while the timer runs.
    bool delta_applies(const LapRef& reference) const
    {
        return running && best_lap.lap != 0 && reference == best_lap;
    }
};

class LapTimer {
public:
    // Stopped and zero.
    void clear();

    // The S key: start (both lines from zero) or stop (total frozen).
    void start_stop(std::uint32_t tick);

    // The L key: closes the lap in progress while the timer runs.
    void lap(std::uint32_t tick);

    // A pass of the start/finish line, at `tick` (the crossing's moment on
    // the tick counter, usually a little in the past). Starts the timer when
    // it is stopped, else closes the lap in progress, as S and L do.
    // `timed` false: the moment is not known (the fixes jumped across the
    // line after an outage); the lap it closes and the lap it opens get no
    // time, and it does not start a stopped timer. `receiver_lap_ms`: the
    // lap since the previous timed crossing measured on the receiver's
    // clock, used when the lap in progress began at that crossing. A
    // crossing no later than the newest mark is ignored (a key pressed at
    // the line came first). Returns what it did.
    LapCrossing crossing(std::uint32_t tick, bool timed, std::optional<std::uint32_t> receiver_lap_ms);

    // The lap in progress has no time after all (a GPS outage may have hidden
    // a pass): it closes without one.
    void void_lap();

    // After every key-loop pass: advances the total while the timer runs.
    void update(std::uint32_t tick);

    // Every value at once, consistent with each other.
    LapTimerView view() const;

    // The marks made after the first `seen` ones, appended to `into`; returns
    // the count of all marks made so far. Only the newest LAP_MARKS_KEPT are
    // kept, far more than come between two readings.
    std::uint64_t marks_since(std::uint64_t seen, std::vector<LapMark>& into) const;

    static constexpr std::size_t LAP_MARKS_KEPT = 64;

private:
    // Under mutex_.
    void start_at(std::uint32_t tick);
    // True when the lap closed is the new best lap.
    bool close_lap(std::uint32_t tick, std::uint32_t lap_ms, bool timed);
    void mark(LapMark::Kind kind, std::uint32_t tick, std::uint32_t lap_ms, bool timed = true);

    // Every value below is read and written under mutex_.
    mutable std::mutex mutex_;
    std::array<LapMark, LAP_MARKS_KEPT> marks_{};
    std::uint64_t mark_count_ = 0;
    std::uint32_t newest_mark_tick_ = 0;
    bool lap_timed_ = true;          // the lap in progress began at a known moment
    bool lap_from_crossing_ = false; // ... at a timed crossing of the line

    bool running_ = false;
    std::uint32_t start_ = 0;      // tick when last started
    std::uint32_t now_ = 0;        // tick of the latest update
    std::uint32_t lap_start_ = 0;  // tick where the lap in progress began
    std::uint32_t last_lap_ = 0;
    bool last_lap_timed_ = true;
    std::uint32_t best_lap_ = 0;
    LapRef best_lap_ref_;
    std::uint32_t laps_completed_ = 0;
    // Never back to 0, not even by clear(): a delta measured against an
    // earlier session's lap never matches a later one's.
    std::uint32_t session_ = 0;
};
