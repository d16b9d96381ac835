// The lap timer: S starts and stops it, L marks a lap. Only the main thread
// writes these values; the compositor reads them, each as one atomic value.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<bool> laptime_running;
extern std::atomic<std::uint32_t> laptime_start;      // tick when last started
extern std::atomic<std::uint32_t> laptime_now;        // tick of the latest update
extern std::atomic<std::uint32_t> laptime_lap_start;  // tick where the lap in progress began
extern std::atomic<std::uint32_t> laptime_last_lap;   // ms of the last completed lap

// Stopped and zero.
void LAPTIME_clear();

// The S key: start (both lines from zero) or stop (total frozen).
void LAPTIME_start_stop(std::uint32_t tick);

// The L key: closes the lap in progress while the timer runs.
void LAPTIME_lap(std::uint32_t tick);

// After every key-loop pass: advances the total while the timer runs.
void LAPTIME_update(std::uint32_t tick);

// The total shown: a 32-bit difference, right across a wrap of the tick counter.
std::uint32_t LAPTIME_total_ms();
