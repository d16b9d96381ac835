// The recording thread and the video file it writes.
#pragma once

#include "record/video_file.hpp"

#include <cstdint>
#include <memory>

// The open video file, or null. Created by the main thread before the
// recording thread starts, used only by that thread while it runs, released
// by the main thread after it has ended.
extern std::unique_ptr<VideoFile> video_writer;

// Creates video_writer for the path from RECORD_CODEC, RECORD_FPS and
// RECORD_SIZE_X/Y. On failure prints "Can't open %s\n" on standard output
// (and the reason on standard error) and returns false.
bool RECORD_open_writer(const char* video_path);

// Finishes and closes the file; reports on standard error when the file
// could not be completed. Call only after THREAD_record has ended.
void RECORD_release_writer();

// The thread entry: waits for the first composed picture, then writes the
// newest one every RECORD_FPS milliseconds until record_running is cleared.
void THREAD_record();

// Waits until `interval_ms` have passed since `previous_end_tick`, as a
// 32-bit unsigned difference, sleeping all but the last millisecond.
// Returns the tick it ended at.
std::uint32_t RECORD_pace(std::uint32_t previous_end_tick, std::uint32_t interval_ms);
