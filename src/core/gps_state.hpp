// What the GPS thread shares: the latest position (for the log) and the
// live delta to the best lap (for the overlay). One lock, held only while
// a value is stored or copied.
#pragma once

#include <cstdint>
#include <mutex>

// The latest fix, as the log shows it. Without a fix there is no position:
// `valid` is false and nothing else means anything.
struct GpsPosition {
    bool valid = false;
    double lat = 0;          // degrees
    double lon = 0;          // degrees
    bool speed_valid = false;
    double speed_kmh = 0;    // over ground
};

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
    void set_position(const GpsPosition& position);
    void clear_position();
    GpsPosition position() const;

    void set_delta(const LapDelta& delta);
    void clear_delta();
    LapDelta delta() const;

private:
    mutable std::mutex mutex_;
    GpsPosition position_;
    LapDelta delta_;
};
