// The names of the configuration keys. The families whose members follow a
// pattern (a meter's six keys, a colour's three, a camera's four) are built
// from one list each here, the meters from the channel table; the loader's
// key table and the typed settings both take their names from this file.
//
// Two kinds of keys: the 141 required ones, which every file defines, and
// the optional ones added since (GPS and the lap timer's best-lap and delta
// lines), which a file may leave out: a file without them loads and behaves
// as before. The loader treats both alike except that a missing optional
// key is not reported. No name of either kind is a prefix of another.
#pragma once

#include "core/channels.hpp"

#include <array>
#include <string>
#include <vector>

inline constexpr int CFG_KEY_COUNT = 141;
inline constexpr int CFG_OPTIONAL_KEY_COUNT = 11;

// The 141 required key names in table order.
const std::vector<std::string>& CFG_key_names();

// The optional key names, in table order after the required ones.
const std::vector<std::string>& CFG_optional_key_names();

// Every key name: the required ones, then the optional ones.
const std::vector<std::string>& CFG_all_key_names();

// A meter's keys, METER_<stem><suffix>, six per meter in this order.
enum class MeterKey { use, type, size, font, x, y };
inline constexpr std::array<const char*, 6> METER_KEY_SUFFIXES = {
    "_USE", "_TYPE", "_CIRCLE_SIZE", "_CIRCLE_FONT", "_CIRCLE_X", "_CIRCLE_Y"};
std::string CFG_meter_key(const ChannelRow& row, MeterKey key);

// The colours of the overlay, METER_<stem>_RED, _GREEN and _BLUE, in key
// order.
enum class PaletteEntry { font, font_edge, circle, circle_edge, circle_min, circle_max, circle_value };
inline constexpr int PALETTE_SIZE = 7;
inline constexpr std::array<const char*, PALETTE_SIZE> PALETTE_KEY_STEMS = {
    "FONT", "FONT_EDGE", "CIRCLE", "CIRCLE_EDGE", "CIRCLE_MIN", "CIRCLE_MAX", "CIRCLE_VALUE"};
enum class ColorComponent { red, green, blue };
std::string CFG_palette_key(PaletteEntry entry, ColorComponent component);

// A camera's keys, CAMERA_<n><suffix>; the file has four cameras' keys.
inline constexpr int CFG_CAMERA_COUNT = 4;
enum class CameraKey { device, size_x, size_y, flip };
inline constexpr std::array<const char*, 4> CAMERA_KEY_SUFFIXES = {"_DEVICE", "_SIZE_X", "_SIZE_Y", "_FLIP"};
std::string CFG_camera_key(int camera, CameraKey key);
