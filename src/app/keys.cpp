/*
 * Filters auto-repeat out of the key reads and maps a key to its action on the targets handed in.
 */
#include "app/keys.hpp"


#include <cctype>

bool KeyHold::new_press(int key, std::uint32_t tick_ms)
{
    if (key < 0)
        return false;
    const int same = key < 256 ? std::tolower(key) : key;
    // Unsigned subtraction stays right when the tick wraps: last 4294967290 and now 10 give 16 ms,
    // still held.
    const bool held = same == held_ && tick_ms - last_ms_ < KEY_HOLD_GAP_MS;
    held_ = same;
    // Repeats refresh it too, so a key held for minutes stays one press.
    last_ms_ = tick_ms;
    return !held;
}

void KEY_command(int key, std::uint32_t tick, KeyTargets targets)
{
    switch (key) {
    case 'K':
    case 'k':
        if (targets.keep_drive)
            targets.keep_drive();
        break;
    case 'L':
    case 'l':
        targets.lap_timer.lap(tick);
        break;
    case 'Q':
    case 'q':
        targets.app_running = false;
        break;
    case 'R':
    case 'r':
        if (targets.ecu_running)
            targets.statistics.reset();
        break;
    case 'S':
    case 's':
        targets.lap_timer.start_stop(tick);
        break;
    case 'V':
    case 'v':
        targets.viewer.set_enabled(!targets.viewer.enabled());
        break;
    default:
        break;
    }
}
