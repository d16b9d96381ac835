#include "record/output_file.hpp"

#include "core/clock.hpp"
#include "record/ffmpeg_io.hpp"
#include "record/record_settings.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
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

// The tag that says, in the log's own date format, when the first frame was
// taken, so the log can be laid on the video's timeline.
constexpr const char* FIRST_FRAME_TAG = "FIRST_FRAME_TIME";

bool is_one_of(const AVOutputFormat* format, std::initializer_list<std::string_view> names)
{
    for (std::string_view name : names)
        if (format->name == name)
            return true;
    return false;
}

}  // namespace

struct OutputFile::Parts {
    int fd = -1;
    int io_errno = 0;  // errno of the first failed write, seek or sync
    AVFormatContext* container = nullptr;

    ~Parts()
    {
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
        auto* self = static_cast<Parts*>(opaque);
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
        auto* self = static_cast<Parts*>(opaque);
        if (whence & AVSEEK_SIZE) {
            struct stat status {};
            return ::fstat(self->fd, &status) == 0 ? status.st_size : AVERROR(errno);
        }
        off_t position = ::lseek(self->fd, offset, whence & ~AVSEEK_FORCE);
        return position < 0 ? AVERROR(errno) : position;
    }
};

OutputFile::OutputFile(std::unique_ptr<Parts> parts, std::string path) : parts_(std::move(parts)), path_(std::move(path))
{
}

OutputFile::~OutputFile()
{
    if (!closed_)
        finish(begun_);
}

std::unique_ptr<OutputFile> OutputFile::create(const std::string& path, std::string* why)
{
    auto refuse = [&](std::string reason) -> std::unique_ptr<OutputFile> {
        if (why)
            *why = std::move(reason);
        return nullptr;
    };
    const AVOutputFormat* format = RECORD_container_for(path);
    if (!format)
        return refuse("no video file format on this machine");
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        return refuse(std::strerror(EISDIR));
    auto parts = std::make_unique<Parts>();
    parts->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (parts->fd < 0)
        return refuse(std::strerror(errno));
    auto file = std::make_unique<OutputFile>(std::move(parts), path);
    Parts& p = *file->parts_;
    auto refuse_and_remove = [&](std::string reason) {
        file->remove();
        return refuse(std::move(reason));
    };
    if (avformat_alloc_output_context2(&p.container, format, nullptr, path.c_str()) < 0)
        return refuse_and_remove("out of memory");
    auto* io_buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER_BYTES));
    if (io_buffer)
        p.container->pb = avio_alloc_context(io_buffer, IO_BUFFER_BYTES, 1, &p, nullptr, Parts::write_bytes,
                                             Parts::seek_to);
    if (!p.container->pb) {
        av_free(io_buffer);
        return refuse_and_remove("out of memory");
    }
    p.container->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Every compressed frame goes to the file at once.
    p.container->flush_packets = 1;
    return file;
}

const AVOutputFormat* OutputFile::format() const { return parts_->container->oformat; }

bool OutputFile::keeps_frame_times() const { return RECORD_format_keeps_frame_times(format()->name); }

bool OutputFile::wants_global_header() const { return (format()->flags & AVFMT_GLOBALHEADER) != 0; }

AVStream* OutputFile::add_stream(const AVCodecContext* codec)
{
    AVStream* stream = avformat_new_stream(parts_->container, nullptr);
    if (stream == nullptr || avcodec_parameters_from_context(stream->codecpar, codec) < 0)
        return nullptr;
    stream->time_base = codec->time_base;
    // Matroska keeps Opus's delay (its first samples, which a player drops)
    // as a CodecDelay that readers take off every time stamp; the muxer
    // writes the delay but leaves the stamps, which begin that much before
    // zero. They go in shifted by it, so the first sound heard is at its
    // own time.
    std::int64_t offset = 0;
    if (codec->codec_id == AV_CODEC_ID_OPUS && is_one_of(format(), {"matroska", "webm"}))
        offset = codec->initial_padding;
    offsets_.resize(static_cast<std::size_t>(stream->index) + 1, 0);
    offsets_[static_cast<std::size_t>(stream->index)] = offset;
    return stream;
}

