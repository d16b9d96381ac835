// The command keys of the key loop.
#pragma once

#include <cstdint>

// Carries out the command of one key (L, Q, R, S, V in either case; others
// and -1 do nothing) at the given tick.
void KEY_command(int key, std::uint32_t tick);
