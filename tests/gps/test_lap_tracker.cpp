// Laps from streams of fixes: the synthetic course's drives (its truth is
// known) fed straight into the tracker, no gpsd between; and the clock that
// places receiver time on the tick counter.
#include "gps/lap_tracker.hpp"
#include "gps/receiver_clock.hpp"
#include "timed_tracker.hpp"
#include "track_model.hpp"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct Result {
    std::vector<LapEvent> events;
    std::vector<double> deltas;  // at every fix that had one
    int voided = 0;              // laps that lost their time in an outage
};

// The course's start/finish line.
LapLine line_of(const track::Drive& drive)
{
    return LapLine({drive.line_a_lat, drive.line_a_lon}, {drive.line_b_lat, drive.line_b_lon});
}

Result run(const track::Options& options, track::Drive* out = nullptr)
{
    track::Drive drive = track::drive(options);
    TimedTracker timed(line_of(drive));
    LapTracker& tracker = timed.tracker;
    Result result;
    for (const track::Fix& fix : drive.fixes) {
        if (!fix.valid)
            continue;
        GpsFix gps{fix.t_s, {fix.lat, fix.lon}, fix.speed_mps, fix.heading_deg};
        if (auto event = timed.feed(gps)) {
            if (event->pass)
                result.events.push_back(*event);
            else
                ++result.voided;
        }
        if (tracker.delta_s())
            result.deltas.push_back(*tracker.delta_s());
    }
    if (out)
        *out = drive;
    return result;
}

// The largest error of the timed laps against the truth; every lap must
// have been found, timed as the truth says.
double worst_lap_error(const track::Options& options)
{
    track::Drive drive;
    Result result = run(options, &drive);
    EXPECT_EQ(result.events.size(), drive.passes.size());
    double worst = 0;
    std::size_t lap = 0;
    for (const LapEvent& event : result.events) {
        if (!event.lap_s)
            continue;
        EXPECT_LT(lap, drive.laps.size());
        if (lap >= drive.laps.size())
            break;
        worst = std::max(worst, std::fabs(*event.lap_s - drive.laps[lap].seconds()));
        ++lap;
    }
    EXPECT_EQ(lap, drive.laps.size());
    return worst;
}

}  // namespace

TEST(LapTracker, LapTimesAgainstTheTruthAtEachRate)
{
    for (double rate : {1.0, 5.0, 10.0}) {
        track::Options options;
        options.rate_hz = rate;
        options.laps = 5;
        const double worst = worst_lap_error(options);
        RecordProperty("worst_error_ms_at_" + std::to_string(static_cast<int>(rate)) + "_hz",
                       std::to_string(worst * 1000));
        EXPECT_LT(worst, rate >= 10 ? 0.01 : 0.05) << rate << " Hz";
        std::printf("%g Hz without noise: worst lap error %.3f ms\n", rate, worst * 1000);
    }
}

TEST(LapTracker, LapTimesWithHalfAMetreOfNoiseAt10HzOverManyDrives)
{
    // Twenty drives of five laps with different noise: the error's spread,
    // not one lucky draw.
    std::vector<double> errors;
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        track::Options options;
        options.rate_hz = 10;
        options.noise_m = 0.5;
        options.seed = seed;
        options.laps = 5;
        track::Drive drive;
        Result result = run(options, &drive);
        ASSERT_EQ(result.events.size(), drive.passes.size()) << "seed " << seed;
        std::size_t lap = 0;
        for (const LapEvent& event : result.events)
            if (event.lap_s)
                errors.push_back(std::fabs(*event.lap_s - drive.laps[lap++].seconds()));
    }
    std::sort(errors.begin(), errors.end());
    const double median = errors[errors.size() / 2], worst = errors.back();
    std::printf("10 Hz, 0.5 m noise, %zu laps: median error %.1f ms, worst %.1f ms\n", errors.size(),
                median * 1000, worst * 1000);
    EXPECT_LT(worst, 0.03);
}

