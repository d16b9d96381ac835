// Where the sound track's samples go, in order: the video file, or in the
// tests a record of what would be written.
#pragma once

#include <cstdint>

class SoundSink {
public:
    virtual ~SoundSink() = default;
    // Samples (frames × channels, interleaved 16-bit) after what was
    // written before. False once writing has failed.
    virtual bool write_sound(const std::int16_t* samples, std::int64_t frames) = 0;
    // Silent sample frames after what was written before.
    virtual bool write_silence(std::int64_t frames) = 0;
};
