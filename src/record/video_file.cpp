#include "record/video_file.hpp"

#include "core/clock.hpp"
#include "record/ffmpeg_io.hpp"

#include <cmath>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

// Frames of files that keep each frame's time are placed in milliseconds.
constexpr AVRational MILLISECONDS{1, 1000};

// Fixed quality of FFmpeg's own MJPEG and MPEG-4 compressors: 2 (best) to
// 31; 3 keeps the overlay's thin lines and small texts sharp.
constexpr int NATIVE_QUALITY_SCALE = 3;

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
    if (codec->pix_fmts && descriptor && (descriptor->props & AV_CODEC_PROP_LOSSLESS) &&
        !(descriptor->props & AV_CODEC_PROP_LOSSY))
        return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_BGR24, 0, nullptr);
    const AVPixelFormat preferred =
        codec->id == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    if (!codec->pix_fmts)
        return preferred;
    for (const AVPixelFormat* format = codec->pix_fmts; *format != AV_PIX_FMT_NONE; ++format)
        if (*format == preferred)
            return preferred;
    return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_BGR24, 0, nullptr);
}

}  // namespace

struct VideoFile::Encoder {
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;

    ~Encoder()
    {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
    }
};

VideoFile::VideoFile(Key) : encoder_(std::make_unique<Encoder>()) {}

VideoFile::~VideoFile() { finish(); }

std::unique_ptr<VideoFile> VideoFile::create(const std::string& path, const VideoFileFormat& format,
                                             std::string* why)
{
    // Errors come back through results and are reported once, in our words.
    av_log_set_level(AV_LOG_QUIET);
    auto refuse = [&](std::string reason) -> std::unique_ptr<VideoFile> {
        if (why)
            *why = std::move(reason);
        return nullptr;
    };
    if (format.width <= 0 || format.height <= 0)
        return refuse("frame size " + std::to_string(format.width) + "x" +
                      std::to_string(format.height) + " has no pixels");
    if (!(format.frames_per_second > 0.0) || !std::isfinite(format.frames_per_second))
        return refuse("no usable frame rate");
    auto codec_id = static_cast<AVCodecID>(format.codec.codec_id);
    const AVCodec* codec = avcodec_find_encoder(codec_id);
    if (!codec)
        return refuse("no encoder for " + format.codec.label);

    auto file = std::make_unique<VideoFile>(Key{});
    file->path_ = path;
    file->output_ = OutputFile::create(path, why);
    if (!file->output_)
        return nullptr;
    OutputFile& output = *file->output_;
    // From here on a failure leaves no half-made file behind.
    auto refuse_and_remove = [&](std::string reason) {
        output.remove();
        return refuse(std::move(reason));
    };
    file->keeps_frame_times_ = output.keeps_frame_times();

    Encoder& e = *file->encoder_;
    e.codec = avcodec_alloc_context3(codec);
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (!e.codec || !e.frame || !e.packet)
        return refuse_and_remove("out of memory");

    AVRational frame_time = av_d2q(1.0 / format.frames_per_second, 65535);
    e.codec->width = format.width;
    e.codec->height = format.height;
    e.codec->time_base = file->keeps_frame_times_ ? MILLISECONDS : frame_time;
    e.codec->framerate = av_inv_q(frame_time);
    e.codec->pix_fmt = pixel_format_for(codec);
    if (e.codec->pix_fmt == AV_PIX_FMT_YUVJ420P)
        e.codec->color_range = AVCOL_RANGE_JPEG;
    // A key frame about every second: a file cut short by a crash has no
    // index, and players seek in it from key frame to key frame.
    e.codec->gop_size = std::max(1, static_cast<int>(std::lround(format.frames_per_second)));
    // No frame waits for a later one.
    e.codec->max_b_frames = 0;
    if (uses_quality_scale(codec_id)) {
        e.codec->flags |= AV_CODEC_FLAG_QSCALE;
        e.codec->global_quality = FF_QP2LAMBDA * NATIVE_QUALITY_SCALE;
    }
    if (output.wants_global_header())
        e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* codec_options = nullptr;
    if (std::string_view(codec->name) == "libx264") {
        // Fast enough to share two cores with the compositor; no look-ahead,
        // so each frame is in the file when write() returns.
        av_dict_set(&codec_options, "preset", "veryfast", 0);
        av_dict_set(&codec_options, "tune", "zerolatency", 0);
    }
    int result = avcodec_open2(e.codec, codec, &codec_options);
    av_dict_free(&codec_options);
    if (result < 0)
        return refuse_and_remove(std::string(codec->name) + " refuses " +
                                 std::to_string(format.width) + "x" + std::to_string(format.height) +
                                 ": " + RECORD_av_error_text(result));
    e.stream = output.add_stream(e.codec);
    if (!e.stream)
        return refuse_and_remove("out of memory");
    e.stream->avg_frame_rate = e.codec->framerate;
    e.stream->r_frame_rate = e.codec->framerate;

    if (format.sound) {
        std::string sound_why;
        file->sound_ = SoundEncoder::open(*format.sound, output.wants_global_header(), &sound_why);
        if (!file->sound_)
            return refuse_and_remove(sound_why);
        file->sound_stream_ = output.add_stream(file->sound_->context());
        if (!file->sound_stream_)
            return refuse_and_remove("out of memory");
    }

    e.frame->format = e.codec->pix_fmt;
    e.frame->width = format.width;
    e.frame->height = format.height;
    if (av_frame_get_buffer(e.frame, 0) < 0)
        return refuse_and_remove("out of memory");
    e.scaler = sws_getContext(format.width, format.height, AV_PIX_FMT_BGR24, format.width,
                              format.height, e.codec->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!e.scaler)
        return refuse_and_remove("no conversion to the compressor's pixel format");
    file->finished_ = false;  // from now on there is a file to complete
    return file;
}

