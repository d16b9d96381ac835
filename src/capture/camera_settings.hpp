// The camera's settings: its keys, and the typed record the camera keeps.
#pragma once

#include "core/config_key.hpp"
#include "core/diagnostics.hpp"
#include "core/settings_reader.hpp"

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
