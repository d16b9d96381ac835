/*
 * Reads configuration values for one subsystem, each checked by the kind and range its ConfigKey
 * carries. Every lookup goes through text(), which first has owns() confirm that the key is in the
 * reader's own table. Reading goes on after a problem, and ReadProblems keeps the first unknown
 * key and the first refusal. The KEY_ functions test a range and put it into words.
 */
#include "core/settings_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

bool SETTINGS_parse_real(const char* text, double& value)
{
    if (text == nullptr || *text == '\0')
        return false;
    // Fixes the decimal point independently of the process's locale; made once, on the first call.
    static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    char* end = nullptr;
    double read = strtod_l(text, &end, c_locale);
    if (end == text || *end != '\0' || !std::isfinite(read))
        return false;
    value = read;
    return true;
}

bool SETTINGS_parse_integer(const char* text, int& value)
{
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    errno = 0;
    long read = std::strtol(text, &end, 10);
    // On failure value is left untouched.
    if (end == text || *end != '\0' || errno == ERANGE || read < INT_MIN || read > INT_MAX)
        return false;
    value = static_cast<int>(read);
    return true;
}

void SETTINGS_print_value_error(const ValueError& error)
{
    std::printf("Value error of configuration file : %s (%s)\n", error.key.c_str(), error.reason.c_str());
}

// The upper end always belongs to the range, the lower only when low_open is false. NaN fails the
// comparisons and so is never in range.
bool KEY_in_range(const KeyRange& range, double value)
{
    return value <= range.high && (range.low_open ? value > range.low : value >= range.low);
}

namespace {

// "LOW to HIGH UNIT" with a unit; else "LOW to HIGH", or "above LOW and up
// to HIGH" when the low end is open.
std::string range_bounds(const KeyRange& range)
{
    char bounds[128];
    if (*range.unit != '\0')
        std::snprintf(bounds, sizeof bounds, "%g to %g %s", range.low, range.high, range.unit);
    else
        std::snprintf(bounds, sizeof bounds, range.low_open ? "above %g and up to %g" : "%g to %g", range.low,
                      range.high);
    return bounds;
}

}  // namespace

// For a range above 0 and up to 10 without a unit, described as "text scale", a shown "12" gives
// "12 is no text scale, above 0 and up to 10". With a unit, " from " replaces the comma.
std::string KEY_range_reason(const KeyRange& range, std::string_view shown)
{
    const bool unit = *range.unit != '\0';
    return std::string(shown) + " is no " + range.what + (unit ? " from " : ", ") + range_bounds(range);
}

std::string KEY_range_text(const KeyRange& range)
{
    if (*range.unit != '\0')
        return range_bounds(range);
    return range_bounds(range) + " (" + range.what + ")";
}

// The number is what gets tested; `shown` is only quoted in the reason. A key without a range is
// never refused here.
std::optional<ValueError> KEY_refusal(const ConfigKey& key, double value, std::string_view shown)
{
    if (!key.range || KEY_in_range(*key.range, value))
        return std::nullopt;
    return ValueError{key.name, KEY_range_reason(*key.range, shown)};
}

bool SettingsReader::owns(const ConfigKey& key)
{
    const bool owned =
        std::any_of(keys_.begin(), keys_.end(), [&key](const ConfigKey& own) { return own.name == key.name; });
    if (!owned && problems_.unknown_key.empty())
        problems_.unknown_key = key.name;
    return owned;
}

const char* SettingsReader::text(const ConfigKey& key)
{
    if (!owns(key))
        return "";
    const std::string* value = table_.value(key.name);
    return value != nullptr ? value->c_str() : "";
}

bool SettingsReader::given(const ConfigKey& key) { return *text(key) != '\0'; }

void SettingsReader::refuse(const ConfigKey& key, std::string reason)
{
    if (!problems_.refusal)
        problems_.refusal = ValueError{key.name, std::move(reason)};
}

bool SettingsReader::flag(const ConfigKey& key)
{
    // A key outside the reader's table reads as empty, so it takes its fallback here while its
    // name is noted.
    const std::string value = given(key) ? text(key) : key.fallback;
    if (value.empty() || value == "0" || value == "1")
        return value == "1";
    refuse(key, value + " is neither 0 nor 1");
    return false;
}

std::optional<double> SettingsReader::checked(const ConfigKey& key)
{
    // The fallback passes through the same parsing and range check as a value from the file, so it
    // must satisfy the key's own range.
    const std::string value = given(key) ? text(key) : key.fallback;
    if (value.empty())
        return std::nullopt;
    double number = 0;
    bool parsed = false;
    if (key.value == KeyValue::integer) {
        int whole = 0;
        parsed = SETTINGS_parse_integer(value.c_str(), whole);
        // After a failed parse this is 0, which is not returned because parsed is false.
        number = whole;
    } else {
        parsed = SETTINGS_parse_real(value.c_str(), number);
    }
    if (parsed && (!key.range || KEY_in_range(*key.range, number)))
        return number;
    refuse(key, key.range ? KEY_range_reason(*key.range, value) : value + " is no number");
    return std::nullopt;
}
