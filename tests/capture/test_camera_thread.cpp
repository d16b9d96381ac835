// The camera thread with video files as its camera (read through FFmpeg,
// whose threads the thread sanitizer follows): what it publishes in
// camera_frame, how it takes turns with a reader, and its diagnostics.
#include "../core/config_fixture.hpp"
#include "capture/camera.hpp"
#include "capture/capture.hpp"
#include "core/image_errors.hpp"
#include "test_sources.hpp"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

using namespace test_sources;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int W = 160;
constexpr int H = 120;

// "THREAD_camera() : <digits>ms"
bool is_pass_line(const std::string& line)
{
    const std::string head = "THREAD_camera() : ";
    if (line.size() < head.size() + 3 || line.compare(0, head.size(), head) != 0 ||
        line.compare(line.size() - 2, 2, "ms") != 0)
        return false;
    std::string digits = line.substr(head.size(), line.size() - head.size() - 2);
    return digits.find_first_not_of("0123456789") == std::string::npos;
}

class CameraThread : public ::testing::Test {
protected:
    // As in the program: the image library's own warnings are not printed.
    void SetUp() override { IMAGE_silent_errors(); }

    void start(const std::map<std::string, std::string>& overrides)
    {
        std::map<std::string, std::string> keys = {
            {"CAMERA_USE", "1"}, {"CAMERA_0_SIZE_X", std::to_string(W)}, {"CAMERA_0_SIZE_Y", std::to_string(H)}};
        int debug = 0;  // DEBUG is the program's key, not the camera's
        for (const auto& [key, value] : overrides) {
            if (key == "DEBUG")
                debug = std::stoi(value);
            else
                keys[key] = value;
        }
        CameraSettings settings = read_settings(CAMERA_key_table(), CAMERA_read_settings, keys);
        settings.debug = Diagnostics(debug);
        feed_.emplace(settings, camera_frame);
        feed_->start();
        Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
        while (!feed_->running() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(feed_->running()) << "the thread entered its loop";
    }

    void stop()
    {
        if (feed_)
            feed_->stop();
    }

    void TearDown() override { stop(); }

    // Takes camera_frame `count` times as the compositor does; the
    // pictures seen and the colour of the last one's centre.
    std::set<const cv::Mat*> read_pictures(int count, cv::Vec3b& centre)
    {
        std::set<const cv::Mat*> seen;
        for (int i = 0; i < count; ++i) {
            {
                auto lease = camera_frame.read();
                if (lease) {
                    seen.insert(lease.get());
                    centre = lease->at<cv::Vec3b>(H / 2, W / 2);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        return seen;
    }

    // Waits until the published picture's centre has the colour.
    bool wait_for_colour(cv::Vec3b colour)
    {
        Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
        cv::Vec3b centre;
        while (Clock::now() < deadline) {
            read_pictures(1, centre);
            if (cv::norm(centre, colour, cv::NORM_INF) <= 16)
                return true;
        }
        return false;
    }

    // Declared before the feed, whose pictures it may refer to.
    PictureSlot<cv::Mat> camera_frame;
    std::optional<CameraFeed> feed_;
    void name_sources(const std::vector<std::string>& locations)
    {
        sources_.reset();
        sources_.emplace(locations);
    }

    // A green camera and a moving one (ffmpeg's test picture has a moving
    // counter and sweep), written once for all tests.
    static void SetUpTestSuite()
    {
        folder = std::make_unique<TempFolder>("kantrel-camera-thread");
        ASSERT_TRUE(write_solid_video(green_file(), "00ff00", 30));
        ASSERT_TRUE(write_video(moving_file(), "testsrc", 60, W, H));
    }
    static void TearDownTestSuite() { folder.reset(); }
    static std::string green_file() { return folder->file("green.mp4"); }
    static std::string moving_file() { return folder->file("moving.mp4"); }

    static std::unique_ptr<TempFolder> folder;
    std::optional<test_sources::NamedSources> sources_{std::in_place, std::vector<std::string>{green_file()}};
};

std::unique_ptr<TempFolder> CameraThread::folder;

TEST_F(CameraThread, CopiesEachNewFrameOnceAndNothingMeanwhile)
{
    // A file of 30 frames a second: the camera thread waits for each and
    // publishes it once, instead of copying the same frame every pass.
    name_sources({moving_file()});
    testing::internal::CaptureStderr();
    start({{"DEBUG", "1"}});
    std::this_thread::sleep_for(std::chrono::seconds(2));
    stop();
    std::string printed = testing::internal::GetCapturedStderr();
    int passes = 0;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);)
        passes += is_pass_line(line);
    // About 60 frames of a 30-per-second file in 2 s (a pass per frame, and
    // one for each 100 ms without one); a pass per millisecond would be 2000.
    EXPECT_GE(passes, 20);
    EXPECT_LE(passes, 200);
}

TEST_F(CameraThread, PublishesTheCameraPictureInTwoPicturesTakenInTurn)
{
    start({});
    EXPECT_TRUE(wait_for_colour({0, 255, 0})) << "the green of the source";
    cv::Vec3b centre;
    std::set<const cv::Mat*> seen = read_pictures(100, centre);
    EXPECT_EQ(seen.size(), 2u) << "two pictures, filled and published in turn";
    for (const cv::Mat* picture : seen) {
        EXPECT_EQ(picture->size(), cv::Size(W, H));
        EXPECT_EQ(picture->type(), CV_8UC3);
    }
}

TEST_F(CameraThread, ClosesTheCameraOnItsWayOut)
{
    start({});
    EXPECT_EQ(CAP_code(feed_->capture().check(0)), 0) << "open while running";
    stop();
    EXPECT_EQ(CAP_code(feed_->capture().check(0)), 1) << "closed once the thread has ended";
    EXPECT_FALSE(camera_frame.empty()) << "the last picture stays published";
}

TEST_F(CameraThread, AHeldPictureIsNotWrittenAndNotReplaced)
{
    name_sources({moving_file()});
    start({});
    cv::Mat copy;
    {
        auto held = camera_frame.read();
        ASSERT_TRUE(held);
        copy = held->clone();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // several frames of the moving source
        {
            auto again = camera_frame.read();
            EXPECT_EQ(again.get(), held.get()) << "publication waits for the reader";
        }
        EXPECT_EQ(cv::norm(*held, copy, cv::NORM_INF), 0.0) << "the held picture was not written";
    }
    // Once released, newer pictures of the moving source are published.
    bool moved = false;
    for (Clock::time_point deadline = Clock::now() + std::chrono::seconds(10); !moved && Clock::now() < deadline;) {
        auto lease = camera_frame.read();
        moved = lease && cv::norm(*lease, copy, cv::NORM_INF) > 0.0;
    }
    EXPECT_TRUE(moved);
}

TEST_F(CameraThread, PicturesStayBlackWithoutAFrameToGrab)
{
    struct Case {
        const char* legend;
        std::vector<std::string> sources;
        std::string device;
    };
    const Case cases[] = {
        {"a device number beyond the devices", {green_file()}, "3"},
        {"a negative device number", {green_file()}, "-1"},
        {"a source that fails to open", {"/nonexistent/drive.mp4"}, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        name_sources(c.sources);
        start({{"CAMERA_0_DEVICE", c.device}});
        cv::Vec3b centre;
        std::set<const cv::Mat*> seen = read_pictures(60, centre);
        EXPECT_EQ(seen.size(), 1u) << "one black picture, published once: no frame, nothing copied";
        for (const cv::Mat* picture : seen)
            EXPECT_EQ(cv::countNonZero(picture->reshape(1)), 0) << "black";
        stop();
        feed_.reset();
        camera_frame.publish(nullptr);
    }
}

TEST_F(CameraThread, ACameraMissingAtStartIsOpenedOnceItIsThere)
{
    // A source that is not there yet (a USB camera that enumerates after
    // the program started): black, said once, then its picture.
    const std::string late = folder->file("late.mp4");
    std::filesystem::remove(late);
    name_sources({late});
    testing::internal::CaptureStderr();
    start({});
    cv::Vec3b centre;
    std::set<const cv::Mat*> seen = read_pictures(100, centre);
    EXPECT_EQ(seen.size(), 1u) << "the black picture only, while the camera is missing";
    std::filesystem::copy_file(green_file(), late + ".part");
    std::filesystem::rename(late + ".part", late);  // there at once, whole
    EXPECT_TRUE(wait_for_colour({0, 255, 0})) << "the camera's picture once it is there";
    stop();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said,
              "Camera: can't open the cameras (7: a source cannot be opened); trying again about once a second\n"
              "Camera: camera 0 open\n");
}

TEST_F(CameraThread, DebugPrintsOneStartLineThenOneLinePerPass)
{
    testing::internal::CaptureStderr();
    start({{"DEBUG", "1"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop();
    std::string printed = testing::internal::GetCapturedStderr();
    std::istringstream lines(printed);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "Running THREAD_camera()...");
    int passes = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(is_pass_line(line)) << line;
        ++passes;
    }
    EXPECT_GE(passes, 2);
}

}  // namespace
