// The exit statuses, and ending the program from anywhere with the terminal
// left as it was found.
#pragma once

// Exit statuses of the entry; the shell sees the negative ones modulo 256
// (-1 as 255, -7 as 249).
constexpr int EXIT_NORMAL = 0;
constexpr int EXIT_LOOKUP_ERROR = 1;  // a setting read by a name that is no key
constexpr int EXIT_NO_CONFIG_ARG = -1;
constexpr int EXIT_CONFIG_LOAD = -2;
constexpr int EXIT_CONFIG_VERSION = -3;
constexpr int EXIT_NO_VIDEO_ARG = -4;
constexpr int EXIT_ECU_OPEN = -5;
constexpr int EXIT_CONFIG_VALUE = -6;  // a value that can only fail (a picture size, a recording
                                       // setting, a GPS key or a lap line's place)
constexpr int EXIT_VIDEO_OPEN = -7;      // also: the drives folder or a drive's files cannot be made
constexpr int EXIT_BAD_OPTION = -8;      // an option unknown or malformed, or a video file with --drives
constexpr int EXIT_DISPLAY_GONE = -9;    // the window's display went away mid-drive (the drive is finished)

// Flushes standard output and standard error, restores the terminal and ends
// the process at once with the status: worker threads may still be running,
// so no static destructor may run under them.
[[noreturn]] void APP_exit_now(int status);
