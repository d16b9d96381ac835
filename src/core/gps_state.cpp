#include "core/gps_state.hpp"

void GpsState::set_delta(const LapDelta& delta)
{
    std::lock_guard lock(mutex_);
    delta_ = delta;
}

void GpsState::clear_delta()
{
    std::lock_guard lock(mutex_);
    delta_ = LapDelta{};
}

LapDelta GpsState::delta() const
{
    std::lock_guard lock(mutex_);
    return delta_;
}
