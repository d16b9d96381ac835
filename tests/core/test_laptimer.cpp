#include "core/laptimer.hpp"

#include <cstdint>
#include <optional>
#include <gtest/gtest.h>
#include <vector>

namespace {

enum class Key { S, L, none };

struct Step {
    Key key;
    std::uint32_t tick;
    bool running;
    std::uint32_t total_ms;
    std::uint32_t last_lap_ms;
};

struct TimerCase {
    const char* legend;
    std::vector<Step> steps;
};

// One key-loop pass: the key, then the update of the running total.
void pass(LapTimer& timer, Key key, std::uint32_t tick)
{
    if (key == Key::S)
        timer.start_stop(tick);
    if (key == Key::L)
        timer.lap(tick);
    timer.update(tick);
}

constexpr std::uint32_t NEAR_WRAP = 0xFFFFFF00u;  // 256 ms before the counter wraps

}  // namespace

class LapTimerPasses : public testing::TestWithParam<TimerCase> {};

TEST_P(LapTimerPasses, FollowsTheKeys)
{
    LapTimer timer;
    for (const Step& step : GetParam().steps) {
        pass(timer, step.key, step.tick);
        const LapTimerView view = timer.view();
        EXPECT_EQ(view.running, step.running) << "tick " << step.tick;
        EXPECT_EQ(view.total_ms, step.total_ms) << "tick " << step.tick;
        EXPECT_EQ(view.last_lap_ms, step.last_lap_ms) << "tick " << step.tick;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LapTimerPasses,
    testing::Values(
        TimerCase{"before the first start both lines read zero", {{Key::none, 5000, false, 0, 0}}},
        TimerCase{"a lap of 1:23.456 shows while the total goes on",
                  {{Key::S, 1000, true, 0, 0},
                   {Key::L, 84456, true, 83456, 83456},
                   {Key::none, 90000, true, 89000, 83456}}},
        TimerCase{"stop freezes the total; L then does nothing",
                  {{Key::S, 1000, true, 0, 0},
                   {Key::L, 3000, true, 2000, 2000},
                   {Key::S, 4000, false, 3000, 2000},
                   {Key::L, 9000, false, 3000, 2000},
                   {Key::none, 12000, false, 3000, 2000}}},
        TimerCase{"a restart begins again from zero",
                  {{Key::S, 1000, true, 0, 0},
                   {Key::L, 3000, true, 2000, 2000},
                   {Key::S, 4000, false, 3000, 2000},
                   {Key::S, 10000, true, 0, 0},
                   {Key::none, 10500, true, 500, 0}}},
        TimerCase{"laps follow one another",
                  {{Key::S, 0, true, 0, 0},
                   {Key::L, 60000, true, 60000, 60000},
                   {Key::L, 125000, true, 125000, 65000}}},
        TimerCase{"the 32-bit tick counter wraps under a running lap",
                  {{Key::S, NEAR_WRAP, true, 0, 0},
                   {Key::none, 0x00000100u, true, 512, 0},
                   {Key::L, 0x00000200u, true, 768, 768},
                   {Key::S, 0x00000300u, false, 1024, 768}}}),
    [](const testing::TestParamInfo<TimerCase>& info) { return "case" + std::to_string(info.index); });

TEST(LapTimerMarks, StartsLapsAndStopsAreKeptForTheRecording)
{
    LapTimer timer;
    timer.lap(500);  // not running: no lap, no mark
    timer.start_stop(1000);
    timer.lap(84456);
    timer.start_stop(90000);
    std::vector<LapMark> marks;
    std::uint64_t seen = timer.marks_since(0, marks);
    ASSERT_EQ(seen, 3u);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].kind, LapMark::Kind::start);
    EXPECT_EQ(marks[0].tick, 1000u);
    EXPECT_EQ(marks[1].kind, LapMark::Kind::lap);
    EXPECT_EQ(marks[1].lap_ms, 83456u);
    EXPECT_EQ(marks[2].kind, LapMark::Kind::stop);

    marks.clear();
    EXPECT_EQ(timer.marks_since(seen, marks), 3u);
    EXPECT_TRUE(marks.empty()) << "nothing new";

    // More marks than are kept between two readings: the newest are read.
    timer.start_stop(100000);
    for (std::uint32_t lap = 1; lap <= LapTimer::LAP_MARKS_KEPT + 10; ++lap)
        timer.lap(100000 + lap * 1000);
    seen = timer.marks_since(seen, marks);
    EXPECT_EQ(seen, 3u + 1 + LapTimer::LAP_MARKS_KEPT + 10);
    ASSERT_EQ(marks.size(), LapTimer::LAP_MARKS_KEPT);
    EXPECT_EQ(marks.back().tick, 100000u + (LapTimer::LAP_MARKS_KEPT + 10) * 1000);
}

