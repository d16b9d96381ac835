/*
 * Two queues of indices under one mutex carry the pictures round: a claim takes from the free one,
 * pass_on appends to the waiting one, next takes from that, and give_back returns the index. An
 * index in neither queue belongs to whoever took it, which is why frame() needs no lock.
 */
#include "record/frame_handoff.hpp"

#include <opencv2/core.hpp>

FrameHandoff::FrameHandoff(std::size_t depth, cv::Size size) : frames_(depth)
{
    for (std::size_t i = 0; i < depth; ++i) {
        try {
            // If this allocation throws, the picture stays empty but its index still goes round,
            // so whoever claims it may get an empty picture.
            frames_[i].picture = cv::Mat(size, CV_8UC3, cv::Scalar::all(0));
        } catch (const cv::Exception&) {
        }
        free_.push_back(i);
    }
}

std::optional<std::size_t> FrameHandoff::claim()
{
    std::lock_guard lock(mutex_);
    if (free_.empty()) {
        ++dropped_;
        return std::nullopt;
    }
    std::size_t index = free_.front();
    free_.pop_front();
    return index;
}

std::optional<std::size_t> FrameHandoff::claim_waiting(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    // After a stop the wait returns what the predicate says: a picture already free is still
    // handed out, and only an empty queue gives nothing.
    if (!ready_.wait(lock, stop, [this] { return !free_.empty(); }))
        return std::nullopt;
    std::size_t index = free_.front();
    free_.pop_front();
    return index;
}

void FrameHandoff::pass_on(std::size_t index)
{
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(index);
        ++passed_on_;
    }
    ready_.notify_one();
}

std::optional<std::size_t> FrameHandoff::next(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    ready_.wait(lock, stop, [this] { return !waiting_.empty(); });
    if (waiting_.empty())
        return std::nullopt;
    std::size_t index = waiting_.front();
    waiting_.pop_front();
    return index;
}

void FrameHandoff::give_back(std::size_t index)
{
    {
        std::lock_guard lock(mutex_);
        free_.push_back(index);
    }
    // The encoder waits on the same condition for pictures passed on: both
    // sides wake and look at their own queue.
    ready_.notify_all();
}

std::uint64_t FrameHandoff::passed_on() const
{
    std::lock_guard lock(mutex_);
    return passed_on_;
}

std::uint64_t FrameHandoff::dropped() const
{
    std::lock_guard lock(mutex_);
    return dropped_;
}
