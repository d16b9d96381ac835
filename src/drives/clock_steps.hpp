// The wall clock's steps during a drive, kept beside its log: a car computer
// without a clock of its own starts in 1970 (or at the time it last saved)
// and is set when the network time comes, minutes into a drive. The log's
// dates follow the clock, the video's FIRST_FRAME_TIME stays on the clock it
// was taken by; this file says where the log's dates jumped and by how much,
// so that a reader lays every line on the video's timeline across a step.
//
// <stem>.clock, written only when the clock steps, a CSV of one line per
// step after its header:
//   "Log line","Step (s)","Before","After"
//   "812","1797000000.123456","1970/01/01 00:01:21.456","2026/12/17 08:21:21.579"
// Log line: the log's first line dated by the new clock (its header is line
// 1); Step: the new clock minus the old; Before and After: that line's date
// on the old clock and on the new.
#pragma once

#include "core/clock.hpp"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* CLOCK_STEPS_HEADER = "\"Log line\",\"Step (s)\",\"Before\",\"After\"\n";

// One step's line, as above.
std::string CLOCK_STEPS_line(std::uint64_t log_line, std::int64_t step_us, std::int64_t wall_after_us);

class ClockStepFile {
public:
    // Nothing is kept with an empty path (a log on standard output).
    explicit ClockStepFile(std::string path) : path_(std::move(path)) {}

    // The clock readings of the line about to be written as the log's line
    // `log_line`: a step since the last line is appended to the file, which
    // is made at the first. A file that cannot be written is said once on
    // standard error; the log goes on.
    void look(std::uint64_t log_line, std::int64_t wall_us, std::int64_t monotonic_us);

    std::uint64_t steps() const { return steps_; }

private:
    void append(const std::string& text);

    const std::string path_;
    ClockStepWatch watch_;
    std::uint64_t steps_ = 0;
    bool failed_ = false;
};

// One step as a reader of the drive takes it from the file.
struct ClockStep {
    std::uint64_t log_line = 0;  // from this line of the log on (its header is line 1)
    std::int64_t step_us = 0;    // the dates are this much later than on the clock before
};

// The steps kept in a <stem>.clock file, in its order. A file that is not
// there holds none (the clock never stepped). `error` says why a file that
// is there cannot be used (and `steps` is then empty).
struct ClockStepsRead {
    std::vector<ClockStep> steps;
    std::string error;
};
ClockStepsRead CLOCK_STEPS_read(const std::string& path);
