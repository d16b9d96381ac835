// The capture module against real GStreamer sources named through
// KANTREL_CAMERA_n. (GStreamer's own locking is invisible to the thread
// sanitizer, so the thread hand-offs are checked with video files, in
// test_capture_files.cpp.)
#include "capture/capture.hpp"
#include "frame_checks.hpp"
#include "test_sources.hpp"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace test_sources;
using Clock = std::chrono::steady_clock;

namespace {

// With these sizes a frame is 320 * 240 * 3 = 230400 bytes, and a third of the height is exactly
// row 80.
constexpr int W = 320;
constexpr int H = 240;

class CaptureModule : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves a test early. The result is ignored because a test may
    // already have closed the module, and close then gives 1.
    void TearDown() override { cap.close(); }
    NumberedCapture cap;
    // Exactly one frame long, the least that grab accepts. The parentheses make the number a
    // length; in braces it would be an element value.
    std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(W * H * 3);
};

TEST_F(CaptureModule, DeliversTopDownBlueGreenRedFramesOfTheAskedSize)
{
    NamedSources sources({blue_over_red(W, H)});
    ASSERT_EQ(cap.open(CAP_FORMAT_BGR24, W, H, 30.0), 0);
    EXPECT_EQ(cap.count(), 1);
    EXPECT_EQ(cap.check(0), 0);
    EXPECT_EQ(cap.frame_size(0), W * H * 3);

    // There is no wait before this grab: an open that succeeds has already seen a first frame.
    ASSERT_EQ(cap.grab(0, frame), 0);
    EXPECT_TRUE(near(pixel(frame, W, 0, 0), {255, 0, 0})) << "row 0 is the top of the picture, blue";
    // The band ends at H / 3 = 80, so rows 78 and 82 are checked. Staying two rows off the edge
    // keeps colours blended there out of the test, and the opposite columns show that the band
    // spans the width.
    EXPECT_TRUE(near(pixel(frame, W, W - 1, H / 3 - 2), {255, 0, 0}));
    EXPECT_TRUE(near(pixel(frame, W, 0, H / 3 + 2), {0, 0, 255})) << "below the band the picture is red";
    EXPECT_TRUE(near(pixel(frame, W, W - 1, H - 1), {0, 0, 255}));
}

TEST_F(CaptureModule, NewestFrameIsReplacedAsFramesComeAndMayBeGrabbedTwice)
{
    NamedSources sources({moving(W, H)});
    ASSERT_EQ(cap.open(CAP_FORMAT_BGR24, W, H, 30.0), 0);
    FrameInfo first{}, second{};
    ASSERT_EQ(cap.grab(0, frame, &first), 0);
    ASSERT_EQ(cap.grab(0, frame, &second), 0);
    EXPECT_GE(first.sequence, 1u);
    EXPECT_GE(second.sequence, first.sequence) << "a quick second grab gives the same frame or a newer one";
    // On a timeout grab_newer returns 0, which cannot exceed the earlier number, so a stalled
    // source fails here too.
    EXPECT_GT(grab_newer(cap, 0, frame, second.sequence), second.sequence) << "the source's next frames arrive";
}

