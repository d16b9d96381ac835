#include "record/sound_placement.hpp"

#include <algorithm>

namespace {

// The sound follows its own time stamps to within this much (see
// sound_timeline.hpp); a chunk this far from its place is a gap in the
// sound and goes where its time says at once.
constexpr std::int64_t SOUND_TOLERANCE_US = 5000;
constexpr std::int64_t SOUND_JUMP_US = 100000;

// A picture reaches the file some time after its camera frame arrived (the
// compositor's and the recorder's intervals). The sound is placed as late
// as the pictures are, by the running mean of that delay over about the last
// 256 pictures (some eight seconds); a delay beyond a second is no camera
// frame's.
constexpr std::int64_t PICTURE_DELAY_WEIGHT = 256;
constexpr std::int64_t PICTURE_DELAY_MAX_US = 1000000;

constexpr std::int64_t US_PER_SECOND = 1000000;

}  // namespace

SoundPlacement::SoundPlacement(SoundQueue& queue, int rate_hz, int channels)
    : queue_(queue), rate_hz_(rate_hz), channels_(channels), timeline_(rate_hz, SOUND_TOLERANCE_US, SOUND_JUMP_US)
{
}

void SoundPlacement::measure_picture_delay(std::int64_t taken_us, std::int64_t shows_us)
{
    std::int64_t delay_us = taken_us - shows_us;
    if (shows_us == 0 || delay_us < 0 || delay_us > PICTURE_DELAY_MAX_US)
        return;
    // The mean of all delays so far until there are enough of them, then a
    // running mean that follows a change of pace.
    if (picture_delays_ < PICTURE_DELAY_WEIGHT)
        ++picture_delays_;
    picture_delay_us_ += (delay_us - picture_delay_us_) / picture_delays_;
}

void SoundPlacement::begin(std::int64_t zero_us, SoundSink& sink)
{
    timeline_.start(zero_us);
    // The encoding thread comes to the first frame a little after it was
    // taken; what the microphone gave meanwhile belongs in.
    const std::int64_t rate_hz = std::max<std::int64_t>(rate_hz_, 1);
    while (queue_.pop(chunk_)) {
        if (chunk_.start_us + picture_delay_us_ + chunk_frames() * US_PER_SECOND / rate_hz > zero_us) {
            place_chunk(sink);
            break;
        }
    }
}

std::int64_t SoundPlacement::chunk_frames() const
{
    return static_cast<std::int64_t>(chunk_.samples.size()) / channels_;
}

void SoundPlacement::place_chunk(SoundSink& sink)
{
    const std::int64_t frames = chunk_frames();
    SoundTimeline::Placement placement = timeline_.place(chunk_.start_us + picture_delay_us_, frames);
    sink.write_silence(placement.silence);
    sink.write_sound(chunk_.samples.data() + placement.skip * channels_, frames - placement.skip);
}

void SoundPlacement::follow(std::int64_t now_us, SoundSink& sink)
{
    while (queue_.pop(chunk_))
        place_chunk(sink);
    // Without a source the track goes on, silent, with the picture.
    if (!queue_.delivering())
        sink.write_silence(timeline_.fill_to(now_us));
}

void SoundPlacement::finish(std::int64_t end_us, SoundSink& sink)
{
    follow(end_us, sink);
    sink.write_silence(timeline_.fill_to(end_us));
}
