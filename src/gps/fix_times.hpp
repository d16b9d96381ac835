// Which fixes' times are taken, as a pure function of the fixes' times and
// their arrival. A fix no later than the newest taken is the same fix
// reported again, or one out of order: dropped. A fix whose time is far
// from where the newest taken one and the time since it say it should be
// (GPS_FIX_TIME_JUMP_S) is an outlier: one bad date (a fix dated 2100)
// must not hold every later fix back as "older". Outliers are dropped and
// counted, unless the receiver's time really stepped (a week-number
// rollover puts it 1024 weeks or 7 days off) and stays there: after
// GPS_FIX_TIME_RESYNC_FIXES outliers in a row that agree with each other,
// their time is followed.
#pragma once

#include <cstdint>
#include <optional>

// Far beyond any delay of a fix on its way to the program (the receiver's
// computation, the serial line, gpsd: under a second) and any replay run
// faster than it was driven, far below a date's or a week number's step.
inline constexpr double GPS_FIX_TIME_JUMP_S = 60.0;
// Outliers in a row, each where the one before it and the time between
// their arrivals put it, that make the receiver's new time: at 10 Hz half
// a second, at 1 Hz five; one or two bad fixes never make it.
inline constexpr int GPS_FIX_TIME_RESYNC_FIXES = 5;

enum class FixTime {
    taken,     // the next fix in order
    repeated,  // no later than the newest taken: dropped, as ever
    outlier,   // far from the others: dropped and counted
    stepped,   // the receiver's time stepped: taken, the fixes before it forgotten
};

class FixTimes {
public:
    // The verdict on a fix of receiver time `time_s` arriving at
    // `arrival_ms` (monotonic milliseconds).
    FixTime judge(double time_s, std::int64_t arrival_ms);

    std::uint64_t outliers() const { return outliers_; }
    // The latest step: how far the receiver's time moved from where the
    // fixes before it put it.
    double step_s() const { return step_s_; }

private:
    struct Seen {
        double time_s;
        std::int64_t arrival_ms;
    };
    // How far `time_s` lies from where `before` and the time since its
    // arrival put it.
    static double off_s(const Seen& before, double time_s, std::int64_t arrival_ms);
    static bool follows(const Seen& before, double time_s, std::int64_t arrival_ms);

    std::optional<double> newest_s_;
    std::int64_t newest_arrival_ms_ = 0;
    std::optional<Seen> candidate_;  // the latest outlier of a run
    int candidates_ = 0;             // outliers in the run
    std::uint64_t outliers_ = 0;
    double step_s_ = 0;
};
