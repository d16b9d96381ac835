// Sectors from streams of fixes: the synthetic course's drives fed through
// the lap tracker and the sector splitter, each sector's time and split
// against the course's own truth (its sectors of equal distance, and the
// lines it lays between them).
#include "gps/lap_tracker.hpp"
#include "gps/sector_splitter.hpp"
#include "timed_tracker.hpp"
#include "track_model.hpp"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

LapLine line_of(const track::Drive& drive)
{
    return LapLine({drive.line_a_lat, drive.line_a_lon}, {drive.line_b_lat, drive.line_b_lon});
}

struct Case {
    std::string name;
    int sectors = 3;
    bool official_lines = false;  // the course's lines as GPS_SECTOR_ keys; else GPS_SECTORS
    double rate_hz = 10;
    double noise_m = 0;
    double limit_s = 0.01;
};

struct Seen {
    std::map<std::pair<int, int>, SectorEvent> ended;  // (lap, sector) -> its end
    std::vector<std::pair<double, int>> sector_at;     // (fix time, sector() after it)
};

// The drive fed fix by fix; each sector event is put in the lap the truth
// says it ended in.
Seen run(const Case& c, const track::Options& options, const track::Drive& drive)
{
    GpsSettings settings;
    settings.line_set = true;
    if (c.official_lines)
        for (const track::SectorLine& line : track::sector_lines(options, c.sectors))
            settings.sector_lines.push_back({{line.a_lat, line.a_lon}, {line.b_lat, line.b_lon}});
    else
        settings.sector_count = c.sectors;
    TimedTracker timed(line_of(drive));
    LapTracker& tracker = timed.tracker;
    SectorSplitter splitter(line_of(drive), settings);
    EXPECT_EQ(splitter.sector_count(), c.sectors);
    Seen seen;
    for (const track::Fix& fix : drive.fixes) {
        if (!fix.valid)
            continue;
        const GpsFix gps{fix.t_s, {fix.lat, fix.lon}, fix.speed_mps, fix.heading_deg};
        const auto lap = timed.feed(gps);
        for (const SectorEvent& event : splitter.feed(gps, lap, tracker)) {
            if (event.end_s > drive.laps.back().end_s + 0.5)
                continue;  // driving on after the last lap
            int number = 0;
            for (const track::Lap& truth : drive.laps)
                if (event.end_s > truth.start_s + 0.5 && event.end_s < truth.end_s + 0.5)
                    number = truth.number;
            EXPECT_NE(number, 0) << "a sector ended outside every lap at " << event.end_s;
            EXPECT_TRUE(seen.ended.emplace(std::make_pair(number, event.sector), event).second)
                << "lap " << number << " S" << event.sector << " ended twice";
        }
        seen.sector_at.emplace_back(fix.t_s, splitter.sector());
    }
    return seen;
}

}  // namespace

