// The records the threads share, and the subsystems that run on them: built
// together, listed once as parts (subsystems.cpp), started in that order
// and stopped in reverse.
#pragma once

#include "app/parts.hpp"
#include "app/settings.hpp"
#include "core/gps_state.hpp"
#include "core/laptimer.hpp"
#include "core/log_queue.hpp"
#include "core/picture_slot.hpp"
#include "core/sound_queue.hpp"
#include "core/statistics.hpp"
#include "core/track_map.hpp"
#include "core/viewer_outbox.hpp"
#include "drives/drive_folder.hpp"

#include <memory>
#include <opencv2/core.hpp>
#include <string>

// The CSV log is written with ECU_LOG above 0 and something to log: the
// ECU's passes, or the GPS's fixes (a car without the ECU's cable).
bool APP_logging(const Settings& settings);

// The records the threads share, owned by the entry for the life of the
// program.
struct SharedRecords {
    SharedRecords(const Settings& settings, bool window);

    Statistics statistics;
    LapTimer lap_timer;
    GpsState gps;
    TrackMap track_map;
    LogQueue log_queue;
    PictureSlot<cv::Mat> screen_frame;
    ViewerOutbox viewer;
    SoundQueue sound_queue;
};

struct Subsystems;

class ProgramParts {
public:
    // With a `drive` (--drives) the log goes to its log file and a drives
    // thread keeps its disk above the floor; without, the log goes to
    // standard output. The recording goes to `video_path`.
    ProgramParts(const Settings& settings, SharedRecords& shared, DriveFolder* drive, const std::string& video_path);
    ~ProgramParts();
    ProgramParts(const ProgramParts&) = delete;
    ProgramParts& operator=(const ProgramParts&) = delete;

    // Starts the parts the settings turn on, in the table's order. A part
    // whose open fails ends the start: its message, the drive abandoned,
    // and the process ended at once with its status when threads already
    // run (one would write on while the program unwinds); else its status.
    int start();

    // Consumers before producers, each stop followed by a pause; then what
    // outlives the threads (the log written out, the ECU's line closed, the
    // video file completed, the drives thread ended).
    void stop();

    // The ECU is polled (its thread is in its loop).
    bool ecu_polling() const;

    const std::vector<Part>& parts() const { return walk_.parts(); }

private:
    std::unique_ptr<Subsystems> subsystems_;
    DriveFolder* drive_;
    PartWalk walk_;
};
