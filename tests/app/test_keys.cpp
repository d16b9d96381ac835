// A key held down carries out its command once: auto-repeat sends the same
// key again and again with no release between.
#include "app/keys.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct Press {
    int key;
    std::uint32_t tick_ms;
};

// The presses of a key held from `from_ms` for `held_ms`, as X repeats it
// by default: the first repeat after 660 ms, then one every 40 ms.
std::vector<Press> held(int key, std::uint32_t from_ms, std::uint32_t held_ms)
{
    std::vector<Press> presses{{key, from_ms}};
    for (std::uint32_t at_ms = 660; at_ms < held_ms; at_ms += 40)
        presses.push_back({key, from_ms + at_ms});
    return presses;
}

std::vector<Press> operator+(std::vector<Press> a, const std::vector<Press>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(KeyHold, AHeldKeyCountsOnce)
{
    struct Case {
        const char* legend;
        std::vector<Press> presses;
        int new_presses;
    } cases[] = {
        {"L held for 2 s", held('l', 1000, 2000), 1},
        {"held across the tick counter's wrap", held('l', 0xFFFFFF00u, 2000), 1},
        {"L held, then S held", held('l', 1000, 2000) + held('s', 3100, 2000), 2},
        {"L, 1.1 s apart, three times", {{'l', 1000}, {'l', 2100}, {'l', 3200}}, 3},
        {"L held, released, pressed again 1.2 s later", held('l', 1000, 1500) + held('l', 3700, 100), 2},
        {"the first repeat read late by a loaded machine", {{'l', 1000}, {'l', 1950}, {'l', 1990}}, 1},
        {"either case is the same key (shift pressed while held)", {{'l', 1000}, {'L', 1660}, {'l', 1700}}, 1},
        {"another key between breaks the hold", {{'l', 1000}, {'s', 1100}, {'l', 1200}}, 3},
        {"no key read", {{-1, 1000}, {-1, 1010}}, 0},
        {"R and K held", held('r', 0, 2000) + held('k', 2500, 2000), 2},
    };
    for (const Case& c : cases) {
        KeyHold hold;
        int new_presses = 0;
        for (const Press& press : c.presses)
            new_presses += hold.new_press(press.key, press.tick_ms);
        EXPECT_EQ(new_presses, c.new_presses) << c.legend;
    }
}

}  // namespace
