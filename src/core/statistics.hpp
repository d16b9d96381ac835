// The statistics of the ECU channels, shared by the polling thread (which
// stores every sample), the compositor (which copies the whole record once
// a frame, so a frame shows one sample) and the main thread (whose R key
// resets them). One lock, held only while a
// whole sample is stored, a reset is written, or a copy is taken.
#pragma once

#include "core/channels.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>

struct StatRecord {
    std::array<StatTriple, CHANNEL_COUNT> triples{};
    std::uint8_t gear = 0;  // 0 (none) to 6, as the latest sample had it

    StatTriple& operator[](Channel channel) { return triples[static_cast<std::size_t>(channel)]; }
    const StatTriple& operator[](Channel channel) const
    {
        return triples[static_cast<std::size_t>(channel)];
    }
};

// Stores a sample into one triple: the value, then a minimum that lies above
// it, then a maximum that lies below it. Both tests are strict, so a value
// that is not a number moves neither mark.
void STAT_store(StatTriple& triple, double value);

class Statistics {
public:
    // Writes the start marks of the channels that have them (the others keep
    // what they hold) and gear 0, and makes the statistics live.
    void reset();

    // Stores every channel of the sample and its gear.
    void store(const EcuSample& sample);

    // Runs change(record) under the lock, for whoever must set the record
    // directly (a tool drawing a made-up drive).
    template <class Change>
    void update(Change&& change)
    {
        std::lock_guard lock(mutex_);
        change(record_);
    }

    // Copies under the lock.
    StatTriple copy(Channel channel) const;
    std::uint8_t copy_gear() const;
    StatRecord copy_all() const;

    // False until the first reset: until then no meter is drawn.
    bool live() const { return live_.load(); }

private:
    mutable std::mutex mutex_;
    StatRecord record_;
    std::atomic<bool> live_{false};
};
