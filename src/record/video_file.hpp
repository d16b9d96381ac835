// A video file written frame by frame with FFmpeg's libraries, with an
// optional sound track: the output file (output_file.hpp) joined with the
// picture's compressor (picture_encoder.hpp) and the sound's
// (sound_encoder.hpp). What has been written survives the program being
// killed or the power failing. A failed write (disk full, medium gone) is
// reported once and ends the recording; the part already written stays
// playable.
#pragma once

#include "core/clock.hpp"
#include "record/output_file.hpp"
#include "record/picture_encoder.hpp"
#include "record/sound_encoder.hpp"
#include "record/sound_sink.hpp"
#include "record/video_file_format.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>

class VideoFile final : public SoundSink {
public:
    // Creates the file and sets up its compressors; the header waits for the
    // first frame. Null when that fails (no file is left); `why` then holds
    // the reason.
    static std::unique_ptr<VideoFile> create(const std::string& path, const VideoFileFormat& format,
                                             std::string* why = nullptr);
    ~VideoFile() override;  // finishes the file when finish() was not called
    VideoFile(const VideoFile&) = delete;
    VideoFile& operator=(const VideoFile&) = delete;

    // Writes the header with the first frame's wall-clock time. write()
    // does it with the present time when it has not been done.
    bool begin(const WallClockTime& first_frame);

    // Compresses and writes one 8-bit BGR picture of the file's size. In a
    // file that keeps frame times (see keeps_frame_times) it is placed at
    // time_ms after the first frame (a time not after the previous frame's
    // is moved just after it); without a time, or in other files, frames
    // follow at the nominal rate. False once writing has failed; later calls
    // do nothing.
    bool write(const cv::Mat& picture, std::optional<std::int64_t> time_ms = std::nullopt);

    // The sound track: samples (frames × channels, interleaved 16-bit) or
    // silence, following what was written before. Nothing without a track.
    bool write_sound(const std::int16_t* samples, std::int64_t frames) override;
    bool write_silence(std::int64_t frames) override;

    // A chapter, written with the file's index when it is finished.
    void add_chapter(std::int64_t start_ms, std::int64_t end_ms, const std::string& title);

    // Writes what the compressors still hold, the chapters and the file's
    // index, syncs and closes the file. False when the file could not be
    // completed. A file no frame was written to is removed.
    bool finish();

    bool keeps_frame_times() const { return keeps_frame_times_; }
    bool has_sound() const { return sound_ != nullptr; }
    // Sample frames of the sound track so far.
    std::int64_t sound_frames() const { return sound_ ? sound_->frames_added() : 0; }

    // Other threads may watch these two while the recording thread writes.
    bool failed() const { return failed_; }
    std::int64_t frames_written() const { return frames_written_; }
    // Why writing failed; read it only on the writing thread, or after
    // failed() has become true.
    const std::string& error() const { return error_; }

    // Only create() makes one: the key is private to the class.
    class Key {
        friend class VideoFile;
        Key() = default;
    };
    explicit VideoFile(Key);

private:
    bool write_packet(struct AVPacket* packet, struct AVStream* stream, const struct AVCodecContext* codec);
    // Hands the packets of the picture's or the sound's compressor to the file.
    PacketSink picture_sink();
    PacketSink sound_sink();
    // The header with the present time, when no frame has written it yet.
    bool begun_or_begin_now();
    void fail(std::string why);

    std::unique_ptr<OutputFile> output_;
    std::unique_ptr<PictureEncoder> picture_;
    std::unique_ptr<SoundEncoder> sound_;
    struct AVStream* picture_stream_ = nullptr;
    struct AVStream* sound_stream_ = nullptr;
    std::string path_;
    std::string error_;
    std::atomic<bool> failed_{false};
    std::atomic<std::int64_t> frames_written_{0};
    bool keeps_frame_times_ = false;
    bool finished_ = true;  // until set up: nothing to complete
};
