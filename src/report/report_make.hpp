// One drive's report, made from its log, its video and the configuration
// it was recorded with: what the program kantrel-report does, and what the
// service does when a drive ends.
#pragma once

#include <string>
#include <vector>

struct ReportRequest {
    std::string log_path;     // DRIVE.csv
    std::string page_path;    // empty: DRIVE.html beside the log
    std::string video_path;   // empty: the log's namesake .mkv or .mp4, when there is one
    std::string config_path;  // empty: the start/finish line is found in the log
    // A Matroska video is also copied into an MP4 beside it, which every
    // browser plays (Chromium plays the .mkv itself; a phone's Safari does
    // not). The service leaves it out: the car's card keeps one copy.
    bool copy_video = true;
};

struct ReportOutcome {
    bool written = false;
    std::string page_path;
    std::string error;               // why not, naming the file
    std::vector<std::string> notes;  // what the page lacks, and why (a video it cannot play...)
};

ReportOutcome REPORT_make(const ReportRequest& request);