TEST(LapTracker, TheBestLapIsTheFastestAndTheDeltaFollowsIt)
{
    track::Options options;
    options.rate_hz = 10;
    options.laps = 4;
    // Each lap's pace takes over half a lap before its line: lap 3 is the
    // fastest, lap 4 slower.
    options.lap_pace = {1.0, 1.0, 1.04, 1.04, 0.97, 0.97};
    track::Drive drive = track::drive(options);
    ASSERT_EQ(drive.laps.size(), 4u);
    TimedTracker timed(line_of(drive));
    LapTracker& tracker = timed.tracker;
    std::vector<double> last_delta(drive.laps.size(), 0.0);  // the latest delta within each lap
    std::vector<bool> had_delta(drive.laps.size(), false);
    for (const track::Fix& fix : drive.fixes) {
        timed.feed(GpsFix{fix.t_s, {fix.lat, fix.lon}, fix.speed_mps, fix.heading_deg});
        for (std::size_t lap = 0; lap < drive.laps.size(); ++lap)
            if (fix.t_s > drive.laps[lap].start_s + 1 && fix.t_s < drive.laps[lap].end_s && tracker.delta_s()) {
                last_delta[lap] = *tracker.delta_s();
                had_delta[lap] = true;
            }
    }
    double best = drive.laps[0].seconds(), fastest = best;
    for (const track::Lap& lap : drive.laps)
        fastest = std::min(fastest, lap.seconds());
    ASSERT_TRUE(tracker.best_lap_s());
    EXPECT_NEAR(*tracker.best_lap_s(), fastest, 0.01);
    EXPECT_FALSE(had_delta[0]) << "no delta before a lap has a time";
    for (std::size_t lap = 1; lap < drive.laps.size(); ++lap) {
        // Near its end a lap is ahead or behind the best lap before it by
        // about the difference of their times.
        ASSERT_TRUE(had_delta[lap]) << "lap " << lap + 1;
        EXPECT_NEAR(last_delta[lap], drive.laps[lap].seconds() - best, 0.05) << "lap " << lap + 1;
        best = std::min(best, drive.laps[lap].seconds());
    }
    EXPECT_LT(last_delta[2], 0) << "lap 3 is ahead of lap 1";
    EXPECT_GT(last_delta[3], 0) << "lap 4 is behind lap 3";
}

TEST(LapTracker, NoFalseLaps)
{
    struct Case {
        const char* legend;
        track::Options options;
    };
    auto with = [](auto change) {
        track::Options options;
        options.laps = 2;
        change(options);
        return options;
    };
    const Case cases[] = {
        {"standing on the line 30 s with noise, then driving off",
         with([](track::Options& o) { o.stand_on_line_s = 30, o.noise_m = 0.5; })},
        {"crawling across the line both ways after the laps", with([](track::Options& o) { o.crawl_across_end = true; })},
        {"crawling across with noise at 10 Hz",
         with([](track::Options& o) { o.crawl_across_end = true, o.noise_m = 0.5; })},
        {"driving along the line after the laps", with([](track::Options& o) { o.along_line_end = true; })},
        {"driving along the line with noise at 10 Hz",
         with([](track::Options& o) { o.along_line_end = true, o.noise_m = 0.5; })},
        {"driving along the line at 1 Hz", with([](track::Options& o) { o.along_line_end = true, o.rate_hz = 1; })},
    };
    for (const Case& c : cases) {
        track::Drive drive;
        Result result = run(c.options, &drive);
        EXPECT_EQ(result.events.size(), drive.passes.size()) << c.legend;
        EXPECT_EQ(drive.passes.size(), static_cast<std::size_t>(c.options.laps + 1)) << c.legend;
    }
}

TEST(LapTracker, AnOutageAcrossTheLineIsCountedUntimedAndTheLapsAroundItHaveNoTime)
{
    track::Options options;
    options.laps = 3;
    track::Drive plain = track::drive(options);
    const double pass_s = plain.passes[2].t_s;  // the pass that closes lap 2
    options.outage = std::make_pair(pass_s - 3, 7.0);
    track::Drive drive;
    Result result = run(options, &drive);
    ASSERT_EQ(result.events.size(), 4u);
    EXPECT_TRUE(result.events[0].timed);
    EXPECT_TRUE(result.events[1].lap_s) << "lap 1 is timed";
    EXPECT_FALSE(result.events[2].timed) << "the pass in the outage";
    EXPECT_FALSE(result.events[2].lap_s) << "lap 2 ended in the outage";
    EXPECT_TRUE(result.events[3].timed);
    EXPECT_FALSE(result.events[3].lap_s) << "lap 3 began in the outage";
    EXPECT_FALSE(drive.laps[1].timed);
    EXPECT_FALSE(drive.laps[2].timed);
}

TEST(LapTracker, AnOutageAwayFromTheLineLeavesTheLapTimedOnceABestLapShowsWhereTheCarIs)
{
    track::Options options;
    options.laps = 3;
    track::Drive plain = track::drive(options);
    // 6 s without fix in the middle of lap 2: lap 1's path shows the car
    // further along the same lap afterwards.
    options.outage = std::make_pair((plain.passes[1].t_s + plain.passes[2].t_s) / 2, 6.0);
    EXPECT_LT(worst_lap_error(options), 0.01);
    EXPECT_EQ(run(options).voided, 0);
}

