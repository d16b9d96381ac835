#include "drives/drive_folder.hpp"

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// How many numbers a claim tries before it gives up: each taken one is a
// drive another run claimed meanwhile.
constexpr int CLAIM_ATTEMPTS = 1000;

bool exists_any(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// Creates the file only when no file of that name exists; the open
// descriptor, or -1 with errno.
int create_exclusive(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
}

// Removes the file when it exists and is empty.
void remove_if_empty(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
        ::unlink(path.c_str());
}

}  // namespace

std::uint64_t DiskFloor::floor_bytes(std::uint64_t total_bytes) const
{
    double share = std::max(min_free_percent, 0.0) / 100.0 * static_cast<double>(total_bytes);
    std::uint64_t share_bytes = share >= static_cast<double>(total_bytes) ? total_bytes
                                                                          : static_cast<std::uint64_t>(share);
    return std::min(min_free_bytes, share_bytes);
}

std::vector<DriveEntry> DRIVES_list(const std::string& folder)
{
    std::map<DriveKey, DriveEntry> drives;
    std::vector<std::string> keep_marks;
    struct Derived {
        DriveKey key;
        std::string path;
        std::uint64_t bytes;
    };
    std::vector<Derived> derived;
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error)
        return {};
    for (const fs::directory_entry& entry : listing) {
        std::optional<DriveFileName> file = DRIVES_parse_file_name(entry.path().filename().string());
        if (!file)
            continue;
        const std::string& stem = file->stem;
        const std::optional<DriveKey> key = file->key;
        if (std::strcmp(file->extension, DRIVE_KEEP_EXTENSION) == 0) {
            keep_marks.push_back(stem);
            continue;
        }
        // Only regular files, never what a link points at.
        struct stat info {};
        std::string path = entry.path().string();
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (DRIVES_is_derived(file->extension)) {
            derived.push_back({*key, path, static_cast<std::uint64_t>(info.st_size)});
            continue;
        }
        DriveEntry& drive = drives[*key];
        drive.stem = stem;
        drive.key = *key;
        drive.files.push_back(path);
        drive.bytes += static_cast<std::uint64_t>(info.st_size);
    }
    for (const Derived& file : derived) {
        auto drive = drives.find(file.key);
        if (drive == drives.end())
            continue;  // not made from a drive of the folder
        drive->second.files.push_back(file.path);
        drive->second.bytes += file.bytes;
    }
    std::vector<DriveEntry> listed;
    for (auto& [key, drive] : drives) {
        drive.kept = std::find(keep_marks.begin(), keep_marks.end(), drive.stem) != keep_marks.end();
        std::sort(drive.files.begin(), drive.files.end());
        listed.push_back(std::move(drive));
    }
    return listed;
}

std::optional<DiskSpace> DRIVES_disk_space(const std::string& folder)
{
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        return std::nullopt;
    DiskSpace space;
    space.free_bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    space.total_bytes = static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
    return space;
}

std::string DRIVES_size_text(std::uint64_t bytes)
{
    char text[32];
    constexpr double MIB = 1024.0 * 1024.0;
    constexpr double GIB = MIB * 1024.0;
    if (static_cast<double>(bytes) >= GIB)
        std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / GIB);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / MIB);
    return text;
}

DriveFolder::DriveFolder(std::string folder, DiskFloor floor, DiskSpaceQuery space)
    : folder_(std::move(folder)), floor_(floor), space_(std::move(space))
{
}

DriveFolder::~DriveFolder() { close_log(); }

bool DriveFolder::prepare(std::string& error)
{
    std::error_code failure;
    // A link to a card that is not mounted, or a folder since removed: made
    // here it would be "File exists", which says nothing.
    if (fs::is_symlink(folder_, failure) && !fs::exists(folder_, failure)) {
        error = "a link to " + fs::read_symlink(folder_, failure).string() + ", which does not exist";
        return false;
    }
    fs::create_directories(folder_, failure);
    if (failure) {
        error = failure.message();
        return false;
    }
    if (!fs::is_directory(folder_, failure)) {
        error = "not a folder";
        return false;
    }
    return true;
}

