// The recording's settings: its keys (the picture's and the sound's), their
// checks, the typed records the recorder keeps; which compressor writes the
// video file, at which nominal frame rate, and the pacing interval of the
// recording thread.
#pragma once

#include "core/config_key.hpp"
#include "core/diagnostics.hpp"
#include "core/settings_reader.hpp"

#include <cstdint>
#include <optional>
#include <string>

struct RecordSettings {
    bool use = false;            // RECORD_USE exactly 1
    std::string codec;           // RECORD_CODEC
    int width = 0;               // RECORD_SIZE_X
    int height = 0;              // RECORD_SIZE_Y
    double interval_ms = 0;      // RECORD_FPS, the one reading of it: the file's rate and the pace
    std::string interval_text;   // RECORD_FPS as written, for messages
    Diagnostics debug;
};

// The microphone, recorded into the video file.
struct SoundSettings {
    bool use = false;          // MIC_USE exactly 1 (and a recording)
    std::string codec;         // MIC_CODEC: empty (by the file's container), AAC, OPUS, MP3 or PCM
    int sampling_hz = 0;       // MIC_SAMPLING; 0 or empty: 48000
    int bitrate_kbps = 0;      // MIC_BITRATE; 0 or empty: the codec's default
    int channels = 0;          // MIC_CHANNEL: 1 or 2
    std::string sampling_text; // the three numbers as written, for messages
    std::string bitrate_text;
    std::string channels_text;
    Diagnostics debug;

    // The rate asked for, with 0 meaning the default.
    int rate_hz() const { return sampling_hz > 0 ? sampling_hz : DEFAULT_RATE_HZ; }
    static constexpr int DEFAULT_RATE_HZ = 48000;
};

// The recording's keys: the picture's, then the sound's.
const KeyTable& RECORD_key_table();

RecordSettings RECORD_read_settings(SettingsReader& read, Diagnostics debug);
SoundSettings RECORD_read_sound_settings(SettingsReader& read, Diagnostics debug);

// The compressor of a video file: an FFmpeg codec and the four-character
// code it was chosen by (or the name of the default, for messages).
struct VideoCodecChoice {
    int codec_id = 0;   // an AVCodecID
    std::string label;  // "MJPG", "avc1", ... as the user wrote it, or the default's name
};

// The codec for a video file: the RECORD_CODEC text when it holds four
// characters, otherwise the default of the file's extension (.mkv and .mp4:
// H.264; .avi and anything else: MJPG). Empty when RECORD_CODEC is neither
// empty nor four characters, or names no codec this machine can encode, or
// one that the file's container cannot hold; `why` then says which.
std::optional<VideoCodecChoice> RECORD_choose_codec(const std::string& record_codec,
                                                    const std::string& video_path,
                                                    std::string* why = nullptr);

// RECORD_FPS is a frame interval in milliseconds. The file's nominal rate is
// 1000 / interval; an interval of 0 (write as fast as possible) cannot be
// carried by a file, which gets one frame per millisecond tick instead.
constexpr double RECORD_RATE_WITHOUT_INTERVAL = 1000.0;
// Other intervals lie from one millisecond (the tick) to ten minutes (a
// slow time-lapse).
constexpr double RECORD_MIN_INTERVAL_MS = 1.0;
constexpr double RECORD_MAX_INTERVAL_MS = 600000.0;
// The pacing thread's interval: RECORD_FPS in whole milliseconds (the tick
// counts them), at least one, so that two frames never share a millisecond
// of the file's time. With RECORD_FPS 0 the pace is the compressor's.
std::uint32_t RECORD_pace_interval_ms(double interval_ms);

double RECORD_nominal_rate(double interval_ms);

// The container of a video file: the one its extension names, or AVI for
// an extension no container has (or none), as Motion JPEG's default.
const struct AVOutputFormat* RECORD_container_for(const std::string& video_path);

// Whether a container (FFmpeg's name for it) keeps each frame's own time:
// Matroska, WebM, MP4 and QuickTime do; AVI and the others only count
// frames at a fixed rate.
bool RECORD_format_keeps_frame_times(const char* format_name);

// The sound's compressor for a video file: MIC_CODEC's name (AAC, OPUS, MP3
// or PCM, case ignored), or empty for the default of the container (Opus in
// Matroska, AAC in MP4).
struct SoundCodecChoice {
    int codec_id = 0;   // an AVCodecID
    std::string label;  // for messages
};
std::optional<SoundCodecChoice> RECORD_choose_sound_codec(const std::string& mic_codec,
                                                          const std::string& video_path, std::string* why);

// Checks the MIC_ settings against the video file before anything is
// opened, the compressor tried with them. Prints the configuration value
// error naming the key on standard output and returns false when they
// cannot make the sound track of video_path.
bool RECORD_check_sound_settings(const SoundSettings& settings, const char* video_path);

// Checks RECORD_SIZE_X and _Y, RECORD_FPS and RECORD_CODEC, in this order,
// before anything is opened. Prints the configuration value error naming the
// key on standard output and returns false when the settings cannot make a
// recording of video_path.
bool RECORD_check_settings(const RecordSettings& settings, const char* video_path);
