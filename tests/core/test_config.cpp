/*
 * Loads short texts through one shared ConfigTable and compares the return value, the exact
 * standard error output and, where a case names a key, the value held afterwards. load_text
 * empties the table, writes a temporary file and captures standard error around the load; value_of
 * then reads what that load left behind, so it must run before the next one. Texts are built from
 * a complete file, or one with chosen keys taken out, plus the lines under test. The later tests
 * cover unreadable paths, an oversized file and number conversions.
 */
#include "config_fixture.hpp"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

struct LoadResult {
    int result;
    std::string err;
};

// A small table like the program's: names that begin alike, required keys
// and optional ones of each kind.
const KeyTable KEYS = {
    {"ECU_USE"},
    {"ECU_PORT"},
    {"RECORD_CODEC"},
    {"VERSION"},
    {"GPS_USE", KeyNeed::optional, KeyValue::flag, "0"},
    {"GPS_LINE_A_LAT", KeyNeed::optional, KeyValue::real},
    {"LAPTIME_BEST_X", KeyNeed::optional, KeyValue::integer},
};

// The table the cases load into.
ConfigTable table(KEYS);

// The cases count on one line for each of the four required keys and none for the optional ones,
// so lines added after this text start at number 5.
std::string complete_config(const std::map<std::string, std::string>& overrides = {},
                            const std::string& line_break = "\n")
{
    return complete_config(KEYS, overrides, line_break);
}

LoadResult load_text(const std::string& text)
{
    // The table outlives the case: without this, a key set by an earlier case could pass for a
    // second definition or hide a missing key.
    table.clear();
    TempFile file(text);
    CaptureStderr();
    int result = table.load(file.path());
    // GetCapturedStderr also ends the capture, so it has to follow the load and run once per
    // capture.
    return {result, GetCapturedStderr()};
}

// Keeps three states apart: a name outside the table, a key without a value and a key with one. A
// key defined as empty gives "" and not "<undefined>", which the RECORD_CODEC= case depends on.
std::string value_of(const char* name)
{
    if (!table.is_key(name))
        return "<no such key>";
    const std::string* value = table.value(name);
    return value ? *value : "<undefined>";
}

// Everything except the named keys, so a case can define them itself.
std::string config_without(std::initializer_list<std::string> names)
{
    std::string text;
    std::string all = complete_config();
    size_t start = 0;
    // Relies on the text ending in a line break: find then hits one for the last line too, and
    // start arrives at all.size(), which ends the loop.
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        std::string line = all.substr(start, end - start);
        // The equals sign is part of the match, so a key whose name merely begins alike stays.
        // Without ECU_PORT three lines remain, and a line added after them is number 4, NEXT_LINE
        // - 1.
        bool skip = false;
        for (const auto& name : names)
            skip = skip || line.rfind(name + "=", 0) == 0;
        if (!skip)
            text += line + "\n";
        start = end + 1;
    }
    return text;
}

}  // namespace

struct LineCase {
    const char* legend;
    std::string text;
    int result;
    std::string err;            // exact standard error
    const char* key = nullptr;  // and, when set, the value it must hold
    std::string value = {};
};

class ConfigLines : public testing::TestWithParam<LineCase> {};

TEST_P(ConfigLines, LoadsAsDocumented)
{
    const LineCase& c = GetParam();
    LoadResult got = load_text(c.text);
    EXPECT_EQ(got.result, c.result);
    // Compared whole, so an extra, missing or reordered message fails the case.
    EXPECT_EQ(got.err, c.err);
    if (c.key != nullptr) {
        EXPECT_EQ(value_of(c.key), c.value);
    }
}

static std::string not_defined(const char* name)
{
    return std::string("The value is not defined : ") + name + "\n";
}

// Follows the order of KEYS, because the load reports missing keys in that order: ECU_USE,
// ECU_PORT, RECORD_CODEC, VERSION.
static std::string all_not_defined()
{
    std::string text;
    for (const ConfigKey& key : KEYS)
        if (key.need == KeyNeed::required)
            text += not_defined(key.name.c_str());
    return text;
}