TEST_F(CaptureModule, NamedSourcesOfOtherSizesAndFormatsAreTurnedIntoTheAskedPicture)
{
    struct Case {
        const char* legend;
        std::string source;
        Bgr top, bottom;
        // Rows that leave this out get 16. The grey row asks for 2, so its channels must lie
        // within 233 to 237.
        int tolerance = 16;
    };
    // The third row's source is 320 x 180 (240 / 4 * 3), wider in proportion than the picture
    // asked for.
    const Case cases[] = {
        {"twice the size: shrunk", blue_over_red(2 * W, 2 * H), {255, 0, 0}, {0, 0, 255}},
        {"half the size: enlarged", blue_over_red(W / 2, H / 2), {255, 0, 0}, {0, 0, 255}},
        {"other proportions: stretched", blue_over_red(W, H / 4 * 3), {255, 0, 0}, {0, 0, 255}},
        // grey levels pass through a limited-range conversion: white is 235
        {"grey frames: three equal channels", solid(W, H, argb(255, 255, 255), "GRAY8"), {235, 235, 235}, {235, 235, 235}, 2},
        {"frames with alpha: alpha dropped", solid(W, H, argb(0, 255, 0), "BGRA"), {0, 255, 0}, {0, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        NamedSources sources({c.source});
        ASSERT_EQ(cap.open(CAP_FORMAT_BGR24, W, H, 30.0), 0);
        EXPECT_EQ(cap.frame_size(0), W * H * 3);
        ASSERT_EQ(cap.grab(0, frame), 0);
        // The outermost rows are looked at because a picture fitted with bars, not stretched,
        // would show the bars there.
        EXPECT_TRUE(near(pixel(frame, W, W / 2, 0), c.top, c.tolerance));
        EXPECT_TRUE(near(pixel(frame, W, W / 2, H - 1), c.bottom, c.tolerance));
        // The next case needs a closed module, as open gives 1 while it is still open.
        EXPECT_EQ(cap.close(), 0);
    }
}

TEST_F(CaptureModule, SourcesAreNumberedInTheOrderOfTheirVariables)
{
    // argb takes red first while Bgr lists blue first, so argb(255, 0, 0) is expected below as {0,
    // 0, 255}.
    NamedSources sources({solid(W, H, argb(255, 0, 0)), solid(W, H, argb(0, 0, 255))});
    ASSERT_EQ(cap.open(CAP_FORMAT_BGR24, W, H, 30.0), 0);
    ASSERT_EQ(cap.count(), 2);
    ASSERT_EQ(cap.grab(0, frame), 0);
    EXPECT_TRUE(near(pixel(frame, W, 5, 5), {0, 0, 255})) << "device 0 is KANTREL_CAMERA_0 (red)";
    ASSERT_EQ(cap.grab(1, frame), 0);
    EXPECT_TRUE(near(pixel(frame, W, 5, 5), {255, 0, 0})) << "device 1 is KANTREL_CAMERA_1 (blue)";
    // With two devices the valid numbers are 0 and 1, so 2 is the first one outside.
    EXPECT_EQ(cap.check(2), 2);
}

TEST_F(CaptureModule, NumbersOfCheckGrabAndFrameSizeOutsideTheDevices)
{
    struct Case {
        const char* legend;
        bool open;
        int index;
        // The two calls number their failures differently: check tells a closed module (1) from a
        // missing device (2), while grab gives 1 for both.
        int check, grab;
    };
    // The closed cases must come first: once a row has opened the module, it stays open for the
    // rows after it.
    const Case cases[] = {
        {"before open, device 0", false, 0, 1, 1},
        {"before open, device -1", false, -1, 1, 1},
        {"open, device -1", true, -1, 2, 1},
        {"open, device count", true, 1, 2, 1},
        {"open, device 8", true, 8, 2, 1},
    };
    NamedSources sources({solid(W, H, argb(0, 0, 0))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        // Opens at the first row that needs it only; a second open would give 1 and end the test.
        if (c.open && cap.check(0) != 0) {
            ASSERT_EQ(cap.open(CAP_FORMAT_BGR24, W, H, 30.0), 0);
        }
        // The source is black, so a frame written by mistake would replace the sevens with values
        // near 0.
        frame.assign(frame.size(), 7);
        EXPECT_EQ(cap.check(c.index), c.check);
        EXPECT_EQ(cap.grab(c.index, frame), c.grab);
        EXPECT_EQ(cap.frame_size(c.index), 0);
        EXPECT_EQ(frame, std::vector<std::uint8_t>(frame.size(), 7)) << "nothing written";
    }
}

TEST_F(CaptureModule, GrabRefusesADestinationSmallerThanAFrame)
{
    NamedSources sources({solid(W, H, argb(0, 0, 0))});
    ASSERT_EQ(cap.open(CAP_FORMAT_BGR24, W, H, 30.0), 0);
    std::vector<std::uint8_t> short_by_one(W * H * 3 - 1, 7);
    // 230399 bytes are refused whole, not filled as far as they go, and with 2, not the 1 of a
    // missing device.
    EXPECT_EQ(cap.grab(0, short_by_one), 2);
    EXPECT_EQ(short_by_one, std::vector<std::uint8_t>(W * H * 3 - 1, 7)) << "nothing written";
}

TEST_F(CaptureModule, OpenAndCloseTwice)
{
    NamedSources sources({solid(W, H, argb(0, 0, 0))});
    EXPECT_EQ(cap.open(CAP_FORMAT_BGR24, W, H, 30.0), 0);
    EXPECT_EQ(cap.open(CAP_FORMAT_BGR24, W, H, 30.0), 1) << "already open: nothing done";
    EXPECT_EQ(cap.count(), 1);
    EXPECT_EQ(cap.close(), 0);
    // Closing a closed module is harmless but reported, with the same 1 that check gives.
    EXPECT_EQ(cap.close(), 1);
    EXPECT_EQ(cap.check(0), 1);
    EXPECT_EQ(cap.open(CAP_FORMAT_BGR24, W, H, 30.0), 0) << "a closed module opens again";
}

TEST_F(CaptureModule, OpenFailuresLeaveTheModuleClosed)
{
    struct Case {
        const char* legend;
        std::vector<std::string> sources;
        std::uint32_t format;
        int width, height;
        int result;
    };
    // The last row would need 40000 * 40000 * 3 = 4800000000 bytes, beyond the int that frame_size
    // returns. In the third row the first source is good, so the failure of the second must undo
    // it.
    const Case cases[] = {
        {"a named file that does not exist", {"/nonexistent/drive.mp4"}, CAP_FORMAT_BGR24, W, H, 7},
        {"a pipeline with an unknown element", {"nosuchelement ! appsink"}, CAP_FORMAT_BGR24, W, H, 7},
        {"the second of two sources fails", {solid(W, H, argb(0, 0, 0)), "/nonexistent/b.mp4"}, CAP_FORMAT_BGR24, W, H, 7},
        {"a pixel format other than BGR24", {solid(W, H, argb(0, 0, 0))}, 0x56595559 /* YUYV */, W, H, 13},
        {"zero width", {solid(W, H, argb(0, 0, 0))}, CAP_FORMAT_BGR24, 0, H, 11},
        {"negative height", {solid(W, H, argb(0, 0, 0))}, CAP_FORMAT_BGR24, W, -1, 11},
        {"a frame too big to count in bytes", {solid(W, H, argb(0, 0, 0))}, CAP_FORMAT_BGR24, 40000, 40000, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        NamedSources sources(c.sources);
        EXPECT_EQ(cap.open(c.format, c.width, c.height, 30.0), c.result);
        EXPECT_EQ(cap.check(0), 1) << "closed";
        // A result of 1 shows that the failed open left nothing to close, so the next case starts
        // from a closed module.
        EXPECT_EQ(cap.close(), 1);
    }
}

TEST_F(CaptureModule, NoDeviceAtAllAndNoneNamedIsResultFive)
{
    // A real video node could be opened in place of a named source and change the result, so the
    // test is skipped there. rfind from position 0 matches only names that begin with "video".
    for (const auto& entry : std::filesystem::directory_iterator("/dev"))
        if (entry.path().filename().string().rfind("video", 0) == 0)
            GTEST_SKIP() << "this machine has a video node";
    NamedSources none({});
    EXPECT_EQ(cap.open(CAP_FORMAT_BGR24, W, H, 30.0), 5);
    EXPECT_EQ(cap.check(0), 1);
}

TEST_F(CaptureModule, APipelineThatEndsIsStartedAgain)
{
    NamedSources sources({"videotestsrc is-live=true num-buffers=10 ! video/x-raw,width=160,height=120,framerate=30/1"
                          " ! videoconvert ! appsink"});
    ASSERT_EQ(cap.open(CAP_FORMAT_BGR24, W, H, 30.0), 0);
    // Each run gives 10 frames, so two runs reach 20 and a number above 25 needs a third.
    // Numbering therefore has to carry on across restarts.
    EXPECT_GT(grab_newer(cap, 0, frame, 25), 25u) << "frames go on after the pipeline's tenth, last one";
}

// Every opening attempt runs until its first-frame limit; the time taken is
// bounded from below by three of them, whatever the machine's speed.
TEST_F(CaptureModule, ASourceThatNeverDeliversFailsAfterThreeAttempts)
{
    NamedSources sources({silent(W, H)});
    Clock::time_point started = Clock::now();
    EXPECT_EQ(cap.open(CAP_FORMAT_BGR24, W, H, 30.0), 20);
    // Only the lower bound, 9000 ms in all, is checked, so a slow machine cannot fail the test.
    EXPECT_GE(Clock::now() - started, 3 * std::chrono::milliseconds(3000)) << "three attempts of 3000 ms";
    EXPECT_EQ(cap.check(0), 1);
}

// The quit key during the first-frame wait ends the attempts early: the open
// gives up before even the first attempt's limit.
TEST_F(CaptureModule, ShutdownEndsTheFirstFrameWait)
{
    NamedSources sources({silent(W, H)});
    std::stop_source stop;
    std::thread quit([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    Clock::time_point started = Clock::now();
    // The result is the same 20 as when all attempts time out, so only the elapsed time tells the
    // two apart.
    EXPECT_EQ(cap.open(CAP_FORMAT_BGR24, W, H, 30.0, stop.get_token()), 20);
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(3000)) << "no attempt ran to its limit";
    // The checks above are EXPECTs so that this line is reached: destroying a thread that was not
    // joined ends the program. The join also keeps stop alive while the thread uses it by
    // reference.
    quit.join();
    EXPECT_EQ(cap.check(0), 1);
}

}  // namespace
