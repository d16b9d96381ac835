#include "core/gps_state.hpp"

void GpsState::set_position(const GpsPosition& position)
{
    std::lock_guard lock(mutex_);
    position_ = position;
}

void GpsState::clear_position()
{
    std::lock_guard lock(mutex_);
    position_ = GpsPosition{};
}

GpsPosition GpsState::position() const
{
    std::lock_guard lock(mutex_);
    return position_;
}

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
