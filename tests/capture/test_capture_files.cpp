// The capture module with video files as sources: files loop, play at their
// own rate, and a file taken away and put back behaves like a camera pulled
// out and plugged in again. The image library reads files through FFmpeg,
// whose threads the thread sanitizer follows, so these tests also check the
// hand-off between the grabbing thread and a grab.
#include "capture/capture.hpp"
#include "frame_checks.hpp"
#include "test_sources.hpp"

#include <filesystem>
#include <gtest/gtest.h>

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

}  // namespace
