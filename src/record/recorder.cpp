#include "record/recorder.hpp"

#include "core/clock.hpp"

#include <algorithm>
#include <cstdio>
#include <opencv2/imgproc.hpp>

namespace {

// A sleep may end a fraction of a millisecond late; the last millisecond
// before a deadline is yielded away instead, so no frame starts late.
constexpr std::uint32_t PACE_YIELD_MARGIN_MS = 1;

// Pictures between the recording and encoding threads: one being
// compressed, one being taken, and more so that a key frame, which takes
// the compressor a few intervals, or a moment of a busy machine costs no
// frame: eight pictures (a quarter of a second at 33 ms), as far as 32 MiB
// allow, and never fewer than three.
constexpr std::size_t HANDOFF_MOST_PICTURES = 8;
constexpr std::size_t HANDOFF_LEAST_PICTURES = 3;
constexpr std::size_t HANDOFF_MOST_BYTES = std::size_t{32} << 20;

std::size_t handoff_depth(int width, int height)
{
    const std::size_t picture_bytes = static_cast<std::size_t>(std::max(width, 1)) *
                                      static_cast<std::size_t>(std::max(height, 1)) * 3;
    return std::clamp(HANDOFF_MOST_BYTES / picture_bytes, HANDOFF_LEAST_PICTURES, HANDOFF_MOST_PICTURES);
}

}  // namespace

std::uint32_t RECORD_pace(std::uint32_t previous_end_tick, std::uint32_t interval_ms, std::stop_token stop)
{
    // Sleeps to within a millisecond of the deadline, then yields until the
    // tick counter reaches it: each frame starts as close to its interval as
    // the counter allows, without keeping a core busy that the compositor
    // and the encoder need (on two cores a busy wait cost them frames).
    std::uint32_t now = CLOCK_tick_ms();
    while (now - previous_end_tick < interval_ms) {
        std::uint32_t remaining_ms = interval_ms - (now - previous_end_tick);
        const bool stopping =
            CLOCK_sleep_ms(stop, remaining_ms > PACE_YIELD_MARGIN_MS ? remaining_ms - PACE_YIELD_MARGIN_MS : 0);
        now = CLOCK_tick_ms();
        if (stopping)
            break;
    }
    return now;
}

Recorder::Recorder(const RecordSettings& settings, PictureSlot<cv::Mat>& screen_frame, const LapTimer* lap_timer,
                   SoundInput sound)
    : settings_(settings), screen_frame_(screen_frame), lap_timer_(lap_timer), sound_(std::move(sound)),
      handoff_(handoff_depth(settings.width, settings.height), cv::Size(settings.width, settings.height))
{
    if (!sound_.settings.use)
        sound_.queue = nullptr;
    if (sound_.queue)
        sound_placement_.emplace(*sound_.queue, sound_.settings.rate_hz(), sound_.settings.channels);
}

