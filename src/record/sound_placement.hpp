// The microphone's sound placed against the picture on the recording's
// timeline. A picture shows its camera frame some time before the recorder
// takes it; the sound is placed as late, by the running mean of that delay,
// through SoundTimeline. The timeline starts at the first frame: sound that
// ended before it is left out, and the chunk that reaches past it is cut
// where the frame begins. While the microphone does not deliver, the track
// goes on with silence; at the end it is filled to the end of the last
// frame. Only the encoding thread uses it.
#pragma once

#include "core/sound_queue.hpp"
#include "record/sound_sink.hpp"
#include "record/sound_timeline.hpp"

#include <cstdint>

class SoundPlacement {
public:
    SoundPlacement(SoundQueue& queue, int rate_hz, int channels);

    // A picture the recorder took at taken_us that shows a camera frame
    // which arrived at shows_us (0: unknown).
    void measure_picture_delay(std::int64_t taken_us, std::int64_t shows_us);

    // The first frame, taken at zero_us: the track starts with the first
    // chunk that reaches past it.
    void begin(std::int64_t zero_us, SoundSink& sink);

    // Every chunk that has come, in its place; while the microphone does
    // not deliver, silence up to now_us.
    void follow(std::int64_t now_us, SoundSink& sink);

    // The track up to end_us (the end of the last frame): what has come,
    // then silence for what is missing.
    void finish(std::int64_t end_us, SoundSink& sink);

private:
    // Sample frames (samples per channel) of the chunk in chunk_.
    std::int64_t chunk_frames() const;
    // The chunk in chunk_ onto the track, where the timeline puts it.
    void place_chunk(SoundSink& sink);

    SoundQueue& queue_;
    const int rate_hz_;
    const int channels_;
    SoundTimeline timeline_;
    SoundChunk chunk_;
    std::int64_t picture_delay_us_ = 0;  // mean time from a camera frame's arrival to its recording
    std::int64_t picture_delays_ = 0;  // delays measured, up to the weight of the running mean
};
