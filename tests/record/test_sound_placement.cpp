// The microphone's sound placed against the picture: the chunks go through a
// real sound queue, and a sink records what the video file would be given
// (silence and samples, in order). Times are in milliseconds from the first
// frame; at 48 kHz a millisecond is 48 sample frames, a chunk of 10 ms 480.
#include "core/sound_queue.hpp"
#include "record/sound_placement.hpp"

#include <gtest/gtest.h>
#include <initializer_list>
#include <ostream>
#include <vector>

namespace {

constexpr int RATE = 48000;
constexpr std::int64_t FRAMES_PER_MS = RATE / 1000;
constexpr std::int64_t CHUNK_FRAMES = 10 * FRAMES_PER_MS;
constexpr std::int64_t ZERO_US = 10000000;  // the first frame, on the monotonic clock

// One write to the track: silent frames, or sample frames whose first
// sample is `first`.
struct Write {
    std::int64_t silence = 0;
    std::int64_t frames = 0;
    std::int16_t first = 0;
    bool operator==(const Write&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Write& write)
{
    if (write.silence > 0)
        return out << "silence(" << write.silence << ")";
    return out << "sound(" << write.frames << ", first " << write.first << ")";
}

Write silence(std::int64_t frames) { return Write{frames, 0, 0}; }
Write sound(std::int64_t frames, int first) { return Write{0, frames, static_cast<std::int16_t>(first)}; }

// What the video file would be given. A write of no frames writes nothing
// there, so it is not kept.
class RecordedSink : public SoundSink {
public:
    bool write_sound(const std::int16_t* samples, std::int64_t frames) override
    {
        EXPECT_GE(frames, 0);
        if (frames > 0)
            writes.push_back(sound(frames, samples[0]));
        return true;
    }
    bool write_silence(std::int64_t frames) override
    {
        EXPECT_GE(frames, 0);
        if (frames > 0)
            writes.push_back(silence(frames));
        return true;
    }
    std::vector<Write> writes;
};

// One step of a case: a picture measured, a chunk from the microphone, the
// microphone going or coming back, or one of the recorder's three calls.
struct Step {
    enum class Kind { picture, chunk, source, begin, follow, finish } kind;
    std::int64_t at_ms = 0;    // the chunk's start, the picture's taking, or the call's time
    std::int64_t value = 0;    // picture: its delay in ms (-1: unknown); chunk: its number; source: delivering
    std::int64_t frames = CHUNK_FRAMES;  // chunk
};

// The chunk numbered n has the samples n × 1000 + its frame: the first
// sample written tells where a chunk was cut.
Step chunk(std::int64_t at_ms, int n, std::int64_t frames = CHUNK_FRAMES)
{
    return {Step::Kind::chunk, at_ms, n, frames};
}
Step picture(std::int64_t at_ms, std::int64_t delay_ms) { return {Step::Kind::picture, at_ms, delay_ms}; }
Step source(bool delivering) { return {Step::Kind::source, 0, delivering}; }
Step begin_at(std::int64_t at_ms) { return {Step::Kind::begin, at_ms}; }
Step follow(std::int64_t at_ms) { return {Step::Kind::follow, at_ms}; }
Step finish(std::int64_t at_ms) { return {Step::Kind::finish, at_ms}; }

// A source whose clock runs slow (fast): chunks of 10 ms every 12 (8) ms,
// after the first frame at 0, each followed at once.
std::vector<Step> drifting(std::int64_t spacing_ms, int chunks)
{
    std::vector<Step> steps{source(true), begin_at(0)};
    for (int n = 0; n < chunks; ++n) {
        steps.push_back(chunk(n * spacing_ms, n + 1));
        steps.push_back(follow(n * spacing_ms + 10));
    }
    return steps;
}

std::vector<Write> sounds(int count, int first_chunk)
{
    std::vector<Write> writes;
    for (int n = first_chunk; n < first_chunk + count; ++n)
        writes.push_back(sound(CHUNK_FRAMES, n * 1000));
    return writes;
}

std::vector<Write> joined(std::initializer_list<std::vector<Write>> parts)
{
    std::vector<Write> all;
    for (const std::vector<Write>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct Case {
    const char* legend;
    std::vector<Step> steps;
    std::vector<Write> expected;
    int channels = 1;
};

TEST(SoundPlacement, WritesSilenceAndSamplesInOrderWhereThePictureIs)
{
    const Case cases[] = {
        {"pre-roll: sound that ended before the first frame is left out, the chunk reaching past it cut there",
         {source(true), chunk(-30, 1), chunk(-20, 2), chunk(-5, 3), chunk(5, 4), begin_at(0), follow(10)},
         {sound(240, 3240), sound(480, 4000)}},
        {"pre-roll of two channels: the cut counts frames, not samples",
         {source(true), chunk(-5, 1), begin_at(0)},
         {sound(240, 1240)},
         2},
        {"pre-roll after the picture's delay (20 ms): sound from 25 ms before the frame is cut 5 ms into it",
         {source(true), picture(0, 20), chunk(-25, 1), begin_at(0)},
         {sound(240, 1240)}},
        {"pre-roll only: the next chunk goes where its time says",
         {source(true), chunk(-50, 1), chunk(-40, 2), begin_at(0), chunk(20, 3), follow(30)},
         {silence(960), sound(480, 3000)}},
        {"the mean picture delay (10, 20, 30 ms: 20) places the sound as late as the picture",
         {source(true), picture(-60, 10), picture(-30, 20), picture(0, 30), chunk(0, 1), begin_at(0), chunk(10, 2),
          follow(10)},
         {silence(960), sound(480, 1000), sound(480, 2000)}},
        {"delays that are no camera frame's (unknown, negative, beyond a second) count for nothing",
         {source(true), picture(-90, -1), picture(-60, -5), picture(-30, 1500), picture(0, 40), chunk(0, 1),
          begin_at(0)},
         {silence(1920), sound(480, 1000)}},
        {"a gap (the source was away) is filled with silence at once",
         {source(true), chunk(0, 1), begin_at(0), chunk(500, 2), follow(510)},
         {sound(480, 1000), silence(23520), sound(480, 2000)}},
        {"chunks in step follow each other; their jitter moves nothing",
         {source(true), begin_at(0), chunk(0, 1), chunk(13, 2), chunk(17, 3), follow(20), chunk(30, 4), follow(40)},
         sounds(4, 1)},
        {"drift: a slow clock is caught up by a small silence once the mean is beyond 5 ms",
         drifting(12, 9),
         joined({sounds(7, 1), {silence(262)}, sounds(2, 8)})},
        {"drift: a fast clock is cut back likewise",
         drifting(8, 9),
         joined({sounds(7, 1), {sound(218, 8262)}, sounds(1, 9)})},
        {"silence while the source is away, up to each frame; it goes on where the source comes back",
         {source(false), begin_at(0), follow(100), follow(150), chunk(160, 1), source(true), follow(170), follow(200)},
         {silence(4800), silence(2400), silence(480), sound(480, 1000)}},
        {"the end: the chunks still waiting, then silence to the end of the last frame",
         {source(true), chunk(0, 1), begin_at(0), chunk(10, 2), finish(40)},
         {sound(480, 1000), sound(480, 2000), silence(960)}},
        {"the end while the source is away: silence to the end of the last frame, once",
         {source(true), chunk(0, 1), begin_at(0), source(false), follow(20), finish(40)},
         {sound(480, 1000), silence(480), silence(960)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        SoundQueue queue(64, static_cast<std::size_t>(CHUNK_FRAMES) * c.channels);
        SoundPlacement placement(queue, RATE, c.channels);
        RecordedSink sink;
        for (const Step& step : c.steps) {
            const std::int64_t at_us = ZERO_US + step.at_ms * 1000;
            switch (step.kind) {
            case Step::Kind::picture:
                placement.measure_picture_delay(at_us, step.value < 0 ? 0 : at_us - step.value * 1000);
                break;
            case Step::Kind::chunk: {
                std::vector<std::int16_t> samples;
                for (std::int64_t frame = 0; frame < step.frames; ++frame)
                    samples.insert(samples.end(), c.channels, static_cast<std::int16_t>(step.value * 1000 + frame));
                queue.push(at_us, samples.data(), samples.size());
                break;
            }
            case Step::Kind::source:
                queue.set_delivering(step.value != 0);
                break;
            case Step::Kind::begin:
                placement.begin(at_us, sink);
                break;
            case Step::Kind::follow:
                placement.follow(at_us, sink);
                break;
            case Step::Kind::finish:
                placement.finish(at_us, sink);
                break;
            }
        }
        EXPECT_EQ(sink.writes, c.expected);
    }
}

}  // namespace
