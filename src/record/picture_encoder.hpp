// The picture's compressor: 8-bit BGR pictures of one size in, converted to
// the compressor's pixel format, each with its frame time, and compressed
// packets out.
#pragma once

#include "record/ffmpeg_io.hpp"
#include "record/video_file_format.hpp"

#include <cstdint>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>

// How the file's container takes the compressor's output.
struct PictureContainer {
    // Each frame keeps its own time in milliseconds (see
    // RECORD_format_keeps_frame_times); otherwise frames follow at the
    // nominal rate.
    bool keeps_frame_times = false;
    // The compressor's set-up goes into the container's header.
    bool global_header = false;
};

class PictureEncoder {
public:
    // Why the file's pictures (its codec, rate and size) cannot be made,
    // before anything is opened; empty when they can.
    static std::string check(const VideoFileFormat& format);

    // Opens the compressor for the file's pictures; null, with the reason in
    // `why`, when it refuses them.
    static std::unique_ptr<PictureEncoder> open(const VideoFileFormat& format, const PictureContainer& container,
                                                std::string* why);
    ~PictureEncoder();
    PictureEncoder(const PictureEncoder&) = delete;
    PictureEncoder& operator=(const PictureEncoder&) = delete;

    // Whether a picture is a frame of this size and kind.
    bool fits(const cv::Mat& picture) const;

    // Converts and compresses one fitting picture and hands every packet it
    // completes to `sink`. Where frames keep their times it is placed at
    // time_ms (a time not after the previous frame's is moved just after
    // it); without a time, or where they do not, at its number at the
    // nominal rate. False, with the reason in `why` when it is the
    // compressor's, when compressing or the sink failed.
    bool add(const cv::Mat& picture, std::optional<std::int64_t> time_ms, const PacketSink& sink, std::string* why);

    // Hands on what the compressor still holds.
    bool flush(const PacketSink& sink, std::string* why);

    AVCodecContext* context() const;

    struct State;  // FFmpeg state, defined by the implementation
    PictureEncoder(std::unique_ptr<State> state, bool keeps_frame_times);

private:
    std::unique_ptr<State> state_;
    const bool keeps_frame_times_;
    std::int64_t frames_added_ = 0;
    std::int64_t last_pts_ = -1;
};
