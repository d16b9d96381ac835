#include "overlay/compositor.hpp"

#include "overlay/widgets.hpp"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

void create_picture(cv::Mat& picture, int width, int height)
{
    picture.release();
    if (width <= 0 || height <= 0)
        return;
    try {
        picture.create(height, width, CV_8UC3);
        picture.setTo(cv::Scalar::all(0));
    } catch (const cv::Exception&) {
        picture.release();  // too large for memory: treated as no picture
    }
}

}  // namespace

Compositor::Compositor(const OverlaySettings& settings, CompositorInputs inputs, CompositorOutputs outputs,
                       OverlayDrawing drawing)
    : settings_(settings), in_(inputs), out_(outputs)
{
    if (drawing == OverlayDrawing::stamped)
        stamped_pen_.emplace(StampAtlas::Measuring::in_background);
    else if (drawing == OverlayDrawing::stamped_at_once)
        stamped_pen_.emplace(StampAtlas::Measuring::at_once);
    pen_ = stamped_pen_ ? static_cast<OverlayPen*>(&*stamped_pen_) : &OVERLAY_library_pen();
}

void Compositor::start()
{
    worker_.start(SCREEN_THREAD_NAME, [this](std::stop_token stop) { run(stop); });
}

void Compositor::stop() { worker_.stop(); }

void Compositor::setup()
{
    ScreenState& state = state_;
    state.flip_mode = static_cast<std::uint8_t>(settings_.camera_flip);

    state.colors = OVERLAY_palette(settings_);
    state.widgets = WIDGETS_make(WidgetKit{settings_, state.colors});

    out_.screen_frame.publish(nullptr);
    state.screen_images.next = 0;
    create_picture(state.screen_images.images[0], settings_.screen_width, settings_.screen_height);
    create_picture(state.screen_images.images[1], settings_.screen_width, settings_.screen_height);
    // Without a window nobody would see it: no viewer picture at all.
    if (out_.viewer.has_window())
        create_picture(state.viewer_image, settings_.viewer_width, settings_.viewer_height);
}

void Compositor::background(cv::Mat& picture)
{
    if (in_.camera != nullptr)
        in_.camera->take_newer(state_.camera);
    const cv::Mat* camera = state_.camera.picture.get();
    state_.background_us = 0;
    state_.background_number = 0;
    if (picture.empty())
        return;
    // Only a colour picture is copied in: anything else would make the
    // resize reallocate the screen picture. Without one the picture starts
    // black, never from what was composed into it before.
    if (camera == nullptr || camera->empty() || camera->type() != CV_8UC3) {
        picture.setTo(cv::Scalar::all(0));
        return;
    }
    state_.background_us = state_.camera.arrived_us;
    state_.background_number = state_.camera.number;
    try {
        cv::resize(*camera, picture, picture.size(), 0, 0, cv::INTER_LINEAR);
        switch (state_.flip_mode) {
        case 1: cv::flip(picture, picture, 0); break;   // upside down
        case 2: cv::flip(picture, picture, 1); break;   // mirrored
        case 3: cv::flip(picture, picture, -1); break;  // both
        default: break;
        }
    } catch (const cv::Exception&) {
    }
}

void Compositor::overlay(cv::Mat& picture, const LapTimerView& lap_timer, const LapDelta& delta,
                         const LocalTime& now)
{
    if (stamped_pen_)
        stamped_pen_->begin_frame();
    FrameInputs in{std::nullopt, lap_timer, delta, TrackMapView{}, now};
    // One copy under one lock: every meter and the gear of a frame show the
    // same sample.
    if (in_.statistics.live())
        in.statistics = in_.statistics.copy_all();
    // The map's record only where it is drawn: a copy under its lock a frame.
    if (settings_.map.use && in_.map != nullptr)
        in.map = in_.map->view();
    for (const auto& widget : state_.widgets)
        widget->draw(picture, in, *pen_);
}

void Compositor::show_in_viewer()
{
    if (!out_.viewer.wanted() || state_.viewer_image.empty())
        return;
    bool resized = false;
    {
        auto published = out_.screen_frame.read();
        if (published && !published->empty()) {
            try {
                cv::resize(*published, state_.viewer_image, state_.viewer_image.size(), 0, 0,
                           cv::INTER_LINEAR);
                resized = true;
            } catch (const cv::Exception&) {
            }
        }
    }
    // The main thread shows it; the compositor never waits on the window.
    if (resized)
        out_.viewer.post(state_.viewer_image);
}

void Compositor::wait_for_frame_interval(std::stop_token stop)
{
    // A negative interval counts as 0: no wait. Every pass lasts its
    // interval but the one a stop cuts short: with an interval of seconds a
    // shutdown must not wait for it (the power may go first).
    if (settings_.frame_interval_ms <= 0)
        return;
    const auto interval_ms = static_cast<std::uint32_t>(settings_.frame_interval_ms);
    for (;;) {
        std::uint32_t elapsed_ms = CLOCK_tick_ms() - state_.frame_tick;
        if (elapsed_ms >= interval_ms)
            return;
        if (CLOCK_sleep_ms(stop, interval_ms - elapsed_ms))
            return;
    }
}

void Compositor::frame(std::stop_token stop)
{
    cv::Mat& picture = state_.screen_images.to_fill();
    if (!picture.empty()) {
        // The picture shows the moment its camera frame arrived, or, without
        // one, the moment it was composed: the recorder lines the sound up
        // with the pictures by it, and tells a repeated camera frame by its
        // number.
        const std::int64_t composed_us = CLOCK_monotonic_us();
        background(picture);
        const LapDelta delta = WIDGETS_frame_delta(in_.gps ? in_.gps->delta() : LapDelta{}, CLOCK_tick_ms());
        overlay(picture, in_.lap_timer.view(), delta, CLOCK_local_time());
        out_.screen_frame.publish(&picture, state_.background_us != 0 ? state_.background_us : composed_us,
                                  state_.background_number);
        state_.screen_images.advance();
        ++frames_published_;
    }
    show_in_viewer();
    wait_for_frame_interval(stop);
    settings_.debug.print(DEBUG_THREADS, "THREAD_screen() : %dms\n",
                          static_cast<int>(CLOCK_tick_ms() - state_.frame_tick));
    state_.frame_tick = CLOCK_tick_ms();
    ++passes_;
}

void Compositor::run(std::stop_token stop)
{
    settings_.debug.print(DEBUG_THREADS, "Running THREAD_screen()...\n");
    setup();
    state_.frame_tick = CLOCK_tick_ms();
    worker_.set_running(true);
    while (!stop.stop_requested())
        frame(stop);
}
