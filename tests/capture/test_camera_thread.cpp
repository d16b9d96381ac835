// The camera thread with video files as its camera (read through FFmpeg,
// whose threads the thread sanitizer follows): the frames a reader takes
// from the feed as the compositor does (shared, each new one once, none
// before the first), that a picture held is never written, the missing
// camera opened again, and its diagnostics.
#include "../core/config_fixture.hpp"
#include "capture/camera.hpp"
#include "capture/capture.hpp"
#include "core/image_errors.hpp"
#include "test_sources.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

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

int count_pass_lines(const std::string& printed)
{
    int passes = 0;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);)
        passes += is_pass_line(line);
    return passes;
}

cv::Vec3b centre_of(const CameraPicture& taken) { return taken.picture->at<cv::Vec3b>(H / 2, W / 2); }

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
        feed_.emplace(settings);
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

    // Takes from the feed `count` times, as the compositor does once a
    // frame, into `held`; the numbers of the new pictures taken, in order.
    std::vector<std::uint64_t> take(int count, CameraPicture& held)
    {
        std::vector<std::uint64_t> numbers;
        for (int i = 0; i < count; ++i) {
            const CameraPicture before = held;
            if (feed_->take_newer(held)) {
                numbers.push_back(held.number);
                EXPECT_GT(held.number, before.number) << "a new picture has a higher number";
                EXPECT_TRUE(held.picture);
            } else {
                EXPECT_EQ(held.picture, before.picture) << "no new picture: the one held stays";
                EXPECT_EQ(held.number, before.number);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        return numbers;
    }

    // Takes until the picture's centre has the colour.
    bool wait_for_colour(cv::Vec3b colour, CameraPicture& held)
    {
        for (Clock::time_point deadline = Clock::now() + std::chrono::seconds(10); Clock::now() < deadline;) {
            take(1, held);
            if (held.picture && cv::norm(centre_of(held), colour, cv::NORM_INF) <= 16)
                return true;
        }
        return false;
    }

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

TEST_F(CameraThread, EachNewFrameIsTakenOnceAndTheThreadDoesNothingPerFrame)
{
    // A file of 30 frames a second, taken about every 3 ms for 2 s: each
    // frame is new once (numbers rising), the takes between are repeats;
    // the camera thread itself has no work per frame (a pass a second).
    name_sources({moving_file()});
    testing::internal::CaptureStderr();
    start({{"DEBUG", "1"}});
    CameraPicture held;
    std::vector<std::uint64_t> numbers = take(600, held);
    stop();
    const int passes = count_pass_lines(testing::internal::GetCapturedStderr());
    // About 60 frames in about 2 s; a take that found a frame every time
    // would be 600.
    EXPECT_GE(numbers.size(), 20u);
    EXPECT_LE(numbers.size(), 200u);
    EXPECT_LE(passes, 6) << "no pass per frame";
    EXPECT_EQ(held.picture->size(), cv::Size(W, H));
    EXPECT_EQ(held.picture->type(), CV_8UC3);
}

TEST_F(CameraThread, TakesTheCameraPictureWithItsArrival)
{
    start({});
    CameraPicture held;
    EXPECT_TRUE(wait_for_colour({0, 255, 0}, held)) << "the green of the source";
    EXPECT_GT(held.arrived_us, 0);
    EXPECT_LE(held.arrived_us, std::chrono::duration_cast<std::chrono::microseconds>(
                                   Clock::now().time_since_epoch()).count())
        << "arrived before it was taken, on the monotonic clock";
}

TEST_F(CameraThread, ClosesTheCameraOnItsWayOutAndWhatIsHeldStays)
{
    start({});
    CameraPicture held;
    ASSERT_TRUE(wait_for_colour({0, 255, 0}, held));
    EXPECT_EQ(CAP_code(feed_->capture().check(0)), 0) << "open while running";
    stop();
    EXPECT_EQ(CAP_code(feed_->capture().check(0)), 1) << "closed once the thread has ended";
    EXPECT_FALSE(feed_->take_newer(held)) << "nothing newer after the end";
    feed_.reset();
    EXPECT_LE(cv::norm(centre_of(held), cv::Vec3b(0, 255, 0), cv::NORM_INF), 16) << "the picture held stays";
}

TEST_F(CameraThread, AHeldPictureIsNeverWrittenWhileNewerOnesAreTaken)
{
    name_sources({moving_file()});
    start({});
    CameraPicture held;
    for (Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
         !held.picture && Clock::now() < deadline;)
        take(1, held);
    ASSERT_TRUE(held.picture);
    const cv::Mat copy = held.picture->clone();
    // Another taker goes on taking for several frames of the moving source,
    // while the first still holds its picture: the grabber fills other
    // pictures.
    CameraPicture other = held;
    std::vector<std::uint64_t> numbers = take(100, other);
    EXPECT_GE(numbers.size(), 3u) << "newer pictures came meanwhile";
    EXPECT_NE(other.picture, held.picture);
    EXPECT_GT(cv::norm(*other.picture, copy, cv::NORM_INF), 0.0) << "the newer picture shows another frame";
    EXPECT_EQ(cv::norm(*held.picture, copy, cv::NORM_INF), 0.0) << "the held picture was not written";
}

TEST_F(CameraThread, NothingToTakeWithoutAFrame)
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
        testing::internal::CaptureStderr();
        start({{"CAMERA_0_DEVICE", c.device}});
        CameraPicture held;
        EXPECT_TRUE(take(60, held).empty()) << "nothing taken: the compositor composes on black";
        EXPECT_FALSE(held.picture);
        stop();
        testing::internal::GetCapturedStderr();
        feed_.reset();
    }
}

TEST_F(CameraThread, ACameraMissingAtStartIsTakenFromOnceItIsThere)
{
    // A source that is not there yet (a USB camera that enumerates after
    // the program started): nothing to take, said once, then its picture,
    // while a reader takes all along as the compositor does.
    const std::string late = folder->file("late.mp4");
    std::filesystem::remove(late);
    name_sources({late});
    testing::internal::CaptureStderr();
    start({});
    CameraPicture held;
    EXPECT_TRUE(take(100, held).empty()) << "nothing while the camera is missing";
    std::atomic<bool> taking{true};
    std::atomic<std::uint64_t> newest{0};
    std::thread compositor([&] {
        CameraPicture taken;
        while (taking.load()) {
            if (feed_->take_newer(taken))
                newest = taken.number;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::filesystem::copy_file(green_file(), late + ".part");
    std::filesystem::rename(late + ".part", late);  // there at once, whole
    EXPECT_TRUE(wait_for_colour({0, 255, 0}, held)) << "the camera's picture once it is there";
    taking = false;
    compositor.join();
    stop();
    EXPECT_GE(newest.load(), 1u) << "the other reader took frames too";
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
    EXPECT_GE(passes, 1) << "the pass the stop cut short";
}

}  // namespace
