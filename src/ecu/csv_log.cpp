#include "ecu/csv_log.hpp"

#include <array>
#include <optional>

namespace {

// What fills each value column: a channel, or the gear when empty.
using Column = std::optional<Channel>;

constexpr std::array<Column, CSV_VALUE_COLUMNS> log_columns()
{
    std::array<Column, CSV_VALUE_COLUMNS> columns{};
    for (const ChannelRow& row : CHANNELS)
        columns[row.csv_column] = row.channel;
    return columns;
}

constexpr std::array<Column, CSV_VALUE_COLUMNS> COLUMNS = log_columns();

// Flushes the line; false when it or anything before it failed.
bool finish_line(std::FILE* out)
{
    const bool flushed = std::fflush(out) == 0;
    return flushed && !std::ferror(out);
}

}  // namespace

bool SSM_csv_header(std::FILE* out)
{
    std::fputs("\"Date\",", out);
    for (const Column& column : COLUMNS)
        std::fprintf(out, "\"%s\",", column ? CHANNEL_row(*column).csv_title : GEAR_CSV_TITLE);
    std::fputs("\n", out);
    return finish_line(out);
}

bool SSM_csv_line(std::FILE* out, const LocalTime& when, const StatRecord& stat)
{
    std::fprintf(out, "\"%04d/%02d/%02d %02d:%02d:%02d.%03d\",", when.year, when.month, when.day,
                 when.hour, when.minute, when.second, when.millisecond);
    for (const Column& column : COLUMNS) {
        if (column)
            std::fprintf(out, "\"%f\",", stat[*column].value);
        else
            std::fprintf(out, "\"%d\",", static_cast<int>(stat.gear));
    }
    std::fprintf(out, "\n");
    return finish_line(out);
}
