/*
 * Turns BGR pictures into compressed packets. Opening picks the pixel format, time base and
 * options from the file format and its container, and builds one set of FFmpeg objects that later
 * calls reuse. Each added picture is converted into the same frame, given a time stamp and passed
 * to RECORD_compress along with the caller's sink. The frame counter and the last time stamp carry
 * over from call to call, so pictures must come in file order, with the flush after the last one.
 */
#include "record/picture_encoder.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

// Frames of files that keep each frame's time are placed in milliseconds.
constexpr AVRational MILLISECONDS{1, 1000};

// Fixed quality of FFmpeg's own MJPEG and MPEG-4 compressors: 2 (best) to
// 31; 3 keeps the overlay's thin lines and small texts sharp.
constexpr int NATIVE_QUALITY_SCALE = 3;

// Compressors listed here are run at a constant quality, which open() sets; the others keep their
// own rate control.
bool uses_quality_scale(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_MJPEG:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_MSMPEG4V2:
    case AV_CODEC_ID_MSMPEG4V3:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
        return true;
    default:
        return false;
    }
}

// Players everywhere decode 4:2:0; MJPEG wants its full-range variant. A
// lossless compressor keeps the picture's own colours.
AVPixelFormat pixel_format_for(const AVCodec* codec)
{
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->id);
    // Some codecs, H.264 among them, carry both the lossless and the lossy mark. The second test
    // sends those on to the 4:2:0 choice, so this branch is left to purely lossless ones such as
    // FFV1.
    if (codec->pix_fmts && descriptor && (descriptor->props & AV_CODEC_PROP_LOSSLESS) &&
        !(descriptor->props & AV_CODEC_PROP_LOSSY))
        return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_BGR24, 0, nullptr);
    const AVPixelFormat preferred =
        codec->id == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    // Without a list there is nothing to compare with, so the preference stands and avcodec_open2
    // has the last word.
    if (!codec->pix_fmts)
        return preferred;
    for (const AVPixelFormat* format = codec->pix_fmts; *format != AV_PIX_FMT_NONE; ++format)
        if (*format == preferred)
            return preferred;
    // 4:2:0 is not on offer, so take the listed format that loses least from BGR24; the 0 says
    // there is no alpha to keep.
    return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_BGR24, 0, nullptr);
}

}  // namespace

// Owns the FFmpeg objects. Their free functions accept null, so open() can drop a half-built State
// at any of its early returns.
struct PictureEncoder::State {
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;  // the converted picture
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;  // BGR to the compressor's pixel format

    ~State()
    {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
    }
};

// Expects a State that open() has completed: the methods use its pointers without testing them.
PictureEncoder::PictureEncoder(std::unique_ptr<State> state, bool keeps_frame_times)
    : state_(std::move(state)), keeps_frame_times_(keeps_frame_times)
{
}

// Defined here because unique_ptr can only delete State where the type is complete.
PictureEncoder::~PictureEncoder() = default;

// The encoder keeps ownership; the pointer is good only as long as the encoder lives.
AVCodecContext* PictureEncoder::context() const { return state_->codec; }

std::string PictureEncoder::check(const VideoFileFormat& format)
{
    if (format.width <= 0 || format.height <= 0)
        return "frame size " + std::to_string(format.width) + "x" + std::to_string(format.height) +
               " has no pixels";
    // Written as "not greater than zero" so that NaN is refused too; isfinite then stops infinity.
    if (!(format.frames_per_second > 0.0) || !std::isfinite(format.frames_per_second))
        return "no usable frame rate";
    if (!avcodec_find_encoder(static_cast<AVCodecID>(format.codec.codec_id)))
        return "no encoder for " + format.codec.label;
    return {};
}

