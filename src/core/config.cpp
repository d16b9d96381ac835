#include "core/config.hpp"

#include "core/exit.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <new>

#define METER_KEYS(X)                                                               \
    {"METER_" X "_USE", {}}, {"METER_" X "_TYPE", {}}, {"METER_" X "_CIRCLE_SIZE", {}}, \
        {"METER_" X "_CIRCLE_FONT", {}}, {"METER_" X "_CIRCLE_X", {}},                \
        {"METER_" X "_CIRCLE_Y", {}}
#define CAMERA_KEYS(N)                                                               \
    {"CAMERA_" N "_DEVICE", {}}, {"CAMERA_" N "_SIZE_X", {}}, {"CAMERA_" N "_SIZE_Y", {}}, \
        {"CAMERA_" N "_FLIP", {}}

CFG_entry CFG_table[CFG_KEY_COUNT + 1] = {
    {"ECU_USE", {}}, {"ECU_PORT", {}}, {"ECU_LOG", {}},
    {"MISSION_USE", {}}, {"MISSION_FONT", {}}, {"MISSION_X", {}}, {"MISSION_Y", {}},
    {"MISSION_TIRE_WIDTH", {}}, {"MISSION_TIRE_FLAT", {}}, {"MISSION_TIRE_INCH", {}},
    {"MISSION_FIRST", {}}, {"MISSION_SECOND", {}}, {"MISSION_THIRD", {}},
    {"MISSION_FOURTH", {}}, {"MISSION_FIFTH", {}}, {"MISSION_SIXTH", {}},
    {"MISSION_FINAL_GEAR_RATIO", {}},
    METER_KEYS("RPM"), METER_KEYS("THROTTLE"), METER_KEYS("VEHICLE"), METER_KEYS("BOOST"),
    METER_KEYS("COOLANT"), METER_KEYS("INTAKEAIR"), METER_KEYS("BATTERY"), METER_KEYS("MAF"),
    METER_KEYS("AFR"), METER_KEYS("FUEL"),
    {"METER_FONT_RED", {}}, {"METER_FONT_GREEN", {}}, {"METER_FONT_BLUE", {}},
    {"METER_FONT_EDGE_RED", {}}, {"METER_FONT_EDGE_GREEN", {}}, {"METER_FONT_EDGE_BLUE", {}},
    {"METER_CIRCLE_RED", {}}, {"METER_CIRCLE_GREEN", {}}, {"METER_CIRCLE_BLUE", {}},
    {"METER_CIRCLE_EDGE_RED", {}}, {"METER_CIRCLE_EDGE_GREEN", {}}, {"METER_CIRCLE_EDGE_BLUE", {}},
    {"METER_CIRCLE_MIN_RED", {}}, {"METER_CIRCLE_MIN_GREEN", {}}, {"METER_CIRCLE_MIN_BLUE", {}},
    {"METER_CIRCLE_MAX_RED", {}}, {"METER_CIRCLE_MAX_GREEN", {}}, {"METER_CIRCLE_MAX_BLUE", {}},
    {"METER_CIRCLE_VALUE_RED", {}}, {"METER_CIRCLE_VALUE_GREEN", {}}, {"METER_CIRCLE_VALUE_BLUE", {}},
    {"LAPTIME_USE", {}}, {"LAPTIME_TOTAL_FONT", {}}, {"LAPTIME_TOTAL_X", {}},
    {"LAPTIME_TOTAL_Y", {}}, {"LAPTIME_LAP_FONT", {}}, {"LAPTIME_LAP_X", {}},
    {"LAPTIME_LAP_Y", {}},
    {"SCREEN_SIZE_X", {}}, {"SCREEN_SIZE_Y", {}},
    {"VIEWER_USE", {}}, {"VIEWER_FPS", {}}, {"VIEWER_SIZE_X", {}}, {"VIEWER_SIZE_Y", {}},
    {"CAMERA_USE", {}}, CAMERA_KEYS("0"), CAMERA_KEYS("1"), CAMERA_KEYS("2"), CAMERA_KEYS("3"),
    {"RECORD_USE", {}}, {"RECORD_CODEC", {}}, {"RECORD_SIZE_X", {}}, {"RECORD_SIZE_Y", {}},
    {"RECORD_FPS", {}}, {"RECORD_0_USE", {}},
    {"MIC_USE", {}}, {"MIC_CODEC", {}}, {"MIC_SAMPLING", {}}, {"MIC_BITRATE", {}},
    {"MIC_CHANNEL", {}},
    {"DEBUG", {}}, {"VERSION", {}},
    {nullptr, {}},
};

#undef METER_KEYS
#undef CAMERA_KEYS

