#include "drives/drive_reader.hpp"

#include "drives/csv_fields.hpp"
#include "drives/log_columns.hpp"

#include <cmath>
#include <cstring>

namespace {

// The header's shape, or why it is no Kantrel log's.
std::optional<LogShape> shape_of(std::string_view line, std::string& error)
{
    std::vector<std::string_view> fields;
    if (!CSV_split(line, fields)) {
        error = "not a Kantrel log: its first line is not a header of fields in double quotes, each followed by a comma";
        return std::nullopt;
    }
    const std::size_t widest = LOG_column_count(LogShape::sectors);
    for (std::size_t i = 0; i < fields.size() && i < widest; ++i)
        if (fields[i] != LOG_column_title(i)) {
            error = "not a Kantrel log: its header's column " + std::to_string(i + 1) + " is " + CSV_shown(fields[i]) +
                    " where a Kantrel log has " + CSV_shown(LOG_column_title(i));
            return std::nullopt;
        }
    for (LogShape shape : LOG_SHAPES)
        if (fields.size() == LOG_column_count(shape))
            return shape;
    // "12 (17 with GPS, 19 with sectors)"
    std::string counts = std::to_string(LOG_column_count(LogShape::plain));
    const char* separator = " (";
    for (LogShape shape : LOG_SHAPES)
        if (shape != LogShape::plain) {
            counts += separator + std::to_string(LOG_column_count(shape)) + " " + LOG_shape_legend(shape);
            separator = ", ";
        }
    counts += ")";
    error = "not a Kantrel log: its header has " + std::to_string(fields.size()) + " columns, a Kantrel log's " + counts;
    return std::nullopt;
}

// One data line into `row`; an empty text, or what is wrong with it.
std::string read_row(std::string_view line, LogShape shape, DriveRow& row, std::int64_t& date_ms)
{
    std::vector<std::string_view> fields;
    if (!CSV_split(line, fields))
        return "it is not fields in double quotes, each followed by a comma";
    const std::size_t columns = LOG_column_count(shape);
    if (fields.size() != columns)
        return std::to_string(fields.size()) + " fields where the header has " + std::to_string(columns);
    row.values.assign(static_cast<std::size_t>(CSV_VALUE_COLUMNS), std::numeric_limits<double>::quiet_NaN());
    row.ecu = false;
    return LOG_read_line(shape, fields, row, date_ms);
}

// The microseconds a line's date is to be moved back to lie on the clock of
// the drive's start: every step at or before its line.
std::int64_t steps_before_us(const std::vector<ClockStep>& steps, std::uint64_t log_line)
{
    std::int64_t total_us = 0;
    for (const ClockStep& step : steps)
        if (step.log_line <= log_line)
            total_us += step.step_us;
    return total_us;
}

}  // namespace

std::optional<std::size_t> DriveLog::value_column(std::string_view title) const
{
    for (std::size_t i = 0; i < value_titles.size(); ++i)
        if (value_titles[i] == title)
            return i;
    return std::nullopt;
}

std::string DRIVE_clock_steps_path(const std::string& log_path)
{
    const std::string suffix = ".csv";
    if (log_path.size() > suffix.size() && log_path.compare(log_path.size() - suffix.size(), suffix.size(), suffix) == 0)
        return log_path.substr(0, log_path.size() - suffix.size()) + ".clock";
    return log_path + ".clock";
}

DriveLogRead DRIVE_read_log(const std::string& path) { return DRIVE_read_log(path, DRIVE_clock_steps_path(path)); }

DriveLogRead DRIVE_read_log(const std::string& path, const std::string& clock_steps_path)
{
    DriveLogRead read;
    CsvLines lines(path);
    std::string line;
    CsvLines::Next next = lines.next(line);
    if (next == CsvLines::Next::failed) {
        read.error = std::strerror(lines.error());
        return read;
    }
    if (next == CsvLines::Next::end) {
        read.error = "not a Kantrel log: it is empty";
        return read;
    }
    if (next == CsvLines::Next::too_long) {
        read.error = "not a Kantrel log: its first line is longer than " + std::to_string(CSV_LINE_MAX_BYTES) + " bytes";
        return read;
    }
    const std::optional<LogShape> shape = shape_of(line, read.error);
    if (!shape)
        return read;

    DriveLog log;
    log.gps_columns = *shape != LogShape::plain;
    log.sector_columns = *shape == LogShape::sectors;
    for (int v = 0; v < CSV_VALUE_COLUMNS; ++v)
        log.value_titles.emplace_back(LOG_column_title(1 + static_cast<std::size_t>(v)));
    if (!clock_steps_path.empty()) {
        ClockStepsRead steps = CLOCK_STEPS_read(clock_steps_path);
        if (!steps.error.empty()) {
            read.error = "its clock steps file " + clock_steps_path + " cannot be used: " + steps.error;
            return read;
        }
        log.clock_steps = std::move(steps.steps);
    }

    std::int64_t first_us = 0;
    for (;;) {
        next = lines.next(line);
        if (next == CsvLines::Next::end)
            break;
        const std::string where = "line " + std::to_string(lines.number());
        if (next == CsvLines::Next::failed) {
            read.error = where + " cannot be read: " + std::strerror(lines.error());
            return read;
        }
        if (next == CsvLines::Next::too_long) {
            read.error = where + " cannot be read: it is longer than " + std::to_string(CSV_LINE_MAX_BYTES) + " bytes";
            return read;
        }
        DriveRow row;
        std::int64_t date_ms = 0;
        const std::string fault = read_row(line, *shape, row, date_ms);
        if (!fault.empty()) {
            if (!lines.had_break()) {
                log.last_line_cut = true;
                break;
            }
            read.error = where + " cannot be read: " + fault;
            return read;
        }
        const std::int64_t date_us = date_ms * 1000 - steps_before_us(log.clock_steps, lines.number());
        if (log.rows.empty()) {
            first_us = date_us;
            log.start_date = CSV_date_text(static_cast<std::int64_t>(std::llround(static_cast<double>(date_us) / 1000)));
        }
        row.time_s = static_cast<double>(date_us - first_us) / 1e6;
        log.rows.push_back(std::move(row));
    }
    if (log.rows.empty()) {
        read.error = "has no data line";
        return read;
    }
    read.log = std::move(log);
    return read;
}

std::optional<std::int64_t> DRIVE_ms_between(std::string_view from, std::string_view to)
{
    const auto from_ms = CSV_date_ms(from), to_ms = CSV_date_ms(to);
    if (!from_ms || !to_ms)
        return std::nullopt;
    return *to_ms - *from_ms;
}
