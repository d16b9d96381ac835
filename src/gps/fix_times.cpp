#include "gps/fix_times.hpp"

#include <cmath>

double FixTimes::off_s(const Seen& before, double time_s, std::int64_t arrival_ms)
{
    return time_s - (before.time_s + static_cast<double>(arrival_ms - before.arrival_ms) / 1000.0);
}

bool FixTimes::follows(const Seen& before, double time_s, std::int64_t arrival_ms)
{
    return std::fabs(off_s(before, time_s, arrival_ms)) <= GPS_FIX_TIME_JUMP_S;
}

FixTime FixTimes::judge(double time_s, std::int64_t arrival_ms)
{
    if (!newest_s_ || follows(Seen{*newest_s_, newest_arrival_ms_}, time_s, arrival_ms)) {
        candidate_.reset();
        candidates_ = 0;
        if (newest_s_ && time_s <= *newest_s_)
            return FixTime::repeated;
        newest_s_ = time_s;
        newest_arrival_ms_ = arrival_ms;
        return FixTime::taken;
    }
    // Far from the fixes taken: one more of a run that agrees, or the
    // first of a new run.
    if (candidate_ && time_s > candidate_->time_s && follows(*candidate_, time_s, arrival_ms))
        ++candidates_;
    else
        candidates_ = 1;
    candidate_ = Seen{time_s, arrival_ms};
    if (candidates_ < GPS_FIX_TIME_RESYNC_FIXES) {
        ++outliers_;
        return FixTime::outlier;
    }
    candidate_.reset();
    candidates_ = 0;
    step_s_ = off_s(Seen{*newest_s_, newest_arrival_ms_}, time_s, arrival_ms);
    newest_s_ = time_s;
    newest_arrival_ms_ = arrival_ms;
    return FixTime::stepped;
}
