#include "core/keys.hpp"

#include "core/laptimer.hpp"
#include "core/live_state.hpp"
#include "core/platform.hpp"

namespace {

// Lets the window settle after the viewer is switched, as a key repeat would
// otherwise toggle it again at once.
constexpr std::uint32_t VIEWER_TOGGLE_PAUSE_MS = 30;

}  // namespace

void KEY_command(int key, std::uint32_t tick)
{
    switch (key) {
    case 'L':
    case 'l':
        LAPTIME_lap(tick);
        break;
    case 'Q':
    case 'q':
        app_running = false;
        break;
    case 'R':
    case 'r':
        if (ssm_running)
            STAT_reset();
        break;
    case 'S':
    case 's':
        LAPTIME_start_stop(tick);
        break;
    case 'V':
    case 'v':
        viewer_enabled = !viewer_enabled;
        sleep_ms(VIEWER_TOGGLE_PAUSE_MS);
        break;
    default:
        break;
    }
}
