// A video file written frame by frame with FFmpeg's libraries, so that what
// has been written survives the program being killed or the power failing:
// every compressed frame goes to the file at once, Matroska clusters are
// closed twice a second, and the file is synced to the disk every second.
// A failed write (disk full, medium gone) is reported once and ends the
// recording; the part already written stays playable.
#pragma once

#include "record/record_settings.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <string>

struct VideoFileFormat {
    VideoCodecChoice codec;
    double frames_per_second = 25.0;  // nominal rate stored in the file
    int width = 0;                    // pixels of every frame
    int height = 0;
};

class VideoFile {
public:
    // Creates the file and writes its header. Null when that fails; `why`
    // then holds the reason.
    static std::unique_ptr<VideoFile> create(const std::string& path, const VideoFileFormat& format,
                                             std::string* why = nullptr);
    ~VideoFile();  // finishes the file when finish() was not called
    VideoFile(const VideoFile&) = delete;
    VideoFile& operator=(const VideoFile&) = delete;

    // Compresses and writes one 8-bit BGR picture of the file's size. False
    // once writing has failed; later calls do nothing.
    bool write(const cv::Mat& picture);

    // Writes what the compressor still holds and the file's index, syncs and
    // closes the file. False when the file could not be completed.
    bool finish();

    // Other threads may watch these two while the recording thread writes.
    bool failed() const { return failed_; }
    std::int64_t frames_written() const { return frames_written_; }
    // Why writing failed; read it only on the writing thread, or after
    // failed() has become true.
    const std::string& error() const { return error_; }

    struct Encoder;  // FFmpeg state, defined by the implementation

    // Only create() makes one: the key is private to the class.
    class Key {
        friend class VideoFile;
        Key() = default;
    };
    explicit VideoFile(Key);

private:
    bool encode(const struct AVFrame* frame);
    void fail(std::string why);

    std::unique_ptr<Encoder> encoder_;
    std::string path_;
    std::string error_;
    std::atomic<bool> failed_{false};
    std::atomic<std::int64_t> frames_written_{0};
    std::uint32_t last_sync_tick_ = 0;
    bool finished_ = true;  // until the header is written: nothing to complete
};
