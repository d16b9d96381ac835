// The configuration file: a fixed table of 141 keys, every one required,
// loaded once on the main thread and read-only afterwards, so every thread
// may look values up without a lock.
#pragma once

#include <optional>
#include <string>

struct CFG_entry {
    const char* name;                  // null ends the table
    std::optional<std::string> value;  // empty until the loader defines it
};

constexpr int CFG_KEY_COUNT = 141;

// 141 rows in the documented order, then one row whose name is null.
extern CFG_entry CFG_table[CFG_KEY_COUNT + 1];

// Longest line the loader accepts, without its line break.
constexpr int CFG_LINE_MAX = 255;

// Loads the file at path into the table. 1 when every key was defined exactly
// once, otherwise 0 after printing the reason on standard error.
int CFG_load(const char* path);

// True when VERSION is exactly "1.3.0"; otherwise prints the version error on
// standard output.
bool CFG_check_version();

// The value text of a key. A name that is not a key is a programming error:
// the lookup error goes to standard output and the program ends with status 1.
const char* CFG_value(const char* name);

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

int CFG_integer(const char* name);
double CFG_real(const char* name);

// Forgets every value, for tests that load several files in one process.
void CFG_clear();
