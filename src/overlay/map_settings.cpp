#include "overlay/map_settings.hpp"

#include "overlay/overlay_settings.hpp"

namespace {

constexpr KeyRange SIDE{MAP_SIZE_MIN, MAP_SIZE_MAX, "map side", "pixels"};
constexpr KeyRange POSITION{-LAPTIME_POSITION_LIMIT, LAPTIME_POSITION_LIMIT, "position in pixels"};

const ConfigKey USE{.name = "MAP_USE",
                    .need = KeyNeed::optional,
                    .value = KeyValue::flag,
                    .fallback = "0",
                    .description = "1: show the track map (with `GPS_USE` 1); 0: no map"};
const ConfigKey X{.name = "MAP_X",
                  .need = KeyNeed::optional,
                  .value = KeyValue::integer,
                  .range = POSITION,
                  .description = "left edge of the map's box, screen pixels; left out, the box sits " +
                                 std::to_string(MAP_CORNER_GAP) + " pixels from the picture's right edge"};
const ConfigKey Y{.name = "MAP_Y",
                  .need = KeyNeed::optional,
                  .value = KeyValue::integer,
                  .range = POSITION,
                  .description = "top edge of the map's box, screen pixels; left out, " +
                                 std::to_string(MAP_CORNER_GAP) + " (the box at the picture's top right corner)"};
const ConfigKey SIZE{.name = "MAP_SIZE",
                     .need = KeyNeed::optional,
                     .value = KeyValue::integer,
                     .range = SIDE,
                     .description = "the side of the map's square box, screen pixels; left out, " +
                                    std::to_string(MAP_SIZE_DEFAULT)};

}  // namespace

const KeyTable& MAP_key_table()
{
    static const KeyTable table{USE, X, Y, SIZE};
    return table;
}

MapSettings MAP_read_settings(SettingsReader& read, int screen_width)
{
    MapSettings map;
    map.use = read.flag(USE);
    map.size = static_cast<int>(read.checked(SIZE).value_or(MAP_SIZE_DEFAULT));
    map.x = static_cast<int>(read.checked(X).value_or(screen_width - map.size - MAP_CORNER_GAP));
    map.y = static_cast<int>(read.checked(Y).value_or(MAP_CORNER_GAP));
    return map;
}
