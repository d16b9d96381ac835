// The hand-off of one picture from a publishing thread to its readers.
//
// A reader registers and takes the slot's picture in one step, uses it once
// and unregisters. The publisher owns two pictures, fills the one the slot
// does not refer to and swaps it in only when no reader is registered, so no
// picture is ever written while a reader holds it.
#pragma once

#include "core/platform.hpp"

#include <mutex>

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
        }
        ~Lease()
        {
            std::lock_guard lock(slot_.mutex_);
            --slot_.readers_;
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        // Null until the first publication.
        const Picture* get() const { return picture_; }
        explicit operator bool() const { return picture_ != nullptr; }
        const Picture& operator*() const { return *picture_; }
        const Picture* operator->() const { return picture_; }

    private:
        PictureSlot& slot_;
        const Picture* picture_ = nullptr;
    };

    Lease read() { return Lease(*this); }

    // Waits, in steps of one millisecond, until no reader is registered, then
    // makes the slot refer to the picture.
    void publish(const Picture* picture)
    {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (readers_ == 0) {
                    picture_ = picture;
                    return;
                }
            }
            sleep_ms(PUBLISH_RETRY_MS);
        }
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
    // Readers hold a picture for one resize, well under a millisecond.
    static constexpr unsigned PUBLISH_RETRY_MS = 1;

    mutable std::mutex mutex_;
    int readers_ = 0;
    const Picture* picture_ = nullptr;
};

// The publisher's two pictures, filled in strict turn.
template <class Picture>
struct PicturePair {
    Picture images[2];
    int next = 0;

    Picture& to_fill() { return images[next]; }
    void advance() { next = 1 - next; }
};
