// The screen compositor: once per frame it takes the newest camera picture
// (shared, not copied) and resizes it into a picture of screen size, reads
// the frame's inputs once (one copy of the statistics, the lap timer, the
// delta, the track map, the time), draws its widgets onto it in list order
// (overlay/widgets.hpp), publishes the result for the recorder and, when
// there is a window, hands a copy of viewer size to the main thread, which
// shows it.
#pragma once

#include "core/camera_pictures.hpp"
#include "core/clock.hpp"
#include "core/gps_state.hpp"
#include "core/laptimer.hpp"
#include "core/picture_slot.hpp"
#include "overlay/overlay_settings.hpp"
#include "core/statistics.hpp"
#include "core/track_map.hpp"
#include "core/viewer_outbox.hpp"
#include "core/worker.hpp"
#include "overlay/meter.hpp"
#include "overlay/stamped_pen.hpp"
#include "overlay/widget.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <stop_token>

// How the overlay's texts and dial circles reach the picture: laid from
// stamps measured by a helper thread, drawn meanwhile (what the program
// does); laid from stamps measured when first needed (tests and tools that
// want every frame alike); or drawn by the library (the reference the
// stamps match, and the documentation's picture).
enum class OverlayDrawing { stamped, stamped_at_once, direct };

// What the compositor builds at set-up and keeps for its whole life.
struct ScreenState {
    std::uint8_t flip_mode = 0;
    MeterColors colors;
    WidgetList widgets;  // in drawing order
    PicturePair<cv::Mat> screen_images;  // to_fill() is the picture being composed
    cv::Mat viewer_image;                // empty without a window
    std::uint32_t frame_tick = 0;
    CameraPicture camera;  // the camera picture taken last, kept until a newer one comes
    std::int64_t background_us = 0;  // when the camera picture behind the frame arrived; 0: unknown
    std::uint64_t background_number = 0;  // its frame's number; 0: no camera picture
};

// What the compositor reads: the camera's pictures (none: black), the
// statistics, the lap timer and, with GPS, the live delta and the track
// map's record.
struct CompositorInputs {
    CameraPictures* camera;
    const Statistics& statistics;
    const LapTimer& lap_timer;
    const GpsState* gps = nullptr;
    const TrackMap* map = nullptr;
};

// What it feeds: the composed picture for the recorder, and the viewer.
struct CompositorOutputs {
    PictureSlot<cv::Mat>& screen_frame;
    ViewerOutbox& viewer;
};

class Compositor {
public:
    Compositor(const OverlaySettings& settings, CompositorInputs inputs, CompositorOutputs outputs,
               OverlayDrawing drawing = OverlayDrawing::stamped);
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // Starts the compositor thread: set-up, then frames until it is stopped.
    void start();
    // Ends the thread and waits for it. The pictures stay, so the last
    // published picture stays valid.
    void stop();
    bool running() const { return worker_.running(); }

    // Builds the palette and the widgets, clears screen_frame and creates the pictures (black). A picture size
    // of 0 or less leaves that picture empty: nothing is composed (screen)
    // or nothing is shown (viewer), and the loop goes on.
    void setup();

    // Frame step 1: the newest camera picture, resized and flipped, into
    // `picture`; black while there is no camera picture.
    void background(cv::Mat& picture);

    // Frame steps 2 to 4: the frame's inputs read once (the statistics only
    // while they are live, all from one sample), then every widget in list
    // order.
    void overlay(cv::Mat& picture, const LapTimerView& lap_timer, const LapDelta& delta, const LocalTime& now);

    // One whole frame: compose, publish, viewer, pacing and the DEBUG line.
    void frame(std::stop_token stop = {});

    ScreenState& state() { return state_; }
    const ScreenState& state() const { return state_; }

    // Frames published and loop passes made (a pass publishes nothing while
    // there is no screen picture); they let tests and tools wait for frames
    // without looking at the clock.
    std::uint32_t frames_published() const { return frames_published_.load(); }
    std::uint32_t passes() const { return passes_.load(); }

    // The stamps' pen; nothing when the overlay is drawn directly.
    StampedPen* stamped_pen() { return stamped_pen_ ? &*stamped_pen_ : nullptr; }

private:
    void run(std::stop_token stop);
    void show_in_viewer();
    void wait_for_frame_interval(std::stop_token stop);

    const OverlaySettings settings_;
    CompositorInputs in_;
    CompositorOutputs out_;
    ScreenState state_;
    std::optional<StampedPen> stamped_pen_;
    OverlayPen* pen_ = nullptr;  // the stamped pen or the library
    std::atomic<std::uint32_t> frames_published_{0};
    std::atomic<std::uint32_t> passes_{0};
    Worker worker_;  // last: the thread ends before the members above go
};

// The compositor thread's name (as top -H shows it).
inline constexpr const char* SCREEN_THREAD_NAME = "kantrel-screen";
