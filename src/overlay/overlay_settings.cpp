#include "overlay/overlay_settings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// A line of text's three keys, <stem>_FONT, _X and _Y.
struct TextLineKeys {
    ConfigKey font;
    ConfigKey x;
    ConfigKey y;
};

// A line every file places; `line` names it.
TextLineKeys text_line(const std::string& stem, const std::string& line)
{
    const std::string start = "where " + line + " starts (the left end of its baseline): ";
    return {{.name = stem + "_FONT", .accepts = "a number", .description = "text scale of " + line},
            {.name = stem + "_X", .accepts = "a whole number", .description = start + "x"},
            {.name = stem + "_Y", .accepts = "a whole number", .description = start + "y"}};
}

// The gear indicator's.
const ConfigKey GEAR_USE{.name = "MISSION_USE",
                         .accepts = "a whole number",
                         .description = "greater than 0: show the gear (N when none is estimated)"};
const TextLineKeys GEAR_LINE = text_line("MISSION", "the gear");

// Each meter's six keys, METER_<stem><suffix>, the stem from the channel
// table, in this order.
enum class MeterKey { use, type, size, font, x, y };
constexpr std::array<const char*, 6> METER_KEY_SUFFIXES = {"_USE",         "_TYPE",      "_CIRCLE_SIZE",
                                                           "_CIRCLE_FONT", "_CIRCLE_X", "_CIRCLE_Y"};

// What each of a meter's keys takes and does, said of the meter of `%s`
// (the channel's column title in the log).
struct MeterKeyDoc {
    const char* accepts;
    const char* description;
};
constexpr std::array<MeterKeyDoc, 6> METER_KEY_DOCS = {{
    {"a whole number", "greater than 0: show the meter of %s"},
    {"a whole number", "0: the meter of %s is a numeric readout (value and unit); any other value: a circular gauge"},
    {"a whole number", "gauge radius of the meter of %s, pixels (no effect on a readout)"},
    {"a number", "text scale of the value and label of the meter of %s"},
    {"a whole number", "the meter of %s: the centre of a gauge's dial, or where a readout's text starts: x"},
    {"a whole number", "the meter of %s: the centre of a gauge's dial, or where a readout's text starts: y"},
}};

ConfigKey meter_key(const ChannelRow& row, MeterKey key)
{
    const auto index = static_cast<std::size_t>(key);
    std::string description = METER_KEY_DOCS[index].description;
    description.replace(description.find("%s"), 2, std::string("`") + row.csv_title + "`");
    if (key == MeterKey::use) {
        char scale[64];
        std::snprintf(scale, sizeof scale, " (gauge scale %g to %g)", row.scale_low, row.scale_high);
        description += scale;
    }
    return {.name = std::string("METER_") + row.meter_stem + METER_KEY_SUFFIXES[index],
            .accepts = METER_KEY_DOCS[index].accepts,
            .description = description};
}

// Each colour's three keys, METER_<stem>_RED, _GREEN and _BLUE, the stems
// by PaletteEntry.
constexpr std::array<const char*, PALETTE_SIZE> PALETTE_KEY_STEMS = {
    "FONT", "FONT_EDGE", "CIRCLE", "CIRCLE_EDGE", "CIRCLE_MIN", "CIRCLE_MAX", "CIRCLE_VALUE"};
enum class ColorComponent { red, green, blue };
constexpr std::array<const char*, 3> COMPONENT_SUFFIXES = {"_RED", "_GREEN", "_BLUE"};

// What each colour is the colour of, by PaletteEntry.
constexpr std::array<const char*, PALETTE_SIZE> PALETTE_KEY_DOCS = {
    "all text on the picture",
    "the outline around all text",
    "the gauge's circle and its start and end ticks; the track map's path",
    "the outline of the gauge's circle and ticks; the outline of the map's path, line and car",
    "the minimum mark",
    "the maximum mark; the map's start/finish line",
    "the current value mark; the car on the map"};
constexpr std::array<const char*, 3> COMPONENT_NAMES = {"red", "green", "blue"};

ConfigKey palette_key(std::size_t entry, ColorComponent component)
{
    const auto index = static_cast<std::size_t>(component);
    return {.name = std::string("METER_") + PALETTE_KEY_STEMS[entry] + COMPONENT_SUFFIXES[index],
            .accepts = "0 to 255 (taken modulo 256)",
            .description = std::string(COMPONENT_NAMES[index]) + " of the colour of " + PALETTE_KEY_DOCS[entry]};
}

// The lap timer's.
const ConfigKey LAP_USE{.name = "LAPTIME_USE",
                        .accepts = "a whole number",
                        .description = "greater than 0: show the lap timer (the S and L keys work either way)"};
