// A drive's log written from the synthetic course as the program writes it:
// the receiver's fixes reach the program a little after their moment; the
// GPS thread keeps the latest as the position and feeds the live lap
// tracker, which marks passes on the lap timer; until the ECU first answers
// each fix gives a line (at most one per LOG_FIX_LINE_INTERVAL_MS), then
// each ECU pass (about every 203 ms, never quite even) gives one, carrying
// the latest position and the lap timer's view at that moment.
#pragma once

#include "core/laptimer.hpp"
#include "drives/log_columns.hpp"
#include "drives/log_writer.hpp"
#include "gps/lap_tracker.hpp"
#include "gps/sector_splitter.hpp"
#include "track_model.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

struct CourseLogOptions {
    track::Options course;
    bool gps_columns = true;
    bool live_line = true;          // the lap timer was given the course's line (else the Lap column stays 0)
    int live_sectors = 0;           // GPS_SECTORS: the sector columns, the live timer's sectors
    double ecu_interval_s = 0.203;  // the ECU's pace
    double ecu_jitter_s = 0.004;    // each pass's end moves by up to this either way
    double ecu_first_s = 2.0;       // the ECU answers first this long after the course's start
    double fix_delay_s = 0.020;     // from the fix's moment to the program
    double fix_delay_jitter_s = 0.003;
    double log_until_s = INFINITY;  // the log ends here (a drive cut short), else with the course
    std::uint32_t seed = 7;
};

struct CourseLog {
    track::Drive drive;
    std::string text;         // the header and the lines
    double first_line_s = 0;  // the course's moment of the first line's date: the log's time 0
};

// The date of a moment of the course: 2026/03/15 12:00:00.000 plus it.
inline LocalTime COURSE_date(double course_s)
{
    const auto ms = static_cast<std::int64_t>(std::llround(course_s * 1000)) + 12 * 3600000LL;
    return LocalTime{2026, 3, 15, static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
                     static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000)};
}

inline CourseLog COURSE_log(const CourseLogOptions& options)
{
    CourseLog log;
    log.drive = track::drive(options.course);
    const track::Drive& drive = log.drive;
    const bool sector_columns = options.gps_columns && options.live_sectors > 0;
    const LogShape shape = LOG_shape(options.gps_columns, sector_columns);
    log.text = LOG_header(shape);

    std::mt19937 random(options.seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    LapTracker tracker(LapLine({drive.line_a_lat, drive.line_a_lon}, {drive.line_b_lat, drive.line_b_lon}));
    LapTimer timer;
    GpsSettings sector_settings;
    sector_settings.line_set = true;
    sector_settings.sector_count = options.live_sectors;
    SectorSplitter splitter(LapLine({drive.line_a_lat, drive.line_a_lon}, {drive.line_b_lat, drive.line_b_lon}),
                            sector_settings);
    SectorProgress sectors;
    constexpr std::uint32_t TICK_BASE_MS = 100000;  // the tick counter when the course starts
    auto tick_of = [](double course_s) { return TICK_BASE_MS + static_cast<std::uint32_t>(std::llround(course_s * 1000)); };

    GpsPosition position;
    double speed_mps = 0;
    std::optional<std::uint32_t> last_fix_line_ms;
    bool lines = false;
    auto line_at = [&](double course_s, bool ecu) {
        if (!lines)
            log.first_line_s = std::round(course_s * 1000) / 1000;
        lines = true;
        LogLineValues line{COURSE_date(course_s), nullptr, position, LOG_lap_columns(timer.view(), sectors)};
        if (!ecu) {
            log.text += LOG_line(shape, line);
            return;
        }
        EcuSample sample;
        sample[Channel::rpm] = 3000 + 60 * speed_mps;
        sample[Channel::vehicle] = speed_mps * 3.6;
        sample[Channel::battery] = 14.0;
        sample.gear = 3;
        line.sample = &sample;
        log.text += LOG_line(shape, line);
    };

    // The GPS thread's rule: a fix older than this is no position.
    constexpr double POSITION_KEPT_S = 3.0;
    std::size_t next_fix = 0;
    double last_arrival_s = -INFINITY;
    double next_ecu_s = options.ecu_first_s;
    const double end_s = std::min(drive.fixes.back().t_s, options.log_until_s);
    auto arrival_of = [&](std::size_t fix) {
        return fix < drive.fixes.size() ? drive.fixes[fix].t_s + options.fix_delay_s + options.fix_delay_jitter_s * unit(random)
                                        : INFINITY;
    };
    auto skip_outage = [&] {
        while (next_fix < drive.fixes.size() && !drive.fixes[next_fix].valid)
            ++next_fix;
    };
    skip_outage();
    double fix_arrival_s = arrival_of(next_fix);
    while (fix_arrival_s <= end_s || next_ecu_s <= end_s) {
        if (fix_arrival_s <= next_ecu_s) {
            const track::Fix& fix = drive.fixes[next_fix++];
            position = GpsPosition{true, fix.lat, fix.lon, true, fix.speed_mps * 3.6};
            speed_mps = fix.speed_mps;
            last_arrival_s = fix_arrival_s;
            if (options.live_line) {
                const GpsFix gps{fix.t_s, {fix.lat, fix.lon}, fix.speed_mps, fix.heading_deg};
                const auto event = tracker.feed(gps);
                if (event)
                    LAPTRACKER_hand_over(tracker, timer, *event, tick_of(event->time_s));
                for (const SectorEvent& sector : splitter.feed(gps, event, tracker)) {
                    sectors.last_ended = true;
                    sectors.last_timed = sector.time_s.has_value();
                    sectors.last_ms = sector.time_s ? static_cast<std::uint32_t>(std::llround(*sector.time_s * 1000)) : 0;
                }
                sectors.sector = static_cast<std::uint8_t>(splitter.sector());
            }
            const std::uint32_t arrival_ms = tick_of(fix_arrival_s);
            if (options.gps_columns && fix_arrival_s < options.ecu_first_s &&
                (!last_fix_line_ms || arrival_ms - *last_fix_line_ms >= LOG_FIX_LINE_INTERVAL_MS)) {
                last_fix_line_ms = arrival_ms;
                line_at(fix_arrival_s, false);
            }
            skip_outage();
            fix_arrival_s = arrival_of(next_fix);
        } else {
            if (next_ecu_s - last_arrival_s > POSITION_KEPT_S)
                position = GpsPosition{};
            timer.update(tick_of(next_ecu_s));
            line_at(next_ecu_s, true);
            next_ecu_s += options.ecu_interval_s + options.ecu_jitter_s * unit(random);
        }
    }
    return log;
}
