// The microphone as a subsystem: its thread opens the sound source, takes
// its chunks as they come and hands them to the recorder through the sound
// queue. A source that cannot be opened or goes away never stops anything:
// one message says so, the recorder fills the track with silence, and the
// source is tried again about once a second until it delivers.
#pragma once

#include "core/diagnostics.hpp"
#include "core/sound_queue.hpp"
#include "core/worker.hpp"

#include <stop_token>

// What the microphone is asked for: the recording's sound format.
struct MicrophoneSettings {
    int rate_hz = 48000;
    int channels = 1;
    Diagnostics debug;
};

class Microphone {
public:
    Microphone(const MicrophoneSettings& settings, SoundQueue& queue);
    Microphone(const Microphone&) = delete;
    Microphone& operator=(const Microphone&) = delete;

    // Starts the microphone's thread on the source KANTREL_MIC names.
    void start();

    // Ends the thread and waits for it; the source is closed.
    void stop();

    bool started() const { return worker_.started(); }
    bool running() const { return worker_.running(); }

private:
    void run(std::stop_token stop);

    const MicrophoneSettings settings_;
    SoundQueue& queue_;
    Worker worker_;  // last: the thread ends before the members above go
};

// The microphone thread's name (as top -H shows it).
inline constexpr const char* MIC_THREAD_NAME = "kantrel-mic";
