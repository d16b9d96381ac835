// Figures of the camera capture, printed as a table:
//  - CPU use of the grabbing thread and of the camera thread (percent of one
//    core) while the camera thread runs, with a live 30 frames-per-second
//    GStreamer source at 640 x 480 and at 1280 x 720;
//  - the age of the newest frame at the moment of a grab (from its arrival
//    in the grabbing thread), median and 95th percentile, grabbing at the
//    camera thread's pace;
//  - the time of one grab (the copy out of the grabbing thread), and of one
//    take of a new frame (shared, as the compositor takes it).
// The source's own generation runs in GStreamer's threads and is counted
// only in the process total.
//
//   bench_capture [seconds per case, default 10]
#include "capture/camera.hpp"
#include "capture/capture.hpp"
#include "core/clock.hpp"
#include "core/image_errors.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Source {
    const char* name;
    int width, height;
};

std::string pipeline(const Source& source)
{
    return "videotestsrc is-live=true pattern=ball ! video/x-raw,width=" + std::to_string(source.width) +
           ",height=" + std::to_string(source.height) + ",framerate=30/1 ! videoconvert ! appsink";
}

// CPU seconds of this process's threads, summed by thread name.
std::map<std::string, double> cpu_by_thread_name()
{
    std::map<std::string, double> seconds;
    long ticks_per_second = sysconf(_SC_CLK_TCK);
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return seconds;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::string name = text.substr(open + 1, close - open - 1);
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14)
                utime = std::stoull(field);
            if (i == 15)
                stime = std::stoull(field);
        }
        seconds[name] += static_cast<double>(utime + stime) / ticks_per_second;
    }
    closedir(tasks);
    return seconds;
}

double process_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

CameraSettings camera_settings(const Source& source)
{
    CameraSettings settings;
    settings.use = true;
    settings.width = source.width;
    settings.height = source.height;
    return settings;
}

struct ThreadCpu {
    double grabber_percent, camera_percent, process_percent;
};

ThreadCpu measure_camera_thread(const Source& source, int seconds)
{
    setenv("KANTREL_CAMERA_0", pipeline(source).c_str(), 1);
    CameraFeed feed(camera_settings(source));
    feed.start();
    while (!feed.running())
        CLOCK_sleep_ms(10);
    CLOCK_sleep_ms(1000);  // past the start of the stream

    auto threads_before = cpu_by_thread_name();
    double process_before = process_cpu_seconds();
    Clock::time_point started = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    auto threads_after = cpu_by_thread_name();
    double process_after = process_cpu_seconds();
    double elapsed = std::chrono::duration<double>(Clock::now() - started).count();

    feed.stop();
    auto percent = [&](const std::string& name) {
        return 100.0 * (threads_after[name] - threads_before[name]) / elapsed;
    };
    return {percent(GRABBER_THREAD_NAME + std::string("0")), percent(CAMERA_THREAD_NAME),
            100.0 * (process_after - process_before) / elapsed};
}

struct Ages {
    double median_ms, p95_ms, grab_median_us, take_median_us;
    std::size_t grabs;
};

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0.0;
    std::size_t at = static_cast<std::size_t>(q * (values.size() - 1));
    std::nth_element(values.begin(), values.begin() + at, values.end());
    return values[at];
}

Ages measure_frame_age(const Source& source, int seconds)
{
    setenv("KANTREL_CAMERA_0", pipeline(source).c_str(), 1);
    CaptureModule capture;
    if (capture.open(CAP_FORMAT_BGR24, source.width, source.height, 30.0) != CaptureResult::opened) {
        std::fprintf(stderr, "the source did not open\n");
        std::exit(1);
    }
    std::vector<std::uint8_t> frame(capture.frame_size(0));
    std::shared_ptr<CameraPictures> pictures = capture.pictures(0);
    CameraPicture held;
    std::vector<double> ages_ms, grab_us, take_us;
    CLOCK_sleep_ms(1000);
    Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        FrameInfo info{};
        Clock::time_point before = Clock::now();
        if (capture.grab(0, frame, &info) == CaptureGrab::ok) {
            Clock::time_point after = Clock::now();
            grab_us.push_back(std::chrono::duration<double, std::micro>(after - before).count());
            ages_ms.push_back(std::chrono::duration<double, std::milli>(before - info.arrived).count());
        }
        before = Clock::now();
        if (pictures->take_newer(held))
            take_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
        CLOCK_sleep_ms(1);  // the old camera thread's pace
    }
    held = {};
    capture.close();
    return {quantile(ages_ms, 0.5), quantile(ages_ms, 0.95), quantile(grab_us, 0.5), quantile(take_us, 0.5),
            ages_ms.size()};
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (seconds <= 0)
        seconds = 10;
    IMAGE_silent_errors();
    const Source sources[] = {{"640x480 @30", 640, 480}, {"1280x720 @30", 1280, 720}};
    std::printf("%-14s %12s %12s %12s %14s %14s %12s %12s\n", "source", "grabber CPU", "camera CPU", "process CPU",
                "age median", "age p95", "grab median", "take median");
    for (const Source& source : sources) {
        ThreadCpu cpu = measure_camera_thread(source, seconds);
        Ages ages = measure_frame_age(source, seconds);
        std::printf("%-14s %11.1f%% %11.1f%% %11.1f%% %11.1f ms %11.1f ms %9.0f us %9.1f us\n", source.name,
                    cpu.grabber_percent, cpu.camera_percent, cpu.process_percent, ages.median_ms, ages.p95_ms,
                    ages.grab_median_us, ages.take_median_us);
        std::fflush(stdout);
    }
    return 0;
}