TEST(LapTimerCrossings, TheFirstStartsTheTimerAndEveryLaterOneMarksALap)
{
    LapTimer timer;
    EXPECT_EQ(timer.view().lap_number(), 0u) << "0 before the first crossing";
    // The crossing was at tick 10000; the GPS thread learns it a little later.
    EXPECT_TRUE(timer.crossing(10000, true, std::nullopt).taken);
    timer.update(10250);
    LapTimerView view = timer.view();
    EXPECT_TRUE(view.running);
    EXPECT_EQ(view.total_ms, 250u) << "timed from the crossing, not from when it was learnt";
    EXPECT_EQ(view.lap_number(), 1u);
    EXPECT_EQ(view.laps_completed, 0u);
    EXPECT_EQ(view.best_lap_ms, 0u);

    // The next crossing closes lap 1: the receiver's own measure of it is used.
    EXPECT_TRUE(timer.crossing(93460, true, 83456u).taken);
    timer.update(93700);
    view = timer.view();
    EXPECT_EQ(view.last_lap_ms, 83456u);
    EXPECT_TRUE(view.last_lap_timed);
    EXPECT_EQ(view.best_lap_ms, 83456u);
    EXPECT_EQ(view.lap_number(), 2u);
    EXPECT_EQ(view.total_ms, 83700u);

    // A faster lap becomes the best; a slower one leaves it.
    timer.crossing(175000, true, 81540u);
    timer.crossing(260000, true, 85000u);
    view = timer.view();
    EXPECT_EQ(view.last_lap_ms, 85000u);
    EXPECT_EQ(view.best_lap_ms, 81540u);
    EXPECT_EQ(view.laps_completed, 3u);
}

TEST(LapTimerCrossings, KeysAndCrossingsMix)
{
    LapTimer timer;
    timer.start_stop(1000);  // S by hand
    // The first crossing after a hand start closes a lap, timed on the ticks
    // (the lap did not begin at a crossing).
    EXPECT_TRUE(timer.crossing(61000, true, 99999u).taken);
    EXPECT_EQ(timer.view().last_lap_ms, 60000u);
    // A key pressed at the line came before the crossing was learnt: the
    // crossing (no later than the key's mark) is ignored.
    timer.lap(120100);
    EXPECT_FALSE(timer.crossing(120000, true, 59000u).taken);
    EXPECT_EQ(timer.view().last_lap_ms, 59100u);
    EXPECT_EQ(timer.view().laps_completed, 2u);
    // Stopped by S: the next crossing starts a new session (best lap forgotten).
    timer.start_stop(130000);
    EXPECT_EQ(timer.view().lap_number(), 0u);
    EXPECT_TRUE(timer.crossing(140000, true, std::nullopt).taken);
    EXPECT_EQ(timer.view().best_lap_ms, 0u);
    EXPECT_EQ(timer.view().lap_number(), 1u);
    // A best lap by hand counts like any.
    timer.lap(190000);
    EXPECT_EQ(timer.view().best_lap_ms, 50000u);
}

TEST(LapTimerCrossings, AnUntimedCrossingLeavesTwoLapsWithoutTime)
{
    LapTimer timer;
    EXPECT_FALSE(timer.crossing(5000, false, std::nullopt).taken) << "an untimed crossing starts nothing";
    EXPECT_FALSE(timer.view().running);
    timer.crossing(10000, true, std::nullopt);
    timer.crossing(90000, true, 80000u);
    // The next pass happened in a tunnel: counted, but its moment unknown.
    EXPECT_TRUE(timer.crossing(171000, false, std::nullopt).taken);
    LapTimerView view = timer.view();
    EXPECT_EQ(view.laps_completed, 2u);
    EXPECT_FALSE(view.last_lap_timed) << "lap 2 ended in the outage";
    EXPECT_EQ(view.best_lap_ms, 80000u);
    EXPECT_EQ(view.lap_number(), 3u);
    // Lap 3 began in the outage: it closes without a time either.
    timer.crossing(250000, true, 79000u);
    view = timer.view();
    EXPECT_EQ(view.laps_completed, 3u);
    EXPECT_FALSE(view.last_lap_timed);
    EXPECT_EQ(view.best_lap_ms, 80000u) << "a lap without time is never the best";
    // Lap 4 began at a timed crossing: timed again.
    timer.crossing(330000, true, 80500u);
    view = timer.view();
    EXPECT_TRUE(view.last_lap_timed);
    EXPECT_EQ(view.last_lap_ms, 80500u);

    std::vector<LapMark> marks;
    timer.marks_since(0, marks);
    ASSERT_EQ(marks.size(), 5u);
    EXPECT_FALSE(marks[2].timed);
    EXPECT_FALSE(marks[3].timed);
    EXPECT_TRUE(marks[4].timed);
}

