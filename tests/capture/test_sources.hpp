// Real GStreamer sources and video files for the capture tests, named to the
// capture module through KANTREL_CAMERA_n.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace test_sources {

// A colour as videotestsrc takes it: 0xAARRGGBB.
inline std::string argb(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    char text[16];
    std::snprintf(text, sizeof text, "0xff%02x%02x%02x", r, g, b);
    return text;
}

// A live source of one colour at a set rate.
inline std::string solid(int width, int height, const std::string& colour, const std::string& format = "")
{
    return "videotestsrc is-live=true pattern=solid-color foreground-color=" + colour +
           " ! video/x-raw,width=" + std::to_string(width) + ",height=" + std::to_string(height) +
           ",framerate=30/1 ! videoconvert" + (format.empty() ? "" : " ! video/x-raw,format=" + format) +
           " ! appsink";
}

// A live source whose top third is blue and the rest red: shows both the
// row order and the channel order.
inline std::string blue_over_red(int width, int height)
{
    return "videotestsrc is-live=true pattern=solid-color foreground-color=" + argb(255, 0, 0) +
           " ! video/x-raw,width=" + std::to_string(width) + ",height=" + std::to_string(height * 2 / 3) +
           ",framerate=30/1 ! videobox top=-" + std::to_string(height - height * 2 / 3) +
           " fill=blue ! videoconvert ! appsink";
}

// A live source whose picture changes every frame (a moving ball).
inline std::string moving(int width, int height)
{
    return "videotestsrc is-live=true pattern=ball ! video/x-raw,width=" + std::to_string(width) +
           ",height=" + std::to_string(height) + ",framerate=30/1 ! videoconvert ! appsink";
}

// A live source that opens but gives no frame: one frame per 1000 s, held
// by its sink to the pipeline's clock (a live source's latency is a frame)
// so that reading blocks until it is due, like a camera that has stopped
// sending.
inline std::string silent(int width, int height)
{
    return "videotestsrc is-live=true ! video/x-raw,width=" + std::to_string(width) +
           ",height=" + std::to_string(height) + ",framerate=1/1000 ! videoconvert ! appsink sync=true";
}

// Sets KANTREL_CAMERA_0, _1, ... for the life of the object.
class NamedSources {
public:
    explicit NamedSources(const std::vector<std::string>& locations)
    {
        clear();
        for (std::size_t n = 0; n < locations.size(); ++n)
            setenv(name(n).c_str(), locations[n].c_str(), 1);
    }
    ~NamedSources() { clear(); }
    NamedSources(const NamedSources&) = delete;
    NamedSources& operator=(const NamedSources&) = delete;

private:
    static std::string name(std::size_t n) { return "KANTREL_CAMERA_" + std::to_string(n); }
    static void clear()
    {
        for (std::size_t n = 0; n < 8; ++n)
            unsetenv(name(n).c_str());
    }
};

// Writes a short video file from one of ffmpeg's generated sources
// (lavfi: "color=c=0xff0000", "testsrc"); true on success. The file is
// written beside the path and renamed into place, so a reader never sees
// half of it.
inline bool write_video(const std::string& path, const std::string& lavfi, int frames, int width = 160,
                        int height = 120)
{
    std::string partial = path + ".partial.mp4";
    std::string options_start = lavfi.find('=') == std::string::npos ? "=" : ":";
    std::string command = "ffmpeg -loglevel error -y -f lavfi -i " + lavfi + options_start + "size=" + std::to_string(width) +
                          "x" + std::to_string(height) + ":rate=30 -frames:v " + std::to_string(frames) +
                          " -pix_fmt yuv420p '" + partial + "' </dev/null";
    if (std::system(command.c_str()) != 0)
        return false;
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    return !error;
}

inline bool write_solid_video(const std::string& path, const std::string& rgb_hex, int frames)
{
    return write_video(path, "color=c=0x" + rgb_hex, frames);
}

// A folder for one test program's files, removed at its end.
class TempFolder {
public:
    explicit TempFolder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace test_sources
