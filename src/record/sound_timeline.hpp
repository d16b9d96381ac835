// Places the microphone's chunks on the recording's timeline, which starts
// at the first frame's time. Chunks follow each other without gaps as long
// as their times agree with where they land; the difference is averaged
// over several chunks, so the jitter of their arrival moves nothing. When
// the average drifts beyond a tolerance (the source's clock runs slower or
// faster than ours), silence fills the gap or the overlap is cut; a chunk
// far from its place (the source was away) goes where its time says at
// once. So the sound never drifts from the picture by more than the
// tolerance.
#pragma once

#include <cstdint>

class SoundTimeline {
public:
    SoundTimeline(int rate_hz, std::int64_t tolerance_us, std::int64_t jump_us);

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
    const std::int64_t jump_frames_;
    bool started_ = false;
    bool placed_ = false;  // a chunk has been placed since the start or a jump
    std::int64_t zero_us_ = 0;
    std::int64_t position_ = 0;
    std::int64_t drift_ = 0;  // the average of where chunks should be against where they land, in frames
};
