// The capture module: opens every video source at one size and rate, keeps
// the newest frame of each, and hands it out shared or copies it on demand. Its operations run on
// the one thread that uses the camera.
//
// Sources are the capture nodes /dev/video* in numeric order (nodes that
// only carry metadata or output are skipped), at most eight, each opened
// through the image library's V4L2 capture; or, when KANTREL_CAMERA_0 is
// set, the sources named in KANTREL_CAMERA_0 to _7 instead (see sources.hpp).
// Source n is device n.
//
// Its results are numbered (CaptureResult): the numbers are what the
// documentation and the messages give. 3, 9 and 14 to 18 are never returned:
// their steps have no counterpart on Linux (there is no filter graph to
// build or connect).
#pragma once

#include "capture/grabber.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

// 24-bit pixels stored blue, green, red (the V4L2 code 'BGR3').
constexpr std::uint32_t CAP_FORMAT_BGR24 =
    std::uint32_t('B') | std::uint32_t('G') << 8 | std::uint32_t('R') << 16 | std::uint32_t('3') << 24;

// Results of check, grab and close.
enum class CaptureCheck : int { ok = 0, closed = 1, no_device = 2 };
enum class CaptureGrab : int { ok = 0, check_failed = 1, no_frame = 2 };
enum class CaptureClose : int { ok = 0, not_open = 1 };

class CaptureModule {
public:
    CaptureModule() = default;
    ~CaptureModule() { close(); }
    CaptureModule(const CaptureModule&) = delete;
    CaptureModule& operator=(const CaptureModule&) = delete;

    // Opens every source at width × height and fps frames per second in the
    // pixel format asked for (only CAP_FORMAT_BGR24 is delivered). A first
    // frame of each is awaited for 3000 ms after it opened; when one does
    // not come, everything is released and opening starts again, three
    // attempts in all; a stop request ends the attempts early. A failure
    // leaves the module closed with nothing held.
    CaptureResult open(std::uint32_t pixel_format, int width, int height, double fps,
                       std::stop_token stop = {});

    // Closed when the module is not open, no_device when index is not a
    // device number.
    CaptureCheck check(int index) const;

    // Bytes of one frame of the device (width × height × 3), or 0 when the
    // check fails.
    int frame_size(int index) const;

    // Copies the device's newest frame into destination: rows top-down,
    // pixels blue, green, red, no padding. no_frame, with nothing written,
    // when the destination is smaller than frame_size or nothing has come
    // yet. Two grabs in quick succession may deliver the same frame; info,
    // when given, tells which one it was and when it arrived.
    CaptureGrab grab(int index, std::span<std::uint8_t> destination, FrameInfo* info = nullptr) const;

    // The device's newest frames, taken without a copy (see
    // Grabber::pictures); null when the check fails. They stay valid after
    // the module is closed.
    std::shared_ptr<CameraPictures> pictures(int index) const;

    // Waits until the device has a frame newer than the `seen`-th, at most
    // `wait`, or until a stop; the newest frame's sequence (0 before the
    // first, or when the check fails, at once).
    std::uint64_t wait_newer(int index, std::uint64_t seen, std::chrono::milliseconds wait,
                             std::stop_token stop = {}) const;

    // Stops and releases every source.
    CaptureClose close();

    // Number of devices open (0 when closed).
    int count() const;

private:
    bool opened_ = false;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::unique_ptr<Grabber>> grabbers_;  // slot n is device n
};
