#include "core/log_queue.hpp"

LogLapColumns LOG_lap_columns(const LapTimerView& laps, const SectorProgress& sectors)
{
    return LogLapColumns{laps.lap_number(), laps.laps_completed, laps.last_lap_ms, laps.last_lap_timed, sectors};
}

LogQueue::LogQueue(std::size_t capacity, LogLapSources sources) : sources_(sources), ring_(capacity) {}

LogLapColumns LogQueue::lap_columns_now() const
{
    LogLapColumns laps;
    if (sources_.lap_timer != nullptr)
        laps = LOG_lap_columns(sources_.lap_timer->view());
    if (sources_.gps != nullptr)
        laps.sectors = sources_.gps->sectors();
    return laps;
}

void LogQueue::count_dropped(const LogRecord& record)
{
    if (std::holds_alternative<EcuLogRecord>(record))
        ++counts_.ecu_dropped;
    else
        ++counts_.gps_dropped;
}

bool LogQueue::push(const LogRecord& record)
{
    // Read before this queue's lock is taken, so no thread holds two.
    const LogLapColumns laps = lap_columns_now();
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        if (std::holds_alternative<EcuLogRecord>(record))
            ++counts_.ecu_offered;
        else
            ++counts_.gps_offered;
        if (count_ == ring_.size()) {
            count_dropped(record);
            return false;
        }
        ring_[(first_ + count_) % ring_.size()] = Stamped{record, laps};
        ++count_;
    }
    arrived_.notify_one();
    return true;
}

bool LogQueue::pop(LogRecord& into, std::stop_token stop)
{
    LogLapColumns unused;
    return pop(into, unused, stop);
}

bool LogQueue::pop(LogRecord& into, LogLapColumns& laps, std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    if (!arrived_.wait(lock, stop, [this] { return count_ > 0; }))
        return false;
    into = ring_[first_].record;
    laps = ring_[first_].laps;
    first_ = (first_ + 1) % ring_.size();
    --count_;
    return true;
}

void LogQueue::drop_queued()
{
    std::lock_guard lock(mutex_);
    for (; count_ > 0; --count_) {
        count_dropped(ring_[first_].record);
        first_ = (first_ + 1) % ring_.size();
    }
}

void LogQueue::close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    count_ = 0;
}

LogQueueCounts LogQueue::counts() const
{
    std::lock_guard lock(mutex_);
    return counts_;
}
