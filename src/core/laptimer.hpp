// The lap timer: S starts and stops it, L marks a lap. Only the main thread
// writes its values; the compositor reads them, each as one atomic value.
#pragma once

#include <atomic>
#include <cstdint>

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

private:
    std::atomic<bool> running_{false};
    std::atomic<std::uint32_t> start_{0};      // tick when last started
    std::atomic<std::uint32_t> now_{0};        // tick of the latest update
    std::atomic<std::uint32_t> lap_start_{0};  // tick where the lap in progress began
    std::atomic<std::uint32_t> last_lap_{0};
};
