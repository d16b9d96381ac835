// The command keys of the key loop.
#pragma once

#include "core/laptimer.hpp"
#include "core/statistics.hpp"
#include "core/viewer_outbox.hpp"

#include <cstdint>
#include <functional>

// What the keys act on.
struct KeyTargets {
    LapTimer& lap_timer;
    Statistics& statistics;
    ViewerOutbox& viewer;
    bool ecu_running;    // the R key resets the statistics only while the ECU is polled
    bool& app_running;   // the Q key clears it
    std::function<void()> keep_drive{};  // the K key: keep this drive (with --drives)
};

// Carries out the command of one key (K, L, Q, R, S, V in either case; others
// and -1 do nothing) at the given tick.
void KEY_command(int key, std::uint32_t tick, KeyTargets targets);
