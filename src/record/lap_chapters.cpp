/*
 * Marks become closed chapters as they come, while the open lap is held apart as a number and a
 * start time. chapters() adds it to a copy, so asking does not close the lap.
 */
#include "record/lap_chapters.hpp"

#include <algorithm>
#include <cstdio>

std::string CHAPTER_title(int lap, std::optional<std::uint32_t> lap_ms)
{
    char text[48];
    // 3723004 ms gives 62 minutes, 3723 % 60 = 3 seconds and 4 ms: "62:03.004".
    if (lap_ms)
        std::snprintf(text, sizeof text, "Lap %d %02u:%02u.%03u", lap, *lap_ms / 60000, *lap_ms / 1000 % 60,
                      *lap_ms % 1000);
    else
        std::snprintf(text, sizeof text, "Lap %d", lap);
    return text;
}

void LapChapters::mark(const LapMark& mark, std::int64_t time_ms)
{
    time_ms = std::max<std::int64_t>(time_ms, 0);  // marked before the first frame
    switch (mark.kind) {
    case LapMark::Kind::start:
        // A start while a lap is open begins again at lap 1 and adds no chapter for the lap left
        // behind.
        open_ = true;
        lap_ = 1;
        open_since_ms_ = time_ms;
        break;
    case LapMark::Kind::lap:
        if (!open_)
            break;
        closed_.push_back({open_since_ms_, time_ms,
                           CHAPTER_title(lap_, mark.timed ? std::optional(mark.lap_ms) : std::nullopt)});
        ++lap_;
        open_since_ms_ = time_ms;
        break;
    case LapMark::Kind::stop:
        if (!open_)
            break;
        closed_.push_back({open_since_ms_, time_ms, CHAPTER_title(lap_)});
        open_ = false;
        break;
    }
}

std::vector<Chapter> LapChapters::chapters(std::int64_t end_ms) const
{
    std::vector<Chapter> all = closed_;
    // An end before the lap's start is raised to it, giving a chapter of no length.
    if (open_)
        all.push_back({open_since_ms_, std::max(end_ms, open_since_ms_), CHAPTER_title(lap_)});
    return all;
}
