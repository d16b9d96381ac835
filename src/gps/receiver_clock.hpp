// The receiver's clock (the fixes' times, UTC from the satellites) placed on
// the program's tick counter, so a pass of the line marks the lap timer at
// the moment the car crossed, not when the fix arrived. Each fix arrives a
// little after its own time (the receiver's computation, the serial line,
// gpsd); the least of those delays over the latest fixes is the steadiest
// estimate of the offset between the two clocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class ReceiverClock {
public:
    // A fix of receiver time `receiver_s` arrived at `arrival_ms` (the
    // monotonic clock the tick counter counts, in milliseconds).
    void observe(double receiver_s, std::int64_t arrival_ms);

    // Forgets the fixes observed (the receiver's time stepped: their
    // offsets no longer hold).
    void forget() { count_ = 0; }

    // Whether any fix was observed.
    bool known() const { return count_ > 0; }

    // The tick (32 bits, wrapping like CLOCK_tick_ms) at receiver time `receiver_s`.
    std::uint32_t tick_of(double receiver_s) const;

    // The offset: arrival minus receiver time, in ms (the least of the window).
    double offset_ms() const;

    // The fixes the offset is taken over: a few seconds at any rate.
    static constexpr std::size_t WINDOW = 16;

private:
    std::array<double, WINDOW> offsets_ms_{};
    std::size_t count_ = 0;
};