std::string OutputFile::write_error(int result) const
{
    const Parts& p = *parts_;
    int code = p.io_errno ? AVERROR(p.io_errno) : result < 0 ? result : p.container->pb->error;
    return RECORD_av_error_text(code);
}

std::string OutputFile::begin(const WallClockTime& first_frame)
{
    Parts& p = *parts_;
    std::tm utc{};
    gmtime_r(&first_frame.seconds, &utc);
    char creation[96];
    std::snprintf(creation, sizeof creation, "%04d-%02d-%02dT%02d:%02d:%02d.%03d000Z", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, first_frame.millisecond);
    av_dict_set(&p.container->metadata, "creation_time", creation, 0);
    av_dict_set(&p.container->metadata, FIRST_FRAME_TAG, CLOCK_log_date(CLOCK_local_time(first_frame)).c_str(), 0);

    AVDictionary* options = nullptr;
    if (std::string_view(format()->name) == "matroska")
        av_dict_set(&options, "cluster_time_limit", MATROSKA_CLUSTER_TIME_LIMIT_MS, 0);
    // MP4 keeps tags of its own only when told to.
    if (is_one_of(format(), {"mp4", "mov"}))
        av_dict_set(&options, "movflags", "+use_metadata_tags", 0);
    int result = avformat_write_header(p.container, &options);
    av_dict_free(&options);
    if (result >= 0)
        avio_flush(p.container->pb);
    if (result < 0 || p.container->pb->error < 0 || p.io_errno != 0)
        return write_error(result);
    begun_ = true;
    last_sync_tick_ = CLOCK_tick_ms();
    return {};
}

std::string OutputFile::write(AVPacket* packet, AVStream* stream, const AVCodecContext* codec)
{
    Parts& p = *parts_;
    const std::int64_t offset = offsets_[static_cast<std::size_t>(stream->index)];
    if (offset != 0) {
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts += offset;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts += offset;
    }
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    int result = av_write_frame(p.container, packet);
    av_packet_unref(packet);
    if (result < 0 || p.container->pb->error < 0 || p.io_errno != 0)
        return write_error(result);
    std::uint32_t now = CLOCK_tick_ms();
    if (now - last_sync_tick_ >= SYNC_INTERVAL_MS) {
        last_sync_tick_ = now;
        if (::fdatasync(p.fd) != 0 && errno != EINVAL)
            return std::strerror(errno);
    }
    return {};
}

void OutputFile::add_chapter(std::int64_t start_ms, std::int64_t end_ms, const std::string& title)
{
    AVFormatContext* container = parts_->container;
    auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    if (chapter == nullptr)
        return;
    if (av_dynarray_add_nofree(&container->chapters, reinterpret_cast<int*>(&container->nb_chapters), chapter) < 0) {
        av_free(chapter);
        return;
    }
    chapter->id = container->nb_chapters;
    chapter->time_base = AVRational{1, 1000};
    chapter->start = start_ms;
    chapter->end = end_ms;
    av_dict_set(&chapter->metadata, "title", title.c_str(), 0);
}

std::string OutputFile::finish(bool complete)
{
    if (closed_)
        return {};
    closed_ = true;
    Parts& p = *parts_;
    std::string error;
    if (complete && begun_) {
        int result = av_write_trailer(p.container);
        if (result < 0 || p.container->pb->error < 0 || p.io_errno != 0)
            error = write_error(result);
    }
    if (p.fd >= 0) {
        if (::fdatasync(p.fd) != 0 && errno != EINVAL && error.empty())
            error = std::strerror(errno);
        if (::close(p.fd) != 0 && error.empty())
            error = std::strerror(errno);
        p.fd = -1;
    }
    return error;
}

void OutputFile::remove()
{
    closed_ = true;
    if (parts_->fd >= 0) {
        ::close(parts_->fd);
        parts_->fd = -1;
    }
    ::unlink(path_.c_str());
}
