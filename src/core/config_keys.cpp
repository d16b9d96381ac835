#include "core/config_keys.hpp"

#include <cstddef>
#include <initializer_list>

std::string CFG_meter_key(const ChannelRow& row, MeterKey key)
{
    return std::string("METER_") + row.meter_stem + METER_KEY_SUFFIXES[static_cast<std::size_t>(key)];
}

std::string CFG_palette_key(PaletteEntry entry, ColorComponent component)
{
    static constexpr const char* COMPONENT_SUFFIXES[] = {"_RED", "_GREEN", "_BLUE"};
    return std::string("METER_") + PALETTE_KEY_STEMS[static_cast<std::size_t>(entry)] +
           COMPONENT_SUFFIXES[static_cast<std::size_t>(component)];
}

std::string CFG_camera_key(int camera, CameraKey key)
{
    return "CAMERA_" + std::to_string(camera) + CAMERA_KEY_SUFFIXES[static_cast<std::size_t>(key)];
}

namespace {

std::vector<std::string> build_key_names()
{
    std::vector<std::string> names;
    auto add = [&names](std::initializer_list<const char*> list) {
        for (const char* name : list)
            names.emplace_back(name);
    };
    add({"ECU_USE", "ECU_PORT", "ECU_LOG"});
    add({"MISSION_USE", "MISSION_FONT", "MISSION_X", "MISSION_Y", "MISSION_TIRE_WIDTH",
         "MISSION_TIRE_FLAT", "MISSION_TIRE_INCH", "MISSION_FIRST", "MISSION_SECOND",
         "MISSION_THIRD", "MISSION_FOURTH", "MISSION_FIFTH", "MISSION_SIXTH",
         "MISSION_FINAL_GEAR_RATIO"});
    for (const ChannelRow& row : CHANNELS)
        for (std::size_t key = 0; key < METER_KEY_SUFFIXES.size(); ++key)
            names.push_back(CFG_meter_key(row, static_cast<MeterKey>(key)));
    for (int entry = 0; entry < PALETTE_SIZE; ++entry)
        for (ColorComponent component : {ColorComponent::red, ColorComponent::green, ColorComponent::blue})
            names.push_back(CFG_palette_key(static_cast<PaletteEntry>(entry), component));
    add({"LAPTIME_USE", "LAPTIME_TOTAL_FONT", "LAPTIME_TOTAL_X", "LAPTIME_TOTAL_Y",
         "LAPTIME_LAP_FONT", "LAPTIME_LAP_X", "LAPTIME_LAP_Y"});
    add({"SCREEN_SIZE_X", "SCREEN_SIZE_Y"});
    add({"VIEWER_USE", "VIEWER_FPS", "VIEWER_SIZE_X", "VIEWER_SIZE_Y"});
    add({"CAMERA_USE"});
    for (int camera = 0; camera < CFG_CAMERA_COUNT; ++camera)
        for (std::size_t key = 0; key < CAMERA_KEY_SUFFIXES.size(); ++key)
            names.push_back(CFG_camera_key(camera, static_cast<CameraKey>(key)));
    add({"RECORD_USE", "RECORD_CODEC", "RECORD_SIZE_X", "RECORD_SIZE_Y", "RECORD_FPS", "RECORD_0_USE"});
    add({"MIC_USE", "MIC_CODEC", "MIC_SAMPLING", "MIC_BITRATE", "MIC_CHANNEL"});
    add({"DEBUG", "VERSION"});
    return names;
}

std::vector<std::string> build_optional_key_names()
{
    return {"GPS_USE", "GPS_LINE_A_LAT", "GPS_LINE_A_LON", "GPS_LINE_B_LAT", "GPS_LINE_B_LON",
            "LAPTIME_BEST_FONT", "LAPTIME_BEST_X", "LAPTIME_BEST_Y",
            "LAPTIME_DELTA_FONT", "LAPTIME_DELTA_X", "LAPTIME_DELTA_Y"};
}

}  // namespace

const std::vector<std::string>& CFG_key_names()
{
    static const std::vector<std::string> names = build_key_names();
    return names;
}

const std::vector<std::string>& CFG_optional_key_names()
{
    static const std::vector<std::string> names = build_optional_key_names();
    return names;
}

const std::vector<std::string>& CFG_all_key_names()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all = CFG_key_names();
        const auto& optional = CFG_optional_key_names();
        all.insert(all.end(), optional.begin(), optional.end());
        return all;
    }();
    return names;
}
