#include "core/exit.hpp"

#include "core/terminal_keys.hpp"

#include <cstdio>
#include <unistd.h>

void exit_now(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    TERM_keys_restore();
    _exit(status);
}
