// Reading a subsystem's settings from the loaded configuration: each
// subsystem reads its keys once at start, through a reader that knows that
// subsystem's key table, into a typed record it keeps. Nothing looks a key
// up by name after start-up.
//
// The rule for optional keys lives here: a key left out (or empty) takes
// its fallback, and a value that cannot be used is refused with its key and
// reason, the first refusal kept.
#pragma once

#include "core/config.hpp"
#include "core/config_key.hpp"

#include <optional>
#include <string>

// What went wrong while reading, kept by whoever reads every subsystem.
struct ReadProblems {
    // The first key a reader asked for that its table lacks: a mistake of
    // this program, not of the file.
    std::string unknown_key;
    // The first value of an optional key that cannot be used.
    std::optional<ValueError> refusal;
};

class SettingsReader {
public:
    // `keys` is the table of the subsystem reading; the loaded table has
    // every subsystem's keys.
    SettingsReader(const ConfigTable& table, const KeyTable& keys, ReadProblems& problems)
        : table_(table), keys_(keys), problems_(problems)
    {
    }

    // Lenient readings (the required keys): the value's text ("" when left
    // out), as an integer, as a real number.
    const char* text(const ConfigKey& key);
    int integer(const ConfigKey& key) { return CFG_to_integer(text(key)); }
    double real(const ConfigKey& key) { return CFG_to_real(text(key)); }

    // Whether the file gives the key a value that is not empty.
    bool given(const ConfigKey& key);

    // Strict readings (the optional keys), each by the key's own kind and
    // range: a flag is 0 or 1; a number must be the whole text, finite and
    // in range. Left out, a key reads as its fallback; without one, or
    // refused, as nothing.
    bool flag(const ConfigKey& key);
    std::optional<double> checked(const ConfigKey& key);

    // Keeps the refusal unless an earlier value was refused.
    void refuse(const ConfigKey& key, std::string reason);

private:
    // The key is in this reader's table; otherwise it is noted as unknown.
    bool owns(const ConfigKey& key);

    const ConfigTable& table_;
    const KeyTable& keys_;
    ReadProblems& problems_;
};

// Strict readings of a value's text: the whole text must be the number (no
// trailing characters), and finite.
bool SETTINGS_parse_real(const char* text, double& value);
bool SETTINGS_parse_integer(const char* text, int& value);
