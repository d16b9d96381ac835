// The drives thread: it keeps the disk above the floor while a drive is
// recorded, and syncs the drive's log while the log is written on another
// thread; it stops when asked.
#include "drives/drive_sweeper.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t MIB = 1024 * 1024;

struct Folder {
    Folder() : path(fs::temp_directory_path() / ("kantrel-sweeper-" + std::to_string(::getpid())))
    {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    void file(const std::string& name, std::uint64_t bytes) const
    {
        std::ofstream(path / name, std::ios::binary) << std::string(bytes, 'x');
    }
    fs::path path;
};

}  // namespace

TEST(DriveSweeper, KeepsTheFloorWhileTheDriveIsWrittenAndStopsWhenAsked)
{
    Folder folder;
    folder.file("2026-12-01_10-00-00.mkv", 10 * MIB);
    folder.file("2026-12-02_10-00-00.mkv", 10 * MIB);
    // A 50 MiB disk holding the folder's files only; floor 20 MiB.
    DiskSpaceQuery disk = [](const std::string& at) -> std::optional<DiskSpace> {
        std::uint64_t used = 0;
        for (const auto& entry : fs::directory_iterator(at))
            if (entry.is_regular_file())
                used += entry.file_size();
        return DiskSpace{used < 50 * MIB ? 50 * MIB - used : 0, 50 * MIB};
    };
    DriveFolder drive(folder.path.string(), DiskFloor{20 * MIB, 100}, disk);
    std::string error;
    ASSERT_TRUE(drive.claim(LocalTime{2026, 12, 16, 12, 0, 0}, true, true, error)) << error;
    DriveSweeper sweeper(drive);
    testing::internal::CaptureStderr();
    sweeper.start();
    // This thread writes the log as the ECU thread would, while the drives
    // thread syncs it.
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    bool gone = false;
    bool grown = false;
    while (!gone && Clock::now() < deadline) {
        std::fputs("\"2026/12/16 12:00:00.000\",\"1000.000000\",\n", drive.log_file());
        std::fflush(drive.log_file());
        if (!grown) {
            folder.file("2026-12-16_12-00-00_000001.mkv", 15 * MIB);  // free 15 MiB now
            grown = true;
        }
        gone = !fs::exists(folder.path / "2026-12-01_10-00-00.mkv");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone) << "the oldest drive went within seconds";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(fs::exists(folder.path / "2026-12-02_10-00-00.mkv")) << "one was enough";
    sweeper.stop();  // its wait ends with the stop (a hang fails the test by its time-out)
    EXPECT_FALSE(sweeper.running());
    drive.close_log();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Drives: deleted 2026-12-01_10-00-00 (10.0 MiB)"), std::string::npos) << said;
    EXPECT_GT(fs::file_size(folder.path / "2026-12-16_12-00-00_000001.csv"), 0u);
}
