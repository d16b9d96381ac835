// Places the microphone's chunks on the recording's timeline, which starts
// at the first frame's time: a chunk goes where its time says, within a
// tolerance that absorbs the jitter of its arrival. A gap before it (the
// source was away, or its clock ran slow) is filled with silence; a chunk
// that overlaps what was placed (its clock ran fast) loses its overlap. So
// the sound never drifts from the picture by more than the tolerance.
#pragma once

#include <cstdint>

class SoundTimeline {
public:
    SoundTimeline(int rate_hz, std::int64_t tolerance_us);

    // The first frame's time: the timeline's zero.
    void start(std::int64_t zero_us);
    bool started() const { return started_; }

    // What to write for a chunk of `frames` sample frames starting at
    // start_us: `silence` frames first, then the chunk without its first
    // `skip` frames.
    struct Placement {
        std::int64_t silence = 0;
        std::int64_t skip = 0;
    };
    Placement place(std::int64_t start_us, std::int64_t frames);

    // Silence frames that bring the track up to time_us (0 when it is there
    // already); they count as placed.
    std::int64_t fill_to(std::int64_t time_us);

    // Sample frames placed so far.
    std::int64_t position() const { return position_; }

private:
    // Frames from the zero to time_us, rounded to the nearest.
    std::int64_t frames_at(std::int64_t time_us) const;

    const int rate_hz_;
    const std::int64_t tolerance_frames_;
    bool started_ = false;
    std::int64_t zero_us_ = 0;
    std::int64_t position_ = 0;
};
