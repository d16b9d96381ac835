/*
 * Defines the camera's configuration keys, reads camera 0's values into a CameraSettings record
 * and checks that record. The key table, the reader and the messages all get their per-camera
 * names from camera_key, so they can't drift apart. Reading stores the numbers without range
 * checks; an unusable size is refused and an unknown flip reported by separate functions that take
 * the finished record.
 */
#include "capture/camera_settings.hpp"

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>

namespace {

const ConfigKey USE{.name = "CAMERA_USE",
                    .accepts = "a whole number",
                    .description = "1 or more: use the camera; less than 1: a black background"};

// A camera's keys, CAMERA_<n><suffix>, in this order.
enum class CameraKey { device, size_x, size_y, flip };
// Indexed by the value of CameraKey, as is the array in camera_key_docs: a new key must take the
// same position in all three.
constexpr std::array<const char*, 4> CAMERA_KEY_SUFFIXES = {"_DEVICE", "_SIZE_X", "_SIZE_Y", "_FLIP"};

// What each of camera 0's keys takes and does; the other cameras' keys are
// defined by every file and read by nothing (only camera 0 is shown).
struct CameraKeyDoc {
    std::string accepts;
    const char* description;
};

const std::array<CameraKeyDoc, 4>& camera_key_docs()
{
    static const std::string side = KEY_range_text(PICTURE_SIDE_RANGE);
    static const std::array<CameraKeyDoc, 4> docs = {{
        {"a whole number", "which camera is shown: 0 is the first device found (or `KANTREL_CAMERA_0`)"},
        {side, "width the camera is opened at; with the camera on, anything else is refused at start "
               "(status -6)"},
        {side, "height the camera is opened at; with the camera on, anything else is refused at start "
               "(status -6)"},
        {"a whole number", "1 upside down, 2 mirrored, 3 both, anything else as is (said once at start)"},
    }};
    return docs;
}

ConfigKey camera_key(int camera, CameraKey key)
{
    const auto index = static_cast<std::size_t>(key);
    // Camera 0 with size_x has index 1, which gives CAMERA_0_SIZE_X.
    ConfigKey made{"CAMERA_" + std::to_string(camera) + CAMERA_KEY_SUFFIXES[index]};
    if (camera != 0) {
        made.accepts = "any";
        made.description = "required but not used (only camera 0 is shown)";
        return made;
    }
    made.accepts = camera_key_docs()[index].accepts;
    made.description = camera_key_docs()[index].description;
    return made;
}

// The flips the compositor knows: 1 upside down, 2 mirrored, 3 both.
constexpr int FLIP_MOST = 3;

}  // namespace

const KeyTable& CAMERA_key_table()
{
    static const KeyTable table = [] {
        // Ends with 17 keys: USE, then four for each of the four cameras, camera by camera.
        KeyTable keys{USE};
        for (int camera = 0; camera < CAMERA_KEY_SETS; ++camera)
            for (std::size_t key = 0; key < CAMERA_KEY_SUFFIXES.size(); ++key)
                keys.push_back(camera_key(camera, static_cast<CameraKey>(key)));
        return keys;
    }();
    return table;
}

CameraSettings CAMERA_read_settings(SettingsReader& read, Diagnostics debug)
{
    CameraSettings camera;
    camera.use = read.integer(USE) >= 1;
    camera.device = read.integer(camera_key(0, CameraKey::device));
    camera.width = read.integer(camera_key(0, CameraKey::size_x));
    camera.height = read.integer(camera_key(0, CameraKey::size_y));
    camera.flip = read.integer(camera_key(0, CameraKey::flip));
    camera.debug = debug;
    return camera;
}

std::optional<ValueError> CAMERA_refused_size(const CameraSettings& settings)
{
    // With the camera off, a size of 0 or any other value passes.
    if (!settings.use)
        return std::nullopt;
    // Width comes first and the first bad side returns, so 0 by 9000 is refused under
    // CAMERA_0_SIZE_X alone.
    for (auto [key, side] : {std::pair{CameraKey::size_x, settings.width}, std::pair{CameraKey::size_y, settings.height}})
        if (!KEY_in_range(PICTURE_SIDE_RANGE, side))
            return ValueError{camera_key(0, key).name, KEY_range_reason(PICTURE_SIDE_RANGE, std::to_string(side))};
    return std::nullopt;
}

void CAMERA_note_flip(const CameraSettings& settings)
{
    // A flip of 0 is also shown as is but gives no message; -1 and 4 do.
    if (settings.use && (settings.flip < 0 || settings.flip > FLIP_MOST))
        std::fprintf(stderr, "Camera: %s %d is none of 0 to %d: the picture is shown as is\n",
                     camera_key(0, CameraKey::flip).name.c_str(), settings.flip, FLIP_MOST);
}
