// The sound track's compressor: 16-bit interleaved samples in, compressed
// packets out, each frame numbered in samples from the start of the track.
#pragma once

#include "record/ffmpeg_io.hpp"

#include <cstdint>
#include <memory>
#include <string>

// The sound of a video file.
struct SoundFormat {
    int codec_id = 0;   // an AVCodecID
    std::string label;  // "Opus", "AAC", ... for messages
    int rate_hz = 48000;
    int channels = 1;
    int bitrate_bps = 0;  // 0: the compressor's default
};

class SoundEncoder {
public:
    // Opens the compressor; null, with the reason in `why`, when it refuses
    // the format. `global_header`: the container keeps the compressor's
    // set-up in its header.
    static std::unique_ptr<SoundEncoder> open(const SoundFormat& format, bool global_header, std::string* why);
    ~SoundEncoder();
    SoundEncoder(const SoundEncoder&) = delete;
    SoundEncoder& operator=(const SoundEncoder&) = delete;

    // Adds samples (frames × channels, interleaved) and hands every packet
    // they complete to `sink`. False when compressing or the sink failed.
    bool add(const std::int16_t* samples, std::int64_t frames, const PacketSink& sink);
    bool add_silence(std::int64_t frames, const PacketSink& sink);

    // Compresses what is left (the last frame filled with silence) and what
    // the compressor still holds.
    bool flush(const PacketSink& sink);

    AVCodecContext* context() const;

    // Sample frames added so far.
    std::int64_t frames_added() const { return frames_added_; }

    struct State;  // FFmpeg state, defined by the implementation
    explicit SoundEncoder(std::unique_ptr<State> state);

private:
    bool encode_ready(bool final, const PacketSink& sink);

    std::unique_ptr<State> state_;
    std::int64_t frames_added_ = 0;
};
