#include "capture/camera_settings.hpp"

#include <array>
#include <cstddef>
#include <string>

namespace {

const ConfigKey USE{"CAMERA_USE"};

// A camera's keys, CAMERA_<n><suffix>, in this order.
enum class CameraKey { device, size_x, size_y, flip };
constexpr std::array<const char*, 4> CAMERA_KEY_SUFFIXES = {"_DEVICE", "_SIZE_X", "_SIZE_Y", "_FLIP"};

ConfigKey camera_key(int camera, CameraKey key)
{
    return {"CAMERA_" + std::to_string(camera) + CAMERA_KEY_SUFFIXES[static_cast<std::size_t>(key)]};
}

}  // namespace

const KeyTable& CAMERA_key_table()
{
    static const KeyTable table = [] {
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
