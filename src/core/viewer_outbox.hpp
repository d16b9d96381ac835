// The viewer: whether it shows pictures, and the picture on its way from the
// compositor to the main thread, which alone may call the window. The
// compositor never waits on the window: it only copies its picture in under
// a short lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <opencv2/core/mat.hpp>

class ViewerOutbox {
public:
    // Without a window (no display) nobody sees the viewer: no picture is
    // ever made for it, whether it is on or not.
    explicit ViewerOutbox(bool window = true) : window_(window) {}

    bool has_window() const { return window_; }

    // The V key switches it; while it is off nothing is posted, so the
    // window keeps its last picture.
    bool enabled() const { return enabled_.load(); }
    void set_enabled(bool enabled) { enabled_.store(enabled); }

    // A viewer picture is to be made and posted: a window, the viewer on.
    bool wanted() const { return window_ && enabled(); }

    // Compositor side: replaces the waiting picture with a copy of this one.
    void post(const cv::Mat& picture);

    // Main thread side: hands the newest picture over in `into` when one
    // has been posted since the last take. Each picture is taken once.
    bool take(cv::Mat& into);

private:
    const bool window_;
    std::atomic<bool> enabled_{false};
    std::mutex mutex_;
    cv::Mat waiting_;
    std::uint64_t posted_ = 0;
    std::uint64_t taken_ = 0;
};
