#include "core/viewer_outbox.hpp"

ViewerOutbox viewer_outbox;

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
    waiting_.copyTo(into);
    taken_ = posted_;
    return true;
}
