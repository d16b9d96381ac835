/*
 * Ends the process by hand, since _exit flushes no stdio buffers.
 */
#include "app/exit.hpp"

#include "app/terminal_keys.hpp"

#include <cstdio>
#include <unistd.h>

void APP_exit_now(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    TERM_keys_restore();
    _exit(status);
}