std::unique_ptr<PictureEncoder> PictureEncoder::open(const VideoFileFormat& format, const PictureContainer& container,
                                                     std::string* why)
{
    auto refuse = [&](std::string reason) -> std::unique_ptr<PictureEncoder> {
        if (why)
            *why = std::move(reason);
        return nullptr;
    };
    // Must come first: the code below divides by the frame rate and uses the encoder without
    // testing either again.
    if (std::string reason = check(format); !reason.empty())
        return refuse(std::move(reason));
    const auto codec_id = static_cast<AVCodecID>(format.codec.codec_id);
    const AVCodec* codec = avcodec_find_encoder(codec_id);

    auto state = std::make_unique<State>();
    State& s = *state;
    s.codec = avcodec_alloc_context3(codec);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (!s.codec || !s.frame || !s.packet)
        return refuse("out of memory");

    // The frame time as a fraction with both parts at most 65535: 25 frames a second give 1/25.
    AVRational frame_time = av_d2q(1.0 / format.frames_per_second, 65535);
    s.codec->width = format.width;
    s.codec->height = format.height;
    // At 25 frames a second the stamps run 0, 40, 80 in milliseconds, or 0, 1, 2 when counted in
    // frames.
    s.codec->time_base = container.keeps_frame_times ? MILLISECONDS : frame_time;
    s.codec->framerate = av_inv_q(frame_time);
    s.codec->pix_fmt = pixel_format_for(codec);
    if (s.codec->pix_fmt == AV_PIX_FMT_YUVJ420P)
        s.codec->color_range = AVCOL_RANGE_JPEG;
    // A key frame about every second: a file cut short by a crash has no
    // index, and players seek in it from key frame to key frame.
    s.codec->gop_size = std::max(1, static_cast<int>(std::lround(format.frames_per_second)));
    // No frame waits for a later one.
    s.codec->max_b_frames = 0;
    if (uses_quality_scale(codec_id)) {
        s.codec->flags |= AV_CODEC_FLAG_QSCALE;
        // FFmpeg takes this quality in lambda units, hence the factor.
        s.codec->global_quality = FF_QP2LAMBDA * NATIVE_QUALITY_SCALE;
    }
    if (container.global_header)
        s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* codec_options = nullptr;
    if (std::string_view(codec->name) == "libx264") {
        // Fast enough to share two cores with the compositor; no look-ahead,
        // so each frame is in the file when it has been added.
        av_dict_set(&codec_options, "preset", "veryfast", 0);
        av_dict_set(&codec_options, "tune", "zerolatency", 0);
    }
    // avcodec_open2 removes the options it used and leaves the rest in the dictionary, which is
    // therefore freed whether or not opening worked.
    int result = avcodec_open2(s.codec, codec, &codec_options);
    av_dict_free(&codec_options);
    if (result < 0)
        return refuse(std::string(codec->name) + " refuses " + std::to_string(format.width) + "x" +
                      std::to_string(format.height) + ": " + RECORD_av_error_text(result));

    s.frame->format = s.codec->pix_fmt;
    s.frame->width = format.width;
    s.frame->height = format.height;
    if (av_frame_get_buffer(s.frame, 0) < 0)
        return refuse("out of memory");
    // Both sizes are equal, so only the pixel format changes and the picture is not resized.
    s.scaler = sws_getContext(format.width, format.height, AV_PIX_FMT_BGR24, format.width, format.height,
                              s.codec->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!s.scaler)
        return refuse("no conversion to the compressor's pixel format");
    return std::make_unique<PictureEncoder>(std::move(state), container.keeps_frame_times);
}

// add() does not repeat this test. The scaler reads rows of the size it was opened with, so
// callers must ask here first.
bool PictureEncoder::fits(const cv::Mat& picture) const
{
    return picture.type() == CV_8UC3 && picture.cols == state_->codec->width && picture.rows == state_->codec->height;
}

bool PictureEncoder::add(const cv::Mat& picture, std::optional<std::int64_t> time_ms, const PacketSink& sink,
                         std::string* why)
{
    State& s = *state_;
    // The compressor may still hold a reference to the last picture's buffer; this gives the frame
    // a new one in that case instead of overwriting it.
    if (av_frame_make_writable(s.frame) < 0) {
        if (why)
            *why = "out of memory";
        return false;
    }
    const std::uint8_t* source[1] = {picture.data};
    // The step counts any padding after a row, so a view into a larger picture is read correctly.
    const int source_stride[1] = {static_cast<int>(picture.step[0])};
    sws_scale(s.scaler, source, source_stride, 0, picture.rows, s.frame->data, s.frame->linesize);
    std::int64_t pts = frames_added_;
    if (keeps_frame_times_) {
        // Without a time the frame number is converted: number 10 at 25 frames a second lands at
        // 400 ms.
        pts = time_ms ? *time_ms : av_rescale_q(pts, av_inv_q(s.codec->framerate), MILLISECONDS);
        // Stamps must rise strictly. After 400, a second 400 becomes 401; as last_pts_ starts at
        // -1, a negative first time becomes 0.
        if (pts <= last_pts_)
            pts = last_pts_ + 1;
    }
    s.frame->pts = pts;
    // Noted before compressing, so a stamp counts as used even if the compressor or sink fails,
    // while frames_added_ grows only on success.
    last_pts_ = pts;
    if (!RECORD_compress(s.codec, s.frame, s.packet, sink, why))
        return false;
    ++frames_added_;
    return true;
}

// To FFmpeg a null frame means the end of input. The compressor takes no pictures after it, so
// call this once, after the last add().
bool PictureEncoder::flush(const PacketSink& sink, std::string* why)
{
    return RECORD_compress(state_->codec, nullptr, state_->packet, sink, why);
}
