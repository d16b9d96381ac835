// The DEBUG lines on standard error. Every subsystem gets the level from the
// settings and prints through this one helper, so what each level adds is
// decided in one place.
#pragma once

#include <cstdint>

// DEBUG greater than 0: one start line per worker thread and one line per
// loop pass with the pass time.
inline constexpr int DEBUG_THREADS = 1;
// Greater than 1: a line per exchange with the ECU.
inline constexpr int DEBUG_EXCHANGES = 2;
// Greater than 2: every packet to and from the ECU in hexadecimal.
inline constexpr int DEBUG_PACKETS = 3;

class Diagnostics {
public:
    Diagnostics() = default;
    explicit Diagnostics(int level) : level_(level) {}

    // True when lines of this level are printed (DEBUG >= level).
    bool shows(int level) const { return level_ >= level; }

    // One line (or part of one) on standard error when the level shows.
    void print(int level, const char* format, ...) const __attribute__((format(printf, 3, 4)));

    // The title, then every byte in byte_format, then a line break.
    void dump(int level, const char* title, const std::uint8_t* bytes, int count,
              const char* byte_format) const;

private:
    int level_ = 0;
};
