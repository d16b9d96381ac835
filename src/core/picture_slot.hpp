// The hand-off of one picture from a publishing thread to its readers.
//
// A reader registers and takes the slot's picture in one step, uses it once
// and unregisters. The publisher owns two pictures, fills the one the slot
// does not refer to and swaps it in only when no reader is registered, so no
// picture is ever written while a reader holds it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

template <class Picture>
class PictureSlot {
public:
    // One registration as a reader; unregisters when it goes out of scope.
    class Lease {
    public:
        explicit Lease(PictureSlot& slot) : slot_(slot)
        {
            std::lock_guard lock(slot_.mutex_);
            ++slot_.readers_;
            picture_ = slot_.picture_;
            stamp_us_ = slot_.stamp_us_;
            number_ = slot_.number_;
        }
        ~Lease()
        {
            bool last = false;
            {
                std::lock_guard lock(slot_.mutex_);
                last = --slot_.readers_ == 0;
            }
            if (last)
                slot_.changed_.notify_all();
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        // Null until the first publication.
        const Picture* get() const { return picture_; }
        explicit operator bool() const { return picture_ != nullptr; }
        const Picture& operator*() const { return *picture_; }
        const Picture* operator->() const { return picture_; }
        // The time the publisher gave the picture.
        std::int64_t stamp_us() const { return stamp_us_; }
        // The number the publisher gave it (a picture's number repeats when
        // it shows the same camera frame).
        std::uint64_t number() const { return number_; }

    private:
        PictureSlot& slot_;
        const Picture* picture_ = nullptr;
        std::int64_t stamp_us_ = 0;
        std::uint64_t number_ = 0;
    };

    Lease read() { return Lease(*this); }

    // Waits until no reader is registered (readers hold a picture for one
    // resize), then makes the slot refer to the picture, with its time (the
    // monotonic microseconds at which it was made, for a publisher that
    // keeps them) and its number (0: none).
    void publish(const Picture* picture, std::int64_t stamp_us = 0, std::uint64_t number = 0)
    {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return readers_ == 0; });
            picture_ = picture;
            stamp_us_ = stamp_us;
            number_ = number;
        }
        changed_.notify_all();
    }

    // Waits until a picture has been published. False when a stop was
    // requested first.
    bool wait_published(std::stop_token stop)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait(lock, stop, [this] { return picture_ != nullptr; });
    }

    bool empty() const
    {
        std::lock_guard lock(mutex_);
        return picture_ == nullptr;
    }

    int readers() const
    {
        std::lock_guard lock(mutex_);
        return readers_;
    }

private:
    mutable std::mutex mutex_;
    // A reader leaving and a publication: the publisher waits for the one,
    // a consumer's start for the other.
    std::condition_variable_any changed_;
    int readers_ = 0;
    const Picture* picture_ = nullptr;
    std::int64_t stamp_us_ = 0;
    std::uint64_t number_ = 0;
};

// The publisher's two pictures, filled in strict turn.
template <class Picture>
struct PicturePair {
    Picture images[2];
    int next = 0;

    Picture& to_fill() { return images[next]; }
    void advance() { next = 1 - next; }
};
