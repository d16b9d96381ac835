#include "record/video_file.hpp"

#include "core/clock.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// A power cut loses at most about this much of the recording: the file's
// data and size reach the disk this often. Syncing more often costs the
// recording thread time on slow cards for little gain.
constexpr std::uint32_t SYNC_INTERVAL_MS = 1000;

// Matroska keeps a cluster in memory until it is closed; a killed program
// loses the open one, so clusters are closed twice a second.
constexpr const char* MATROSKA_CLUSTER_TIME_LIMIT_MS = "500";

// Bytes handed to write() at most at once.
constexpr int IO_BUFFER_BYTES = 64 * 1024;

// Fixed quality of FFmpeg's own MJPEG and MPEG-4 compressors: 2 (best) to
// 31; 3 keeps the overlay's thin lines and small texts sharp.
constexpr int NATIVE_QUALITY_SCALE = 3;

std::string av_error_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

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
    int fd = -1;
    int io_errno = 0;  // errno of the first failed write, seek or sync
    AVFormatContext* container = nullptr;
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
        if (container) {
            if (container->pb) {
                av_freep(&container->pb->buffer);
                avio_context_free(&container->pb);
            }
            avformat_free_context(container);
        }
        if (fd >= 0)
            ::close(fd);
    }

    static int write_bytes(void* opaque, std::uint8_t* bytes, int count)
    {
        auto* self = static_cast<Encoder*>(opaque);
        int left = count;
        while (left > 0) {
            ssize_t done = ::write(self->fd, bytes, static_cast<size_t>(left));
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0) {
                if (self->io_errno == 0)
                    self->io_errno = done < 0 ? errno : ENOSPC;
                return AVERROR(self->io_errno);
            }
            bytes += done;
            left -= static_cast<int>(done);
        }
        return count;
    }

    static std::int64_t seek_to(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<Encoder*>(opaque);
        if (whence & AVSEEK_SIZE) {
            struct stat status {};
            return ::fstat(self->fd, &status) == 0 ? status.st_size : AVERROR(errno);
        }
        off_t position = ::lseek(self->fd, offset, whence & ~AVSEEK_FORCE);
        return position < 0 ? AVERROR(errno) : position;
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
    const AVOutputFormat* container_format = av_guess_format(nullptr, path.c_str(), nullptr);
    if (!container_format)
        return refuse("no video file format has this file name's extension");
    auto codec_id = static_cast<AVCodecID>(format.codec.codec_id);
    const AVCodec* codec = avcodec_find_encoder(codec_id);
    if (!codec)
        return refuse("no encoder for " + format.codec.label);

    auto file = std::make_unique<VideoFile>(Key{});
    file->path_ = path;
    Encoder& e = *file->encoder_;

    e.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (e.fd < 0)
        return refuse(std::strerror(errno));
    // From here on a failure leaves no half-made file behind.
    auto refuse_and_remove = [&](std::string reason) {
        file.reset();
        ::unlink(path.c_str());
        return refuse(std::move(reason));
    };

    if (avformat_alloc_output_context2(&e.container, container_format, nullptr, path.c_str()) < 0)
        return refuse_and_remove("out of memory");
    auto* io_buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER_BYTES));
    if (io_buffer)
        e.container->pb = avio_alloc_context(io_buffer, IO_BUFFER_BYTES, 1, &e, nullptr,
                                             Encoder::write_bytes, Encoder::seek_to);
    if (!e.container->pb) {
        av_free(io_buffer);
        return refuse_and_remove("out of memory");
    }
    e.container->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Every compressed frame goes to the file at once.
    e.container->flush_packets = 1;

    e.stream = avformat_new_stream(e.container, nullptr);
    e.codec = avcodec_alloc_context3(codec);
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (!e.stream || !e.codec || !e.frame || !e.packet)
        return refuse_and_remove("out of memory");

    AVRational frame_time = av_d2q(1.0 / format.frames_per_second, 65535);
    e.codec->width = format.width;
    e.codec->height = format.height;
    e.codec->time_base = frame_time;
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
    if (container_format->flags & AVFMT_GLOBALHEADER)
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
                                 ": " + av_error_text(result));

    e.stream->time_base = frame_time;
    e.stream->avg_frame_rate = e.codec->framerate;
    e.stream->r_frame_rate = e.codec->framerate;
    if (avcodec_parameters_from_context(e.stream->codecpar, e.codec) < 0)
        return refuse_and_remove("out of memory");

    e.frame->format = e.codec->pix_fmt;
    e.frame->width = format.width;
    e.frame->height = format.height;
    if (av_frame_get_buffer(e.frame, 0) < 0)
        return refuse_and_remove("out of memory");
    e.scaler = sws_getContext(format.width, format.height, AV_PIX_FMT_BGR24, format.width,
                              format.height, e.codec->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!e.scaler)
        return refuse_and_remove("no conversion to the compressor's pixel format");

    AVDictionary* container_options = nullptr;
    if (std::string_view(container_format->name) == "matroska")
        av_dict_set(&container_options, "cluster_time_limit", MATROSKA_CLUSTER_TIME_LIMIT_MS, 0);
    result = avformat_write_header(e.container, &container_options);
    av_dict_free(&container_options);
    if (result >= 0)
        avio_flush(e.container->pb);
    if (result < 0 || e.container->pb->error < 0) {
        int code = e.io_errno ? AVERROR(e.io_errno) : result < 0 ? result : e.container->pb->error;
        return refuse_and_remove(av_error_text(code));
    }
    file->last_sync_tick_ = CLOCK_tick_ms();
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

