// The camera's settings: its keys, and the typed record the camera keeps.
#pragma once

#include "core/config_key.hpp"
#include "core/diagnostics.hpp"
#include "core/settings_reader.hpp"

#include <optional>

struct CameraSettings {
    bool use = false;   // CAMERA_USE 1 or more
    int device = 0;     // CAMERA_0_DEVICE
    int width = 0;      // CAMERA_0_SIZE_X
    int height = 0;     // CAMERA_0_SIZE_Y
    int flip = 0;       // CAMERA_0_FLIP: how the compositor turns the picture
    Diagnostics debug;
};

// The file has four cameras' keys; the first camera's are used.
inline constexpr int CAMERA_KEY_SETS = 4;

const KeyTable& CAMERA_key_table();

CameraSettings CAMERA_read_settings(SettingsReader& read, Diagnostics debug);

// A camera size that can only fail to open: a side outside 1 to 8192
// pixels, with the camera on. The refusal names the key.
std::optional<ValueError> CAMERA_refused_size(const CameraSettings& settings);

// A flip value other than 0 to 3 shows the picture as is; said once at
// start (a file may rely on it, so it is not refused).
void CAMERA_note_flip(const CameraSettings& settings);
