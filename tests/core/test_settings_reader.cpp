// Reading a subsystem's keys: lenient readings of the required keys, the
// rule for optional keys (fallback, strict values, ranges, the first refusal
// kept), and a key the reader's own table lacks.
#include "config_fixture.hpp"

#include <gtest/gtest.h>

namespace {

// Required and lenient, yet with a range: the lenient readings and the separate KEY_refusal check
// are both tried on this key.
const ConfigKey SIDE{"PART_SIDE", KeyNeed::required, KeyValue::lenient, "", PICTURE_SIDE_RANGE};
// Everything but the name is left at its default, which makes this the key without a range.
const ConfigKey NAME{"PART_NAME"};
const ConfigKey SWITCH{"PART_SWITCH", KeyNeed::optional, KeyValue::flag, "0"};
const ConfigKey SWITCH_ON{"PART_DEFAULT_ON", KeyNeed::optional, KeyValue::flag, "1"};
const ConfigKey LATITUDE{"PART_LAT", KeyNeed::optional, KeyValue::real, "", KeyRange{-90, 90, "latitude in degrees"}};
// The final true excludes the lower bound: 0 is refused, while the upper bound 10 is still
// accepted.
const ConfigKey SCALE{"PART_SCALE", KeyNeed::optional, KeyValue::real, "1.5", KeyRange{0, 10, "text scale", "", true}};
const ConfigKey PLACE{"PART_PLACE", KeyNeed::optional, KeyValue::integer, "",
                      KeyRange{-100000, 100000, "position in pixels"}};
// Objects at this level are initialised from top to bottom, so the keys have to stay above the
// table built from them.
const KeyTable PART = {SIDE, NAME, SWITCH, SWITCH_ON, LATITUDE, SCALE, PLACE};

// One optional value as the part reads it: the number (or the flag as 0 or
// 1), nothing, and the refusal's text.
struct Reading {
    // Nothing when the text was refused, or when the key was left out and has no fallback.
    std::optional<double> value;
    std::string refusal;
};

// Runs one key through read_settings with the whole PART table, so the fallback, conversion and
// range rules apply as they would for a real part. A flag is turned into 0 or 1 to fit the same
// result type as a number.
Reading read_one(const ConfigKey& key, const char* text)
{
    std::map<std::string, std::string> keys;
    // A null text leaves the key out of the map, while an empty text puts it in with no value; the
    // cases expect the same result from both.
    if (text != nullptr)
        keys[key.name] = text;
    ReadProblems problems;
    auto value = read_settings(
        PART,
        [&key](SettingsReader& read, Diagnostics) {
            // The two readings differ on refusal: a refused flag still gives a plain value, off,
            // whereas a refused number gives nothing.
            return key.value == KeyValue::flag ? std::optional<double>(read.flag(key) ? 1 : 0) : read.checked(key);
        },
        keys, &problems);
    // Joins key and reason into one text, such as "PART_SWITCH (2 is neither 0 nor 1)", and stays
    // empty when nothing was refused.
    return {value, problems.refusal ? problems.refusal->key + " (" + problems.refusal->reason + ")" : ""};
}

}  // namespace

TEST(SettingsReader, OptionalKeysByTheirKindRangeAndFallback)
{
    struct Case {
        const ConfigKey* key;
        const char* text;  // null: left out
        std::optional<double> value;
        std::string refusal;
    };
    // Both bounds of a range count as inside unless marked otherwise, so -90 passes and 91 does
    // not. The "nan" case matters because NaN is neither below -90 nor above 90, so a check that
    // only looks for values outside the bounds would let it through. For integers, 1.5 is refused
    // although it lies within the range.
    const Case cases[] = {
        {&SWITCH, nullptr, 0, ""},
        {&SWITCH, "", 0, "" /* empty is left out */},
        {&SWITCH, "1", 1, ""},
        {&SWITCH_ON, nullptr, 1, ""},
        {&SWITCH, "2", 0, "PART_SWITCH (2 is neither 0 nor 1)"},
        {&SWITCH, "1x", 0, "PART_SWITCH (1x is neither 0 nor 1)"},
        {&LATITUDE, nullptr, std::nullopt, ""},
        {&LATITUDE, "48.262", 48.262, ""},
        {&LATITUDE, "-90", -90, ""},
        {&LATITUDE, "91", std::nullopt, "PART_LAT (91 is no latitude in degrees, -90 to 90)"},
        {&LATITUDE, "48.26N", std::nullopt, "PART_LAT (48.26N is no latitude in degrees, -90 to 90)"},
        {&LATITUDE, "nan", std::nullopt, "PART_LAT (nan is no latitude in degrees, -90 to 90)"},
        {&LATITUDE, "11,431", std::nullopt, "PART_LAT (11,431 is no latitude in degrees, -90 to 90)"},
        {&SCALE, nullptr, 1.5, ""},
        {&SCALE, "10", 10, ""},
        {&SCALE, "0", std::nullopt, "PART_SCALE (0 is no text scale, above 0 and up to 10)"},
        {&PLACE, "-20", -20, ""},
        {&PLACE, "1.5", std::nullopt, "PART_PLACE (1.5 is no position in pixels, -100000 to 100000)"},
        {&PLACE, "12abc", std::nullopt, "PART_PLACE (12abc is no position in pixels, -100000 to 100000)"},
        {&PLACE, "99999999999", std::nullopt,
         "PART_PLACE (99999999999 is no position in pixels, -100000 to 100000)"},
    };
    for (const Case& c : cases) {
        Reading got = read_one(*c.key, c.text);
        EXPECT_EQ(got.value, c.value) << c.key->name << "=" << (c.text ? c.text : "(left out)");
        EXPECT_EQ(got.refusal, c.refusal) << c.key->name << "=" << (c.text ? c.text : "(left out)");
    }
}

