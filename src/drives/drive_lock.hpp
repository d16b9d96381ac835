// A drive being recorded is locked: its run holds an exclusive flock() on
// its files for as long as the drive lasts, and a run that makes room on
// the disk deletes only drives whose files it can lock itself. So two runs
// on one folder (a second service, a manual run beside the service) never
// delete each other's drive; the lock ends with the process, however it
// ends, so a drive left by a crash can go.
#pragma once

#include <string>
#include <vector>

class DriveLock {
public:
    DriveLock() = default;
    ~DriveLock();
    DriveLock(DriveLock&& other) noexcept;
    DriveLock& operator=(DriveLock&& other) noexcept;
    DriveLock(const DriveLock&) = delete;
    DriveLock& operator=(const DriveLock&) = delete;

    // Locks the open file `fd`, which the lock then owns (it is closed with
    // the lock). False when another run holds a lock on the file.
    bool hold(int fd);

    // Locks every one of `paths` that exists, without waiting. False when
    // another run holds a lock on any of them: the drive is in use. The
    // locks taken are held until this lock ends.
    bool try_paths(const std::vector<std::string>& paths);

    void release();

private:
    std::vector<int> fds_;
};