bool Recorder::open(const std::string& video_path)
{
    path_ = video_path;
    std::string why;
    auto codec = RECORD_choose_codec(settings_.codec, video_path, &why);
    if (codec) {
        VideoFileFormat format;
        format.codec = *codec;
        format.frames_per_second = RECORD_nominal_rate(settings_.interval_ms);
        format.width = settings_.width;
        format.height = settings_.height;
        if (sound_.queue) {
            auto sound_codec = RECORD_choose_sound_codec(sound_.settings.codec, video_path, &why);
            if (sound_codec)
                format.sound = SoundFormat{sound_codec->codec_id, sound_codec->label, sound_.settings.rate_hz(),
                                           sound_.settings.channels, sound_.settings.bitrate_kbps * 1000};
        }
        if (!sound_.queue || format.sound)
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
    encoder_.start(RECORD_ENCODER_THREAD_NAME, [this](std::stop_token stop) { encode(stop); });
    worker_.start(RECORD_THREAD_NAME, [this](std::stop_token stop) { run(stop); });
}

void Recorder::stop()
{
    if (!encoder_.started())
        return;
    worker_.stop();
    encoder_.stop();
    // After a failed write the recording had ended anyway.
    const bool failed = writer_ && writer_->failed();
    if (std::uint64_t dropped = handoff_.dropped(); dropped > 0 && !failed)
        std::fprintf(stderr, "Recording dropped %llu of %llu frames: the compressor fell behind\n",
                     static_cast<unsigned long long>(dropped),
                     static_cast<unsigned long long>(dropped + handoff_.passed_on()));
}

void Recorder::release()
{
    if (!writer_)
        return;
    bool had_failed = writer_->failed();
    const bool no_frame = writer_->frames_written() == 0 && !had_failed;
    if (!writer_->finish() && !had_failed)
        std::fprintf(stderr, "Recording not completed: %s\n", writer_->error().c_str());
    if (no_frame)
        std::fprintf(stderr, "No frame recorded: %s not kept\n", path_.c_str());
    writer_.reset();
}

// Scales the newest composed picture into a recording picture. The slot is
// held only for the resize, so the compositor waits no longer than that.
// Returns the moment the picture shows (0: unknown) and its camera frame's
// number (0: none).
Recorder::Shown Recorder::take_newest_picture(cv::Mat& into)
{
    auto lease = screen_frame_.read();
    if (!lease)
        return {};
    try {
        cv::resize(*lease, into, into.size(), 0, 0, cv::INTER_LINEAR);
    } catch (const cv::Exception&) {
    }
    return {lease.stamp_us(), lease.number()};
}

void Recorder::begin_timeline(std::int64_t zero_us)
{
    timeline_begun_ = true;
    zero_us_ = zero_us;
    writer_->begin(CLOCK_wall_clock_at(zero_us));
    if (sound_placement_)
        sound_placement_->begin(zero_us, *writer_);
}

void Recorder::record_lap_marks()
{
    if (lap_timer_ == nullptr)
        return;
    marks_.clear();
    marks_seen_ = lap_timer_->marks_since(marks_seen_, marks_);
    const auto zero_tick = static_cast<std::uint32_t>(zero_us_ / 1000);
    for (const LapMark& mark : marks_)
        chapters_.mark(mark, static_cast<std::int32_t>(mark.tick - zero_tick));
}

// The sound up to the end of the last frame, and the chapters.
void Recorder::close_timeline()
{
    if (!timeline_begun_)
        return;
    const auto frame_us = static_cast<std::int64_t>(1000000.0 / RECORD_nominal_rate(settings_.interval_ms));
    const std::int64_t end_us = last_frame_us_ + frame_us;
    if (sound_placement_)
        sound_placement_->finish(end_us, *writer_);
    record_lap_marks();
    for (const Chapter& chapter : chapters_.chapters((end_us - zero_us_) / 1000))
        writer_->add_chapter(chapter.start_ms, chapter.end_ms, chapter.title);
}

void Recorder::run(std::stop_token stop)
{
    const Diagnostics& debug = settings_.debug;
    debug.print(DEBUG_THREADS, "Running THREAD_record()...\n");

    // The compositor publishes its first picture within one viewer interval
    // of starting; a stop before it ends the wait (the compositor may never
    // publish).
    if (!screen_frame_.wait_published(stop))
        return;
    worker_.set_running(true);
    std::uint32_t previous_end_tick = CLOCK_tick_ms();
    std::uint32_t frame_tick = previous_end_tick;  // the tick the latest frame was taken at
    std::int64_t frame_ms = -1;                    // its place in the file (none yet)
    const std::uint32_t interval_ms = RECORD_pace_interval_ms(settings_.interval_ms);
    // Without an interval the compressor sets the pace: a frame is taken
    // when it has a free picture, none is dropped for its being behind.
    const bool compressor_paced = settings_.interval_ms == 0.0;

    while (!stop.stop_requested()) {
        const VideoFile* writer = writer_.get();
        if (writer && !writer->failed()) {
            // Each frame is placed at the moment it was taken from the
            // compositor, so the file plays at the pace of the drive. Its
            // place in milliseconds is the tick its pass began at, so two
            // frames lie at least the interval apart, as the pacing keeps
            // them. A dropped frame leaves its time empty.
            const std::optional<std::size_t> index = compressor_paced ? handoff_.claim_waiting(stop) : handoff_.claim();
            if (compressor_paced) {
                // The pass begins when the compressor has a picture free;
                // a stop while it had none ends the recording's passes.
                if (!index)
                    break;
                previous_end_tick = CLOCK_tick_ms();
            }
            // The frame's place in the file is its pass's tick, however late
            // a loaded machine let this thread take the picture: the sound
            // and the picture's delay are reckoned from the same moment.
            const std::int64_t taken_us = CLOCK_monotonic_us_of_tick(previous_end_tick);
            frame_ms = frame_ms < 0 ? 0 : frame_ms + static_cast<std::uint32_t>(previous_end_tick - frame_tick);
            frame_tick = previous_end_tick;
            if (index) {
                PacedFrame& frame = handoff_.frame(*index);
                const Shown shown = take_newest_picture(frame.picture);
                if (shown.number != 0 && shown.number == last_number_) {
                    ++frames_repeated_;
                    debug.print(DEBUG_THREADS, "THREAD_record() repeated camera frame %llu\n",
                                static_cast<unsigned long long>(shown.number));
                }
                last_number_ = shown.number;
                frame.shows_us = shown.shows_us;
                frame.taken_us = taken_us;
                frame.frame_ms = frame_ms;
                handoff_.pass_on(*index);
            } else {
                debug.print(DEBUG_THREADS, "THREAD_record() dropped a frame: the compressor is behind\n");
            }
        }
        // Every pass lasts its interval but the one a stop cuts short.
        std::uint32_t end_tick = RECORD_pace(previous_end_tick, interval_ms, stop);
        debug.print(DEBUG_THREADS, "THREAD_record() : %dms\n", static_cast<int>(end_tick - previous_end_tick));
        previous_end_tick = end_tick;
    }
}

// Compresses the pictures in the order they were taken, with the sound and
// the laps up to each; after a stop, the ones still waiting, then the end
// of the timeline.
void Recorder::encode(std::stop_token stop)
{
    bool failure_reported = false;
    while (std::optional<std::size_t> index = handoff_.next(stop)) {
        const PacedFrame& frame = handoff_.frame(*index);
        VideoFile* writer = writer_.get();
        if (writer && !writer->failed()) {
            if (sound_placement_)
                sound_placement_->measure_picture_delay(frame.taken_us, frame.shows_us);
            if (!timeline_begun_)
                begin_timeline(frame.taken_us);
            last_frame_us_ = frame.taken_us;
            if (sound_placement_)
                sound_placement_->follow(frame.taken_us, *writer);
            record_lap_marks();
            if (!writer->write(frame.picture, frame.frame_ms) && !failure_reported) {
                // Showing and logging go on; only the recording ends.
                std::fprintf(stderr, "Recording stopped: %s\n", writer->error().c_str());
                failure_reported = true;
            }
        }
        handoff_.give_back(*index);
    }
    if (writer_ && !writer_->failed())
        close_timeline();
}