bool VideoFile::encode(const AVFrame* frame)
{
    Encoder& e = *encoder_;
    int result = avcodec_send_frame(e.codec, frame);
    if (result < 0 && result != AVERROR_EOF) {
        fail(av_error_text(result));
        return false;
    }
    for (;;) {
        result = avcodec_receive_packet(e.codec, e.packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            break;
        if (result < 0) {
            fail(av_error_text(result));
            return false;
        }
        av_packet_rescale_ts(e.packet, e.codec->time_base, e.stream->time_base);
        e.packet->stream_index = e.stream->index;
        result = av_write_frame(e.container, e.packet);
        av_packet_unref(e.packet);
        if (result < 0 || e.container->pb->error < 0 || e.io_errno != 0) {
            int code = e.io_errno ? AVERROR(e.io_errno) : result < 0 ? result : e.container->pb->error;
            fail(av_error_text(code));
            return false;
        }
    }
    return true;
}

bool VideoFile::write(const cv::Mat& picture)
{
    Encoder& e = *encoder_;
    if (failed() || finished_)
        return false;
    if (picture.type() != CV_8UC3 || picture.cols != e.codec->width || picture.rows != e.codec->height)
        return true;  // not a frame of this file; nothing to write
    if (av_frame_make_writable(e.frame) < 0) {
        fail("out of memory");
        return false;
    }
    const std::uint8_t* source[1] = {picture.data};
    const int source_stride[1] = {static_cast<int>(picture.step[0])};
    sws_scale(e.scaler, source, source_stride, 0, picture.rows, e.frame->data, e.frame->linesize);
    e.frame->pts = frames_written_.load();
    if (!encode(e.frame))
        return false;
    ++frames_written_;

    std::uint32_t now = CLOCK_tick_ms();
    if (now - last_sync_tick_ >= SYNC_INTERVAL_MS) {
        last_sync_tick_ = now;
        if (::fdatasync(e.fd) != 0 && errno != EINVAL) {
            fail(std::strerror(errno));
            return false;
        }
    }
    return true;
}

bool VideoFile::finish()
{
    if (finished_)
        return !failed();
    finished_ = true;
    Encoder& e = *encoder_;
    // After a failed write the file is left as it is: complete up to the
    // last frame that reached it, like a file cut short by a crash.
    if (!failed() && encode(nullptr)) {
        int result = av_write_trailer(e.container);
        if (result < 0 || e.container->pb->error < 0 || e.io_errno != 0)
            fail(av_error_text(e.io_errno ? AVERROR(e.io_errno) : result < 0 ? result : e.container->pb->error));
    }
    if (e.fd >= 0) {
        if (::fdatasync(e.fd) != 0 && errno != EINVAL)
            fail(std::strerror(errno));
        if (::close(e.fd) != 0)
            fail(std::strerror(errno));
        e.fd = -1;
    }
    return !failed();
}