// Lines the cases add after the complete file start at this line number.
static const int NEXT_LINE = 5;  // after the four required keys

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigLines,
    testing::Values(
        LineCase{"complete file", complete_config(), 1, ""},
        LineCase{"blanks around the equals sign are removed",
                 config_without({"ECU_PORT"}) + "ECU_PORT = 3\n", 1, "", "ECU_PORT", "3"},
        LineCase{"runs of blanks and tabs all go",
                 config_without({"VERSION"}) + "VERSION  =\t 1.3.0\n", 1, "", "VERSION",
                 "1.3.0"},
        LineCase{"a blank in the first column is no key",
                 config_without({"ECU_PORT"}) + " ECU_PORT=3\n", 0,
                 "Can't define : line " + std::to_string(NEXT_LINE - 1) + "\n ECU_PORT=3\n"},
        LineCase{"only the name's length is compared",
                 config_without({"ECU_PORT"}) + "ECU_PORTX=3\n", 1, "", "ECU_PORT", "3"},
        LineCase{"a semicolon anywhere makes a comment",
                 config_without({"ECU_PORT"}) + "ECU_PORT=3 ; the cable\n", 0,
                 not_defined("ECU_PORT")},
        LineCase{"a line without equals sign is skipped",
                 "[Heading]\nECU_PORT 3\n" + complete_config(), 1, ""},
        LineCase{"a hash is no comment mark", complete_config() + "#ECU_PORT=3\n", 0,
                 "Can't define : line " + std::to_string(NEXT_LINE) + "\n#ECU_PORT=3\n"},
        LineCase{"keys are case-sensitive", complete_config() + "ecu_port=3\n", 0,
                 "Can't define : line " + std::to_string(NEXT_LINE) + "\necu_port=3\n"},
        LineCase{"an empty value defines the key",
                 config_without({"RECORD_CODEC"}) + "RECORD_CODEC=\n", 1, "", "RECORD_CODEC",
                 ""},
        LineCase{"the value is everything after the first equals sign",
                 config_without({"VERSION"}) + "VERSION=1.3.0=x\n", 1, "", "VERSION",
                 "1.3.0=x"},
        LineCase{"a last line without line break is not read",
                 config_without({"VERSION"}) + "VERSION=1.3.0", 0, not_defined("VERSION")},
        LineCase{"CR LF counts one line, like LF",
                 complete_config({}, "\r\n") + "\r\nBOGUS=1\r\n", 0,
                 "Can't define : line " + std::to_string(NEXT_LINE + 1) + "\nBOGUS=1\n"},
        LineCase{"a lone CR ends a line too", complete_config({}, "\r") + "BOGUS=1\r", 0,
                 "Can't define : line " + std::to_string(NEXT_LINE) + "\nBOGUS=1\n"},
        LineCase{"an empty file lacks every key, in table order", "", 0, all_not_defined()},
        LineCase{"a second definition stops the load at once",
                 "ECU_USE=1\nECU_USE=1\nBOGUS=1\n", 0,
                 "Multiplex definition : line 2\nECU_USE=1\n"},
        LineCase{"Ctrl-Z ends the file",
                 config_without({"VERSION"}) + "\x1a" + "VERSION=1.3.0\n", 0,
                 not_defined("VERSION")},
        LineCase{"a line of 255 characters fits",
                 config_without({"RECORD_CODEC"}) + "RECORD_CODEC=" + std::string(242, 'x') +
                     "\n",
                 1, "", "RECORD_CODEC", std::string(242, 'x')},
        LineCase{"an optional key left out is no missing key", complete_config(), 1, "", "GPS_USE",
                 "<undefined>"},
        LineCase{"an optional key is read like any key",
                 complete_config() + "GPS_LINE_A_LAT = 48.262\n", 1, "", "GPS_LINE_A_LAT", "48.262"},
        LineCase{"an optional key defined twice stops the load",
                 complete_config() + "GPS_USE=1\nGPS_USE=0\n", 0,
                 "Multiplex definition : line " + std::to_string(NEXT_LINE + 1) + "\nGPS_USE=0\n"},
        LineCase{"an empty file lacks only the required keys", "", 0, all_not_defined()},
        LineCase{"only the optional name's length is compared",
                 complete_config() + "LAPTIME_BEST_XY=7\n", 1, "", "LAPTIME_BEST_X", "7"},
        LineCase{"a longer line rejects the file and names the line",
                 config_without({"RECORD_CODEC"}) + "RECORD_CODEC=" + std::string(243, 'x') +
                     "\n",
                 0,
                 "Line too long : line " + std::to_string(NEXT_LINE - 1) +
                     "\nmore than 255 characters\n"}),
    [](const testing::TestParamInfo<LineCase>& info) { return "case" + std::to_string(info.index); });

TEST(ConfigLoad, PathlessAndUnreadableFilesFail)
{
    table.clear();
    CaptureStderr();
    // A null path is refused without a message, unlike a path that can't be opened.
    EXPECT_EQ(table.load(nullptr), 0);
    EXPECT_EQ(GetCapturedStderr(), "");
    // The first line as always, the system's reason on the next.
    struct {
        const char* path;
        const char* reason;
    } cases[] = {
        {"/nonexistent/kantrel.cfg", "No such file or directory"},
        {"/tmp", "Is a directory"},  // would otherwise read as a file with every key missing
    };
    for (const auto& c : cases) {
        CaptureStderr();
        EXPECT_EQ(table.load(c.path), 0);
        EXPECT_EQ(GetCapturedStderr(), std::string("Can't open ") + c.path + "\n" + c.reason + "\n");
    }
}

TEST(ConfigLoad, AStreamThatNeverEndsIsNotReadForever)
{
    // Lines that assign nothing, beyond the bound: refused, and so is a
    // file of exactly that many bytes plus one.
    std::string endless;
    // Each step adds two bytes, so with the bound at the 1048576 of the message the loop stops at
    // 1048578. A load that read on would skip these lines and report the missing keys instead.
    while (endless.size() <= CFG_FILE_MAX_BYTES)
        endless += "y\n";
    LoadResult got = load_text(endless);
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.err, "Configuration file too large : more than 1048576 bytes\n");
}

// Both conversions skip leading blanks, stop at the first character that can't continue the number
// and give 0 when there is none. For "3.0e2" the integer reading stops at the dot and gives 3,
// while the real one takes the exponent and gives 300. Integers beyond the range of int are held
// at INT_MAX or INT_MIN.
TEST(ConfigConversions, ReadLikeTheCLibrary)
{
    struct {
        const char* text;
        int integer;
        double real;
    } cases[] = {
        {"12abc", 12, 12.0},       {"-5", -5, -5.0},         {"+7", 7, 7.0},
        {"abc", 0, 0.0},           {"", 0, 0.0},             {"-3.9", -3, -3.9},
        {"0.35", 0, 0.35},         {"3.0e2", 3, 300.0},      {"1.5.2", 1, 1.5},
        {"99999999999", INT_MAX, 99999999999.0},           {"-99999999999", INT_MIN, -99999999999.0},
        {"256", 256, 256.0},       {"  42", 42, 42.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CFG_to_integer(c.text), c.integer) << c.text;
        EXPECT_DOUBLE_EQ(CFG_to_real(c.text), c.real) << c.text;
    }
}
