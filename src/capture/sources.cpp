#include "capture/sources.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The number N of a name "video<N>", or -1 for any other name.
int video_node_number(const std::string& name)
{
    constexpr std::string_view prefix = "video";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return -1;
    int number = -1;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last || number < 0)
        return -1;
    return number;
}

}  // namespace

NodeKind CAP_query_v4l2_node(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return (errno == ENOENT || errno == ENODEV || errno == ENXIO) ? NodeKind::gone : NodeKind::failed;
    v4l2_capability caps{};
    int status;
    do {
        status = ::ioctl(fd, VIDIOC_QUERYCAP, &caps);
    } while (status < 0 && errno == EINTR);
    int query_errno = errno;
    ::close(fd);
    if (status < 0)
        return query_errno == ENODEV ? NodeKind::gone : NodeKind::failed;
    // device_caps describes this node; capabilities the whole physical device.
    std::uint32_t node_caps = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    return (node_caps & V4L2_CAP_VIDEO_CAPTURE) ? NodeKind::capture : NodeKind::not_capture;
}

DeviceScan CAP_scan_devices(const std::string& folder, NodeQuery query)
{
    std::vector<std::pair<int, std::string>> nodes;
    std::error_code error;
    std::filesystem::directory_iterator listing(folder, error);
    if (error)
        return {CaptureResult::folder_unreadable, {}};
    for (const auto& entry : listing) {
        std::string name = entry.path().filename().string();
        int number = video_node_number(name);
        if (number >= 0)
            nodes.emplace_back(number, entry.path().string());
    }
    if (nodes.empty())
        return {CaptureResult::no_device, {}};
    std::sort(nodes.begin(), nodes.end());

    DeviceScan scan{CaptureResult::opened, {}};
    for (const auto& [number, path] : nodes) {
        if (static_cast<int>(scan.devices.size()) == CAP_MAX_DEVICES)
            break;
        switch (query(path)) {
        case NodeKind::capture:
            scan.devices.push_back({SourceKind::scanned_device, path});
            break;
        case NodeKind::failed:
            return {CaptureResult::query_failed, {}};
        case NodeKind::not_capture:
        case NodeKind::gone:
            break;
        }
    }
    if (scan.devices.empty())
        scan.result = CaptureResult::no_usable_device;
    return scan;
}

std::string CAP_pipeline_opened(const std::string& pipeline)
{
    const std::size_t link = pipeline.rfind('!');
    const std::size_t start = pipeline.find_first_not_of(" \t\n", link == std::string::npos ? 0 : link + 1);
    if (start == std::string::npos)
        return pipeline;
    const std::string last = pipeline.substr(start);
    const std::string name = last.substr(0, last.find_first_of(" \t\n"));
    if (name != "appsink" || last.find("sync=") != std::string::npos)
        return pipeline;
    const std::size_t end = pipeline.find_last_not_of(" \t\n");
    return pipeline.substr(0, end + 1) + " sync=false";
}

SourceKind CAP_source_kind(const std::string& location)
{
    if (location.find("appsink") != std::string::npos)
        return SourceKind::pipeline;
    // /dev/video<N>, or a stable name such as /dev/v4l/by-id/..., which
    // stays the same when the camera is plugged in again elsewhere.
    if (location.rfind("/dev/", 0) == 0)
        return SourceKind::device_path;
    std::error_code error;
    if (std::filesystem::is_regular_file(location, error))
        return SourceKind::video_file;
    return SourceKind::other;
}

std::vector<CaptureSource> CAP_sources_from_environment()
{
    std::vector<CaptureSource> sources;
    for (int n = 0; n < CAP_MAX_DEVICES; ++n) {
        std::string name = "KANTREL_CAMERA_" + std::to_string(n);
        const char* location = std::getenv(name.c_str());
        if (location == nullptr || *location == '\0')
            break;
        sources.push_back({CAP_source_kind(location), location});
    }
    return sources;
}
