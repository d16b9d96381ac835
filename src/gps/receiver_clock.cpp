/*
 * Keeps the latest arrival-minus-receiver offsets in a ring and adds the least of them to a
 * receiver time to get its tick.
 */
#include "gps/receiver_clock.hpp"

#include <algorithm>
#include <cmath>

void ReceiverClock::observe(double receiver_s, std::int64_t arrival_ms)
{
    offsets_ms_[count_ % WINDOW] = static_cast<double>(arrival_ms) - receiver_s * 1000.0;
    ++count_;
}

double ReceiverClock::offset_ms() const
{
    if (count_ == 0)
        return 0;
    // Slots past count_ hold zeros or forgotten fixes, which must not win the minimum.
    std::size_t used = std::min(count_, WINDOW);
    return *std::min_element(offsets_ms_.begin(), offsets_ms_.begin() + static_cast<std::ptrdiff_t>(used));
}

std::uint32_t ReceiverClock::tick_of(double receiver_s) const
{
    const double monotonic_ms = receiver_s * 1000.0 + offset_ms();
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(std::llround(monotonic_ms)));
}
