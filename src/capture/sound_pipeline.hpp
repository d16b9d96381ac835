// One opening of a sound source as a GStreamer pipeline that ends in an
// appsink, which delivers 16-bit interleaved samples at the asked rate and
// channel count.
#pragma once

#include "capture/sound_source.hpp"

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

struct SoundPipelineParts;

class SoundPipeline {
public:
    // Builds the pipeline and asks it to start; null, with the reason in
    // `why`, when it cannot be built.
    static std::unique_ptr<SoundPipeline> open(const SoundSource& source, int rate_hz, int channels,
                                               std::string& why);
    // Stops the pipeline, waiting for it a second at most; a source stuck
    // in its start or in a read is left to stop by itself.
    ~SoundPipeline();
    SoundPipeline(const SoundPipeline&) = delete;
    SoundPipeline& operator=(const SoundPipeline&) = delete;

    enum class Start {
        started,  // chunks can be pulled
        waiting,  // the source is still opening
        failed,   // `why` says how
    };

    // Waits up to wait_ms, or until a stop is requested, for the start.
    Start wait_started(int wait_ms, std::stop_token stop, std::string& why);

    // Whether the source is live (gives sound as it is heard); known once
    // started.
    bool live() const;

    enum class Pull {
        chunk,    // samples and their start time are in the arguments
        nothing,  // nothing came within the wait
        ended,    // the source failed or ended; `why` says how
    };

    // Waits up to wait_ms for the next chunk of a started pipeline. Its
    // start is the monotonic time of its first sample, from the source's
    // own time stamps: a live source's are times of the pipeline's clock;
    // another's are placed by SourceClock; without stamps, by its arrival.
    Pull pull(int wait_ms, std::vector<std::int16_t>& samples, std::int64_t& start_us, std::string& why);

    explicit SoundPipeline(std::unique_ptr<SoundPipelineParts> parts);

private:
    std::unique_ptr<SoundPipelineParts> parts_;
};
