// Which sound source KANTREL_MIC names, and whether a sound server runs.
#include "capture/sound_source.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(SoundSource, NamedByTheEnvironment)
{
    struct Case {
        const char* legend;
        // nullptr is a variable that is not set, as getenv reports it; the table expects the same
        // source for an empty string.
        const char* kantrel_mic;
        bool server;
        SoundSourceKind kind;
        const char* name;
    };
    // The server flag decides just the unset and empty cases: a pulse: name is kept even with no
    // server running. Of "alsa:hw:1,0" the first prefix alone is cut off, and the colon within
    // "hw:1,0" stays.
    const Case cases[] = {
        {"unset, with a sound server: its default source", nullptr, true, SoundSourceKind::server_default, ""},
        {"unset, without one: ALSA's default", nullptr, false, SoundSourceKind::alsa, "default"},
        {"empty counts as unset", "", true, SoundSourceKind::server_default, ""},
        {"an ALSA device", "alsa:hw:1,0", true, SoundSourceKind::alsa, "hw:1,0"},
        {"an ALSA device by card name", "alsa:plughw:CARD=Device", false, SoundSourceKind::alsa, "plughw:CARD=Device"},
        {"a server source", "pulse:car.monitor", false, SoundSourceKind::pulse, "car.monitor"},
        {"a pipeline", "audiotestsrc ! audioconvert ! audioresample ! appsink", true, SoundSourceKind::pipeline,
         "audiotestsrc ! audioconvert ! audioresample ! appsink"},
    };
    for (const Case& c : cases) {
        SoundSource source = MIC_source_from_environment(c.kantrel_mic, c.server);
        EXPECT_EQ(source.kind, c.kind) << c.legend;
        EXPECT_EQ(source.name, c.name) << c.legend;
    }
}

TEST(SoundSource, ASoundServerIsFoundByItsSocketOrItsAddress)
{
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folder_name[] = "/tmp/kantrel-runtime-XXXXXX";
    std::filesystem::path runtime = mkdtemp(folder_name);
    const char* saved_runtime = std::getenv("XDG_RUNTIME_DIR");
    // Copied, because the setenv below may invalidate the text getenv points to.
    std::string saved = saved_runtime ? saved_runtime : "";
    // An address left in the environment would make the first check true without a socket.
    unsetenv("PULSE_SERVER");
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The test cannot take away a system-wide server, so the first check expects whatever this
    // machine has.
    bool system_server = std::filesystem::exists("/run/pulse/native");

    EXPECT_EQ(MIC_sound_server_running(), system_server) << "no socket in the runtime folder";
    std::filesystem::create_directories(runtime / "pulse");
    // A plain file will do for the socket here.
    std::ofstream(runtime / "pulse" / "native") << "";
    EXPECT_TRUE(MIC_sound_server_running()) << "the user's server socket";
    // Removed first, so that without a system-wide server the address alone must give true.
    std::filesystem::remove_all(runtime / "pulse");
    setenv("PULSE_SERVER", "tcp:car-computer:4713", 1);
    EXPECT_TRUE(MIC_sound_server_running()) << "a server named by address";

    unsetenv("PULSE_SERVER");
    // A variable that was unset is unset again, not left as an empty string.
    if (saved_runtime)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(runtime);
}

}  // namespace
