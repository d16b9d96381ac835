// The hand-off between the recording and encoding threads: the recording
// side never waits, drops and counts when every picture is taken, and the
// encoding side gets every picture passed on, in order, also after a stop.
#include "record/frame_handoff.hpp"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <thread>
#include <vector>

namespace {

const cv::Size SIZE(16, 8);

TEST(FrameHandoff, TheRecordingSideDropsAndCountsWhenEveryPictureIsTaken)
{
    FrameHandoff handoff(3, SIZE);
    std::vector<std::size_t> taken;
    for (int i = 0; i < 3; ++i) {
        auto index = handoff.claim();
        ASSERT_TRUE(index);
        EXPECT_EQ(handoff.frame(*index).picture.size(), SIZE);
        EXPECT_EQ(cv::countNonZero(handoff.frame(*index).picture.reshape(1)), 0) << "black to begin with";
        taken.push_back(*index);
    }
    EXPECT_FALSE(handoff.claim());
    EXPECT_FALSE(handoff.claim());
    EXPECT_EQ(handoff.dropped(), 2u);

    handoff.pass_on(taken[0]);
    EXPECT_FALSE(handoff.claim()) << "passed on is not yet free";
    std::stop_source never;
    auto next = handoff.next(never.get_token());
    ASSERT_EQ(next, taken[0]);
    handoff.give_back(*next);
    EXPECT_EQ(handoff.claim(), taken[0]) << "given back, it is free again";
    EXPECT_EQ(handoff.dropped(), 3u);
    EXPECT_EQ(handoff.passed_on(), 1u);
}

TEST(FrameHandoff, PicturesComeOutInTheOrderPassedOnAndWhatWaitsStillComesOutAfterAStop)
{
    FrameHandoff handoff(4, SIZE);
    std::vector<std::size_t> passed;
    for (int i = 0; i < 3; ++i) {
        auto index = handoff.claim();
        ASSERT_TRUE(index);
        handoff.frame(*index).frame_ms = i * 33;
        handoff.pass_on(*index);
        passed.push_back(*index);
    }
    std::stop_source stop;
    ASSERT_EQ(handoff.next(stop.get_token()), passed[0]);
    stop.request_stop();
    for (int i = 1; i < 3; ++i) {
        auto index = handoff.next(stop.get_token());
        ASSERT_EQ(index, passed[i]);
        EXPECT_EQ(handoff.frame(*index).frame_ms, i * 33);
    }
    EXPECT_FALSE(handoff.next(stop.get_token())) << "stopped and nothing waiting";
}

// Two threads as the recorder runs them: every picture passed on reaches
// the encoding side, once, with what was written into it, and a stop ends
// the encoding side's wait.
TEST(FrameHandoff, EveryPicturePassedOnReachesTheEncodingThreadOnce)
{
    constexpr int FRAMES = 2000;
    FrameHandoff handoff(2, SIZE);
    std::vector<std::int64_t> seen;
    std::jthread encoder([&](std::stop_token stop) {
        while (auto index = handoff.next(stop)) {
            seen.push_back(handoff.frame(*index).frame_ms);
            handoff.give_back(*index);
        }
    });
    std::vector<std::int64_t> passed;
    for (int i = 0; i < FRAMES; ++i) {
        if (auto index = handoff.claim()) {
            handoff.frame(*index).frame_ms = i;
            handoff.pass_on(*index);
            passed.push_back(i);
        } else {
            std::this_thread::yield();
        }
    }
    encoder.request_stop();
    encoder.join();
    EXPECT_EQ(seen, passed);
    EXPECT_EQ(passed.size() + handoff.dropped(), static_cast<std::size_t>(FRAMES));
    EXPECT_EQ(handoff.passed_on(), passed.size());
}

}  // namespace
