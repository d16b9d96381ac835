// Where pictures come from: the video capture nodes of the machine, or the
// sources named in the environment (KANTREL_CAMERA_0 to KANTREL_CAMERA_7),
// which replace the node scan when the first of them is set.
#pragma once

#include "capture/capture_result.hpp"

#include <string>
#include <vector>

// The most sources the capture module opens at once.
constexpr int CAP_MAX_DEVICES = 8;

enum class SourceKind {
    scanned_device,  // a capture node found by the scan: must give the size asked for
    device_path,     // a capture node named in the environment (a path under /dev)
    pipeline,        // a GStreamer pipeline ending in appsink
    video_file,      // a regular file, played at its own rate and looped
    other,           // anything else the image library opens: a stream URL, an image sequence
};

struct CaptureSource {
    SourceKind kind;
    std::string location;
};

// What a node of the device folder is.
enum class NodeKind {
    capture,      // a video capture device
    not_capture,  // metadata, output or another non-capture node
    gone,         // vanished between listing and asking (a camera being pulled out)
    failed,       // could not be opened or asked (no permission)
};

using NodeQuery = NodeKind (*)(const std::string& path);

// Asks the node for its capabilities (VIDIOC_QUERYCAP).
NodeKind CAP_query_v4l2_node(const std::string& path);

struct DeviceScan {
    CaptureResult result;  // opened, or what went wrong
    std::vector<CaptureSource> devices;
};

// Lists the nodes named video<N> in the folder in numeric order (video2
// before video10), asks each what it is and keeps the first eight capture
// nodes. Results: folder_unreadable, no_device (no video node at all),
// query_failed (a node could not be asked), no_usable_device (video nodes
// but none that captures).
DeviceScan CAP_scan_devices(const std::string& folder, NodeQuery query);

// KANTREL_CAMERA_0, _1, ... up to the first one that is unset or empty.
std::vector<CaptureSource> CAP_sources_from_environment();

// How a text named in the environment is opened.
SourceKind CAP_source_kind(const std::string& location);

// A pipeline as it is opened: one that ends in an appsink without a sync
// setting gets sync=false. A frame is placed by its source's own time
// (SourceClock), so holding it back to the pipeline's clock only makes it
// late, by a constant that differs from the sound's: a source that is not
// live has times from 0, held to a clock that started after its first
// frame came.
std::string CAP_pipeline_opened(const std::string& pipeline);
