#include "app/signals.hpp"

#include "app/terminal_keys.hpp"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

std::atomic<int> quit_signals{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

void on_quit_signal(int signal_number)
{
    if (quit_signals.fetch_add(1) > 0) {
        // The user insists: the orderly shutdown is taking too long.
        TERM_keys_restore();
        _exit(128 + signal_number);
    }
}

}  // namespace

void SIGNAL_install()
{
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool SIGNAL_quit_requested() { return quit_signals.load() > 0; }