TEST(LapTimerCrossings, TheTicksWrapUnderACrossing)
{
    LapTimer timer;
    timer.crossing(NEAR_WRAP, true, std::nullopt);
    EXPECT_TRUE(timer.crossing(0x00000100u, true, std::nullopt).taken);
    EXPECT_EQ(timer.view().last_lap_ms, 512u);
}

namespace {

// The owner of the laps through a drive: keys and passes, each pass's
// answer, the best lap after each step, and whether a delta measured
// against the reference the GPS side would hold applies (its reference is
// the latest lap the timer called its best when timed on the receiver's
// clock; a new session forgets it).
enum class Act { S, L, pass, untimed_pass, outage };

struct OwnerStep {
    Act act;
    std::uint32_t tick;
    std::optional<std::uint32_t> receiver_lap_ms;
    LapCrossing answer;  // passes only
    std::uint32_t best_lap_ms;
    LapRef best_lap;
    bool delta_applies;
};

struct OwnerCase {
    const char* legend;
    std::vector<OwnerStep> steps;
};

const LapCrossing IGNORED{};
const LapCrossing STARTED{true, true, {}, false, false};
LapCrossing closed(std::uint32_t session, std::uint32_t lap, bool on_receiver, bool best)
{
    return LapCrossing{true, false, LapRef{session, lap}, on_receiver, best};
}

}  // namespace

class LapOwner : public testing::TestWithParam<OwnerCase> {};

