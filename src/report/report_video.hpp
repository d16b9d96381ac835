// The drive's video as its report plays it: found beside the log, its first
// frame's wall-clock time read from its own tag (which joins the log's
// dates to the video's times), and made playable in a browser when its
// container is not: a browser plays MP4 (and WebM), not Matroska, so the
// streams of a .mkv are copied into an .mp4 beside it, never compressed
// again.
#pragma once

#include <optional>
#include <string>

// The video of a log: the log's namesake .mkv, else .mp4, beside it.
std::optional<std::string> REPORT_video_beside(const std::string& log_path);

struct VideoFacts {
    std::string first_frame_time;  // FIRST_FRAME_TIME, as the log writes dates; empty when the file has none
    std::string video_codec;       // FFmpeg's name
    bool video_playable = false;   // a codec browsers play (H.264, VP8, VP9, AV1)
    bool has_sound = false;
    bool sound_playable = false;   // AAC, Opus, MP3, Vorbis, FLAC
    bool matroska = false;
};

// Reads what the report needs of a video. False, with the reason, when it
// is not a video FFmpeg can read.
bool REPORT_read_video(const std::string& path, VideoFacts& facts, std::string& error);

// Copies the video stream (and the sound when a browser plays it) of `from`
// into an MP4 at `to`, packet for packet. Written beside and renamed, so a
// copy cut short never stands as `to`. False, with the reason.
bool REPORT_copy_to_mp4(const std::string& from, const std::string& to, bool with_sound, std::string& error);
