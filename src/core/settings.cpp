#include "core/settings.hpp"

const char* SettingsReader::text(const std::string& name)
{
    const std::string* value = table_.value(name);
    if (value != nullptr)
        return value->c_str();
    if (!table_.is_key(name) && unknown_key_.empty())
        unknown_key_ = name;
    return "";
}

namespace {

CarSettings read_car(SettingsReader& read)
{
    CarSettings car;
    car.tire_width_mm = read.real("MISSION_TIRE_WIDTH");
    car.tire_flat_percent = read.real("MISSION_TIRE_FLAT");
    car.tire_inch = read.real("MISSION_TIRE_INCH");
    const char* const ratio_keys[] = {"MISSION_FIRST", "MISSION_SECOND", "MISSION_THIRD",
                                      "MISSION_FOURTH", "MISSION_FIFTH", "MISSION_SIXTH"};
    for (std::size_t gear = 0; gear < car.gear_ratios.size(); ++gear)
        car.gear_ratios[gear] = read.real(ratio_keys[gear]);
    car.final_ratio = read.real("MISSION_FINAL_GEAR_RATIO");
    return car;
}

TextSetting read_text(SettingsReader& read, const char* font_key, const char* x_key, const char* y_key)
{
    return TextSetting{read.real(font_key), read.integer(x_key), read.integer(y_key)};
}

OverlaySettings read_overlay(SettingsReader& read, Diagnostics debug)
{
    OverlaySettings overlay;
    for (const ChannelRow& row : CHANNELS) {
        MeterSettings& meter = overlay.meters[static_cast<std::size_t>(row.channel)];
        meter.use = read.integer(CFG_meter_key(row, MeterKey::use)) > 0;
        meter.gauge = read.integer(CFG_meter_key(row, MeterKey::type)) != 0;
        meter.x = read.integer(CFG_meter_key(row, MeterKey::x));
        meter.y = read.integer(CFG_meter_key(row, MeterKey::y));
        meter.size = read.integer(CFG_meter_key(row, MeterKey::size));
        meter.font_scale = read.real(CFG_meter_key(row, MeterKey::font));
    }
    for (int entry = 0; entry < PALETTE_SIZE; ++entry) {
        auto key = [entry](ColorComponent component) {
            return CFG_palette_key(static_cast<PaletteEntry>(entry), component);
        };
        overlay.palette[entry] = ColorSetting{read.integer(key(ColorComponent::red)),
                                              read.integer(key(ColorComponent::green)),
                                              read.integer(key(ColorComponent::blue))};
    }
    overlay.gear_use = read.integer("MISSION_USE") > 0;
    overlay.gear = read_text(read, "MISSION_FONT", "MISSION_X", "MISSION_Y");
    overlay.lap_timer_use = read.integer("LAPTIME_USE") > 0;
    overlay.lap_total = read_text(read, "LAPTIME_TOTAL_FONT", "LAPTIME_TOTAL_X", "LAPTIME_TOTAL_Y");
    overlay.lap_last = read_text(read, "LAPTIME_LAP_FONT", "LAPTIME_LAP_X", "LAPTIME_LAP_Y");
    overlay.screen_width = read.integer("SCREEN_SIZE_X");
    overlay.screen_height = read.integer("SCREEN_SIZE_Y");
    overlay.screen_width_real = read.real("SCREEN_SIZE_X");
    overlay.screen_height_real = read.real("SCREEN_SIZE_Y");
    overlay.viewer_width = read.integer("VIEWER_SIZE_X");
    overlay.viewer_height = read.integer("VIEWER_SIZE_Y");
    overlay.frame_interval_ms = read.integer("VIEWER_FPS");
    overlay.camera_flip = read.integer(CFG_camera_key(0, CameraKey::flip));
    overlay.debug = debug;
    return overlay;
}

}  // namespace

Settings SETTINGS_read(const ConfigTable& table, std::string& unknown_key)
{
    SettingsReader read(table, unknown_key);
    const Diagnostics debug(read.integer("DEBUG"));
    Settings settings;

    settings.ecu.use = read.integer("ECU_USE") == 1;
    settings.ecu.port_number = read.integer("ECU_PORT");
    settings.ecu.log = read.integer("ECU_LOG") > 0;
    settings.ecu.car = read_car(read);
    settings.ecu.debug = debug;

    settings.camera.use = read.integer("CAMERA_USE") >= 1;
    settings.camera.device = read.integer(CFG_camera_key(0, CameraKey::device));
    settings.camera.width = read.integer(CFG_camera_key(0, CameraKey::size_x));
    settings.camera.height = read.integer(CFG_camera_key(0, CameraKey::size_y));
    settings.camera.debug = debug;

    settings.overlay = read_overlay(read, debug);

    settings.record.use = read.integer("RECORD_USE") == 1;
    settings.record.codec = read.text("RECORD_CODEC");
    settings.record.width = read.integer("RECORD_SIZE_X");
    settings.record.height = read.integer("RECORD_SIZE_Y");
    settings.record.interval_ms = read.real("RECORD_FPS");
    settings.record.pace_interval_ms = read.integer("RECORD_FPS");
    settings.record.interval_text = read.text("RECORD_FPS");
    settings.record.debug = debug;

    settings.sound.use = read.integer("MIC_USE") == 1;
    settings.sound.codec = read.text("MIC_CODEC");
    settings.sound.sampling_hz = read.integer("MIC_SAMPLING");
    settings.sound.bitrate_kbps = read.integer("MIC_BITRATE");
    settings.sound.channels = read.integer("MIC_CHANNEL");
    settings.sound.sampling_text = read.text("MIC_SAMPLING");
    settings.sound.bitrate_text = read.text("MIC_BITRATE");
    settings.sound.channels_text = read.text("MIC_CHANNEL");
    settings.sound.debug = debug;

    settings.viewer.use = read.integer("VIEWER_USE") == 1;
    settings.viewer.width = read.integer("VIEWER_SIZE_X");
    settings.viewer.height = read.integer("VIEWER_SIZE_Y");
    return settings;
}

namespace {

std::optional<ValueError> refused_side(const char* key, int pixels)
{
    if (pixels >= 1 && pixels <= SETTINGS_MAX_PICTURE_SIDE)
        return std::nullopt;
    return ValueError{key, std::to_string(pixels) + " is no picture side from 1 to " +
                               std::to_string(SETTINGS_MAX_PICTURE_SIDE) + " pixels"};
}

}  // namespace

std::optional<ValueError> SETTINGS_refused_size(const Settings& settings)
{
    if (auto refused = refused_side("SCREEN_SIZE_X", settings.overlay.screen_width))
        return refused;
    if (auto refused = refused_side("SCREEN_SIZE_Y", settings.overlay.screen_height))
        return refused;
    if (!settings.record.use)
        return std::nullopt;
    if (auto refused = refused_side("RECORD_SIZE_X", settings.record.width))
        return refused;
    return refused_side("RECORD_SIZE_Y", settings.record.height);
}