TEST(SettingsReader, TheFirstRefusalIsKept)
{
    ReadProblems problems;
    read_settings(
        PART,
        [](SettingsReader& read, Diagnostics) {
            // Both values are bad; this one is read first, so its refusal is the one that must
            // survive the flag's.
            read.checked(PLACE);
            read.flag(SWITCH);
            return 0;
        },
        {{"PART_PLACE", "x"}, {"PART_SWITCH", "3"}}, &problems);
    ASSERT_TRUE(problems.refusal);
    EXPECT_EQ(problems.refusal->key, "PART_PLACE");
}

TEST(SettingsReader, RequiredKeysReadLeniently)
{
    auto read = [](SettingsReader& read, Diagnostics) {
        // The name is copied into a string of its own, so the tuple does not depend on the
        // reader's text after read_settings returns.
        return std::tuple{read.integer(SIDE), read.real(SIDE), std::string(read.text(NAME))};
    };
    auto [side, side_real, name] = read_settings(PART, read, {{"PART_SIDE", "640.7"}, {"PART_NAME", "MJPG"}});
    EXPECT_EQ(side, 640);
    EXPECT_DOUBLE_EQ(side_real, 640.7);
    EXPECT_EQ(name, "MJPG");
}

TEST(SettingsReader, AKeyTheReadersTableLacksIsNamedNotRead)
{
    // The file and the loaded table have the key; the reader's own table
    // does not: reading it is a mistake of the program.
    KeyTable both = PART;
    // Added to the copy only, so PART still lacks this key.
    both.push_back(ConfigKey{"OTHER_PORT"});
    TempFile file(complete_config(both, {{"OTHER_PORT", "3"}, {"PART_NAME", "x"}}));
    ConfigTable table(both);
    ASSERT_EQ(table.load(file.path()), 1);
    ReadProblems problems;
    // The table was loaded with both, but the reader is given PART, and that is what decides which
    // keys it may read.
    SettingsReader read(table, PART, problems);
    EXPECT_STREQ(read.text(NAME), "x");
    EXPECT_EQ(problems.unknown_key, "");
    // The loaded value is 3, so a 0 here shows that the reader did not fetch it.
    EXPECT_EQ(read.integer(ConfigKey{"OTHER_PORT"}), 0);
    EXPECT_EQ(read.integer(ConfigKey{"PART_NAMES"}), 0);
    EXPECT_EQ(problems.unknown_key, "OTHER_PORT") << "the first one is kept";
}

TEST(SettingsReader, ARangesRefusalNamesItsKeyAndBounds)
{
    // The number is what gets checked, and the text is what the reason quotes.
    auto refused = KEY_refusal(SIDE, 0, "0");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->key, "PART_SIDE");
    EXPECT_EQ(refused->reason, "0 is no picture side from 1 to 8192 pixels");
    EXPECT_FALSE(KEY_refusal(SIDE, 8192, "8192"));
    // One past the upper bound, next to the accepted 8192, fixes the limit as inclusive.
    EXPECT_TRUE(KEY_refusal(SIDE, 8193, "8193"));
    EXPECT_FALSE(KEY_refusal(NAME, -5, "-5")) << "a key without a range takes any value";
}

// The reference page says each range as the refusal bounds it: the same
// numbers, the unit when there is one, else what the value is.
TEST(SettingsReader, ARangeIsSaidForTheReferenceAsItIsChecked)
{
    struct Case {
        KeyRange range;
        const char* said;
    };
    // A unit follows the numbers directly; without one, the description goes in brackets. An
    // excluded lower bound changes the wording to "above 0 and up to 10".
    const Case cases[] = {
        {PICTURE_SIDE_RANGE, "1 to 8192 pixels"},
        {KeyRange{-90, 90, "latitude in degrees"}, "-90 to 90 (latitude in degrees)"},
        {KeyRange{0, 10, "text scale", "", true}, "above 0 and up to 10 (text scale)"},
        {KeyRange{1, 600000, "interval", "ms"}, "1 to 600000 ms"},
        {KeyRange{-1, 1.5, "boost"}, "-1 to 1.5 (boost)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KEY_range_text(c.range), c.said);
}
