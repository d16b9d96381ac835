/*
 * Turns the argument vector into a CommandLine, stopping at the first error with a message. One
 * pass looks only for a help request; a second consumes the leading options, and what follows them
 * becomes the configuration and video paths. Checks that span several arguments wait until the
 * end, because options come in any order. Size and percent values share one number reader, which
 * hands back the unread suffix for each parser to judge. The paths point into argv, which must
 * outlive the result.
 */
#include "app/options.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The text after "name=" when the argument is "name=...", else null.
const char* value_of(const char* argument, const char* name)
{
    std::size_t length = std::strlen(name);
    // The '=' test keeps --min-free from matching --min-free-percent=10, where the next character
    // is '-'.
    if (std::strncmp(argument, name, length) == 0 && argument[length] == '=')
        return argument + length + 1;
    return nullptr;
}

// A decimal number (digits, at most one point) at the start of text; the
// rest in `rest`.
bool read_number(const std::string& text, double& number, std::string& rest)
{
    std::size_t end = 0;
    bool digits = false;
    bool point = false;
    for (; end < text.size(); ++end) {
        char c = text[end];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            break;
    }
    // Text such as "." or "-5" reaches the end of the scan without a digit and is refused, so no
    // negative number gets through.
    if (!digits)
        return false;
    number = std::strtod(text.substr(0, end).c_str(), nullptr);
    rest = text.substr(end);
    // A very long run of digits makes strtod return infinity, which is refused here.
    return std::isfinite(number);
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

bool APP_parse_size(const std::string& text, std::uint64_t& bytes)
{
    double number = 0;
    std::string rest;
    if (!read_number(text, number, rest))
        return false;
    rest = lower(rest);
    double unit = 1;
    if (!rest.empty()) {
        const char* units = "kmgt";
        const char* found = std::strchr(units, rest[0]);
        if (found == nullptr)
            return false;
        // The letter's place in "kmgt" gives the power: for "1.5g" it is 2, so the unit is 2 to
        // the 30th and the result 1610612736 bytes.
        unit = std::ldexp(1.0, 10 * static_cast<int>(found - units + 1));
        std::string tail = rest.substr(1);
        if (!tail.empty() && tail != "b" && tail != "ib")
            return false;
    } else if (number != std::floor(number)) {
        return false;  // a fraction of a byte
    }
    double value = number * unit;
    // The bound is 2 to the 64th: converting a double that large to the 64-bit result would be
    // undefined. Below it, a fraction left by a unit is cut off, so "0.3k" (307.2) gives 307.
    if (value >= 18446744073709551616.0)
        return false;
    bytes = static_cast<std::uint64_t>(value);
    return true;
}

bool APP_parse_percent(const std::string& text, double& percent)
{
    double number = 0;
    std::string rest;
    if (!read_number(text, number, rest) || !(rest.empty() || rest == "%") || number > 100.0)
        return false;
    percent = number;
    return true;
}

bool APP_parse_command_line(int argc, char** argv, CommandLine& line, std::string& error)
{
    line = CommandLine{};
    bool floor_given = false;
    int at = 1;
    // Help wins over errors in the other arguments, even when it stands after the configuration
    // file, unless a "--" comes before it.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            line.help = true;
            return true;
        }
        if (std::strcmp(argv[i], "--") == 0)
            break;
    }
    // An option given twice is refused: which one was meant is a guess.
    std::vector<std::string> given;
    auto again = [&given, &error](const char* option) {
        if (std::find(given.begin(), given.end(), option) == given.end()) {
            given.emplace_back(option);
            return false;
        }
        error = std::string(option) + " given twice";
        return true;
    };
    for (; at < argc && std::strncmp(argv[at], "--", 2) == 0; ++at) {
        const char* argument = argv[at];
        const char* value = nullptr;
        if (std::strcmp(argument, "--") == 0) {
            // Steps past the "--", so the next argument is the configuration file even if its name
            // begins with dashes.
            ++at;
            break;
        }
        // Cut at the '=', so that "--drives" and "--drives=/data" count as the same option given
        // twice.
        const std::string option = std::string(argument).substr(0, std::string(argument).find('='));
        if ((option == "--drives" || option == "--min-free" || option == "--min-free-percent") && again(option.c_str()))
            return false;
        if (std::strcmp(argument, "--drives") == 0) {
            line.drives = true;
        } else if ((value = value_of(argument, "--drives")) != nullptr) {
            if (*value == '\0') {
                error = "--drives= names no folder";
                return false;
            }
            line.drives = true;
            line.drives_folder = value;
        } else if ((value = value_of(argument, "--min-free")) != nullptr) {
            if (!APP_parse_size(value, line.floor.min_free_bytes)) {
                error = std::string("--min-free takes a size such as 2G or 500M, not \"") + value + "\"";
                return false;
            }
            // Set whatever the value, so --min-free=0 without --drives is refused as well.
            floor_given = true;
        } else if ((value = value_of(argument, "--min-free-percent")) != nullptr) {
            if (!APP_parse_percent(value, line.floor.min_free_percent)) {
                error = std::string("--min-free-percent takes a number from 0 to 100, not \"") + value + "\"";
                return false;
            }
            floor_given = true;
        } else {
            error = std::string("unknown option ") + argument;
            return false;
        }
    }
    if (at < argc)
        line.config_path = argv[at];
    if (at + 1 < argc)
        line.video_path = argv[at + 1];
    if (floor_given && !line.drives) {
        error = "--min-free and --min-free-percent need --drives";
        return false;
    }
    if (line.drives && line.video_path != nullptr) {
        error = std::string("--drives names each drive's video file itself: no video file, not ") + line.video_path;
        return false;
    }
    // The folder's name as given, without a trailing slash, for the messages.
    while (line.drives_folder.size() > 1 && line.drives_folder.back() == '/')
        line.drives_folder.pop_back();
    return true;
}
