#include "record/recorder.hpp"

#include "core/config.hpp"
#include "core/live_state.hpp"
#include "core/platform.hpp"

#include <cstdio>
#include <opencv2/imgproc.hpp>

std::unique_ptr<VideoFile> video_writer;

namespace {

// The compositor publishes its first picture within one viewer interval of
// starting; checking every millisecond starts the recording with it.
constexpr std::uint32_t FIRST_PICTURE_POLL_MS = 1;

// A sleep may end a fraction of a millisecond late; the last millisecond
// before a deadline is yielded away instead, so no frame starts late.
constexpr std::uint32_t PACE_YIELD_MARGIN_MS = 1;

// Waits for the compositor's first picture. False when shutdown began first:
// the compositor may never publish, and the main thread waits for us.
bool wait_for_first_picture()
{
    while (screen_frame.empty()) {
        if (shutdown_started)
            return false;
        sleep_ms(FIRST_PICTURE_POLL_MS);
    }
    return true;
}

// Scales the newest composed picture into the recording picture. The slot
// is held only for the resize, so the compositor waits no longer than that.
void take_newest_picture(cv::Mat& record_image)
{
    auto lease = screen_frame.read();
    if (!lease)
        return;
    try {
        cv::resize(*lease, record_image, record_image.size(), 0, 0, cv::INTER_LINEAR);
    } catch (const cv::Exception&) {
    }
}

}  // namespace

std::uint32_t RECORD_pace(std::uint32_t previous_end_tick, std::uint32_t interval_ms)
{
    // Sleeps to within a millisecond of the deadline, then yields until the
    // tick counter reaches it: each frame starts as close to its interval as
    // the counter allows, without keeping a core busy that the compositor
    // and the encoder need (on two cores a busy wait cost them frames).
    std::uint32_t now = tick_ms();
    while (now - previous_end_tick < interval_ms) {
        std::uint32_t remaining_ms = interval_ms - (now - previous_end_tick);
        sleep_ms(remaining_ms > PACE_YIELD_MARGIN_MS ? remaining_ms - PACE_YIELD_MARGIN_MS : 0);
        now = tick_ms();
    }
    return now;
}

bool RECORD_open_writer(const char* video_path)
{
    double interval_ms = CFG_real("RECORD_FPS");
    std::string why;
    auto codec = RECORD_choose_codec(CFG_value("RECORD_CODEC"), video_path, &why);
    if (codec) {
        VideoFileFormat format;
        format.codec = *codec;
        format.frames_per_second = RECORD_nominal_rate(interval_ms);
        format.width = CFG_integer("RECORD_SIZE_X");
        format.height = CFG_integer("RECORD_SIZE_Y");
        video_writer = VideoFile::create(video_path, format, &why);
    }
    if (!video_writer) {
        std::printf("Can't open %s\n", video_path);
        std::fflush(stdout);
        std::fprintf(stderr, "Can't open %s: %s\n", video_path, why.c_str());
        return false;
    }
    return true;
}

void RECORD_release_writer()
{
    if (!video_writer)
        return;
    bool had_failed = video_writer->failed();
    if (!video_writer->finish() && !had_failed)
        std::fprintf(stderr, "Recording not completed: %s\n", video_writer->error().c_str());
    video_writer.reset();
}

void THREAD_record()
{
    if (CFG_integer("DEBUG") > 0)
        std::fprintf(stderr, "Running THREAD_record()...\n");

    cv::Mat record_image;
    try {
        record_image.create(CFG_integer("RECORD_SIZE_Y"), CFG_integer("RECORD_SIZE_X"), CV_8UC3);
        record_image.setTo(cv::Scalar::all(0));
    } catch (const cv::Exception&) {
    }

    if (!wait_for_first_picture())
        return;
    record_running = true;
    std::uint32_t previous_end_tick = tick_ms();
    bool failure_reported = false;

    while (record_running) {
        VideoFile* writer = video_writer.get();
        if (writer && !writer->failed()) {
            take_newest_picture(record_image);
            if (!writer->write(record_image) && !failure_reported) {
                // Showing and logging go on; only the recording ends.
                std::fprintf(stderr, "Recording stopped: %s\n", writer->error().c_str());
                failure_reported = true;
            }
        }
        std::uint32_t interval_ms = static_cast<std::uint32_t>(CFG_integer("RECORD_FPS"));
        std::uint32_t end_tick = RECORD_pace(previous_end_tick, interval_ms);
        if (CFG_integer("DEBUG") > 0)
            std::fprintf(stderr, "THREAD_record() : %dms\n",
                         static_cast<int>(end_tick - previous_end_tick));
        previous_end_tick = end_tick;
    }
}
