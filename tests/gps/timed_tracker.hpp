// The lap tracker as the GPS thread runs it: each pass it finds handed to a
// lap timer (on ticks that are the fixes' milliseconds), whose best lap the
// tracker's reference lap follows.
#pragma once

#include "core/laptimer.hpp"
#include "gps/lap_tracker.hpp"

#include <cmath>
#include <cstdint>
#include <optional>

struct TimedTracker {
    explicit TimedTracker(const LapLine& line) : tracker(line) {}

    std::optional<LapEvent> feed(const GpsFix& fix)
    {
        std::optional<LapEvent> event = tracker.feed(fix);
        if (event)
            LAPTRACKER_hand_over(tracker, timer, *event,
                                 static_cast<std::uint32_t>(std::llround(event->time_s * 1000.0)));
        return event;
    }

    LapTracker tracker;
    LapTimer timer;
};
