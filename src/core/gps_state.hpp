// What the GPS thread shares with the overlay and the log: the live delta
// to the best lap, the split at the last sector's end, and which sector is
// being driven. One lock, held only while a value is stored or copied.
// (The positions go to the log through the log queue, core/log_queue.hpp.)
#pragma once

#include "core/laptimer.hpp"

#include <cstdint>
#include <mutex>

// The split at a sector's end: the sector's time against the same sector of
// the best lap.
struct LapSplit {
    bool valid = false;
    std::uint8_t sector = 0;    // from 1
    std::int32_t split_ms = 0;  // ahead below 0, behind above
    std::uint32_t tick = 0;     // when it became known, on the tick counter
};

// The time the lap in progress is ahead (negative) or behind (positive) of
// the best lap at the same point of the track, and the latest split.
struct LapDelta {
    bool valid = false;
    std::int32_t delta_ms = 0;
    // The lap it is measured against; the overlay shows the delta only while
    // this is the lap timer's best lap (LapTimerView::delta_applies).
    LapRef reference;
    LapSplit split;  // kept apart from the delta: it stays while the delta comes and goes
};

// The sectors as the log shows them.
struct SectorProgress {
    std::uint8_t sector = 0;     // being driven, from 1; 0 while none is known
    bool last_ended = false;     // a sector has ended
    bool last_timed = true;      // false: the last one has no time
    std::uint32_t last_ms = 0;   // the last one's time
};

class GpsState {
public:
    // The delta's fields; the split stays.
    void set_delta(const LapDelta& delta);
    void clear_delta();
    void set_split(const LapSplit& split);
    // The delta with the latest split.
    LapDelta delta() const;

    void set_sectors(const SectorProgress& sectors);
    SectorProgress sectors() const;

private:
    mutable std::mutex mutex_;
    LapDelta delta_;
    SectorProgress sectors_;
};
