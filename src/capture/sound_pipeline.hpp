// One opening of a sound source as a GStreamer pipeline that ends in an
// appsink, which delivers 16-bit interleaved samples at the asked rate and
// channel count.
#pragma once

#include "capture/sound_source.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SoundPipelineParts;

class SoundPipeline {
public:
    // Builds and starts the pipeline; null, with the reason in `why`, when
    // it cannot be built or started.
    static std::unique_ptr<SoundPipeline> open(const SoundSource& source, int rate_hz, int channels,
                                               std::string& why);
    ~SoundPipeline();
    SoundPipeline(const SoundPipeline&) = delete;
    SoundPipeline& operator=(const SoundPipeline&) = delete;

    enum class Pull {
        chunk,    // samples and their start time are in the arguments
        nothing,  // nothing came within the wait
        ended,    // the source failed or ended; `why` says how
    };

    // Waits up to wait_ms for the next chunk. Its start is the monotonic
    // time of its first sample: from the source's own time stamps when the
    // source is live, else from when it arrived.
    Pull pull(int wait_ms, std::vector<std::int16_t>& samples, std::int64_t& start_us, std::string& why);

    explicit SoundPipeline(std::unique_ptr<SoundPipelineParts> parts);

private:
    std::unique_ptr<SoundPipelineParts> parts_;
};
