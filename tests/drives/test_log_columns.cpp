// The log's column table round trip: a line written for each shape and read
// back by the same table gives the values it was written from, the header
// of each shape has the shape's columns, and each shape's columns are the
// shape before's and more.
#include "drives/csv_fields.hpp"
#include "drives/drive_reader.hpp"
#include "drives/log_columns.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The views returned point into `text`, so the caller's string must outlive them; both tests keep
// it in a named local for that reason. The text must not be empty, since one character is always
// cut off its end. A failed split is only recorded here, and the callers' count checks decide
// whether to go on.
std::vector<std::string_view> fields_of(const std::string& text)
{
    std::vector<std::string_view> fields;
    std::string_view line(text);
    line.remove_suffix(1);  // its line break
    EXPECT_TRUE(CSV_split(line, fields)) << text;
    return fields;
}

// The lap under way is one past those completed: laps(2, 83456, ...) gives lap 3, with 83.456 s
// for the lap before it.
LogLapColumns laps(std::uint32_t completed, std::uint32_t last_ms, bool timed, SectorProgress sectors)
{
    return LogLapColumns{completed + 1, completed, last_ms, timed, sectors};
}

TEST(LogColumns, EachShapesLineReadsBackAsItWasWritten)
{
    EcuSample sample{};
    // Each channel gets its own value (100.25, 200.5, 300.75, ...), so two swapped columns can't
    // pass. Quarters are exact in binary and need only two decimals in the text.
    for (std::size_t c = 0; c < CHANNEL_COUNT; ++c)
        sample.values[c] = 100.25 * static_cast<double>(c + 1);
    sample.gear = 4;
    const GpsPosition fix{true, 48.262027, -11.431235, true, 151.25};
    const GpsPosition no_speed{true, 1.5, 2.25, false, 0};
    // The expected last_lap and last_sector are spelled out beside the input instead of being
    // computed from it, so the test doesn't repeat the rule it checks. With no lap completed, for
    // instance, the reading is none even though the timed flag is true.
    struct Case {
        const char* legend;
        bool ecu;  // the sample's values, or a line a fix gave
        GpsPosition position;
        LogLapColumns laps;
        LoggedLap last_lap;
        LoggedLap last_sector;
    };
    const Case cases[] = {
        {"an ECU line with a fix, timed lap and sector", true, fix, laps(2, 83456, true, {3, true, true, 12345}),
         LoggedLap::timed, LoggedLap::timed},
        {"a fix's line before any lap ended", false, fix, laps(0, 0, true, {1, false, true, 0}), LoggedLap::none,
         LoggedLap::none},
        {"no position, an untimed lap and sector", true, GpsPosition{}, laps(4, 0, false, {2, true, false, 0}),
         LoggedLap::untimed, LoggedLap::untimed},
        {"a fix without speed, the timer stopped", true, no_speed, LogLapColumns{}, LoggedLap::none, LoggedLap::none},
    };
    const LocalTime when{2026, 12, 17, 10, 0, 1, 234};
    for (LogShape shape : LOG_SHAPES) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.legend) + ", shape " + std::to_string(static_cast<int>(shape)));
            // A null sample makes this a line given by a fix, whose channel and gear columns must
            // read back as NaN.
            const LogLineValues written{when, c.ecu ? &sample : nullptr, c.position, c.laps};
            const std::string text = LOG_line(shape, written);
            const std::vector<std::string_view> fields = fields_of(text);
            ASSERT_EQ(fields.size(), LOG_column_count(shape));

            DriveRow row;
            // Starting from NaN and a false `ecu`, a number or a true flag found below can only
            // have come from the reader.
            row.values.assign(static_cast<std::size_t>(CSV_VALUE_COLUMNS), std::nan(""));
            row.ecu = false;
            std::int64_t date_ms = 0;
            ASSERT_EQ(LOG_read_line(shape, fields, row, date_ms), "");
            EXPECT_EQ(row.date, "2026/12/17 10:00:01.234");
            EXPECT_EQ(date_ms, *CSV_date_ms(row.date));
            EXPECT_EQ(row.ecu, c.ecu);
            for (const ChannelRow& channel : CHANNELS) {
                const double read = row.values[static_cast<std::size_t>(channel.csv_column)];
                if (c.ecu)
                    EXPECT_DOUBLE_EQ(read, sample[channel.channel]) << channel.csv_title;
                else
                    EXPECT_TRUE(std::isnan(read)) << channel.csv_title;
            }
            const double gear = row.values[GEAR_CSV_COLUMN];
            if (c.ecu)
                EXPECT_EQ(gear, 4.0);
            else
                EXPECT_TRUE(std::isnan(gear));

            // The position and laps were handed to the writer for this shape too, so this shows
            // that it left them out. The checks further down need columns a plain line lacks.
            if (shape == LogShape::plain) {
                EXPECT_FALSE(row.position);
                EXPECT_FALSE(row.lap);
                continue;
            }
            // An assertion that ends the test, because the lines below dereference the position.
            ASSERT_EQ(row.position.has_value(), c.position.valid);
            if (c.position.valid) {
                EXPECT_DOUBLE_EQ(row.position->lat, c.position.lat);
                EXPECT_DOUBLE_EQ(row.position->lon, c.position.lon);
            }
            if (c.position.speed_valid)
                EXPECT_DOUBLE_EQ(row.gps_speed_kmh, c.position.speed_kmh);
            else
                EXPECT_TRUE(std::isnan(row.gps_speed_kmh));
            EXPECT_EQ(row.lap, c.laps.lap);
            EXPECT_EQ(row.last_lap, c.last_lap);
            if (c.last_lap == LoggedLap::timed) {
                // Written in milliseconds, read in seconds: 83456 becomes 83.456. Dividing by
                // 1000.0 keeps the fraction that integer division would lose.
                EXPECT_DOUBLE_EQ(row.last_lap_s, c.laps.last_lap_ms / 1000.0);
            }
            // This shape has lap columns but no sector ones, so the sector reads 0 even where the
            // case gave 3.
            if (shape == LogShape::gps) {
                EXPECT_EQ(row.sector, 0u);
                continue;
            }
            EXPECT_EQ(row.sector, c.laps.sectors.sector);
            EXPECT_EQ(row.last_sector, c.last_sector);
            if (c.last_sector == LoggedLap::timed) {
                EXPECT_DOUBLE_EQ(row.last_sector_s, c.laps.sectors.last_ms / 1000.0);
            }
        }
    }
}