void VideoFile::fail(std::string why)
{
    if (failed_)
        return;
    error_ = "can't write " + path_ + ": " + why;
    failed_ = true;  // after the text, which readers may then take
}

bool VideoFile::begin(const WallClockTime& first_frame)
{
    if (failed() || finished_)
        return false;
    if (output_->begun())
        return true;
    std::string error = output_->begin(first_frame);
    if (!error.empty()) {
        fail(error);
        return false;
    }
    return true;
}

bool VideoFile::write_packet(AVPacket* packet, AVStream* stream, const AVCodecContext* codec)
{
    std::string error = output_->write(packet, stream, codec);
    if (!error.empty()) {
        fail(error);
        return false;
    }
    return true;
}

bool VideoFile::encode(const AVFrame* frame)
{
    Encoder& e = *encoder_;
    int result = avcodec_send_frame(e.codec, frame);
    if (result < 0 && result != AVERROR_EOF) {
        fail(RECORD_av_error_text(result));
        return false;
    }
    for (;;) {
        result = avcodec_receive_packet(e.codec, e.packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            break;
        if (result < 0) {
            fail(RECORD_av_error_text(result));
            return false;
        }
        if (!write_packet(e.packet, e.stream, e.codec))
            return false;
    }
    return true;
}

bool VideoFile::write(const cv::Mat& picture, std::optional<std::int64_t> time_ms)
{
    Encoder& e = *encoder_;
    if (failed() || finished_)
        return false;
    if (picture.type() != CV_8UC3 || picture.cols != e.codec->width || picture.rows != e.codec->height)
        return true;  // not a frame of this file; nothing to write
    if (!output_->begun() && !begin(CLOCK_wall_clock_at(CLOCK_monotonic_us())))
        return false;
    if (av_frame_make_writable(e.frame) < 0) {
        fail("out of memory");
        return false;
    }
    const std::uint8_t* source[1] = {picture.data};
    const int source_stride[1] = {static_cast<int>(picture.step[0])};
    sws_scale(e.scaler, source, source_stride, 0, picture.rows, e.frame->data, e.frame->linesize);
    std::int64_t pts = frames_written_.load();
    if (keeps_frame_times_) {
        pts = time_ms ? *time_ms : av_rescale_q(pts, av_inv_q(e.codec->framerate), MILLISECONDS);
        if (pts <= last_pts_)
            pts = last_pts_ + 1;
    }
    e.frame->pts = pts;
    last_pts_ = pts;
    if (!encode(e.frame))
        return false;
    ++frames_written_;
    return true;
}

bool VideoFile::write_sound(const std::int16_t* samples, std::int64_t frames)
{
    if (!sound_ || failed() || finished_ || frames <= 0)
        return !failed();
    if (!output_->begun() && !begin(CLOCK_wall_clock_at(CLOCK_monotonic_us())))
        return false;
    auto sink = [this](AVPacket* packet) { return write_packet(packet, sound_stream_, sound_->context()); };
    if (!sound_->add(samples, frames, sink) && !failed())
        fail("the sound compressor failed");
    return !failed();
}

bool VideoFile::write_silence(std::int64_t frames)
{
    if (!sound_ || failed() || finished_ || frames <= 0)
        return !failed();
    if (!output_->begun() && !begin(CLOCK_wall_clock_at(CLOCK_monotonic_us())))
        return false;
    auto sink = [this](AVPacket* packet) { return write_packet(packet, sound_stream_, sound_->context()); };
    if (!sound_->add_silence(frames, sink) && !failed())
        fail("the sound compressor failed");
    return !failed();
}

void VideoFile::add_chapter(std::int64_t start_ms, std::int64_t end_ms, const std::string& title)
{
    if (output_ && !finished_)
        output_->add_chapter(start_ms, end_ms, title);
}

bool VideoFile::finish()
{
    if (finished_)
        return !failed();
    if (frames_written_ == 0 && !failed()) {
        // Stopped before the first picture: a file without a frame is no
        // video a player can open, so none is left.
        finished_ = true;
        output_->remove();
        return true;
    }
    // After a failed write the file is left as it is: complete up to the
    // last frame that reached it, like a file cut short by a crash.
    bool complete = !failed() && (output_->begun() || begin(CLOCK_wall_clock_at(CLOCK_monotonic_us()))) && encode(nullptr);
    if (complete && sound_) {
        auto sink = [this](AVPacket* packet) { return write_packet(packet, sound_stream_, sound_->context()); };
        if (!sound_->flush(sink)) {
            fail("the sound compressor failed");
            complete = false;
        }
    }
    finished_ = true;
    std::string error = output_->finish(complete && !failed());
    if (!error.empty())
        fail(error);
    return !failed();
}
