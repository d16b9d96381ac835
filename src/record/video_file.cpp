#include "record/video_file.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

VideoFile::VideoFile(Key) {}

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
    // A format that can make no pictures touches no file.
    if (std::string reason = PictureEncoder::check(format); !reason.empty())
        return refuse(std::move(reason));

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

    std::string encoder_why;
    file->picture_ = PictureEncoder::open(format, {file->keeps_frame_times_, output.wants_global_header()},
                                          &encoder_why);
    if (!file->picture_)
        return refuse_and_remove(encoder_why);
    file->picture_stream_ = output.add_stream(file->picture_->context());
    if (!file->picture_stream_)
        return refuse_and_remove("out of memory");
    file->picture_stream_->avg_frame_rate = file->picture_->context()->framerate;
    file->picture_stream_->r_frame_rate = file->picture_->context()->framerate;

    if (format.sound) {
        file->sound_ = SoundEncoder::open(*format.sound, output.wants_global_header(), &encoder_why);
        if (!file->sound_)
            return refuse_and_remove(encoder_why);
        file->sound_stream_ = output.add_stream(file->sound_->context());
        if (!file->sound_stream_)
            return refuse_and_remove("out of memory");
    }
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

bool VideoFile::begun_or_begin_now()
{
    return output_->begun() || begin(CLOCK_wall_clock_at(CLOCK_monotonic_us()));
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

PacketSink VideoFile::picture_sink()
{
    return [this](AVPacket* packet) { return write_packet(packet, picture_stream_, picture_->context()); };
}

PacketSink VideoFile::sound_sink()
{
    return [this](AVPacket* packet) { return write_packet(packet, sound_stream_, sound_->context()); };
}

bool VideoFile::write(const cv::Mat& picture, std::optional<std::int64_t> time_ms)
{
    if (failed() || finished_)
        return false;
    if (!picture_->fits(picture))
        return true;  // not a frame of this file; nothing to write
    if (!begun_or_begin_now())
        return false;
    std::string why;
    if (!picture_->add(picture, time_ms, picture_sink(), &why)) {
        fail(why);  // a packet the file refused has failed it with its own reason already
        return false;
    }
    ++frames_written_;
    return true;
}

bool VideoFile::write_sound(const std::int16_t* samples, std::int64_t frames)
{
    if (!sound_ || failed() || finished_ || frames <= 0)
        return !failed();
    if (!begun_or_begin_now())
        return false;
    if (!sound_->add(samples, frames, sound_sink()))
        fail("the sound compressor failed");
    return !failed();
}

bool VideoFile::write_silence(std::int64_t frames)
{
    if (!sound_ || failed() || finished_ || frames <= 0)
        return !failed();
    if (!begun_or_begin_now())
        return false;
    if (!sound_->add_silence(frames, sound_sink()))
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
    std::string why;
    bool complete = !failed() && begun_or_begin_now();
    if (complete && !picture_->flush(picture_sink(), &why)) {
        fail(why);
        complete = false;
    }
    if (complete && sound_ && !sound_->flush(sound_sink())) {
        fail("the sound compressor failed");
        complete = false;
    }
    finished_ = true;
    std::string error = output_->finish(complete && !failed());
    if (!error.empty())
        fail(error);
    return !failed();
}
