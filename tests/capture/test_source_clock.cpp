// A source's own time stamps placed on the monotonic clock by the least
// delay with which its buffers arrive.
#include "capture/source_clock.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Turns the tables' milliseconds into the unit given to the clock.
constexpr std::int64_t MS = 1000;

TEST(SourceClock, PlacesEachBufferByTheLeastDelay)
{
    struct Buffer {
        std::int64_t stamp_ms;
        std::int64_t arrived_ms;
        std::int64_t placed_ms;
    };
    struct Case {
        const char* legend;
        std::vector<Buffer> buffers;
    };
    // The delay is arrival minus stamp, and a buffer is placed at its stamp plus the least delay
    // so far. In the third case the delays are 5008, then 5002, so stamp 20 is placed at 5022
    // although it arrived at 5029. In the last case the delay goes from 2 to 50 at stamp 1000; the
    // old 2 still holds at 1500 and is forgotten by 2000.
    const Case cases[] = {
        {"the first buffer is placed where it arrived", {{0, 5000, 5000}}},
        {"a buffer held up is placed where the source gave it",
         {{0, 5002, 5002}, {10, 5012, 5012}, {20, 5050, 5022}, {30, 5032, 5032}}},
        {"a buffer handed over sooner sets the delay for those after it",
         {{0, 5008, 5008}, {10, 5012, 5012}, {20, 5029, 5022}, {30, 5040, 5032}}},
        {"held up in a burst: each where the source gave it",
         {{0, 5002, 5002}, {10, 5090, 5012}, {20, 5090, 5022}, {30, 5090, 5032}, {40, 5090, 5042}}},
        {"times that start again at 0 (a file at its end) start the reckoning afresh",
         {{0, 5002, 5002}, {990, 5992, 5992}, {0, 6002, 6002}, {10, 6012, 6012}}},
        {"a source that stopped and went on: afresh from where it went on",
         {{0, 5002, 5002}, {10, 5012, 5012}, {20, 7000, 7000}, {30, 7010, 7010}}},
        {"a delay that grows for good is followed within two windows",
         {{0, 2, 2}, {500, 502, 502}, {1000, 1050, 1002}, {1500, 1550, 1502}, {2000, 2050, 2050},
          {2500, 2550, 2550}}},
    };
    for (const Case& c : cases) {
        // Carries the least delay from buffer to buffer, so each case needs its own.
        SourceClock clock;
        for (const Buffer& buffer : c.buffers)
            EXPECT_EQ(clock.place(buffer.stamp_ms * MS, buffer.arrived_ms * MS), buffer.placed_ms * MS)
                << c.legend << ", stamp " << buffer.stamp_ms << " ms";
    }
}

TEST(SourceClock, ARestartForgetsTheDelay)
{
    SourceClock clock;
    EXPECT_EQ(clock.place(0, 5002 * MS), 5002 * MS);
    // Against the old delay of 5002 ms, the next arrival would count as 98 ms late.
    clock.restart();
    EXPECT_EQ(clock.place(0, 5100 * MS), 5100 * MS) << "a later start is no hold-up of the one before";
}

}  // namespace
