// The lap timer: S starts and stops it, L marks a lap. Only the main thread
// writes its values; the compositor reads them, each as one atomic value.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// A start, a lap or a stop of the timer, kept for the recording, whose
// chapters follow the laps.
struct LapMark {
    enum class Kind { start, lap, stop };
    Kind kind = Kind::start;
    std::uint32_t tick = 0;    // when it was marked
    std::uint32_t lap_ms = 0;  // the lap a lap mark closed
};

class LapTimer {
public:
    // Stopped and zero.
    void clear();

    // The S key: start (both lines from zero) or stop (total frozen).
    void start_stop(std::uint32_t tick);

    // The L key: closes the lap in progress while the timer runs.
    void lap(std::uint32_t tick);

    // After every key-loop pass: advances the total while the timer runs.
    void update(std::uint32_t tick);

    // The total shown: a 32-bit difference, right across a wrap of the tick
    // counter.
    std::uint32_t total_ms() const { return now_ - start_; }
    // Milliseconds of the last completed lap.
    std::uint32_t last_lap_ms() const { return last_lap_; }
    bool running() const { return running_; }

    // The marks made after the first `seen` ones, appended to `into`; returns
    // the count of all marks made so far. Only the newest LAP_MARKS_KEPT are
    // kept, far more than come between two readings.
    std::uint64_t marks_since(std::uint64_t seen, std::vector<LapMark>& into) const;

    static constexpr std::size_t LAP_MARKS_KEPT = 64;

private:
    void mark(LapMark::Kind kind, std::uint32_t tick, std::uint32_t lap_ms);

    mutable std::mutex marks_mutex_;
    std::array<LapMark, LAP_MARKS_KEPT> marks_{};
    std::uint64_t mark_count_ = 0;

    std::atomic<bool> running_{false};
    std::atomic<std::uint32_t> start_{0};      // tick when last started
    std::atomic<std::uint32_t> now_{0};        // tick of the latest update
    std::atomic<std::uint32_t> lap_start_{0};  // tick where the lap in progress began
    std::atomic<std::uint32_t> last_lap_{0};
};