namespace {

constexpr int CTRL_Z = 0x1A;

enum class LineResult { complete, end_of_file, too_long };

// Reads one line without its break. CR LF, a lone CR and a lone LF each end a
// line once; Ctrl-Z ends the file; a line that the end of the file cuts off
// is discarded.
LineResult CFG_readline(std::FILE* file, std::string& line)
{
    line.clear();
    for (;;) {
        int c = std::fgetc(file);
        if (c == EOF || c == CTRL_Z)
            return LineResult::end_of_file;
        if (c == '\r') {
            int next = std::fgetc(file);
            if (next != '\n' && next != EOF)
                std::ungetc(next, file);
            break;
        }
        if (c == '\n')
            break;
        if (static_cast<int>(line.size()) == CFG_LINE_MAX)
            return LineResult::too_long;
        line.push_back(static_cast<char>(c));
    }
    // The line is text: a NUL byte ends it, as it would end any C string.
    line.resize(std::strlen(line.c_str()));
    return LineResult::complete;
}

bool CFG_is_comment(const std::string& line) { return line.find(';') != std::string::npos; }

bool CFG_is_assignment(const std::string& line) { return line.find('=') != std::string::npos; }

int CFG_find_key(const std::string& line)
{
    for (int i = 0; CFG_table[i].name != nullptr; ++i) {
        const char* name = CFG_table[i].name;
        if (line.compare(0, std::strlen(name), name) == 0)
            return i;
    }
    return -1;
}

void CFG_strip_blanks(std::string& line)
{
    std::erase_if(line, [](char c) { return c == ' ' || c == '\t'; });
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::optional<std::string> CFG_getvalue(const char* line)
{
    const char* equals = std::strchr(line, '=');
    const char* text = equals ? equals + 1 : line + std::strlen(line);
    try {
        return std::string(text);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        std::perror("malloc(CFG_getvalue)");
        return std::nullopt;
    }
}

int CFG_load(const char* path)
{
    if (path == nullptr)
        return 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) {
        std::fprintf(stderr, "Can't open %s\n", path);
        return 0;
    }

    std::string line;
    line.reserve(CFG_LINE_MAX + 1);
    int line_number = 0;
    for (;;) {
        LineResult got = CFG_readline(file.get(), line);
        if (got == LineResult::end_of_file)
            break;
        ++line_number;
        if (got == LineResult::too_long) {
            std::fprintf(stderr, "Line too long : line %d\nmore than %d characters\n",
                         line_number, CFG_LINE_MAX);
            return 0;
        }
        if (CFG_is_comment(line) || !CFG_is_assignment(line))
            continue;
        int key = CFG_find_key(line);
        if (key < 0) {
            std::fprintf(stderr, "Can't define : line %d\n%s\n", line_number, line.c_str());
            return 0;
        }
        if (CFG_table[key].value) {
            std::fprintf(stderr, "Multiplex definition : line %d\n%s\n", line_number,
                         line.c_str());
            return 0;
        }
        CFG_strip_blanks(line);
        CFG_table[key].value = CFG_getvalue(line.c_str());
    }

    int missing = 0;
    for (int i = 0; CFG_table[i].name != nullptr; ++i) {
        if (!CFG_table[i].value) {
            std::fprintf(stderr, "The value is not defined : %s\n", CFG_table[i].name);
            ++missing;
        }
    }
    return missing == 0 ? 1 : 0;
}

bool CFG_check_version()
{
    if (std::strcmp(CFG_value("VERSION"), "1.3.0") == 0)
        return true;
    std::printf("Value error of configuration file : VERSION\n");
    return false;
}

const char* CFG_value(const char* name)
{
    for (int i = 0; CFG_table[i].name != nullptr; ++i) {
        if (std::strcmp(CFG_table[i].name, name) == 0) {
            const auto& value = CFG_table[i].value;
            return value ? value->c_str() : nullptr;
        }
    }
    std::printf("CFG_value() : Can't find %s\n", name);
    exit_now(1);
}

int CFG_to_integer(const char* text)
{
    if (text == nullptr)
        return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    long long magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (magnitude <= static_cast<long long>(INT_MAX) + 1)
            magnitude = magnitude * 10 + (*p - '0');
    }
    long long value = negative ? -magnitude : magnitude;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

double CFG_to_real(const char* text)
{
    if (text == nullptr)
        return 0.0;
    // The GUI toolkit adopts the user's locale, which may use a decimal
    // comma; configuration files always use the point.
    static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(text, nullptr, c_locale);
}

int CFG_integer(const char* name) { return CFG_to_integer(CFG_value(name)); }

double CFG_real(const char* name) { return CFG_to_real(CFG_value(name)); }

void CFG_clear()
{
    for (int i = 0; CFG_table[i].name != nullptr; ++i)
        CFG_table[i].value.reset();
}
