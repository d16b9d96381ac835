// The video recorder as a subsystem: the video file, and the recording
// thread, which writes the newest composed picture into it at a fixed
// interval.
#pragma once

#include "core/picture_slot.hpp"
#include "core/settings.hpp"
#include "core/worker.hpp"
#include "record/video_file.hpp"

#include <cstdint>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <stop_token>
#include <string>

class Recorder {
public:
    Recorder(const RecordSettings& settings, PictureSlot<cv::Mat>& screen_frame);
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Creates the video file from RECORD_CODEC, RECORD_FPS and
    // RECORD_SIZE_X/Y. On failure prints "Can't open %s\n" on standard
    // output (and the reason on standard error) and returns false.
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
    void take_newest_picture();

    const RecordSettings settings_;
    PictureSlot<cv::Mat>& screen_frame_;
    std::unique_ptr<VideoFile> writer_;
    cv::Mat record_image_;
    Worker worker_;  // last: the thread ends before the members above go
};

// Waits until `interval_ms` have passed since `previous_end_tick`, as a
// 32-bit unsigned difference, sleeping all but the last millisecond.
// Returns the tick it ended at.
std::uint32_t RECORD_pace(std::uint32_t previous_end_tick, std::uint32_t interval_ms);

// The recording thread's name (as top -H shows it).
inline constexpr const char* RECORD_THREAD_NAME = "kantrel-record";
