// The video recorder as a subsystem: the video file, and two threads. The
// recording thread takes the newest composed picture at a fixed interval,
// each at its own time; the encoding thread compresses the pictures into
// the file, where it keeps frame times at those times, with the
// microphone's sound on the same timeline and the laps as chapters. So the
// compressor works beside the compositor on another core, and a slow frame
// to compress never delays when the next picture is taken.
#pragma once

#include "core/laptimer.hpp"
#include "core/picture_slot.hpp"
#include "record/record_settings.hpp"
#include "core/sound_queue.hpp"
#include "core/worker.hpp"
#include "record/frame_handoff.hpp"
#include "record/lap_chapters.hpp"
#include "record/sound_placement.hpp"
#include "record/video_file.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <optional>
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

    // Starts the recording and encoding threads: the recording thread
    // waits for the first composed picture, then takes the newest one every
    // RECORD_FPS milliseconds until it is stopped.
    void start();

    // Ends the recording thread; the encoding thread compresses what it was
    // still given, completes the timeline and ends. Waits for both. Reports
    // on standard error the frames that were dropped because the compressor
    // fell behind.
    void stop();

    // Finishes and closes the file; reports on standard error when the file
    // could not be completed. After stop().
    void release();

    bool running() const { return worker_.running(); }

    // The open video file, or null.
    VideoFile* writer() { return writer_.get(); }

    // Frames taken while every picture was still waiting for the compressor.
    std::uint64_t frames_dropped() const { return handoff_.dropped(); }

    // Frames recorded that showed the same camera frame as the frame before
    // (the camera gave no new one in between); each is also a DEBUG line.
    std::uint64_t frames_repeated() const { return frames_repeated_.load(); }

private:
    void run(std::stop_token stop);
    void encode(std::stop_token stop);
    // The newest composed picture into `into`: the moment it shows, and the
    // number of its camera frame.
    struct Shown {
        std::int64_t shows_us = 0;
        std::uint64_t number = 0;
    };
    Shown take_newest_picture(cv::Mat& into);
    void begin_timeline(std::int64_t zero_us);
    void record_lap_marks();
    void close_timeline();

    const RecordSettings settings_;
    PictureSlot<cv::Mat>& screen_frame_;
    const LapTimer* lap_timer_;
    SoundInput sound_;
    std::unique_ptr<VideoFile> writer_;
    std::string path_;
    FrameHandoff handoff_;
    std::uint64_t last_number_ = 0;  // the camera frame of the frame taken last (recording thread)
    std::atomic<std::uint64_t> frames_repeated_{0};
    // What only the encoding thread touches from here on.
    std::optional<SoundPlacement> sound_placement_;  // with a sound track
    LapChapters chapters_;
    std::vector<LapMark> marks_;
    std::uint64_t marks_seen_ = 0;
    bool timeline_begun_ = false;
    std::int64_t zero_us_ = 0;        // the first frame's time
    std::int64_t last_frame_us_ = 0;  // the latest frame's time
    Worker encoder_;
    Worker worker_;  // last: the recording thread ends first, then the encoding thread
};

// Waits until `interval_ms` have passed since `previous_end_tick`, as a
// 32-bit unsigned difference, sleeping all but the last millisecond, or
// until a stop is requested. Returns the tick it ended at.
std::uint32_t RECORD_pace(std::uint32_t previous_end_tick, std::uint32_t interval_ms, std::stop_token stop = {});

// The threads' names (as top -H shows them).
inline constexpr const char* RECORD_THREAD_NAME = "kantrel-record";
inline constexpr const char* RECORD_ENCODER_THREAD_NAME = "kantrel-encode";
