#include "core/statistics.hpp"

void STAT_store(StatTriple& triple, double value)
{
    triple.value = value;
    if (triple.min > value)
        triple.min = value;
    if (value > triple.max)
        triple.max = value;
}

void Statistics::reset()
{
    {
        std::lock_guard lock(mutex_);
        for (const ChannelRow& row : CHANNELS)
            if (row.reset_marks)
                record_[row.channel] = *row.reset_marks;
        record_.gear = 0;
    }
    live_.store(true);
}

void Statistics::store(const EcuSample& sample)
{
    std::lock_guard lock(mutex_);
    for (const ChannelRow& row : CHANNELS)
        STAT_store(record_[row.channel], sample[row.channel]);
    record_.gear = sample.gear;
}

StatTriple Statistics::copy(Channel channel) const
{
    std::lock_guard lock(mutex_);
    return record_[channel];
}

std::uint8_t Statistics::copy_gear() const
{
    std::lock_guard lock(mutex_);
    return record_.gear;
}

StatRecord Statistics::copy_all() const
{
    std::lock_guard lock(mutex_);
    return record_;
}
