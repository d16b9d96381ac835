// The capture module: opens every video source at one size and rate, keeps
// the newest frame of each, and copies it on demand. Its five functions run
// on the one thread that uses the camera.
//
// Sources are the capture nodes /dev/video* in numeric order (nodes that
// only carry metadata or output are skipped), at most eight, each opened
// through the image library's V4L2 capture; or, when KANTREL_CAMERA_0 is
// set, the sources named in KANTREL_CAMERA_0 to _7 instead (see sources.hpp).
// Source n is device n.
//
// Results of CAP_open:
//
//   0   open: every source delivers frames
//   1   already open, nothing done
//   2   the image library has no V4L2 capture for the scanned devices
//   4   the device folder /dev cannot be read
//   5   no device at all: no /dev/video* node and no KANTREL_CAMERA_0
//   6   a node could not be asked what it is (VIDIOC_QUERYCAP; permissions)
//   7   a device or named source could not be opened
//   8   no usable device: video nodes exist but none captures
//   10  a device reports no picture size
//   11  size refused: a device gives another size than asked, or the size
//       asked is not a picture size (zero or negative)
//   12  the frame buffers could not be allocated
//   13  a pixel format other than 24-bit blue-green-red was asked for
//   19  stream start failed: a grabbing thread could not be started
//   20  no first frame within 3000 ms of opening, in each of three
//       attempts (fewer when shutdown began meanwhile); a source still
//       opening after 10 s counts as one without a frame
//
// 3, 9 and 14 to 18 are never returned: their steps have no counterpart on
// Linux (there is no filter graph to build or connect).
#pragma once

#include "capture/grabber.hpp"

#include <cstdint>
#include <span>

// 24-bit pixels stored blue, green, red (the V4L2 code 'BGR3').
constexpr std::uint32_t CAP_FORMAT_BGR24 =
    std::uint32_t('B') | std::uint32_t('G') << 8 | std::uint32_t('R') << 16 | std::uint32_t('3') << 24;

// Results of CAP_check, CAP_grab and CAP_close.
enum CapCheck : int { CAP_CHECK_OK = 0, CAP_CHECK_CLOSED = 1, CAP_CHECK_NO_DEVICE = 2 };
enum CapGrab : int { CAP_GRAB_OK = 0, CAP_GRAB_CHECK_FAILED = 1, CAP_GRAB_NO_FRAME = 2 };
enum CapClose : int { CAP_CLOSE_OK = 0, CAP_CLOSE_NOT_OPEN = 1 };

// Opens every source at width × height and fps frames per second in the
// pixel format asked for (only CAP_FORMAT_BGR24 is delivered). A first frame
// of each is awaited for 3000 ms after it opened; when one does not come, everything is
// released and opening starts again, three attempts in all. Returns the
// result of the table above; a failure leaves the module closed with
// nothing held.
int CAP_open(std::uint32_t pixel_format, int width, int height, double fps);

// 1 when the module is not open, 2 when index is not a device number, else 0.
int CAP_check(int index);

// Bytes of one frame of the device (width × height × 3), or 0 when
// CAP_check fails.
int CAP_frame_size(int index);

// Copies the device's newest frame into destination: rows top-down, pixels
// blue, green, red, no padding. 0 when copied; 1 when CAP_check fails; 2
// when the destination is smaller than CAP_frame_size, with nothing
// written. Two grabs in quick succession may deliver the same frame; info,
// when given, tells which one it was and when it arrived.
int CAP_grab(int index, std::span<std::uint8_t> destination, FrameInfo* info = nullptr);

// Stops and releases every source: 0, or 1 when the module was not open.
int CAP_close();

// Number of devices open (0 when closed).
int CAP_count();