const TextLineKeys TOTAL_LINE = text_line("LAPTIME_TOTAL", "the total line `T : hh:mm:ss.mmm`");
const TextLineKeys LAST_LINE = text_line("LAPTIME_LAP", "the last lap line `L : hh:mm:ss.mmm`");

const ConfigKey SCREEN_X{.name = "SCREEN_SIZE_X",
                         .range = PICTURE_SIDE_RANGE,
                         .description = "width of the composed picture (the one that is recorded); anything else is "
                                        "refused at start (status -6)"};
const ConfigKey SCREEN_Y{.name = "SCREEN_SIZE_Y",
                         .range = PICTURE_SIDE_RANGE,
                         .description = "height of the composed picture; anything else is refused at start "
                                        "(status -6)"};

const ConfigKey VIEWER_USE{.name = "VIEWER_USE",
                           .accepts = "a whole number",
                           .description = "1: the window shows pictures from the start; otherwise press V"};
const ConfigKey VIEWER_FPS{.name = "VIEWER_FPS",
                           .accepts = "a whole number",
                           .description = "least interval between two composed pictures, ms (33: at most about 30 a "
                                          "second)"};
const ConfigKey VIEWER_X{.name = "VIEWER_SIZE_X",
                         .accepts = "a whole number",
                         .description = "width of the window and of the picture shown in it"};
const ConfigKey VIEWER_Y{.name = "VIEWER_SIZE_Y",
                         .accepts = "a whole number",
                         .description = "height of the window and of the picture shown in it"};

// The best-lap and delta lines, optional: left out, they stand below the L
// line (see read_lap_extra_lines).
constexpr KeyRange TEXT_SCALE{0, LAPTIME_FONT_MAX, "text scale", "", true};
constexpr KeyRange POSITION{-LAPTIME_POSITION_LIMIT, LAPTIME_POSITION_LIMIT, "position in pixels"};

// A line a file may leave out: `line` names it, `place` where it stands
// then.
TextLineKeys optional_line(const char* stem, const std::string& line, const std::string& place)
{
    TextLineKeys keys = text_line(stem, line);
    auto optional = [](ConfigKey& key, KeyValue value, const KeyRange& range, const std::string& left_out) {
        key.need = KeyNeed::optional;
        key.value = value;
        key.range = range;
        key.accepts.clear();
        key.description += "; left out, " + left_out;
    };
    optional(keys.font, KeyValue::real, TEXT_SCALE, "the L line's");
    optional(keys.x, KeyValue::integer, POSITION, "the L line's");
    optional(keys.y, KeyValue::integer, POSITION, place);
    return keys;
}

const TextLineKeys BEST_LINE = optional_line("LAPTIME_BEST", "the best lap line `B : hh:mm:ss.mmm`",
                                             "one line below the L line");
const TextLineKeys DELTA_LINE =
    optional_line("LAPTIME_DELTA", "the delta line `+0.412` / `-0.127`", "two lines below the L line");
const TextLineKeys SPLIT_LINE =
    optional_line("LAPTIME_SPLIT", "the split line `S2 -0.214`", "three lines below the L line");
const TextLineKeys PREDICT_LINE = optional_line("LAPTIME_PREDICT", "the predicted lap line `P : hh:mm:ss.mmm`",
                                                "four lines below the L line");

TextSetting read_text(SettingsReader& read, const TextLineKeys& keys)
{
    return TextSetting{read.real(keys.font), read.integer(keys.x), read.integer(keys.y)};
}

// An optional line: each key left out takes the default's value.
TextSetting read_optional_text(SettingsReader& read, const TextLineKeys& keys, const TextSetting& fallback)
{
    TextSetting text;
    text.font_scale = read.checked(keys.font).value_or(fallback.font_scale);
    text.x = static_cast<int>(read.checked(keys.x).value_or(fallback.x));
    text.y = static_cast<int>(read.checked(keys.y).value_or(fallback.y));
    return text;
}

