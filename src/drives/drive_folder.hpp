// The drives folder of a car computer: one file pair per drive, named from
// the drive's start time and its number in the folder (see drive_names.hpp),
// never one name twice; drives marked to keep (<name>.keep); and the disk
// floor: when the free space of the folder's disk falls below it, the oldest
// drives that are neither kept nor being recorded go, video and log
// together (with the clock's steps, when it stepped).
//
// Only files named like a drive's video or log are ever deleted: other
// files in the folder, and folders, are left alone.
#pragma once

#include "core/clock.hpp"
#include "drives/drive_lock.hpp"
#include "drives/drive_names.hpp"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Where drives go when no folder is named.
inline constexpr const char* DRIVES_DEFAULT_FOLDER = "/var/lib/kantrel/drives";

// The floor: the smaller of a size and a share of the disk.
struct DiskFloor {
    std::uint64_t min_free_bytes = std::uint64_t{2} << 30;  // 2 GiB
    double min_free_percent = 10.0;

    // The free space to keep on a disk of `total_bytes`.
    std::uint64_t floor_bytes(std::uint64_t total_bytes) const;
};

// A drive found in the folder.
struct DriveEntry {
    std::string stem;
    DriveKey key;
    std::vector<std::string> files;  // full paths of its video, log, clock steps, report and playable copy (those there are)
    std::uint64_t bytes = 0;         // their size together
    bool kept = false;               // <stem>.keep exists
};

// The drives in the folder, oldest first (by number, see drive_names.hpp).
// Only regular files count.
std::vector<DriveEntry> DRIVES_list(const std::string& folder);

// Free space on the disk that holds the folder.
struct DiskSpace {
    std::uint64_t free_bytes = 0;   // what an unprivileged user may still write
    std::uint64_t total_bytes = 0;
};
std::optional<DiskSpace> DRIVES_disk_space(const std::string& folder);

// How the free space is asked for: DRIVES_disk_space, or a test's own disk.
using DiskSpaceQuery = std::function<std::optional<DiskSpace>(const std::string& folder)>;

// Sizes for the messages: "812.3 MiB", "2.0 GiB".
std::string DRIVES_size_text(std::uint64_t bytes);

// One run's drive: the folder, this drive's names, its open log, the floor.
class DriveFolder {
public:
    DriveFolder(std::string folder, DiskFloor floor, DiskSpaceQuery space = DRIVES_disk_space);
    ~DriveFolder();
    DriveFolder(const DriveFolder&) = delete;
    DriveFolder& operator=(const DriveFolder&) = delete;

    // Makes the folder (and its parents) when it does not exist. False, with
    // the reason in `error`, when it cannot be made or is no folder.
    bool prepare(std::string& error);

    // Claims the names of a drive started at `start`, numbered one above
    // every drive of the folder: the first such stem that no file of the
    // folder uses (video, log, keep mark or clock steps), whose files asked for are then
    // created here, empty and exclusively, so another run at the same moment
    // takes the next number. The log is left open for
    // writing (log_file()). False, with the reason, when a file cannot be
    // created.
    bool claim(const LocalTime& start, bool video, bool log, std::string& error);

    const std::string& folder() const { return folder_; }
    const std::string& stem() const { return stem_; }
    std::string video_path() const;
    std::string log_path() const;
    std::string keep_path() const;
    // Where the log writer keeps the wall clock's steps during the drive.
    std::string clock_path() const;
    // The drive's log, or null when none was claimed.
    std::FILE* log_file() const { return log_; }

    // Marks the drive kept (<stem>.keep); says so on standard error the
    // first time. Nothing without a claimed drive.
    void keep();

    // Pushes the log to the disk (after a power cut it holds what was
    // synced); callable from another thread than the writer's.
    void sync_log() const;

    // Syncs and closes the log, after its writer and the drives thread have
    // ended.
    void close_log();

    // Removes this drive's files that are still empty (a start that failed
    // before anything was written): no empty pair is left behind.
    void abandon();

    // While the disk's free space is below the floor, deletes the oldest
    // drive that is neither this one, nor kept, nor being recorded by
    // another run (locked), saying so on standard error.
    // When none is left to delete it says so once, until the free space is
    // above the floor again. The number of drives deleted.
    int sweep();

private:
    const std::string folder_;
    const DiskFloor floor_;
    const DiskSpaceQuery space_;
    std::string stem_;
    bool claimed_video_ = false;
    bool claimed_log_ = false;
    std::FILE* log_ = nullptr;
    int log_fd_ = -1;  // the log's descriptor, for syncing from the drives thread
    DriveLock lock_;   // held on this drive's files while the run lasts
    bool kept_ = false;
    // Used by the sweeping thread only.
    bool said_nothing_left_ = false;
    std::vector<std::string> undeletable_;  // drives a deletion failed for
};
