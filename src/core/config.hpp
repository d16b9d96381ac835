// The configuration file, loaded once on the main thread over a table of
// keys (config_key.hpp) that the entry joins from the subsystems' tables.
// The loader only reads and reports; what the values mean each subsystem
// reads from it once, into its typed settings (settings_reader.hpp), before
// any other thread starts.
#pragma once

#include "core/config_key.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Longest line the loader accepts, without its line break.
constexpr int CFG_LINE_MAX = 255;
// The most a configuration file may hold: the keys need a few kilobytes;
// the bound stops a stream that never ends from being read forever.
constexpr std::size_t CFG_FILE_MAX_BYTES = std::size_t{1} << 20;

class ConfigTable {
public:
    explicit ConfigTable(KeyTable keys);

    // Loads the file at path. 1 when every required key was defined exactly
    // once (and no optional key twice), otherwise 0 after printing the
    // reason on standard error: missing keys in the table's order.
    // `others` says what a line that defines no key of the table is: a
    // fault (the program's whole table), or another part's (a program that
    // reads a few keys of the program's file, such as the report).
    enum class OtherLines { refused, skipped };
    int load(const char* path, OtherLines others = OtherLines::refused);

    // The value text of a key; null when the name is no key or the key is
    // not defined (an optional key the file leaves out).
    const std::string* value(std::string_view name) const;

    // Whether the name is one of the keys.
    bool is_key(std::string_view name) const;

    // Forgets every value.
    void clear();

    const KeyTable& keys() const { return keys_; }

private:
    int index_of(std::string_view name) const;
    // The first key whose name begins the line; no name is a prefix of
    // another, so at most one can.
    int key_of_line(const std::string& line) const;

    KeyTable keys_;
    std::vector<std::optional<std::string>> values_;  // one per key, in table order
};

// The copy of the text after the first '=' of the line; empty on allocation
// failure, reported perror-style.
std::optional<std::string> CFG_getvalue(const char* line);

// Conversions used by every reader of the table: the C library's decimal
// readings. Integer: optional sign and digits up to the first other character,
// 0 without digits, saturated to 32 bits. Real: a decimal floating-point
// number up to the first character that does not fit, 0.0 without one; always
// with '.' as the decimal point, whatever the process locale says.
int CFG_to_integer(const char* text);
double CFG_to_real(const char* text);
