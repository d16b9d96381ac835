/*
 * Decides which source the microphone thread opens and words it for its messages. The thread feeds
 * the server check's result into the parser and repeats both before each opening until sound has
 * first arrived. No state is kept here, so a later attempt can give a different source.
 */
#include "capture/sound_source.hpp"

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace {

constexpr std::string_view ALSA_PREFIX = "alsa:";
constexpr std::string_view PULSE_PREFIX = "pulse:";

// A system-wide server (a car computer's) listens here.
constexpr const char* SYSTEM_SERVER_SOCKET = "/run/pulse/native";

bool starts_with(const std::string& text, std::string_view prefix)
{
    // A text shorter than the prefix compares unequal, so no length check is needed.
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

SoundSource MIC_source_from_environment(const char* kantrel_mic, bool sound_server_running)
{
    // A std::string must not be built from null, so an unset variable becomes empty text.
    std::string text = kantrel_mic != nullptr ? kantrel_mic : "";
    if (text.empty())
        return sound_server_running ? SoundSource{SoundSourceKind::server_default, ""}
                                    : SoundSource{SoundSourceKind::alsa, "default"};
    // Only the first prefix is cut: "alsa:hw:1" gives the name "hw:1". A bare "alsa:" gives an
    // empty name, and the pipeline then leaves the device property unset.
    if (starts_with(text, ALSA_PREFIX))
        return {SoundSourceKind::alsa, text.substr(ALSA_PREFIX.size())};
    if (starts_with(text, PULSE_PREFIX))
        return {SoundSourceKind::pulse, text.substr(PULSE_PREFIX.size())};
    return {SoundSourceKind::pipeline, text};
}

bool MIC_sound_server_running()
{
    const char* server = std::getenv("PULSE_SERVER");
    if (server != nullptr && *server != '\0')
        return true;
    // With an error code, exists() returns false for a path it cannot examine instead of throwing.
    std::error_code error;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0' &&
        std::filesystem::exists(std::filesystem::path(runtime) / "pulse" / "native", error))
        return true;
    return std::filesystem::exists(SYSTEM_SERVER_SOCKET, error);
}

std::string MIC_describe(const SoundSource& source)
{
    switch (source.kind) {
    case SoundSourceKind::server_default: return "the sound server's default source";
    case SoundSourceKind::alsa: return "ALSA device " + source.name;
    case SoundSourceKind::pulse: return "sound server source " + source.name;
    case SoundSourceKind::pipeline: return "pipeline " + source.name;
    }
    return source.name;
}
