// The capture module with video files as sources: files loop, play at their
// own rate, and a file taken away and put back behaves like a camera pulled
// out and plugged in again; frames taken shared are numbered, and stay valid
// while the module is closed and opened again. The image library reads
// files through FFmpeg, whose threads the thread sanitizer follows, so these
// tests also check the hand-offs between the grabbing thread and a grab or
// a take.
#include "capture/capture.hpp"
#include "frame_checks.hpp"
#include "test_sources.hpp"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <thread>

using namespace test_sources;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int W = 320;
constexpr int H = 240;

class FileSources : public ::testing::Test {
protected:
    void TearDown() override { cap.close(); }
    NumberedCapture cap;
    TempFolder folder{"kantrel-capture-files"};
    std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(W * H * 3);
};

TEST_F(FileSources, AFileOfAnotherSizeIsResizedAndLooped)
{
    constexpr int FILE_FRAMES = 6;
    std::string path = folder.file("small.mp4");
    ASSERT_TRUE(write_solid_video(path, "00ff00", FILE_FRAMES));  // green, 160 x 120
    NamedSources sources({path});
    ASSERT_EQ(cap.open(CAP_FORMAT_BGR24, W, H, 30.0), 0);
    EXPECT_EQ(cap.frame_size(0), W * H * 3);
    EXPECT_GT(grab_newer(cap, 0, frame, 3 * FILE_FRAMES), 3u * FILE_FRAMES) << "played three times over";
    EXPECT_TRUE(near(pixel(frame, W, 0, 0), {0, 255, 0}));
    EXPECT_TRUE(near(pixel(frame, W, W - 1, H - 1), {0, 255, 0}));
}

// A camera pulled out and put back: a video file that is taken away, then
// comes back with another picture. The file is short, so the source ends and
// is opened again every third of a second, like a device that is looked for
// again after it failed.
TEST_F(FileSources, ASourceThatGoesAwayFreezesThenResumesWhenItComesBack)
{
    std::string path = folder.file("drive.mp4");
    constexpr int FILE_FRAMES = 10;
    ASSERT_TRUE(write_solid_video(path, "ff0000", FILE_FRAMES));  // red

    NamedSources sources({path});
    ASSERT_EQ(cap.open(CAP_FORMAT_BGR24, W, H, 30.0), 0);
    std::uint64_t played = grab_newer(cap, 0, frame, 2 * FILE_FRAMES);
    ASSERT_GT(played, 0u) << "the file loops: more frames than it holds";
    EXPECT_TRUE(near(pixel(frame, W, W / 2, H / 2), {0, 0, 255}));

    // Pulled out: at its next end the file is not found again, and the
    // newest frame stays the last one read.
    std::filesystem::rename(path, path + ".away");
    std::uint64_t before = 0, after = 0;
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    do {
        FrameInfo info{};
        ASSERT_EQ(cap.grab(0, frame, &info), 0) << "grabs go on while the source is away";
        before = info.sequence;
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ASSERT_EQ(cap.grab(0, frame, &info), 0);
        after = info.sequence;
    } while (after != before && Clock::now() < deadline);
    EXPECT_EQ(after, before) << "frozen: no new frame while the source is away";
    EXPECT_TRUE(near(pixel(frame, W, W / 2, H / 2), {0, 0, 255})) << "the last picture stays";

    // Put back, with a blue picture this time.
    ASSERT_TRUE(write_solid_video(path, "0000ff", FILE_FRAMES));
    ASSERT_GT(grab_newer(cap, 0, frame, after), after) << "frames come again without reopening the module";
    bool blue = false;
    for (deadline = Clock::now() + std::chrono::seconds(5); !blue && Clock::now() < deadline;) {
        ASSERT_EQ(cap.grab(0, frame), 0);
        blue = near(pixel(frame, W, W / 2, H / 2), {255, 0, 0});
    }
    EXPECT_TRUE(blue) << "the picture of the source that came back";
}

// Taking shared: a new frame once, with a higher number; a take before the
// next frame keeps what is held.
TEST_F(FileSources, EachFrameIsTakenOnceWithItsNumber)
{
    std::string path = folder.file("numbered.mp4");
    ASSERT_TRUE(write_video(path, "testsrc", 30, W, H));
    NamedSources sources({path});
    ASSERT_EQ(cap.open(CAP_FORMAT_BGR24, W, H, 30.0), 0);
    std::shared_ptr<CameraPictures> pictures = cap.module.pictures(0);
    ASSERT_TRUE(pictures);
    EXPECT_FALSE(cap.module.pictures(1)) << "no device 1";
    CameraPicture held;
    ASSERT_TRUE(pictures->take_newer(held)) << "a first frame is there once the module is open";
    std::uint64_t taken = 0, repeats = 0;
    std::uint64_t last = held.number;
    for (Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
         taken < 5 && Clock::now() < deadline;) {
        const std::shared_ptr<const cv::Mat> before = held.picture;
        if (pictures->take_newer(held)) {
            ++taken;
            EXPECT_GT(held.number, last);
            EXPECT_NE(held.picture, before) << "a new frame is another picture";
            last = held.number;
        } else {
            ++repeats;
            EXPECT_EQ(held.picture, before);
            EXPECT_EQ(held.number, last);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(taken, 5u) << "a file of 30 frames a second";
    EXPECT_GT(repeats, taken) << "taken far more often than frames come";
    FrameInfo info{};
    ASSERT_EQ(cap.grab(0, frame, &info), 0);
    EXPECT_GE(info.sequence, last) << "grab and take number alike";
}

// The camera thread closes the capture module and opens it again (its
// grabbers go, new ones come) while the compositor takes and holds frames:
// what is held stays whole, and frames of the new grabbers are taken.
TEST_F(FileSources, PicturesTakenStayValidWhileTheModuleIsOpenedAgain)
{
    std::string path = folder.file("green.mp4");
    ASSERT_TRUE(write_solid_video(path, "00ff00", 30));
    NamedSources sources({path});
    ASSERT_EQ(cap.open(CAP_FORMAT_BGR24, W, H, 30.0), 0);

    std::mutex lock;
    std::shared_ptr<CameraPictures> current = cap.module.pictures(0);
    CameraPicture kept;  // held from the first grabber to the end
    ASSERT_TRUE(current->take_newer(kept));
    std::atomic<bool> taking{true};
    std::atomic<int> taken{0}, not_green{0};
    std::thread compositor([&] {
        CameraPicture held;
        while (taking.load()) {
            std::shared_ptr<CameraPictures> source;
            {
                std::lock_guard guard(lock);
                source = current;
            }
            CameraPicture newest;  // the newest, whichever grabber it is from
            if (source && source->take_newer(newest)) {
                held = std::move(newest);
                ++taken;
            }
            if (held.picture && !near(pixel_of(*held.picture, W / 2, H / 2), {0, 255, 0}))
                ++not_green;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int reopen = 0; reopen < 3; ++reopen) {
        const int before = taken.load();
        for (Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
             taken.load() < before + 5 && Clock::now() < deadline;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(taken.load(), before + 5) << "frames of opening " << reopen;
        ASSERT_EQ(cap.close(), 0);
        ASSERT_EQ(cap.open(CAP_FORMAT_BGR24, W, H, 30.0), 0);
        std::lock_guard guard(lock);
        current = cap.module.pictures(0);
    }
    taking = false;
    compositor.join();
    EXPECT_EQ(not_green.load(), 0) << "every picture held was whole";
    EXPECT_TRUE(near(pixel_of(*kept.picture, W / 2, H / 2), {0, 255, 0})) << "held since the first grabber";
}

}  // namespace
