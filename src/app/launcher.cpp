// What a user (or the service) starts as `kantrel`. The program itself loads
// some hundred libraries and runs their initialisers before its first line,
// a good part of a second on a small car computer; a SIGTERM or SIGINT in
// that time would kill it with the default action, before it can shut down
// in order. So this small program, which loads only the C library, blocks
// both signals and puts the program in its place: exec keeps the process
// (its pid, parent and descriptors), the blocked set and any signal already
// pending, and the program unblocks them once its handlers are installed.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// The program proper, installed next to this one.
constexpr const char* PROGRAM_NAME = "kantrel-program";

// What a shell answers for a program it cannot run.
constexpr int EXIT_CANNOT_START = 127;

}  // namespace

int main(int, char** argv)
{
    sigset_t quit_signals;
    sigemptyset(&quit_signals);
    sigaddset(&quit_signals, SIGINT);
    sigaddset(&quit_signals, SIGTERM);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &quit_signals, &before);

    // This file's own folder, wherever it was started from or linked to.
    char program[PATH_MAX];
    int error = ENAMETOOLONG;
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program);
    if (length < 0) {
        error = errno;
    } else if (static_cast<std::size_t>(length) < sizeof program) {
        program[length] = '\0';
        char* slash = std::strrchr(program, '/');
        const std::size_t folder_length = slash == nullptr ? 0 : static_cast<std::size_t>(slash - program) + 1;
        if (folder_length + std::strlen(PROGRAM_NAME) < sizeof program) {
            std::strcpy(program + folder_length, PROGRAM_NAME);
            execv(program, argv);
            error = errno;
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    std::fprintf(stderr, "Can't start %s: %s\n", PROGRAM_NAME, std::strerror(error));
    return EXIT_CANNOT_START;
}
