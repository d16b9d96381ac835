// The container of a video file over our own file I/O: every packet goes to
// the file at once, Matroska clusters are closed twice a second, and the
// file is synced to the disk every second, so what has been written
// survives the program being killed or the power failing. The header waits
// for the first frame, whose wall-clock time it records.
#pragma once

#include "core/clock.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVOutputFormat;
struct AVPacket;
struct AVStream;

class OutputFile {
public:
    // Creates the file and its container, chosen by the file name's
    // extension. Null, with the reason in `why`, when either fails; no file
    // is left behind then.
    static std::unique_ptr<OutputFile> create(const std::string& path, std::string* why);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const AVOutputFormat* format() const;
    // The container keeps each frame's own time (Matroska, MP4, QuickTime),
    // not only a frame count at a fixed rate (AVI).
    bool keeps_frame_times() const;
    // The compressors must put their set-up in the container's header.
    bool wants_global_header() const;

    // A stream for the compressor's output; null when out of memory.
    AVStream* add_stream(const AVCodecContext* codec);

    // Writes the header, with the first frame's wall-clock time as the
    // file's creation time and in the tag FIRST_FRAME_TIME (local time, as
    // the log writes its dates: CLOCK_log_date). Empty result, or the reason
    // it failed.
    std::string begin(const WallClockTime& first_frame);
    bool begun() const { return begun_; }

    // Writes one compressed packet of the stream, its times in the
    // compressor's time base. Empty result, or the reason it failed.
    std::string write(AVPacket* packet, AVStream* stream, const AVCodecContext* codec);

    // A chapter, written with the file's index when it is finished.
    void add_chapter(std::int64_t start_ms, std::int64_t end_ms, const std::string& title);

    // Writes the index and the chapters, syncs and closes the file. Without
    // `complete` (after a failed write) the file is only closed, as a crash
    // would leave it. Empty result, or the reason it failed.
    std::string finish(bool complete);

    // Removes the file: only for a recording that could not be set up.
    void remove();

    struct Parts;  // FFmpeg and file state, defined by the implementation
    OutputFile(std::unique_ptr<Parts> parts, std::string path);

private:
    std::string write_error(int result) const;

    std::unique_ptr<Parts> parts_;
    std::vector<std::int64_t> offsets_;  // per stream, added to its packets' times (compressor's time base)
    std::string path_;
    bool begun_ = false;
    bool closed_ = false;
    std::uint32_t last_sync_tick_ = 0;
};
