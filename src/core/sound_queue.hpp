// Sound on its way from the microphone's thread to the recorder: chunks of
// interleaved 16-bit samples, each with the monotonic time of its first
// sample. The microphone never waits: when the recorder falls behind by more
// than the queue holds, the oldest chunk is dropped and counted. The
// recorder takes what has come at each of its passes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

struct SoundChunk {
    std::int64_t start_us = 0;          // monotonic time of the first sample
    std::vector<std::int16_t> samples;  // interleaved, frames × channels
};

class SoundQueue {
public:
    // Room for `capacity` chunks; each holds up to `samples_per_chunk`
    // samples without allocating.
    SoundQueue(std::size_t capacity, std::size_t samples_per_chunk);

    // Microphone side: copies the samples in; drops the oldest chunk when
    // the queue is full.
    void push(std::int64_t start_us, const std::int16_t* samples, std::size_t count);

    // Recorder side: the oldest chunk, swapped into `into` (whose buffer
    // goes back into the queue). False when nothing is waiting.
    bool pop(SoundChunk& into);

    // Chunks dropped because the recorder fell behind.
    std::uint64_t dropped() const { return dropped_.load(); }

    // Whether the microphone delivers sound; while it does not, the
    // recorder fills the sound track with silence up to the present.
    bool delivering() const { return delivering_.load(); }
    void set_delivering(bool delivering) { delivering_.store(delivering); }

private:
    std::mutex mutex_;
    std::vector<SoundChunk> ring_;
    std::size_t first_ = 0;  // index of the oldest chunk
    std::size_t count_ = 0;
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<bool> delivering_{false};
};
