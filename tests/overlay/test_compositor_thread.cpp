// THREAD_screen on a real thread over a fixed background: it publishes in
// strict turn, hands viewer-size pictures to the main thread only while the
// viewer is on, keeps running on degenerate sizes and intervals, and ends
// when its run flag is cleared.
#include "core/live_state.hpp"
#include "core/viewer_outbox.hpp"
#include "core/worker.hpp"
#include "overlay/compositor.hpp"
#include "overlay_fixture.hpp"

#include <gtest/gtest.h>
#include <optional>

namespace {

// Safety net for a compositor that never gets going; the tests wait for
// counts, never for durations.
constexpr int WAIT_LIMIT_MS = 20000;

bool wait_until(const std::atomic<std::uint32_t>& counter, std::uint32_t at_least)
{
    for (int waited_ms = 0; waited_ms < WAIT_LIMIT_MS; ++waited_ms) {
        if (counter >= at_least)
            return true;
        sleep_ms(1);
    }
    return false;
}

class CompositorThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        background_ = cv::Mat(120, 160, CV_8UC3, cv::Scalar(0, 0, 255));  // red
        background_(cv::Rect(80, 0, 80, 120)).setTo(cv::Scalar(0, 255, 0));  // right half green
        camera_frame.publish(&background_);
        STAT_reset();
        cv::Mat drained;
        viewer_outbox.take(drained);
    }
    void TearDown() override
    {
        stop();
        camera_frame.publish(nullptr);
        screen_frame.publish(nullptr);
        viewer_enabled = false;
    }

    // Starts the thread and waits for `passes` more loop passes.
    void run(const std::map<std::string, std::string>& keys, std::uint32_t passes)
    {
        load_config(keys);
        std::uint32_t passes_before = screen_passes;
        frames_before_ = screen_frames_published;
        worker_.emplace();
        worker_->start(THREAD_screen);
        ASSERT_TRUE(wait_until(screen_passes, passes_before + passes));
    }

    // Clears the run flag and joins the thread; true when it has ended.
    bool stop()
    {
        if (!worker_)
            return true;
        stop_worker(screen_running, *worker_);
        bool ended = worker_->ended;
        worker_.reset();
        return ended;
    }

    std::uint32_t frames_since_start() const { return screen_frames_published - frames_before_; }

    cv::Mat background_;
    std::optional<Worker> worker_;
    std::uint32_t frames_before_ = 0;
};

}  // namespace

TEST_F(CompositorThread, PublishesInTurnAndFeedsTheViewer)
{
    viewer_enabled = true;
    run({{"VIEWER_FPS", "0"}, {"CAMERA_0_FLIP", "2"}, {"VIEWER_SIZE_X", "160"},
         {"VIEWER_SIZE_Y", "100"}, {"METER_RPM_USE", "1"}, {"METER_RPM_TYPE", "1"},
         {"METER_RPM_CIRCLE_X", "60"}, {"METER_RPM_CIRCLE_Y", "60"},
         {"METER_RPM_CIRCLE_SIZE", "40"}, {"LAPTIME_USE", "1"}},
        5);
    EXPECT_TRUE(stop());

    // The last published picture is the one before the picture to fill next.
    ScreenState& state = screen_state;
    auto published = screen_frame.read();
    ASSERT_TRUE(published);
    EXPECT_EQ(published.get(), &state.screen_images.images[1 - state.screen_images.next]);
    EXPECT_EQ(published->size(), cv::Size(320, 240));
    EXPECT_GE(frames_since_start(), 5u);
    // Mirrored background: green on the left.
    EXPECT_EQ((*published).at<cv::Vec3b>(150, 10), cv::Vec3b(0, 255, 0));
    EXPECT_EQ((*published).at<cv::Vec3b>(150, 310), cv::Vec3b(0, 0, 255));
    EXPECT_GT(count_near((*published)(cv::Rect(20, 20, 80, 80)), bgr(distinct_colors().circle), 40),
              0)
        << "the gauge";

    cv::Mat shown;
    ASSERT_TRUE(viewer_outbox.take(shown));
    EXPECT_EQ(shown.size(), cv::Size(160, 100));
    EXPECT_EQ(shown.at<cv::Vec3b>(60, 5), cv::Vec3b(0, 255, 0));
}

TEST_F(CompositorThread, ViewerOffStillComposesAndPublishes)
{
    viewer_enabled = false;
    run({{"VIEWER_FPS", "0"}}, 4);
    EXPECT_GE(frames_since_start(), 3u);
    cv::Mat shown;
    EXPECT_FALSE(viewer_outbox.take(shown)) << "nothing new for the window";
}

TEST_F(CompositorThread, DegenerateSettingsNeitherStallNorStop)
{
    struct {
        const char* legend;
        std::map<std::string, std::string> keys;
        bool publishes;
        bool shows;
    } cases[] = {
        {"negative interval runs without waiting", {{"VIEWER_FPS", "-1"}}, true, true},
        {"screen width 0: nothing composed", {{"SCREEN_SIZE_X", "0"}}, false, false},
        {"negative screen height: nothing composed", {{"SCREEN_SIZE_Y", "-240"}}, false, false},
        {"viewer height 0: composed, not shown", {{"VIEWER_SIZE_Y", "0"}}, true, false},
        {"negative viewer width: composed, not shown", {{"VIEWER_SIZE_X", "-1"}}, true, false},
        {"negative gauge size", {{"METER_RPM_USE", "1"}, {"METER_RPM_TYPE", "1"},
                                 {"METER_RPM_CIRCLE_SIZE", "-50"}}, true, true},
    };
    viewer_enabled = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        auto keys = c.keys;
        keys.emplace("VIEWER_FPS", "0");
        cv::Mat drained;
        viewer_outbox.take(drained);
        run(keys, 3);
        EXPECT_TRUE(stop());
        EXPECT_EQ(frames_since_start() >= 3, c.publishes);
        EXPECT_EQ(screen_frame.empty(), !c.publishes);
        cv::Mat shown;
        EXPECT_EQ(viewer_outbox.take(shown), c.shows);
    }
}
