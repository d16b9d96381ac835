#include "record/sound_timeline.hpp"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr std::int64_t US_PER_SECOND = 1000000;

// The average over about this many chunks decides a correction: enough to
// smooth out the arrival's jitter, few enough to follow a drifting clock.
constexpr std::int64_t DRIFT_WEIGHT = 8;

}  // namespace

SoundTimeline::SoundTimeline(int rate_hz, std::int64_t tolerance_us, std::int64_t jump_us)
    : rate_hz_(rate_hz), tolerance_frames_(tolerance_us * rate_hz / US_PER_SECOND),
      jump_frames_(jump_us * rate_hz / US_PER_SECOND)
{
}

void SoundTimeline::start(std::int64_t zero_us)
{
    started_ = true;
    placed_ = false;
    zero_us_ = zero_us;
    position_ = 0;
    drift_ = 0;
}

std::int64_t SoundTimeline::frames_at(std::int64_t time_us) const
{
    std::int64_t since_us = time_us - zero_us_;
    std::int64_t half = since_us >= 0 ? US_PER_SECOND / 2 : -US_PER_SECOND / 2;
    return (since_us * rate_hz_ + half) / US_PER_SECOND;
}

SoundTimeline::Placement SoundTimeline::place(std::int64_t start_us, std::int64_t frames)
{
    Placement placement;
    if (!started_ || frames <= 0) {
        placement.skip = frames;
        return placement;
    }
    // Positive: the chunk belongs after what has been placed; negative: it
    // overlaps it.
    const std::int64_t gap = frames_at(start_us) - position_;
    std::int64_t correction = 0;
    if (!placed_ || std::abs(gap) > jump_frames_) {
        correction = gap;
        drift_ = 0;
    } else {
        drift_ += (gap - drift_) / DRIFT_WEIGHT;
        if (std::abs(drift_) > tolerance_frames_) {
            correction = drift_;
            drift_ = 0;
        }
    }
    placed_ = true;
    if (correction > 0)
        placement.silence = correction;
    else
        placement.skip = std::min(frames, -correction);
    position_ += placement.silence + (frames - placement.skip);
    return placement;
}

std::int64_t SoundTimeline::fill_to(std::int64_t time_us)
{
    if (!started_)
        return 0;
    std::int64_t missing = frames_at(time_us) - position_;
    if (missing <= 0)
        return 0;
    position_ += missing;
    return missing;
}
