#include "core/log_queue.hpp"

LogQueue::LogQueue(std::size_t capacity) : ring_(capacity) {}

void LogQueue::count_dropped(const LogRecord& record)
{
    if (std::holds_alternative<EcuLogRecord>(record))
        ++counts_.ecu_dropped;
    else
        ++counts_.gps_dropped;
}

bool LogQueue::push(const LogRecord& record)
{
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
        ring_[(first_ + count_) % ring_.size()] = record;
        ++count_;
    }
    arrived_.notify_one();
    return true;
}

bool LogQueue::pop(LogRecord& into, std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    if (!arrived_.wait(lock, stop, [this] { return count_ > 0; }))
        return false;
    into = ring_[first_];
    first_ = (first_ + 1) % ring_.size();
    --count_;
    return true;
}

void LogQueue::drop_queued()
{
    std::lock_guard lock(mutex_);
    for (; count_ > 0; --count_) {
        count_dropped(ring_[first_]);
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
