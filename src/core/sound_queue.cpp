#include "core/sound_queue.hpp"

#include <algorithm>
#include <utility>

SoundQueue::SoundQueue(std::size_t capacity, std::size_t samples_per_chunk) : ring_(capacity)
{
    for (SoundChunk& chunk : ring_)
        chunk.samples.reserve(samples_per_chunk);
}

void SoundQueue::push(std::int64_t start_us, const std::int16_t* samples, std::size_t count)
{
    if (ring_.empty())
        return;
    std::lock_guard lock(mutex_);
    if (count_ == ring_.size()) {
        first_ = (first_ + 1) % ring_.size();
        --count_;
        ++dropped_;
    }
    SoundChunk& chunk = ring_[(first_ + count_) % ring_.size()];
    chunk.start_us = start_us;
    chunk.samples.assign(samples, samples + count);
    ++count_;
}

bool SoundQueue::pop(SoundChunk& into)
{
    std::lock_guard lock(mutex_);
    if (count_ == 0)
        return false;
    SoundChunk& chunk = ring_[first_];
    into.start_us = chunk.start_us;
    std::swap(into.samples, chunk.samples);
    chunk.samples.clear();
    first_ = (first_ + 1) % ring_.size();
    --count_;
    return true;
}
