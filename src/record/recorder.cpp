#include "record/recorder.hpp"

#include "core/clock.hpp"

#include <cstdio>
#include <opencv2/imgproc.hpp>

namespace {

// A sleep may end a fraction of a millisecond late; the last millisecond
// before a deadline is yielded away instead, so no frame starts late.
constexpr std::uint32_t PACE_YIELD_MARGIN_MS = 1;

}  // namespace

std::uint32_t RECORD_pace(std::uint32_t previous_end_tick, std::uint32_t interval_ms)
{
    // Sleeps to within a millisecond of the deadline, then yields until the
    // tick counter reaches it: each frame starts as close to its interval as
    // the counter allows, without keeping a core busy that the compositor
    // and the encoder need (on two cores a busy wait cost them frames).
    std::uint32_t now = CLOCK_tick_ms();
    while (now - previous_end_tick < interval_ms) {
        std::uint32_t remaining_ms = interval_ms - (now - previous_end_tick);
        CLOCK_sleep_ms(remaining_ms > PACE_YIELD_MARGIN_MS ? remaining_ms - PACE_YIELD_MARGIN_MS : 0);
        now = CLOCK_tick_ms();
    }
    return now;
}

Recorder::Recorder(const RecordSettings& settings, PictureSlot<cv::Mat>& screen_frame)
    : settings_(settings), screen_frame_(screen_frame)
{
}

bool Recorder::open(const std::string& video_path)
{
    std::string why;
    auto codec = RECORD_choose_codec(settings_.codec, video_path, &why);
    if (codec) {
        VideoFileFormat format;
        format.codec = *codec;
        format.frames_per_second = RECORD_nominal_rate(settings_.interval_ms);
        format.width = settings_.width;
        format.height = settings_.height;
        writer_ = VideoFile::create(video_path, format, &why);
    }
    if (!writer_) {
        std::printf("Can't open %s\n", video_path.c_str());
        std::fflush(stdout);
        std::fprintf(stderr, "Can't open %s: %s\n", video_path.c_str(), why.c_str());
        return false;
    }
    return true;
}

void Recorder::start()
{
    worker_.start(RECORD_THREAD_NAME, [this](std::stop_token stop) { run(stop); });
}

void Recorder::stop() { worker_.stop(); }

void Recorder::release()
{
    if (!writer_)
        return;
    bool had_failed = writer_->failed();
    if (!writer_->finish() && !had_failed)
        std::fprintf(stderr, "Recording not completed: %s\n", writer_->error().c_str());
    writer_.reset();
}

// Scales the newest composed picture into the recording picture. The slot
// is held only for the resize, so the compositor waits no longer than that.
void Recorder::take_newest_picture()
{
    auto lease = screen_frame_.read();
    if (!lease)
        return;
    try {
        cv::resize(*lease, record_image_, record_image_.size(), 0, 0, cv::INTER_LINEAR);
    } catch (const cv::Exception&) {
    }
}

void Recorder::run(std::stop_token stop)
{
    const Diagnostics& debug = settings_.debug;
    debug.print(DEBUG_THREADS, "Running THREAD_record()...\n");

    try {
        record_image_.create(settings_.height, settings_.width, CV_8UC3);
        record_image_.setTo(cv::Scalar::all(0));
    } catch (const cv::Exception&) {
    }

    // The compositor publishes its first picture within one viewer interval
    // of starting; a stop before it ends the wait (the compositor may never
    // publish).
    if (!screen_frame_.wait_published(stop))
        return;
    worker_.set_running(true);
    std::uint32_t previous_end_tick = CLOCK_tick_ms();
    bool failure_reported = false;
    const auto interval_ms = static_cast<std::uint32_t>(settings_.pace_interval_ms);

    while (!stop.stop_requested()) {
        VideoFile* writer = writer_.get();
        if (writer && !writer->failed()) {
            take_newest_picture();
            if (!writer->write(record_image_) && !failure_reported) {
                // Showing and logging go on; only the recording ends.
                std::fprintf(stderr, "Recording stopped: %s\n", writer->error().c_str());
                failure_reported = true;
            }
        }
        // Every pass lasts its interval, the last one too: a stop is seen
        // when the pass is over.
        std::uint32_t end_tick = RECORD_pace(previous_end_tick, interval_ms);
        debug.print(DEBUG_THREADS, "THREAD_record() : %dms\n", static_cast<int>(end_tick - previous_end_tick));
        previous_end_tick = end_tick;
    }
}
