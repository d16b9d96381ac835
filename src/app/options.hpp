// The command line: options for a car computer's service before the
// configuration file, then the configuration file and the video file.
//
//   kantrel [--drives[=FOLDER]] [--min-free=SIZE] [--min-free-percent=PERCENT]
//           CONFIGURATION-FILE [VIDEO-FILE]
//
// Options are read only before the configuration file ("--" ends them), so
// `kantrel CONFIG VIDEO` means what it always has.
#pragma once

#include "drives/drive_folder.hpp"

#include <string>

struct CommandLine {
    bool help = false;    // --help or -h: the usage, nothing else
    bool drives = false;  // --drives: a file pair per drive in drives_folder
    std::string drives_folder = DRIVES_DEFAULT_FOLDER;
    DiskFloor floor;                      // --min-free, --min-free-percent
    const char* config_path = nullptr;    // null when none was given
    const char* video_path = nullptr;     // null when none was given
};

// Reads the command line. False, with the reason in `error`, for an option
// that is unknown or malformed, a floor option without --drives, or a video
// file given with --drives (the drive names its own).
bool APP_parse_command_line(int argc, char** argv, CommandLine& line, std::string& error);

// "2G", "2GiB", "500M", "1.5g", "1048576": bytes (K, M, G and T are powers
// of 1024). False for anything else.
bool APP_parse_size(const std::string& text, std::uint64_t& bytes);

// "10", "10%", "2.5": a share of the disk from 0 to 100.
bool APP_parse_percent(const std::string& text, double& percent);

// The usage line of the options.
inline constexpr const char* APP_OPTIONS_USAGE =
    "[--drives[=FOLDER]] [--min-free=SIZE] [--min-free-percent=PERCENT] [Configuration File] [Video File]";
