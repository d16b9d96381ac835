// Where sound comes from: the sound server's default source, an ALSA
// device, a PulseAudio or PipeWire source, or a GStreamer pipeline ending in
// appsink, as KANTREL_MIC names it.
#pragma once

#include <string>

enum class SoundSourceKind {
    server_default,  // the sound server's default source (PulseAudio or PipeWire)
    alsa,            // an ALSA device; "default" without KANTREL_MIC and without a server
    pulse,           // a source of the sound server, by name
    pipeline,        // a GStreamer pipeline ending in appsink
};

struct SoundSource {
    SoundSourceKind kind;
    std::string name;  // the device, the source name or the pipeline; empty for the default
};

// KANTREL_MIC's source: "alsa:DEVICE", "pulse:SOURCE", a pipeline ending in
// appsink; unset or empty, the server's default source when a sound server
// runs, else ALSA's "default". Anything else is taken for a pipeline (and
// fails to open when it is none).
SoundSource MIC_source_from_environment(const char* kantrel_mic, bool sound_server_running);

// Whether a PulseAudio or PipeWire server is there to ask: PULSE_SERVER is
// set, or the server's socket exists (for the user, or system-wide).
bool MIC_sound_server_running();

// The source as the messages name it.
std::string MIC_describe(const SoundSource& source);
