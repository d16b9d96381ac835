// What the GPS thread shares with the overlay: the live delta to the best
// lap. One lock, held only while the value is stored or copied. (The
// positions go to the log through the log queue, core/log_queue.hpp.)
#pragma once

#include <cstdint>
#include <mutex>

// The time the lap in progress is ahead (negative) or behind (positive) of
// the best lap at the same point of the track.
struct LapDelta {
    bool valid = false;
    std::int32_t delta_ms = 0;
    // The lap it is measured against; the overlay shows the delta only while
    // this is the lap timer's best lap.
    std::uint32_t reference_lap_ms = 0;
};

class GpsState {
public:
    void set_delta(const LapDelta& delta);
    void clear_delta();
    LapDelta delta() const;

private:
    mutable std::mutex mutex_;
    LapDelta delta_;
};
