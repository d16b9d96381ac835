#include "drives/clock_steps.hpp"

#include "core/file_write.hpp"
#include "core/text_shown.hpp"
#include "drives/csv_fields.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <unistd.h>

std::string CLOCK_STEPS_line(std::uint64_t log_line, std::int64_t step_us, std::int64_t wall_after_us)
{
    const std::string before = CLOCK_log_date(CLOCK_local_time(CLOCK_wall_clock_time(wall_after_us - step_us)));
    const std::string after = CLOCK_log_date(CLOCK_local_time(CLOCK_wall_clock_time(wall_after_us)));
    const std::uint64_t size_us = static_cast<std::uint64_t>(step_us < 0 ? -step_us : step_us);
    char text[160];
    std::snprintf(text, sizeof text, "\"%" PRIu64 "\",\"%s%" PRIu64 ".%06" PRIu64 "\",\"%s\",\"%s\"\n", log_line,
                  step_us < 0 ? "-" : "", size_us / 1000000, size_us % 1000000, before.c_str(), after.c_str());
    return text;
}

void ClockStepFile::look(std::uint64_t log_line, std::int64_t wall_us, std::int64_t monotonic_us)
{
    const std::int64_t step_us = watch_.look(wall_us, monotonic_us);
    if (step_us == 0 || path_.empty())
        return;
    append((steps_ == 0 ? std::string(CLOCK_STEPS_HEADER) : std::string()) +
           CLOCK_STEPS_line(log_line, step_us, wall_us));
    ++steps_;
}

void ClockStepFile::append(const std::string& text)
{
    if (failed_)
        return;
    // Made by the first step, never over a file of someone else's; synced
    // at once, as a step is rare and the file is what joins log and video.
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (steps_ == 0 ? O_CREAT | O_EXCL : 0);
    const int fd = ::open(path_.c_str(), flags, 0644);
    int error = fd >= 0 ? FILE_write_synced(fd, text) : errno;
    if (fd >= 0)
        ::close(fd);
    if (error != 0) {
        failed_ = true;
        std::fprintf(stderr, "Drives: can't keep the clock's steps in %s: %s\n", TEXT_shown(path_).c_str(),
                     std::strerror(error));
    }
}

namespace {

// "1797000000.123456" or "-5.000250" as microseconds, exactly: the step
// has more digits than a double keeps.
std::optional<std::int64_t> step_us_of(std::string_view text)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos || text.size() - point - 1 != 6)
        return std::nullopt;
    const auto whole = CSV_count(text.substr(0, point));
    const auto fraction = CSV_count(text.substr(point + 1));
    // Beyond some 290 000 years the microseconds would not fit.
    constexpr std::uint64_t MAX_WHOLE_S = 9000000000000ULL;
    if (!whole || !fraction || *whole > MAX_WHOLE_S)
        return std::nullopt;
    const auto size_us = static_cast<std::int64_t>(*whole * 1000000 + *fraction);
    return negative ? -size_us : size_us;
}

}  // namespace

ClockStepsRead CLOCK_STEPS_read(const std::string& path)
{
    ClockStepsRead read;
    CsvLines lines(path);
    if (lines.error() == ENOENT)
        return read;
    auto fail = [&](const std::string& reason) {
        read.steps.clear();
        read.error = reason;
        return read;
    };
    std::string line;
    std::vector<std::string_view> fields;
    for (;;) {
        const CsvLines::Next next = lines.next(line);
        if (next == CsvLines::Next::failed)
            return fail(std::strerror(lines.error()));
        if (next == CsvLines::Next::end)
            break;
        const std::string where = "line " + std::to_string(lines.number());
        if (next == CsvLines::Next::too_long)
            return fail(where + " is longer than " + std::to_string(CSV_LINE_MAX_BYTES) + " bytes");
        if (lines.number() == 1) {
            if (line + "\n" != CLOCK_STEPS_HEADER)
                return fail("its first line is not the clock steps' header");
            continue;
        }
        if (!CSV_split(line, fields, CsvEnd::none) || fields.size() != 4)
            return fail(where + " is not four fields in quotes");
        const auto log_line = CSV_count(fields[0]);
        const auto step_us = step_us_of(fields[1]);
        if (!log_line || *log_line < 2 || (!read.steps.empty() && *log_line <= read.steps.back().log_line))
            return fail(where + ": the log line " + CSV_shown(fields[0]) + " is not a line after the last");
        if (!step_us)
            return fail(where + ": the step " + CSV_shown(fields[1]) + " is not seconds with six decimals");
        read.steps.push_back({*log_line, *step_us});
    }
    if (lines.number() == 0)
        return fail("it is empty");
    return read;
}
