#include "capture/microphone.hpp"

#include "capture/sound_pipeline.hpp"
#include "capture/sound_source.hpp"
#include "core/clock.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// A source that failed is tried again about once a second, as a camera is:
// soon enough to resume shortly after it is plugged back, rarely enough not
// to hammer one that is not there.
constexpr std::uint32_t REOPEN_INTERVAL_MS = 1000;

// A pull waits at most this long, so a stop is seen within it.
constexpr int PULL_WAIT_MS = 100;

// A source that has delivered nothing for this long counts as silent: the
// recorder then fills the track with silence up to the present.
constexpr std::int64_t SILENT_AFTER_US = 500000;

}  // namespace

Microphone::Microphone(const MicrophoneSettings& settings, SoundQueue& queue) : settings_(settings), queue_(queue) {}

void Microphone::start()
{
    worker_.start(MIC_THREAD_NAME, [this](std::stop_token stop) { run(stop); });
}

void Microphone::stop() { worker_.stop(); }

void Microphone::run(std::stop_token stop)
{
    settings_.debug.print(DEBUG_THREADS, "Running THREAD_mic()...\n");
    const SoundSource source = MIC_source_from_environment(std::getenv("KANTREL_MIC"), MIC_sound_server_running());
    const std::string described = MIC_describe(source);
    std::unique_ptr<SoundPipeline> pipeline;
    std::vector<std::int16_t> samples;
    bool reported = false;   // the present outage has been said
    bool delivered = false;  // the source has delivered since it was opened
    std::int64_t last_chunk_us = 0;

    worker_.set_running(true);
    while (!stop.stop_requested()) {
        std::string why;
        if (!pipeline) {
            pipeline = SoundPipeline::open(source, settings_.rate_hz, settings_.channels, why);
            if (!pipeline) {
                if (!reported)
                    std::fprintf(stderr, "Microphone: can't open %s (%s); the recording goes on with silence\n",
                                 described.c_str(), why.c_str());
                reported = true;
                worker_.sleep_ms(stop, REOPEN_INTERVAL_MS);
                continue;
            }
            delivered = false;
        }
        std::int64_t start_us = 0;
        switch (pipeline->pull(PULL_WAIT_MS, samples, start_us, why)) {
        case SoundPipeline::Pull::chunk:
            queue_.push(start_us, samples.data(), samples.size());
            queue_.set_delivering(true);
            last_chunk_us = CLOCK_monotonic_us();
            delivered = true;
            reported = false;
            break;
        case SoundPipeline::Pull::nothing:
            if (CLOCK_monotonic_us() - last_chunk_us > SILENT_AFTER_US)
                queue_.set_delivering(false);
            break;
        case SoundPipeline::Pull::ended:
            queue_.set_delivering(false);
            if (!reported) {
                if (delivered)
                    std::fprintf(stderr, "Microphone: %s lost (%s); the recording goes on with silence\n",
                                 described.c_str(), why.c_str());
                else
                    std::fprintf(stderr, "Microphone: can't open %s (%s); the recording goes on with silence\n",
                                 described.c_str(), why.c_str());
            }
            reported = true;
            pipeline.reset();
            worker_.sleep_ms(stop, REOPEN_INTERVAL_MS);
            break;
        }
    }
    queue_.set_delivering(false);
}