bool DriveFolder::claim(const LocalTime& start, bool video, bool log, std::string& error)
{
    DriveKey key{DRIVES_next_number(folder_), start.year, start.month, start.day, start.hour, start.minute,
                 start.second, 1};
    for (int attempt = 0; attempt < CLAIM_ATTEMPTS; ++attempt, ++key.number) {
        stem_ = DRIVES_stem(key);
        // A name any file of this drive's uses is taken, even when this run
        // would not write that file.
        if (std::any_of(std::begin(DRIVE_EXTENSIONS), std::end(DRIVE_EXTENSIONS),
                        [this](const char* extension) { return exists_any(folder_ + "/" + stem_ + extension); }))
            continue;
        int log_fd = -1;
        if (log) {
            log_fd = create_exclusive(log_path());
            if (log_fd < 0) {
                if (errno == EEXIST)
                    continue;  // another run took it meanwhile
                error = log_path() + ": " + std::strerror(errno);
                return false;
            }
        }
        if (video) {
            int video_fd = create_exclusive(video_path());
            if (video_fd < 0) {
                int failure = errno;
                if (log_fd >= 0) {
                    ::close(log_fd);
                    ::unlink(log_path().c_str());
                }
                if (failure == EEXIST)
                    continue;
                error = video_path() + ": " + std::strerror(failure);
                return false;
            }
            // The recorder opens the file again; this descriptor holds the
            // drive's lock.
            lock_.hold(video_fd);
        }
        claimed_video_ = video;
        claimed_log_ = log;
        if (log_fd >= 0) {
            if (!video)
                lock_.hold(::fcntl(log_fd, F_DUPFD_CLOEXEC, 0));
            log_ = ::fdopen(log_fd, "w");
            log_fd_ = log_ != nullptr ? log_fd : -1;
            if (log_ == nullptr) {
                error = log_path() + ": " + std::strerror(errno);
                ::close(log_fd);
                abandon();
                return false;
            }
        }
        return true;
    }
    stem_.clear();
    error = "too many drives claimed at the same moment";
    return false;
}

std::string DriveFolder::video_path() const { return folder_ + "/" + stem_ + DRIVE_VIDEO_EXTENSION; }
std::string DriveFolder::log_path() const { return folder_ + "/" + stem_ + DRIVE_LOG_EXTENSION; }
std::string DriveFolder::keep_path() const { return folder_ + "/" + stem_ + DRIVE_KEEP_EXTENSION; }
std::string DriveFolder::clock_path() const { return folder_ + "/" + stem_ + DRIVE_CLOCK_EXTENSION; }

void DriveFolder::keep()
{
    if (stem_.empty() || kept_)
        return;
    int fd = ::open(keep_path().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "Drives: can't keep %s: %s: %s\n", stem_.c_str(), keep_path().c_str(),
                     std::strerror(errno));
        return;
    }
    ::close(fd);
    kept_ = true;
    std::fprintf(stderr, "Drives: %s kept (%s)\n", stem_.c_str(), keep_path().c_str());
}

void DriveFolder::sync_log() const
{
    // The descriptor, not the stream: the stream is its writer's.
    if (log_fd_ >= 0)
        ::fdatasync(log_fd_);
}

void DriveFolder::close_log()
{
    if (log_ == nullptr)
        return;
    std::fflush(log_);
    ::fsync(::fileno(log_));
    std::fclose(log_);
    log_ = nullptr;
    log_fd_ = -1;
}

void DriveFolder::abandon()
{
    if (stem_.empty())
        return;
    if (log_ != nullptr)
        std::fflush(log_);
    if (claimed_log_)
        remove_if_empty(log_path());
    if (claimed_video_)
        remove_if_empty(video_path());
}

int DriveFolder::sweep()
{
    std::optional<DiskSpace> space = space_(folder_);
    if (!space)
        return 0;
    const std::uint64_t floor = floor_.floor_bytes(space->total_bytes);
    if (space->free_bytes >= floor) {
        said_nothing_left_ = false;
        return 0;
    }
    int deleted = 0;
    std::vector<DriveEntry> drives = DRIVES_list(folder_);
    for (const DriveEntry& drive : drives) {
        if (space->free_bytes >= floor)
            break;
        if (drive.kept || drive.stem == stem_ ||
            std::find(undeletable_.begin(), undeletable_.end(), drive.stem) != undeletable_.end())
            continue;
        // Held while its files go: a drive another run records is skipped.
        DriveLock deleting;
        if (!deleting.try_paths(drive.files))
            continue;
        // Video and log go together: both are removed, then it is said.
        bool removed = true;
        for (const std::string& path : drive.files) {
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
                std::fprintf(stderr, "Drives: can't delete %s: %s\n", path.c_str(), std::strerror(errno));
                removed = false;
            }
        }
        // A file still open keeps its space: the lock's descriptors go first.
        deleting.release();
        std::optional<DiskSpace> after = space_(folder_);
        if (after)
            space = after;
        if (!removed) {
            undeletable_.push_back(drive.stem);  // said once, not tried again
            continue;
        }
        ++deleted;
        std::fprintf(stderr, "Drives: deleted %s (%s): %s free on %s, the floor is %s\n", drive.stem.c_str(),
                     DRIVES_size_text(drive.bytes).c_str(), DRIVES_size_text(space->free_bytes).c_str(),
                     folder_.c_str(), DRIVES_size_text(floor).c_str());
    }
    if (space->free_bytes < floor && !said_nothing_left_) {
        std::fprintf(stderr, "Drives: %s free on %s, under the floor of %s, and no drive left to delete\n",
                     DRIVES_size_text(space->free_bytes).c_str(), folder_.c_str(), DRIVES_size_text(floor).c_str());
        said_nothing_left_ = true;
    }
    return deleted;
}