// The best-lap, delta, split and predicted lines default below the L line,
// one line apart each, in this order: as far apart as the T and L lines
// are, or, when the L line is not below the T line, by the height of the L
// line's text.
void read_lap_extra_lines(OverlaySettings& overlay, SettingsReader& read)
{
    int step = overlay.lap_last.y - overlay.lap_total.y;
    if (step <= 0)
        step = static_cast<int>(std::lround(std::max(overlay.lap_last.font_scale, 0.0) * LAPTIME_LINE_HEIGHT_PER_SCALE));
    auto below_last = [&](int lines) {
        return TextSetting{overlay.lap_last.font_scale, overlay.lap_last.x, overlay.lap_last.y + lines * step};
    };
    overlay.lap_best = read_optional_text(read, BEST_LINE, below_last(1));
    overlay.lap_delta = read_optional_text(read, DELTA_LINE, below_last(2));
    overlay.lap_split = read_optional_text(read, SPLIT_LINE, below_last(3));
    overlay.lap_predict = read_optional_text(read, PREDICT_LINE, below_last(4));
    auto given = [&read](const TextLineKeys& keys) {
        return read.given(keys.font) || read.given(keys.x) || read.given(keys.y);
    };
    overlay.lap_best_shown = given(BEST_LINE);
    overlay.lap_delta_shown = given(DELTA_LINE);
    overlay.lap_predict_shown = given(PREDICT_LINE);
}

}  // namespace

const KeyTable& OVERLAY_key_table()
{
    static const KeyTable table = [] {
        KeyTable keys{GEAR_USE, GEAR_LINE.font, GEAR_LINE.x, GEAR_LINE.y};
        for (const ChannelRow& row : CHANNELS)
            for (std::size_t key = 0; key < METER_KEY_SUFFIXES.size(); ++key)
                keys.push_back(meter_key(row, static_cast<MeterKey>(key)));
        for (std::size_t entry = 0; entry < PALETTE_KEY_STEMS.size(); ++entry)
            for (ColorComponent component : {ColorComponent::red, ColorComponent::green, ColorComponent::blue})
                keys.push_back(palette_key(entry, component));
        keys.push_back(LAP_USE);
        for (const TextLineKeys* line : {&TOTAL_LINE, &LAST_LINE})
            keys.insert(keys.end(), {line->font, line->x, line->y});
        for (const ConfigKey& key : {SCREEN_X, SCREEN_Y, VIEWER_USE, VIEWER_FPS, VIEWER_X, VIEWER_Y})
            keys.push_back(key);
        for (const TextLineKeys* line : {&BEST_LINE, &DELTA_LINE, &SPLIT_LINE, &PREDICT_LINE})
            keys.insert(keys.end(), {line->font, line->x, line->y});
        keys.insert(keys.end(), MAP_key_table().begin(), MAP_key_table().end());
        return keys;
    }();
    return table;
}

OverlaySettings OVERLAY_read_settings(SettingsReader& read, Diagnostics debug)
{
    OverlaySettings overlay;
    for (const ChannelRow& row : CHANNELS) {
        MeterSettings& meter = overlay.meters[static_cast<std::size_t>(row.channel)];
        meter.use = read.integer(meter_key(row, MeterKey::use)) > 0;
        meter.gauge = read.integer(meter_key(row, MeterKey::type)) != 0;
        meter.x = read.integer(meter_key(row, MeterKey::x));
        meter.y = read.integer(meter_key(row, MeterKey::y));
        meter.size = read.integer(meter_key(row, MeterKey::size));
        meter.font_scale = read.real(meter_key(row, MeterKey::font));
    }
    for (std::size_t entry = 0; entry < overlay.palette.size(); ++entry)
        overlay.palette[entry] = ColorSetting{read.integer(palette_key(entry, ColorComponent::red)),
                                              read.integer(palette_key(entry, ColorComponent::green)),
                                              read.integer(palette_key(entry, ColorComponent::blue))};
    overlay.gear_use = read.integer(GEAR_USE) > 0;
    overlay.gear = read_text(read, GEAR_LINE);
    overlay.lap_timer_use = read.integer(LAP_USE) > 0;
    overlay.lap_total = read_text(read, TOTAL_LINE);
    overlay.lap_last = read_text(read, LAST_LINE);
    read_lap_extra_lines(overlay, read);
    overlay.screen_width = read.integer(SCREEN_X);
    overlay.screen_height = read.integer(SCREEN_Y);
    overlay.screen_width_real = read.real(SCREEN_X);
    overlay.screen_height_real = read.real(SCREEN_Y);
    overlay.viewer_use = read.integer(VIEWER_USE) == 1;
    overlay.viewer_width = read.integer(VIEWER_X);
    overlay.viewer_height = read.integer(VIEWER_Y);
    overlay.frame_interval_ms = read.integer(VIEWER_FPS);
    overlay.map = MAP_read_settings(read, overlay.screen_width);
    overlay.debug = debug;
    return overlay;
}

std::optional<ValueError> OVERLAY_refused_size(const OverlaySettings& settings)
{
    if (auto refused = KEY_refusal(SCREEN_X, settings.screen_width, std::to_string(settings.screen_width)))
        return refused;
    return KEY_refusal(SCREEN_Y, settings.screen_height, std::to_string(settings.screen_height));
}
