// Placing the microphone's chunks on the recording's timeline, and the laps
// as chapters.
#include "record/lap_chapters.hpp"
#include "record/sound_timeline.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int RATE = 48000;
constexpr std::int64_t TOLERANCE_US = 5000;  // 240 frames
constexpr std::int64_t JUMP_US = 100000;     // 4800 frames
constexpr std::int64_t ZERO = 5000000;       // the first frame, on the monotonic clock

struct Chunk {
    std::int64_t start_us;  // after ZERO
    std::int64_t frames;
    std::int64_t silence;  // expected placement
    std::int64_t skip;
};

TEST(SoundTimeline, ChunksFollowEachOtherAndGoWhereTheirTimeSaysAfterAGap)
{
    struct Case {
        const char* legend;
        std::vector<Chunk> chunks;
        std::int64_t position;  // after the last chunk
    };
    const Case cases[] = {
        {"chunks in step follow each other", {{0, 480, 0, 0}, {10000, 480, 0, 0}, {20000, 480, 0, 0}}, 1440},
        {"the jitter of their arrival is absorbed",
         {{0, 480, 0, 0}, {14000, 480, 0, 0}, {16000, 480, 0, 0}, {34000, 480, 0, 0}, {36000, 480, 0, 0}}, 2400},
        {"the first chunk goes where its time says: silence before a late one", {{30000, 480, 1440, 0}}, 1920},
        {"sound from before the first frame is cut", {{-5000, 480, 0, 240}}, 240},
        {"sound from well before it is dropped", {{-100000, 480, 0, 480}}, 0},
        {"a gap (the source was away) is filled with silence at once",
         {{0, 480, 0, 0}, {1010000, 480, 48000, 0}}, 48960},
        {"a large overlap is cut at once", {{0, 9600, 0, 0}, {50000, 9600, 0, 7200}}, 12000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        SoundTimeline timeline(RATE, TOLERANCE_US, JUMP_US);
        timeline.start(ZERO);
        for (const Chunk& chunk : c.chunks) {
            SoundTimeline::Placement placed = timeline.place(ZERO + chunk.start_us, chunk.frames);
            EXPECT_EQ(placed.silence, chunk.silence) << "chunk at " << chunk.start_us;
            EXPECT_EQ(placed.skip, chunk.skip) << "chunk at " << chunk.start_us;
        }
        EXPECT_EQ(timeline.position(), c.position);
    }
}

// A source whose clock runs 0.5 % slow or fast against ours: its chunks of
// 10 ms arrive every 10.05 or 9.95 ms. The track follows in small steps of
// silence or cuts, never more than twice the tolerance from the chunks'
// times, and never the wrong way.
TEST(SoundTimeline, AClockThatDriftsIsFollowedInSmallSteps)
{
    for (std::int64_t spacing_us : {10050, 9950}) {
        SCOPED_TRACE(spacing_us);
        SoundTimeline timeline(RATE, TOLERANCE_US, JUMP_US);
        timeline.start(ZERO);
        int corrections = 0;
        for (int n = 0; n < 2000; ++n) {
            const std::int64_t start_us = n * spacing_us;
            const std::int64_t due = (start_us * RATE + 500000) / 1000000;
            const std::int64_t lag = due - timeline.position();
            EXPECT_LE(std::abs(lag), 2 * TOLERANCE_US * RATE / 1000000) << "chunk " << n;
            SoundTimeline::Placement placed = timeline.place(ZERO + start_us, 480);
            if (n == 0)
                continue;
            if (placed.silence > 0 || placed.skip > 0) {
                ++corrections;
                EXPECT_EQ(placed.silence > 0, spacing_us > 10000) << "silence for a slow clock, cuts for a fast one";
            }
            EXPECT_LE(placed.silence + placed.skip, 2 * TOLERANCE_US * RATE / 1000000);
        }
        // 20 s drifting by 100 ms: about 100 ms / 5 ms corrections.
        EXPECT_GE(corrections, 10);
        EXPECT_LE(corrections, 30);
    }
}

TEST(SoundTimeline, FillsSilenceUpToATimeAndNothingBeforeItStarts)
{
    SoundTimeline timeline(RATE, TOLERANCE_US, JUMP_US);
    EXPECT_EQ(timeline.fill_to(ZERO + 1000000), 0) << "not started";
    EXPECT_EQ(timeline.place(ZERO, 480).skip, 480) << "not started: nothing placed";
    timeline.start(ZERO);
    EXPECT_EQ(timeline.fill_to(ZERO + 500000), 24000);
    EXPECT_EQ(timeline.fill_to(ZERO + 400000), 0) << "already there";
    EXPECT_EQ(timeline.place(ZERO + 500000, 480).silence, 0) << "the chunk follows the silence";
    EXPECT_EQ(timeline.position(), 24480);
}

TEST(LapChapters, EachLapAChapterWithItsNumberAndTime)
{
    using Kind = LapMark::Kind;
    struct Mark {
        Kind kind;
        std::uint32_t lap_ms;
        std::int64_t at_ms;
        bool timed = true;
    };
    struct Case {
        const char* legend;
        std::vector<Mark> marks;
        std::vector<Chapter> expected;  // the recording ends at 100000 ms
    };
    const Case cases[] = {
        {"no start, no chapter", {{Kind::lap, 0, 5000}}, {}},
        {"a start opens lap 1, closed at the end without a time", {{Kind::start, 0, 2000}}, {{2000, 100000, "Lap 1"}}},
        {"laps in turn",
         {{Kind::start, 0, 2000}, {Kind::lap, 83456, 85456}, {Kind::lap, 5045, 90501}},
         {{2000, 85456, "Lap 1 01:23.456"}, {85456, 90501, "Lap 2 00:05.045"}, {90501, 100000, "Lap 3"}}},
        {"a stop closes the lap; a new start counts from 1 again",
         {{Kind::start, 0, 0}, {Kind::lap, 1000, 1000}, {Kind::stop, 0, 1500}, {Kind::start, 0, 3000}},
         {{0, 1000, "Lap 1 00:01.000"}, {1000, 1500, "Lap 2"}, {3000, 100000, "Lap 1"}}},
        {"a start before the first frame begins at 0", {{Kind::start, 0, -700}}, {{0, 100000, "Lap 1"}}},
        {"an hour-long lap keeps counting minutes", {{Kind::start, 0, 0}, {Kind::lap, 3723004, 3723004}},
         {{0, 3723004, "Lap 1 62:03.004"}, {3723004, 3723004, "Lap 2"}}},
        {"a lap without a time (a pass in a GPS outage) is titled without one",
         {{Kind::start, 0, 0}, {Kind::lap, 0, 80000, false}, {Kind::lap, 81000, 161000}},
         {{0, 80000, "Lap 1"}, {80000, 161000, "Lap 2 01:21.000"}, {161000, 161000, "Lap 3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        LapChapters chapters;
        for (const Mark& mark : c.marks)
            chapters.mark(LapMark{mark.kind, 0, mark.lap_ms, mark.timed}, mark.at_ms);
        auto got = chapters.chapters(std::max<std::int64_t>(100000, c.marks.empty() ? 0 : c.marks.back().at_ms));
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].start_ms, c.expected[i].start_ms) << i;
            EXPECT_EQ(got[i].end_ms, c.expected[i].end_ms) << i;
            EXPECT_EQ(got[i].title, c.expected[i].title) << i;
        }
    }
}

}  // namespace
