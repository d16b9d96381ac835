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

// A device or a sound server's source starts within a second; one still
// starting after three waits for something that may never come (a FIFO
// nobody writes, a device that hangs), which is said, while the start goes
// on waiting.
constexpr std::int64_t START_LIMIT_US = 3000000;

// An outage is over once the source has delivered for this long: one that
// starts again only to end within a moment is the same outage, not another.
constexpr std::int64_t BACK_AFTER_US = 3000000;

// A source more than this ahead of the clock gives its sound faster than it
// is heard (a file, a test source that is not live).
constexpr std::int64_t AHEAD_LIMIT_US = 1000000;

constexpr std::int64_t US_PER_SECOND = 1000000;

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
    SoundSource source{SoundSourceKind::server_default, ""};
    std::string described;
    std::unique_ptr<SoundPipeline> pipeline;
    std::vector<std::int16_t> samples;
    bool reported = false;        // the present outage has been said
    bool ever_delivered = false;  // some source has delivered since the start
    bool delivered = false;       // the source has delivered since it was opened
    bool said_waiting = false;    // its start has been said to take long
    bool said_ahead = false;      // a source ahead of the clock has been said
    std::int64_t opened_us = 0;
    std::int64_t first_chunk_us = 0;  // the first chunk since the source was opened
    std::int64_t taken_frames = 0;    // sample frames taken since then
    std::int64_t last_chunk_us = 0;

    worker_.set_running(true);
    while (!stop.stop_requested()) {
        std::string why;
        if (!pipeline) {
            // Until sound has come, the source is decided afresh at each
            // attempt: a sound server may start after the program.
            if (!ever_delivered) {
                source = MIC_source_from_environment(std::getenv("KANTREL_MIC"), MIC_sound_server_running());
                described = MIC_describe(source);
            }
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
            said_waiting = false;
            opened_us = CLOCK_monotonic_us();
        }
        SoundPipeline::Start started = pipeline->wait_started(PULL_WAIT_MS, stop, why);
        if (started == SoundPipeline::Start::waiting) {
            if (!said_waiting && CLOCK_monotonic_us() - opened_us > START_LIMIT_US) {
                std::fprintf(stderr,
                             "Microphone: %s has not started within %lld s; the recording goes on with silence "
                             "until it does\n",
                             described.c_str(), static_cast<long long>(START_LIMIT_US / US_PER_SECOND));
                said_waiting = true;
            }
            continue;
        }
        SoundPipeline::Pull pulled = SoundPipeline::Pull::ended;
        std::int64_t start_us = 0;
        if (started == SoundPipeline::Start::started)
            pulled = pipeline->pull(PULL_WAIT_MS, samples, start_us, why);
        switch (pulled) {
        case SoundPipeline::Pull::chunk: {
            const std::int64_t now_us = CLOCK_monotonic_us();
            queue_.push(start_us, samples.data(), samples.size());
            queue_.set_delivering(true);
            last_chunk_us = now_us;
            if (!delivered) {
                first_chunk_us = now_us;
                taken_frames = 0;
            }
            delivered = true;
            ever_delivered = true;
            if (now_us - first_chunk_us >= BACK_AFTER_US)
                reported = false;
            taken_frames += static_cast<std::int64_t>(samples.size()) / settings_.channels;
            if (!said_ahead && !pipeline->live() &&
                taken_frames * US_PER_SECOND / settings_.rate_hz - (now_us - first_chunk_us) > AHEAD_LIMIT_US) {
                std::fprintf(stderr,
                             "Microphone: %s is not live: it gives sound faster than it is heard and takes a "
                             "processor for it (a live source, such as is-live=true, gives it as it is heard)\n",
                             described.c_str());
                said_ahead = true;
            }
            break;
        }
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
