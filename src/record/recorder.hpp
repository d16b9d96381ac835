// The video recorder as a subsystem: the video file, and the recording
// thread, which writes the newest composed picture into it at a fixed
// interval, each at its own time where the file keeps frame times, with the
// microphone's sound on the same timeline and the laps as chapters.
#pragma once

#include "core/laptimer.hpp"
#include "core/picture_slot.hpp"
#include "core/settings.hpp"
#include "core/sound_queue.hpp"
#include "core/worker.hpp"
#include "record/lap_chapters.hpp"
#include "record/sound_timeline.hpp"
#include "record/video_file.hpp"

#include <cstdint>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <stop_token>
#include <string>
#include <vector>

// The sound to record: the microphone's queue and its settings. No queue,
// no sound track.
struct SoundInput {
    SoundQueue* queue = nullptr;
    SoundSettings settings;
};

class Recorder {
public:
    // The laps become chapters when a lap timer is given.
    Recorder(const RecordSettings& settings, PictureSlot<cv::Mat>& screen_frame, const LapTimer* lap_timer = nullptr,
             SoundInput sound = {});
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Creates the video file from RECORD_CODEC, RECORD_FPS and
    // RECORD_SIZE_X/Y (and the MIC_ settings with sound). On failure prints
    // "Can't open %s\n" on standard output (and the reason on standard
    // error) and returns false.
    bool open(const std::string& video_path);

    // Starts the recording thread: it waits for the first composed picture,
    // then writes the newest one every RECORD_FPS milliseconds until it is
    // stopped.
    void start();

    // Ends the recording thread and waits for it.
    void stop();

    // Finishes and closes the file; reports on standard error when the file
    // could not be completed. After stop().
    void release();

    bool running() const { return worker_.running(); }

    // The open video file, or null.
    VideoFile* writer() { return writer_.get(); }

private:
    void run(std::stop_token stop);
    // The newest composed picture into the recording picture; the moment
    // it shows.
    std::int64_t take_newest_picture();
    void measure_picture_delay(std::int64_t taken_us, std::int64_t shows_us);
    void begin_timeline(std::int64_t zero_us);
    void record_sound(std::int64_t now_us);
    void record_lap_marks();
    void close_timeline();

    const RecordSettings settings_;
    PictureSlot<cv::Mat>& screen_frame_;
    const LapTimer* lap_timer_;
    SoundInput sound_;
    std::unique_ptr<VideoFile> writer_;
    cv::Mat record_image_;
    SoundTimeline sound_timeline_;
    SoundChunk chunk_;
    LapChapters chapters_;
    std::vector<LapMark> marks_;
    std::uint64_t marks_seen_ = 0;
    std::int64_t zero_us_ = 0;        // the first frame's time
    std::int64_t last_frame_us_ = 0;  // the latest frame's time
    std::int64_t picture_delay_us_ = 0;  // mean time from a camera frame's arrival to its recording
    std::int64_t picture_delays_ = 0;  // delays measured, up to the weight of the running mean
    Worker worker_;  // last: the thread ends before the members above go
};

// Waits until `interval_ms` have passed since `previous_end_tick`, as a
// 32-bit unsigned difference, sleeping all but the last millisecond.
// Returns the tick it ended at.
std::uint32_t RECORD_pace(std::uint32_t previous_end_tick, std::uint32_t interval_ms);

// The recording thread's name (as top -H shows it).
inline constexpr const char* RECORD_THREAD_NAME = "kantrel-record";
