/*
 * Reads single key presses from standard input by taking the terminal out of line mode, and
 * restores the saved settings at exit. One atomic flag links the three functions: polling and
 * restoring do nothing until the switch has succeeded.
 */
#include "app/terminal_keys.hpp"

#include <atomic>
#include <cstdlib>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

termios saved_settings;
std::atomic<bool> settings_changed{false};

}  // namespace

bool TERM_keys_begin()
{
    if (settings_changed.load())
        return true;
    if (!isatty(STDIN_FILENO))
        return false;
    // A background job that touches the terminal's settings is stopped by
    // SIGTTOU; leave the terminal alone unless we own it.
    if (tcgetpgrp(STDIN_FILENO) != getpgrp())
        return false;
    if (tcgetattr(STDIN_FILENO, &saved_settings) != 0)
        return false;
    termios keys = saved_settings;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keys.c_cc[VMIN] = 0;
    keys.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0)
        return false;
    // Set only once saved_settings is filled, so a restore can't write back empty settings.
    settings_changed.store(true);
    std::atexit(TERM_keys_restore);
    return true;
}

int TERM_poll_key()
{
    if (!settings_changed.load())
        return -1;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0 || (input.revents & POLLIN) == 0)
        return -1;
    unsigned char byte = 0;
    if (read(STDIN_FILENO, &byte, 1) != 1)
        return -1;
    return byte;
}

void TERM_keys_restore()
{
    // The exchange lets a single caller through, even when exit and a signal overlap.
    if (settings_changed.exchange(false))
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
}