TEST(SectorSplitter, SectorTimesAndSplitsAgainstTheTruth)
{
    const std::vector<Case> cases = {
        {"three of equal distance at 10 Hz", 3, false, 10, 0, 0.01},
        {"five of equal distance at 5 Hz", 5, false, 5, 0, 0.03},
        {"one sector is the lap", 1, false, 10, 0, 0.01},
        {"nine of equal distance at 10 Hz", 9, false, 10, 0, 0.01},
        {"three official lines at 10 Hz", 3, true, 10, 0, 0.01},
        {"four official lines at 1 Hz", 4, true, 1, 0, 0.05},
        {"three official lines, half a metre of noise", 3, true, 10, 0.5, 0.03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        track::Options options;
        options.rate_hz = c.rate_hz;
        options.noise_m = c.noise_m;
        options.seed = 7;
        options.laps = 4;
        // Lap 1 and 2 alike, lap 3 faster in its second half (the best),
        // lap 4 faster in its first half than lap 3 and slower in its second.
        options.lap_pace = {1.0, 1.0, 1.0, 1.03, 1.0};
        const track::Drive drive = track::drive(options);
        ASSERT_EQ(drive.laps.size(), 4u);
        const std::vector<track::Sector> truth = track::sectors(drive, c.sectors);
        const Seen seen = run(c, options, drive);

        // Equal shares are known once a lap has a time; the official lines
        // from the first lap on.
        const int first_lap = c.official_lines || c.sectors == 1 ? 1 : 2;
        std::map<std::pair<int, int>, double> true_time;
        for (const track::Sector& sector : truth)
            true_time[{sector.lap, sector.sector}] = sector.seconds();
        int best_lap = 0;  // the truth's best lap before the one looked at
        double worst_time = 0, worst_split = 0;
        for (const track::Lap& lap : drive.laps) {
            for (int k = 1; k <= c.sectors; ++k) {
                const auto found = seen.ended.find({lap.number, k});
                if (lap.number < first_lap) {
                    EXPECT_EQ(found, seen.ended.end()) << "lap 1 has no sectors before it is split";
                    continue;
                }
                ASSERT_NE(found, seen.ended.end()) << "lap " << lap.number << " S" << k;
                const SectorEvent& event = found->second;
                ASSERT_TRUE(event.time_s) << "lap " << lap.number << " S" << k;
                worst_time = std::max(worst_time, std::fabs(*event.time_s - true_time[{lap.number, k}]));
                if (best_lap == 0) {
                    EXPECT_FALSE(event.split_s) << "no split before a best lap";
                    continue;
                }
                ASSERT_TRUE(event.split_s) << "lap " << lap.number << " S" << k;
                const double true_split = true_time[{lap.number, k}] - true_time[{best_lap, k}];
                worst_split = std::max(worst_split, std::fabs(*event.split_s - true_split));
            }
            if (best_lap == 0 || lap.seconds() < drive.laps[static_cast<std::size_t>(best_lap - 1)].seconds())
                best_lap = lap.number;
        }
        std::printf("%s: worst sector time error %.1f ms, split error %.1f ms\n", c.name.c_str(), worst_time * 1000,
                    worst_split * 1000);
        EXPECT_LT(worst_time, c.limit_s);
        EXPECT_LT(worst_split, 2 * c.limit_s);

        // The sector being driven: 0 until the sectors are known, then 1 to
        // the count in order in each lap.
        for (const auto& [time_s, sector] : seen.sector_at) {
            if (time_s < drive.laps[static_cast<std::size_t>(first_lap - 1)].start_s) {
                EXPECT_EQ(sector, 0) << time_s;
            }
            for (const track::Sector& s : truth) {
                if (s.lap >= first_lap && time_s > s.start_s + 1.5 && time_s < s.end_s) {
                    EXPECT_EQ(sector, s.sector) << "at " << time_s << " in lap " << s.lap;
                }
            }
        }
    }
}

TEST(SectorSplitter, WithoutSectorsNothingIsSplit)
{
    track::Options options;
    options.laps = 2;
    const track::Drive drive = track::drive(options);
    GpsSettings settings;
    settings.line_set = true;
    TimedTracker timed(line_of(drive));
    LapTracker& tracker = timed.tracker;
    SectorSplitter splitter(line_of(drive), settings);
    for (const track::Fix& fix : drive.fixes) {
        const GpsFix gps{fix.t_s, {fix.lat, fix.lon}, fix.speed_mps, fix.heading_deg};
        EXPECT_TRUE(splitter.feed(gps, timed.feed(gps), tracker).empty());
        EXPECT_EQ(splitter.sector(), 0);
    }
}

TEST(SectorSplitter, AnOutageAcrossASectorLineTakesTheTimesOfTheSectorsEitherSide)
{
    // No fix for 4 s about lap 2's line between S1 and S2 (of three): the
    // pass is counted untimed, so S1 and S2 have no time; S3 and lap 3's
    // sectors are timed again.
    track::Options plain;
    plain.laps = 3;
    const std::vector<track::Sector> truth = track::sectors(track::drive(plain), 3);
    const track::Sector& first = truth[3];  // lap 2, S1
    ASSERT_EQ(first.lap, 2);
    ASSERT_EQ(first.sector, 1);
    track::Options options = plain;
    options.outage = std::make_pair(first.end_s - 2, 4.0);
    const track::Drive drive = track::drive(options);
    const Seen seen = run(Case{"outage", 3, false, 10, 0, 0.01}, options, drive);
    ASSERT_EQ(seen.ended.count({2, 1}) + seen.ended.count({2, 2}) + seen.ended.count({2, 3}), 3u);
    EXPECT_FALSE(seen.ended.at({2, 1}).time_s);
    EXPECT_FALSE(seen.ended.at({2, 2}).time_s);
    EXPECT_TRUE(seen.ended.at({2, 3}).time_s);
    for (int k = 1; k <= 3; ++k)
        EXPECT_TRUE(seen.ended.count({3, k}) && seen.ended.at({3, k}).time_s) << "lap 3 S" << k;
}
