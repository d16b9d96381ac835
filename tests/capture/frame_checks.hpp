// Looking at grabbed frames: pixels, colours within a tolerance, waiting
// for a newer frame.
#pragma once

#include "capture/capture.hpp"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <span>
#include <stop_token>
#include <thread>
#include <vector>

// The capture module, its results given as the numbers the documentation
// gives for them.
class NumberedCapture {
public:
    int open(std::uint32_t format, int width, int height, double fps, std::stop_token stop = {})
    {
        return CAP_code(module.open(format, width, height, fps, stop));
    }
    int check(int index) const { return CAP_code(module.check(index)); }
    int frame_size(int index) const { return module.frame_size(index); }
    int grab(int index, std::span<std::uint8_t> destination, FrameInfo* info = nullptr) const
    {
        return CAP_code(module.grab(index, destination, info));
    }
    int close() { return CAP_code(module.close()); }
    int count() const { return module.count(); }

    CaptureModule module;
};

struct Bgr {
    int b, g, r;
};

inline Bgr pixel(const std::vector<std::uint8_t>& frame, int width, int x, int y)
{
    const std::uint8_t* p = &frame[(static_cast<std::size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
}

inline Bgr pixel_of(const cv::Mat& picture, int x, int y)
{
    const cv::Vec3b p = picture.at<cv::Vec3b>(y, x);
    return {p[0], p[1], p[2]};
}

// Colours through a codec or a colour space conversion come back close,
// not equal.
inline ::testing::AssertionResult near(Bgr got, Bgr want, int tolerance = 16)
{
    if (std::abs(got.b - want.b) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.r - want.r) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << got.b << "," << got.g << "," << got.r
                                         << ") is not near (" << want.b << "," << want.g << "," << want.r << ")";
}

// Grabs until the frame's sequence passes `after` (the newest frame is
// replaced as frames come); 0 when none came before the deadline.
inline std::uint64_t grab_newer(const NumberedCapture& cap, int index, std::vector<std::uint8_t>& frame,
                                std::uint64_t after, std::chrono::seconds patience = std::chrono::seconds(10))
{
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        FrameInfo info{};
        if (cap.grab(index, frame, &info) == 0 && info.sequence > after)
            return info.sequence;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

