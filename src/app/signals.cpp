#include "app/signals.hpp"

#include "app/terminal_keys.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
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
    // Started through `kantrel`, both arrive blocked so that one sent while
    // the libraries loaded waited: it is handled now, as a quit. The threads
    // started from here on inherit the unblocked set.
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &quit, nullptr);
    // A log reader that goes away (`| head`, a logger that dies) must not end
    // the recording: the write fails instead, and the log says so and stops.
    std::signal(SIGPIPE, SIG_IGN);
}

void SIGNAL_occupy_closed_streams()
{
    // A standard stream that was closed would be the number the next file
    // opened gets, and the log or a message would be written into the video
    // file or the serial line. /dev/null takes its place: read-only, so a
    // log on a closed output fails and says so instead of vanishing.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int stand_in = open("/dev/null", fd == 0 ? O_RDWR : O_RDONLY);
        if (stand_in >= 0 && stand_in != fd) {
            dup2(stand_in, fd);
            close(stand_in);
        }
    }
}

bool SIGNAL_quit_requested() { return quit_signals.load() > 0; }
