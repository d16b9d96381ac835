// Sectors of the laps the lap tracker times: the lines between them (the
// configuration's, or laid across the first best lap's path at equal shares
// of its distance and kept for every later lap), each pass of them found
// and timed like the start/finish line's (core/lap_line.hpp: the same
// interpolation, refinement and rules against false passes), each sector's
// time and its split against the same sector of the best lap. Pure like
// the tracker: no thread, no clock but the fixes' own times.
#pragma once

#include "core/lap_line.hpp"
#include "gps/gps_settings.hpp"
#include "gps/lap_tracker.hpp"

#include <optional>
#include <vector>

// A sector that ended.
struct SectorEvent {
    int sector = 0;                 // from 1
    double end_s = 0;               // its end on the receiver's clock
    std::optional<double> time_s;   // nothing: not timed (a line missed, an outage)
    std::optional<double> split_s;  // against the best lap's same sector: ahead below 0
};

// The passes of a lap's sector lines, in lap order: each fix pair is tried
// against the lines not yet passed, the first that counts wins (a line
// missed leaves its sector without a time). A timed pass is settled once
// the fixes to refine its moment have come, as the start/finish line's.
class SectorPasses {
public:
    struct Found {
        std::size_t line = 0;  // index of the line passed
        bool timed = true;
        double time_s = 0;
    };

    // New lines (none: nothing is looked for); the fixes seen are forgotten.
    void set_lines(std::vector<LapLine> lines);
    std::size_t line_count() const { return lines_.size(); }

    // A new lap: every line to be passed again, from the fixes after this one.
    void begin_lap();
    // The lap is no longer followed (untimed, or ended): nothing is looked for.
    void stop();
    // One fix; the passes settled with it, in order.
    std::vector<Found> feed(const GpsFix& fix);
    // The pass still waiting for its fixes, settled with those there are.
    std::optional<Found> flush();

private:
    Found settle();

    struct Line {
        LapLine line;
        int direction = 0;  // set by its first timed pass
    };
    std::vector<Line> lines_;
    bool following_ = false;
    std::size_t next_ = 0;
    std::optional<GpsFix> previous_;
    std::vector<GpsFix> recent_;
    std::optional<std::pair<std::size_t, LinePass>> pending_;
};

// One lap's sectors as their ends come: which is being driven, when it
// began (nothing: at an untimed pass), the times of those that ended.
struct LapSectors {
    std::size_t current = 0;
    std::optional<double> start_s;
    std::vector<std::optional<double>> times_s;

    LapSectors() = default;
    LapSectors(int count, double start) : start_s(start), times_s(static_cast<std::size_t>(count)) {}
    // Sectors `current` to `through` end at `end_s`: the last of them timed
    // from its start when the pass was timed, the ones before it (their
    // lines missed) without a time. Returns the first sector ended.
    std::size_t end(std::size_t through, double end_s, bool timed);
};

// A lap longer than this many fixes (20 minutes at 20 Hz) is not kept for
// laying the split points on: the car left the track.
inline constexpr std::size_t SECTOR_LAP_FIXES_MAX = 24000;

class SectorSplitter {
public:
    // `line`: the start/finish line; the sectors as the settings say.
    SectorSplitter(const LapLine& line, const GpsSettings& settings);

    // One fix, after the lap tracker has taken it and the lap timer has
    // answered its pass (`lap`: what the tracker said of it; the tracker
    // says whether that lap became the reference). The sectors that ended
    // with it, in order.
    std::vector<SectorEvent> feed(const GpsFix& fix, const std::optional<LapEvent>& lap, const LapTracker& tracker);

    // The sector being driven, from 1; 0 while none is known (before the
    // first timed lap, before the split points are known, in a lap without
    // a time).
    int sector() const;
    int sector_count() const { return count_; }

    // A new session: the best lap's sectors are forgotten (the split points
    // too, when they came from its path).
    void forget_best();
    // The receiver's time stepped: the lap in progress is no longer followed.
    void restart();

private:
    // Whether the lines between the sectors are known (none are needed
    // with one sector).
    bool known() const { return count_ > 0 && passes_.line_count() + 1 == static_cast<std::size_t>(count_); }
    void end_lap(const LapEvent& lap, const LapTracker& tracker, std::vector<SectorEvent>& events);
    void end_sectors(std::size_t through, double end_s, bool timed, std::vector<SectorEvent>& events);
    // The first best lap's sectors: the lines laid across its path, its
    // passes of them found among its fixes.
    void split_best_lap(const LapPath& best, double end_s);

    const LapLine start_line_;
    const bool equal_split_;
    const int count_;
    SectorPasses passes_;
    bool lap_open_ = false;  // a timed lap is followed
    double lap_start_s_ = 0;
    LapSectors lap_;
    std::vector<std::optional<double>> best_sectors_;  // the best lap's
    std::vector<GpsFix> lap_fixes_;  // the lap in progress's
};