TEST(LogColumns, EachShapeIsTheShapeBeforeAndMore)
{
    std::string before;
    std::size_t columns_before = 0;
    // The comparison relies on LOG_SHAPES running from the fewest columns to the most.
    for (LogShape shape : LOG_SHAPES) {
        const std::string header = LOG_header(shape);
        const std::vector<std::string_view> titles = fields_of(header);
        ASSERT_EQ(titles.size(), LOG_column_count(shape));
        EXPECT_GT(titles.size(), columns_before);
        for (std::size_t i = 0; i < titles.size(); ++i)
            EXPECT_EQ(titles[i], LOG_column_title(i));
        // The longer header goes on with another column where the shorter one breaks its line, so
        // the break must stay out of the comparison. The first shape has nothing before it and
        // compares zero characters.
        const std::size_t shared = before.empty() ? 0 : before.size() - 1;  // without its line break
        EXPECT_EQ(header.compare(0, shared, before, 0, shared), 0) << header;
        before = header;
        columns_before = titles.size();
    }
    // The date is the line's column 0 and has no place among the row's values, so value column n
    // is line column n + 1.
    EXPECT_EQ(LOG_column_title(1 + static_cast<std::size_t>(GEAR_CSV_COLUMN)), std::string(GEAR_CSV_TITLE));
}

}  // namespace
