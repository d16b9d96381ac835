#include "core/viewer_outbox.hpp"

#include <utility>

void ViewerOutbox::post(const cv::Mat& picture)
{
    std::lock_guard lock(mutex_);
    // Same size every frame, so the buffer is allocated once.
    picture.copyTo(waiting_);
    ++posted_;
}

bool ViewerOutbox::take(cv::Mat& into)
{
    std::lock_guard lock(mutex_);
    if (posted_ == taken_)
        return false;
    // The main thread's previous picture becomes the next buffer to post
    // into: same size, so neither side copies or allocates again.
    std::swap(waiting_, into);
    taken_ = posted_;
    return true;
}
