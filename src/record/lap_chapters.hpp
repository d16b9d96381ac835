// The laps as chapters of the recording: a start (S) opens lap 1, each lap
// mark (L) closes a lap, titled with its number and time ("Lap 3
// 01:23.456"), and opens the next; a stop closes the lap in progress. A lap
// still open when the recording ends closes there, titled without a time.
#pragma once

#include "core/laptimer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Chapter {
    std::int64_t start_ms = 0;  // from the first frame
    std::int64_t end_ms = 0;
    std::string title;
};

class LapChapters {
public:
    // A mark of the lap timer, at time_ms from the first frame.
    void mark(const LapMark& mark, std::int64_t time_ms);

    // Every chapter, an open lap closed at end_ms.
    std::vector<Chapter> chapters(std::int64_t end_ms) const;

private:
    std::vector<Chapter> closed_;
    bool open_ = false;
    int lap_ = 0;  // the lap in progress, from 1
    std::int64_t open_since_ms_ = 0;
};

// "Lap 3 01:23.456": minutes go on past 59. "Lap 3" for a lap without a
// time (still open, ended by a stop, or a pass in a GPS outage).
std::string CHAPTER_title(int lap, std::optional<std::uint32_t> lap_ms = std::nullopt);
