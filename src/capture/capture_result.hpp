// What opening the cameras came to. The numbers are the ones the
// documentation (docs/wiring.md, "Cameras") gives for each outcome.
#pragma once

// Results of opening.
enum class CaptureResult : int {
    opened = 0,             // every source delivers frames
    already_open = 1,       // nothing done
    no_v4l2 = 2,            // the image library has no V4L2 capture for the scanned devices
    folder_unreadable = 4,  // the device folder /dev cannot be read
    no_device = 5,          // no /dev/video* node and no KANTREL_CAMERA_0
    query_failed = 6,       // a node could not be asked what it is (VIDIOC_QUERYCAP; permissions)
    open_failed = 7,        // a device or named source could not be opened
    no_usable_device = 8,   // video nodes exist but none captures
    no_picture_size = 10,   // a device reports no picture size
    size_refused = 11,      // a device gives another size than asked, or the size asked is none
    no_memory = 12,         // the frame buffers could not be allocated
    format_refused = 13,    // a pixel format other than 24-bit blue-green-red was asked for
    stream_failed = 19,     // a grabbing thread could not be started
    no_first_frame = 20,    // no first frame within 3000 ms of opening, in each of three
                            // attempts (fewer when a stop came meanwhile); a source still
                            // opening after 10 s counts as one without a frame
};

// The number a result stands for.
template <class Result>
constexpr int CAP_code(Result result)
{
    return static_cast<int>(result);
}
