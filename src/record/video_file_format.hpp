// What a video file holds: its pictures' compressor, rate and size, and
// the sound track's format.
#pragma once

#include "record/record_settings.hpp"
#include "record/sound_encoder.hpp"

#include <optional>

struct VideoFileFormat {
    VideoCodecChoice codec;
    double frames_per_second = 25.0;  // nominal rate stored in the file
    int width = 0;                    // pixels of every frame
    int height = 0;
    std::optional<SoundFormat> sound;  // a sound track
};
