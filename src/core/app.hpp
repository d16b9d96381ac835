// The program entry: command line, start-up, key loop and shutdown.
#pragma once

// Exit statuses of the entry; the shell sees the negative ones modulo 256
// (-1 as 255, -7 as 249).
enum ExitStatus : int {
    EXIT_NORMAL = 0,
    EXIT_LOOKUP_ERROR = 1,       // CFG_value with a name that is not a key
    EXIT_NO_CONFIG_ARG = -1,
    EXIT_CONFIG_LOAD = -2,
    EXIT_CONFIG_VERSION = -3,
    EXIT_NO_VIDEO_ARG = -4,
    EXIT_ECU_OPEN = -5,
    EXIT_RECORD_SETTINGS = -6,   // RECORD_CODEC or RECORD_FPS cannot make a recording
    EXIT_VIDEO_OPEN = -7,
};

inline constexpr const char* BANNER = "Kantrel Version 1.3.0 Alpha build 2009/03/15";

int kantrel_main(int argc, char** argv);