TEST(LapTracker, AnOutageInTheFirstLapTakesItsTime)
{
    // No best lap yet: nobody can tell whether a pass was hidden.
    track::Options options;
    options.laps = 3;
    track::Drive plain = track::drive(options);
    options.outage = std::make_pair((plain.passes[0].t_s + plain.passes[1].t_s) / 2, 6.0);
    Result result = run(options);
    EXPECT_EQ(result.voided, 1);
    ASSERT_EQ(result.events.size(), 4u);
    EXPECT_FALSE(result.events[1].lap_s) << "lap 1 has no time";
    EXPECT_TRUE(result.events[2].lap_s);
    EXPECT_TRUE(result.events[3].lap_s);
}

TEST(LapTracker, APassHiddenInALongOutageIsCountedUntimed)
{
    // 25 s without fix across the pass that closes lap 2: the fixes either
    // side do not lie across the line, but lap 1's path shows the car
    // nearer the line after the outage than before it.
    track::Options options;
    options.laps = 4;
    track::Drive plain = track::drive(options);
    options.outage = std::make_pair(plain.passes[2].t_s - 12, 25.0);
    Result result = run(options);
    ASSERT_EQ(result.events.size(), 5u) << "every pass counted";
    EXPECT_TRUE(result.events[1].lap_s) << "lap 1";
    EXPECT_FALSE(result.events[2].timed) << "the hidden pass";
    EXPECT_FALSE(result.events[2].lap_s) << "lap 2";
    EXPECT_FALSE(result.events[3].lap_s) << "lap 3 began at the hidden pass";
    ASSERT_TRUE(result.events[4].lap_s) << "lap 4";
    EXPECT_NEAR(*result.events[4].lap_s, plain.laps[3].seconds(), 0.01);
}

TEST(LapTracker, TheWrongWayNeverCounts)
{
    // The course driven the other way round is a mirror: the same line, the
    // first pass sets the direction, and a pass the other way after it is
    // no lap (the crawl episode crosses both ways, tested slow above; here
    // a fast pass the wrong way).
    track::Options options;
    options.laps = 1;
    track::Drive drive = track::drive(options);
    const LapLine line = line_of(drive);
    TimedTracker timed(line);
    LapTracker& tracker = timed.tracker;
    int counted = 0;
    double last_t = 0;
    for (const track::Fix& fix : drive.fixes) {
        auto event = timed.feed(GpsFix{fix.t_s, {fix.lat, fix.lon}, fix.speed_mps, fix.heading_deg});
        counted += event && event->pass ? 1 : 0;
        last_t = fix.t_s;
    }
    ASSERT_EQ(counted, 2);
    const int direction = tracker.direction();
    // Back across the line at 40 m/s, 2 s later, straight the wrong way.
    const LocalFrame& frame = line.frame();  // about the line's middle
    const double heading = 270;  // west: the course runs east through the line
    for (int i = 0; i < 10; ++i) {
        Vec2 place{20 - 4.0 * i, 0};
        auto event = timed.feed(GpsFix{last_t + 2 + 0.1 * i, frame.to_geo(place), 40, heading});
        EXPECT_FALSE(event && event->pass) << "the wrong way";
    }
    EXPECT_EQ(tracker.direction(), direction);
}

TEST(ReceiverClock, TheLeastDelayPlacesReceiverTimeOnTheTicks)
{
    ReceiverClock clock;
    EXPECT_FALSE(clock.known());
    // Fixes at 10 Hz arriving 80 to 140 ms after their time.
    const double base_s = 1773576000.0;
    const int delays_ms[] = {120, 95, 140, 80, 101, 133, 88};
    for (int i = 0; i < 7; ++i)
        clock.observe(base_s + 0.1 * i, 5'000'000 + 100 * i + delays_ms[i]);
    EXPECT_TRUE(clock.known());
    EXPECT_NEAR(clock.offset_ms(), 5'000'000 + 80 - base_s * 1000, 1e-3);
    // A pass 250 ms after the first fix is placed 80 ms after that on the ticks.
    EXPECT_EQ(clock.tick_of(base_s + 0.25), static_cast<std::uint32_t>(5'000'000 + 250 + 80));
    // A lap's length is the receiver's, whatever the delays.
    EXPECT_EQ(clock.tick_of(base_s + 83.456) - clock.tick_of(base_s), 83456u);
}

TEST(ReceiverClock, OnlyTheLatestFixesCount)
{
    ReceiverClock clock;
    clock.observe(0, 10);  // an early, quick one
    for (std::size_t i = 1; i <= ReceiverClock::WINDOW; ++i)
        clock.observe(i, static_cast<std::int64_t>(i * 1000 + 50));
    EXPECT_NEAR(clock.offset_ms(), 50, 1e-9);
}
