// The compositor's thread over a fixed background: it publishes in
// strict turn, hands viewer-size pictures to the main thread only while the
// viewer is on and there is a window, keeps running on degenerate sizes and
// intervals, and ends when it is stopped.
#include "core/clock.hpp"
#include "core/statistics.hpp"
#include "core/viewer_outbox.hpp"
#include "overlay/compositor.hpp"
#include "overlay_fixture.hpp"

#include <gtest/gtest.h>
#include <optional>

namespace {

// Safety net for a compositor that never gets going; the tests wait for
// counts, never for durations.
constexpr int WAIT_LIMIT_MS = 20000;

// Checks before it sleeps, so a count already reached costs no wait. It accepts more than asked
// for, because the thread keeps running between two looks. With 1 ms per round, a count that never
// comes gives false after some 20 seconds at the earliest.
template <class Count>
bool wait_until(Count count, std::uint32_t at_least)
{
    for (int waited_ms = 0; waited_ms < WAIT_LIMIT_MS; ++waited_ms) {
        if (count() >= at_least)
            return true;
        CLOCK_sleep_ms(1);
    }
    return false;
}

// Runs the real thread against a camera with a single frame. The compositor is the last member and
// thus destroyed first, before the things its thread reads and writes.
class CompositorThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        background_ = cv::Mat(120, 160, CV_8UC3, cv::Scalar(0, 0, 255));  // red
        background_(cv::Rect(80, 0, 80, 120)).setTo(cv::Scalar(0, 255, 0));  // right half green
        camera_.show(background_);
        statistics_.reset();
    }
    // Also ends the thread when a failed assertion has left the test early. After a test that
    // stopped it already, this is a second stop().
    void TearDown() override { stop(); }

    // Starts the thread and waits for `passes` loop passes.
    void run(const std::map<std::string, std::string>& keys, std::uint32_t passes)
    {
        run(keys, passes, viewer_);
    }

    // Waits for loop passes, not for pictures, because settings such as a screen width of 0 let
    // the loop run without composing any. A failed assertion here leaves only this helper, and the
    // test itself goes on.
    void run(const std::map<std::string, std::string>& keys, std::uint32_t passes, ViewerOutbox& viewer)
    {
        compositor_.emplace(overlay_settings(keys), CompositorInputs{&camera_, statistics_, lap_timer_},
                            CompositorOutputs{screen_frame_, viewer});
        compositor_->start();
        ASSERT_TRUE(wait_until([this] { return compositor_->passes(); }, passes));
    }

    // Stops the thread and waits for it; true when it has left its loop.
    bool stop()
    {
        if (!compositor_)
            return true;
        compositor_->stop();
        return !compositor_->running();
    }

    std::uint32_t frames_since_start() const { return compositor_->frames_published(); }

    cv::Mat background_;
    HandedCamera camera_;
    PictureSlot<cv::Mat> screen_frame_;
    Statistics statistics_;
    LapTimer lap_timer_;
    ViewerOutbox viewer_;
    std::optional<Compositor> compositor_;
};

}  // namespace

TEST_F(CompositorThread, PublishesInTurnAndFeedsTheViewer)
{
    // Switched on before the thread starts, so the first passes can already hand over a picture.
    viewer_.set_enabled(true);
    run({{"VIEWER_FPS", "0"}, {"CAMERA_0_FLIP", "2"}, {"VIEWER_SIZE_X", "160"},
         {"VIEWER_SIZE_Y", "100"}, {"METER_RPM_USE", "1"}, {"METER_RPM_TYPE", "1"},
         {"METER_RPM_CIRCLE_X", "60"}, {"METER_RPM_CIRCLE_Y", "60"},
         {"METER_RPM_CIRCLE_SIZE", "40"}, {"LAPTIME_USE", "1"}},
        5);
    // The thread has to be stopped before its state is read below; while it runs, the index of the
    // next image keeps changing.
    EXPECT_TRUE(stop());

    // The last published picture is the one before the picture to fill next.
    ScreenState& state = compositor_->state();
    auto published = screen_frame_.read();
    ASSERT_TRUE(published);
    // Two images take turns: if image 0 is to be filled next, image 1 was published last, and the
    // reverse. Comparing addresses shows that the slot refers to that image itself and not to a
    // copy.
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
    ASSERT_TRUE(viewer_.take(shown));
    EXPECT_EQ(shown.size(), cv::Size(160, 100));
    EXPECT_EQ(shown.at<cv::Vec3b>(60, 5), cv::Vec3b(0, 255, 0));
}

TEST_F(CompositorThread, ViewerOffStillComposesAndPublishes)
{
    viewer_.set_enabled(false);
    run({{"VIEWER_FPS", "0"}}, 4);
    // One less than the 4 passes waited for. The thread is still running here, so the count can
    // only have grown since.
    EXPECT_GE(frames_since_start(), 3u);
    cv::Mat shown;
    EXPECT_FALSE(viewer_.take(shown)) << "nothing new for the window";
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
    viewer_.set_enabled(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        auto keys = c.keys;
        // emplace() keeps a key that is already there, so the case with -1 retains its own
        // interval and the others get 0.
        keys.emplace("VIEWER_FPS", "0");
        cv::Mat drained;
        // Takes out a picture that an earlier case may have left, so that c.shows speaks about
        // this run alone.
        viewer_.take(drained);
        run(keys, 3);
        EXPECT_TRUE(stop());
        EXPECT_EQ(frames_since_start() >= 3, c.publishes);
        // The slot is shared by the cases and the first one publishes, so finding it empty in the
        // second also requires that no picture of the earlier compositor remains.
        EXPECT_EQ(screen_frame_.empty(), !c.publishes);
        cv::Mat shown;
        EXPECT_EQ(viewer_.take(shown), c.shows);
    }
}

TEST_F(CompositorThread, NoViewerPictureWithoutAWindow)
{
    struct {
        const char* legend;
        bool window;
        bool on;
        bool shows;
    } cases[] = {
        {"a window, the viewer on", true, true, true},
        {"a window, the viewer off", true, false, false},
        {"no window, the viewer on", false, true, false},
        {"no window, the viewer off", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        ViewerOutbox viewer(c.window);
        viewer.set_enabled(c.on);
        run({{"VIEWER_FPS", "0"}}, 4, viewer);
        EXPECT_TRUE(stop());
        EXPECT_GE(frames_since_start(), 3u) << "composed and published either way";
        cv::Mat shown;
        EXPECT_EQ(viewer.take(shown), c.shows);
        // Depends on the window alone: with a window the viewer picture exists even while the
        // viewer is off.
        EXPECT_EQ(compositor_->state().viewer_image.empty(), !c.window) << "a viewer picture only for a window";
        // The outbox is local to this round while the compositor belongs to the fixture, so the
        // compositor has to go first. stop() in TearDown then finds none and returns at once.
        compositor_.reset();
    }
}