TEST_P(LapOwner, AnswersEachPassAndOwnsTheBestLap)
{
    LapTimer timer;
    LapRef reference;  // the GPS side's
    int step_number = 0;
    for (const OwnerStep& step : GetParam().steps) {
        ++step_number;
        switch (step.act) {
        case Act::S:
            timer.start_stop(step.tick);
            break;
        case Act::L:
            timer.lap(step.tick);
            break;
        case Act::outage:
            timer.void_lap();
            break;
        case Act::pass:
        case Act::untimed_pass: {
            const LapCrossing answer = timer.crossing(step.tick, step.act == Act::pass, step.receiver_lap_ms);
            EXPECT_EQ(answer, step.answer) << "step " << step_number;
            if (answer.started)
                reference = LapRef{};
            if (answer.best && answer.closed_on_receiver)
                reference = answer.closed;
            break;
        }
        }
        timer.update(step.tick);
        const LapTimerView view = timer.view();
        EXPECT_EQ(view.best_lap_ms, step.best_lap_ms) << "step " << step_number;
        EXPECT_EQ(view.best_lap, step.best_lap) << "step " << step_number;
        EXPECT_EQ(view.delta_applies(reference), step.delta_applies) << "step " << step_number;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LapOwner,
    testing::Values(
        OwnerCase{"GPS laps: each faster one is the best, the delta follows it",
                  {{Act::pass, 10000, std::nullopt, STARTED, 0, {}, false},
                   {Act::pass, 93460, 83456u, closed(1, 1, true, true), 83456, {1, 1}, true},
                   {Act::pass, 175000, 81540u, closed(1, 2, true, true), 81540, {1, 2}, true},
                   {Act::pass, 260000, 85000u, closed(1, 3, true, false), 81540, {1, 2}, true},
                   {Act::pass, 340000, 81540u, closed(1, 4, true, false), 81540, {1, 2}, true}}},
        OwnerCase{"a key lap beats the GPS laps: no delta until a GPS lap beats it",
                  {{Act::pass, 10000, std::nullopt, STARTED, 0, {}, false},
                   {Act::pass, 90000, 80000u, closed(1, 1, true, true), 80000, {1, 1}, true},
                   {Act::L, 150000, std::nullopt, {}, 60000, {1, 2}, false},
                   // Began at the key: timed on the ticks, not the receiver.
                   {Act::pass, 230000, 79000u, closed(1, 3, false, false), 60000, {1, 2}, false},
                   // The same time as the key lap's: not a better lap.
                   {Act::pass, 290000, 60000u, closed(1, 4, true, false), 60000, {1, 2}, false},
                   {Act::pass, 345000, 55000u, closed(1, 5, true, true), 55000, {1, 5}, true}}},
        OwnerCase{"S stops; the next pass starts a new session",
                  {{Act::pass, 10000, std::nullopt, STARTED, 0, {}, false},
                   {Act::pass, 90000, 80000u, closed(1, 1, true, true), 80000, {1, 1}, true},
                   {Act::S, 100000, std::nullopt, {}, 80000, {1, 1}, false},
                   {Act::pass, 170000, 80000u, STARTED, 0, {}, false},
                   {Act::pass, 255000, 85000u, closed(2, 1, true, true), 85000, {2, 1}, true}}},
        OwnerCase{"S restarts by hand: its first lap is on the ticks, a slower GPS lap is no best",
                  {{Act::pass, 10000, std::nullopt, STARTED, 0, {}, false},
                   {Act::pass, 90000, 80000u, closed(1, 1, true, true), 80000, {1, 1}, true},
                   {Act::S, 100000, std::nullopt, {}, 80000, {1, 1}, false},
                   {Act::S, 110000, std::nullopt, {}, 0, {}, false},
                   {Act::pass, 170000, 80000u, closed(2, 1, false, true), 60000, {2, 1}, false},
                   {Act::pass, 250000, 80000u, closed(2, 2, true, false), 60000, {2, 1}, false},
                   {Act::L, 300000, std::nullopt, {}, 50000, {2, 3}, false}}},
        OwnerCase{"untimed laps after an outage: never the best, the delta stays with it",
                  {{Act::pass, 10000, std::nullopt, STARTED, 0, {}, false},
                   {Act::pass, 90000, 80000u, closed(1, 1, true, true), 80000, {1, 1}, true},
                   {Act::untimed_pass, 171000, std::nullopt, closed(1, 2, false, false), 80000, {1, 1}, true},
                   {Act::pass, 250000, 79000u, closed(1, 3, false, false), 80000, {1, 1}, true},
                   {Act::outage, 290000, std::nullopt, {}, 80000, {1, 1}, true},
                   {Act::pass, 330000, 78000u, closed(1, 4, false, false), 80000, {1, 1}, true},
                   {Act::pass, 408000, 78000u, closed(1, 5, true, true), 78000, {1, 5}, true}}},
        OwnerCase{"a key at the line first: the pass is ignored; untimed passes start nothing",
                  {{Act::untimed_pass, 5000, std::nullopt, IGNORED, 0, {}, false},
                   {Act::pass, 10000, std::nullopt, STARTED, 0, {}, false},
                   {Act::L, 90100, std::nullopt, {}, 80100, {1, 1}, false},
                   {Act::pass, 90000, 80000u, IGNORED, 80100, {1, 1}, false},
                   {Act::pass, 170000, 80000u, closed(1, 2, false, true), 79900, {1, 2}, false},
                   {Act::pass, 249000, 79000u, closed(1, 3, true, true), 79000, {1, 3}, true}}}),
    [](const testing::TestParamInfo<OwnerCase>& info) { return "case" + std::to_string(info.index); });

TEST(LapOwner, ADeltaOfAnEarlierSessionNeverApplies)
{
    // The same lap number in a later session, the same time: another lap.
    LapTimer timer;
    timer.crossing(10000, true, std::nullopt);
    const LapCrossing first = timer.crossing(90000, true, 80000u);
    timer.start_stop(95000);
    timer.clear();
    timer.crossing(100000, true, std::nullopt);
    const LapCrossing again = timer.crossing(180000, true, 80000u);
    ASSERT_TRUE(again.best);
    EXPECT_EQ(timer.view().best_lap_ms, 80000u);
    EXPECT_FALSE(timer.view().delta_applies(first.closed));
    EXPECT_TRUE(timer.view().delta_applies(again.closed));
    EXPECT_FALSE(timer.view().delta_applies(LapRef{})) << "a lap standing in for none";
}
