/*
 * Turns interleaved 16-bit sound into compressed packets through FFmpeg. open() picks a sample
 * format, opens the compressor and builds the converter, fifo and reusable frame to fit it. Sound
 * and silence then take one path: add() puts them in the fifo, and encode_ready() takes out whole
 * frames, converts and stamps them, and passes them to RECORD_compress() with the sink. Time
 * stamps come only from the number of samples taken out, so a gap has to be filled with
 * add_silence() or the later sound moves earlier. flush() comes last.
 */
#include "record/sound_encoder.hpp"

#include <algorithm>
#include <array>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

namespace {

// A compressor that takes frames of any length (PCM) is given frames of
// 20 ms, like Opus.
constexpr int FRAMES_PER_SECOND_WITHOUT_SIZE = 50;

// Silence is added from this many zero frames at a time.
constexpr int SILENCE_BLOCK_FRAMES = 1024;

// The compressor's own sample format, interleaved 16-bit first.
AVSampleFormat sample_format_for(const AVCodec* codec)
{
    // Without a list of formats, interleaved 16-bit is assumed. Otherwise the order of preference
    // wins over the compressor's own order: one that lists FLTP before S16 still gets S16.
    if (codec->sample_fmts == nullptr)
        return AV_SAMPLE_FMT_S16;
    for (AVSampleFormat wanted : {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_FLTP})
        for (const AVSampleFormat* format = codec->sample_fmts; *format != AV_SAMPLE_FMT_NONE; ++format)
            if (*format == wanted)
                return wanted;
    return codec->sample_fmts[0];
}

}  // namespace

struct SoundEncoder::State {
    AVCodecContext* codec = nullptr;
    SwrContext* converter = nullptr;  // 16-bit interleaved to the compressor's format
    AVAudioFifo* waiting = nullptr;   // 16-bit interleaved, not yet a whole frame
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int frame_size = 0;
    int channels = 1;
    std::int64_t next_pts = 0;
    std::vector<std::int16_t> block;  // one frame taken from the fifo
    std::vector<std::int16_t> silence;

    // Also runs on a half-built state: when open() refuses midway, the members not yet made are
    // still null and the others are freed here.
    ~State()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        if (waiting != nullptr)
            av_audio_fifo_free(waiting);
        swr_free(&converter);
        avcodec_free_context(&codec);
    }
};

SoundEncoder::SoundEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Defaulted here and not in the header, because unique_ptr can delete a State only where that type
// is complete.
SoundEncoder::~SoundEncoder() = default;

AVCodecContext* SoundEncoder::context() const { return state_->codec; }

std::unique_ptr<SoundEncoder> SoundEncoder::open(const SoundFormat& format, bool global_header, std::string* why)
{
    auto refuse = [&](std::string reason) -> std::unique_ptr<SoundEncoder> {
        if (why)
            *why = std::move(reason);
        return nullptr;
    };
    // Errors come back through results and are reported once, in our words.
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec = avcodec_find_encoder(static_cast<AVCodecID>(format.codec_id));
    if (codec == nullptr)
        return refuse("no encoder for " + format.label + " on this machine");
    auto state = std::make_unique<State>();
    State& s = *state;
    s.codec = avcodec_alloc_context3(codec);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (s.codec == nullptr || s.frame == nullptr || s.packet == nullptr)
        return refuse("out of memory");
    s.channels = format.channels;
    s.codec->sample_fmt = sample_format_for(codec);
    s.codec->sample_rate = format.rate_hz;
    av_channel_layout_default(&s.codec->ch_layout, format.channels);
    // Time stamps count samples: at 48000 Hz a pts of 48000 is one second.
    s.codec->time_base = AVRational{1, format.rate_hz};
    s.codec->bit_rate = format.bitrate_bps;
    if (global_header)
        s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(s.codec, codec, nullptr);
    if (result < 0)
        return refuse(std::string(codec->name) + " refuses " + std::to_string(format.rate_hz) + " Hz, " +
                      std::to_string(format.channels) + " channel(s)" +
                      (format.bitrate_bps > 0 ? ", " + std::to_string(format.bitrate_bps / 1000) + " kbit/s" : "") +
                      ": " + RECORD_av_error_text(result));

    // The compressor's frame size is known only once it is open. One without a fixed size gets 960
    // frames at 48000 Hz.
    s.frame_size = s.codec->frame_size > 0 ? s.codec->frame_size : format.rate_hz / FRAMES_PER_SECOND_WITHOUT_SIZE;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, format.channels);
    // The output side comes first, then the input. Both have the same rate, so only the sample
    // format changes and as many frames come out as go in.
    result = swr_alloc_set_opts2(&s.converter, &s.codec->ch_layout, s.codec->sample_fmt, format.rate_hz, &layout,
                                 AV_SAMPLE_FMT_S16, format.rate_hz, 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (result < 0 || swr_init(s.converter) < 0)
        return refuse("no conversion to the compressor's sample format");
    s.waiting = av_audio_fifo_alloc(AV_SAMPLE_FMT_S16, format.channels, s.frame_size * 4);
    s.frame->format = s.codec->sample_fmt;
    s.frame->sample_rate = format.rate_hz;
    s.frame->nb_samples = s.frame_size;
    // The frame's buffer is sized from its format, sample count and layout, so all three are set
    // before it is allocated.
    if (s.waiting == nullptr || av_channel_layout_copy(&s.frame->ch_layout, &s.codec->ch_layout) < 0 ||
        av_frame_get_buffer(s.frame, 0) < 0)
        return refuse("out of memory");
    s.block.resize(static_cast<std::size_t>(s.frame_size) * format.channels);
    s.silence.assign(static_cast<std::size_t>(SILENCE_BLOCK_FRAMES) * format.channels, 0);
    return std::make_unique<SoundEncoder>(std::move(state));
}

