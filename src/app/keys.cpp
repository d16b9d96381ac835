#include "app/keys.hpp"

#include "core/clock.hpp"

namespace {

// Lets the window settle after the viewer is switched, as a key repeat would
// otherwise toggle it again at once.
constexpr std::uint32_t VIEWER_TOGGLE_PAUSE_MS = 30;

}  // namespace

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
        CLOCK_sleep_ms(VIEWER_TOGGLE_PAUSE_MS);
        break;
    default:
        break;
    }
}
