// A configuration key as the part of the program that uses it declares it:
// its name, whether every file must define it, how its value is read, and
// for a key whose values are checked, what it accepts and the words a
// refusal says that in. Each subsystem exports one table of its keys; the
// entry joins the tables for the loader. No name is a prefix of another
// (the loader matches a line by its first characters).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Required keys are defined by every file; an optional one may be left out
// (a file written before it existed loads and behaves as before).
enum class KeyNeed { required, optional };

// How a value is read. Required keys are read leniently, as the C library
// reads numbers (digits up to the first other character, 0 without any);
// optional keys strictly: the whole text must be the value.
enum class KeyValue { lenient, flag, real, integer };

// The values a checked key accepts, and what one of them is.
struct KeyRange {
    double low = 0;
    double high = 0;
    const char* what = "";  // "latitude in degrees", "picture side"
    const char* unit = "";  // given: the range is said "from LOW to HIGH UNIT"
    bool low_open = false;  // above `low`, not from it
};

struct ConfigKey {
    std::string name;
    KeyNeed need = KeyNeed::required;
    KeyValue value = KeyValue::lenient;
    // An optional key's value when the file leaves it out or empty; empty:
    // its reader computes the default from other keys.
    std::string fallback = {};
    std::optional<KeyRange> range = {};
    // For the configuration reference (docs/configuration.md is written
    // from these tables): the values the key takes where no range says
    // them, and what it does.
    std::string accepts = {};
    std::string description = {};
};

using KeyTable = std::vector<ConfigKey>;

// A value the program could only fail with: its key and why.
struct ValueError {
    std::string key;
    std::string reason;
};

// Says on standard output that a value cannot be used, as every refused
// value is said: "Value error of configuration file : KEY (reason)".
void SETTINGS_print_value_error(const ValueError& error);

// Whether a value lies in the range.
bool KEY_in_range(const KeyRange& range, double value);

// The reason a value is refused, `shown` as the refusal shows it:
// "SHOWN is no WHAT, LOW to HIGH", "... above LOW and up to HIGH", or with
// a unit "SHOWN is no WHAT from LOW to HIGH UNIT".
std::string KEY_range_reason(const KeyRange& range, std::string_view shown);

// The range as the configuration reference says it: "LOW to HIGH UNIT",
// "LOW to HIGH (WHAT)" or "above LOW and up to HIGH (WHAT)".
std::string KEY_range_text(const KeyRange& range);

// The refusal of a key's value that its range does not take; nothing when
// it takes it (or the key has no range).
std::optional<ValueError> KEY_refusal(const ConfigKey& key, double value, std::string_view shown);

// The largest picture side accepted (8K): larger pictures cannot be
// allocated on the computers the program runs on, and would leave a
// recording without frames.
inline constexpr int PICTURE_MAX_SIDE = 8192;
inline constexpr KeyRange PICTURE_SIDE_RANGE{1, PICTURE_MAX_SIDE, "picture side", "pixels"};