bool SoundEncoder::add(const std::int16_t* samples, std::int64_t frames, const PacketSink& sink)
{
    State& s = *state_;
    while (frames > 0) {
        // At most one compressor frame goes in per turn, so the fifo stays below two. With a frame
        // size of 960 and an empty fifo, 2500 frames go in as 960, 960 and 580, and the 580 wait
        // for the next call.
        int now = static_cast<int>(std::min<std::int64_t>(frames, s.frame_size));
        void* data[1] = {const_cast<std::int16_t*>(samples)};
        if (av_audio_fifo_write(s.waiting, data, now) < now)
            return false;
        // Counted on entering the fifo, so frames_added() includes sound still waiting for a whole
        // frame.
        frames_added_ += now;
        samples += static_cast<std::ptrdiff_t>(now) * s.channels;
        frames -= now;
        if (!encode_ready(false, sink))
            return false;
    }
    return true;
}

bool SoundEncoder::add_silence(std::int64_t frames, const PacketSink& sink)
{
    while (frames > 0) {
        // Capped at the length of the silence buffer: 4800 frames go as four blocks of 1024 and
        // one of 704.
        std::int64_t now = std::min<std::int64_t>(frames, SILENCE_BLOCK_FRAMES);
        if (!add(state_->silence.data(), now, sink))
            return false;
        frames -= now;
    }
    return true;
}

bool SoundEncoder::encode_ready(bool final, const PacketSink& sink)
{
    State& s = *state_;
    while (av_audio_fifo_size(s.waiting) >= s.frame_size || (final && av_audio_fifo_size(s.waiting) > 0)) {
        int got = std::min(av_audio_fifo_size(s.waiting), s.frame_size);
        // A short last frame overwrites only the start of the block; without this the rest would
        // repeat the frame before.
        std::fill(s.block.begin(), s.block.end(), std::int16_t{0});
        void* data[1] = {s.block.data()};
        av_audio_fifo_read(s.waiting, data, got);
        // The compressor may still hold a reference to the previous frame's buffer; the frame then
        // gets a new one, so that sound is not overwritten.
        if (av_frame_make_writable(s.frame) < 0)
            return false;
        const std::uint8_t* input[1] = {reinterpret_cast<const std::uint8_t*>(s.block.data())};
        // The last frame is filled up with silence: compressors with a
        // fixed frame size take no shorter one.
        if (swr_convert(s.converter, s.frame->data, s.frame_size, input, s.frame_size) < 0)
            return false;
        // With a frame size of 960 the stamps run 0, 960, 1920; a padded last frame counts in
        // full.
        s.frame->pts = s.next_pts;
        s.next_pts += s.frame_size;
        if (!RECORD_compress(s.codec, s.frame, s.packet, sink))
            return false;
    }
    return true;
}

// The null frame asks the compressor for what it still holds, after the fifo's remainder has gone
// in. Sound added later would lie behind the padding.
bool SoundEncoder::flush(const PacketSink& sink)
{
    State& s = *state_;
    return encode_ready(true, sink) && RECORD_compress(s.codec, nullptr, s.packet, sink);
}
