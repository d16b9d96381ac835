// The drives thread: while a drive is recorded it keeps the disk above its
// floor (DriveFolder::sweep) and pushes the drive's log to the disk, once a
// second.
#pragma once

#include "core/worker.hpp"
#include "drives/drive_folder.hpp"

#include <functional>
#include <stop_token>
#include <utility>

class DriveSweeper {
public:
    // `deleted` (may be empty) is called on the drives thread after a sweep
    // that deleted drives: what lists the folder's drives is made again.
    explicit DriveSweeper(DriveFolder& drive, std::function<void()> deleted = {})
        : drive_(drive), deleted_(std::move(deleted))
    {
    }
    DriveSweeper(const DriveSweeper&) = delete;
    DriveSweeper& operator=(const DriveSweeper&) = delete;

    void start();
    // Ends the thread and waits for it.
    void stop();
    bool running() const { return worker_.running(); }

private:
    void run(std::stop_token stop);

    DriveFolder& drive_;
    const std::function<void()> deleted_;
    Worker worker_;  // last: the thread ends before the members above go
};

// The drives thread's name (as top -H shows it).
inline constexpr const char* DRIVES_THREAD_NAME = "kantrel-drives";

// How often the free space is looked at and the log synced.
inline constexpr std::uint32_t DRIVES_SWEEP_INTERVAL_MS = 1000;
