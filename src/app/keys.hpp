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

// Auto-repeat sends no release: a held key arrives as more presses of the
// same key, the first after the repeat delay (X's default 660 ms, terminals
// 250 to 600 ms), then one every 25 to 40 ms. A press of the key last seen
// within this gap of its previous press is the key still held: the repeat
// delay and a third of a second more, as the key loop of a loaded machine
// reads a repeat late (at 0.7 s a held L once marked a lap of 0.745 s). No
// command wants a second press that soon (a lap mark, a start, a reset, a
// keep).
constexpr std::uint32_t KEY_HOLD_GAP_MS = 1000;

// Tells a key's press from the same key held down, so that holding a key
// carries out its command once.
class KeyHold {
public:
    // Whether `key` (-1: none) read at `tick_ms` is a new press. Either case
    // of a letter is the same key.
    bool new_press(int key, std::uint32_t tick_ms);

private:
    int held_ = -1;
    std::uint32_t last_ms_ = 0;
};

// Carries out the command of one key (K, L, Q, R, S, V in either case; others
// and -1 do nothing) at the given tick.
void KEY_command(int key, std::uint32_t tick, KeyTargets targets);
