#include "record/record_settings.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

std::string lower_extension(const std::string& path)
{
    auto slash = path.find_last_of('/');
    auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string extension = path.substr(dot);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// A four-character code as the containers know it (AVI and QuickTime tags),
// or else as a codec name ("FFV1" is also the name "ffv1").
AVCodecID codec_of_fourcc(const std::string& code, const AVOutputFormat* container)
{
    unsigned tag = MKTAG(code[0], code[1], code[2], code[3]);
    if (container && container->codec_tag) {
        AVCodecID id = av_codec_get_id(container->codec_tag, tag);
        if (id != AV_CODEC_ID_NONE)
            return id;
    }
    const AVCodecTag* const common_tags[] = {avformat_get_riff_video_tags(),
                                             avformat_get_mov_video_tags(), nullptr};
    AVCodecID id = av_codec_get_id(common_tags, tag);
    if (id != AV_CODEC_ID_NONE)
        return id;
    std::string name;
    for (char c : code)
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(name.c_str());
    return descriptor && descriptor->type == AVMEDIA_TYPE_VIDEO ? descriptor->id : AV_CODEC_ID_NONE;
}

void set_reason(std::string* why, std::string text)
{
    if (why)
        *why = std::move(text);
}

}  // namespace

std::optional<VideoCodecChoice> RECORD_choose_codec(const std::string& record_codec,
                                                    const std::string& video_path,
                                                    std::string* why)
{
    const AVOutputFormat* container = av_guess_format(nullptr, video_path.c_str(), nullptr);
    VideoCodecChoice choice;
    if (record_codec.empty()) {
        std::string extension = lower_extension(video_path);
        bool h264 = extension == ".mkv" || extension == ".mp4";
        choice.codec_id = h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MJPEG;
        choice.label = h264 ? "H.264" : "MJPG";
    } else if (record_codec.size() == 4) {
        choice.codec_id = codec_of_fourcc(record_codec, container);
        choice.label = record_codec;
        if (choice.codec_id == AV_CODEC_ID_NONE) {
            set_reason(why, "\"" + record_codec + "\" is no known four-character code");
            return std::nullopt;
        }
    } else {
        set_reason(why, "\"" + record_codec + "\" is neither empty nor a four-character code");
        return std::nullopt;
    }
    auto id = static_cast<AVCodecID>(choice.codec_id);
    if (!avcodec_find_encoder(id)) {
        set_reason(why, "no encoder for " + choice.label + " on this machine");
        return std::nullopt;
    }
    // 0: the container cannot hold it; a negative answer means it does not
    // say, and opening the file will tell.
    if (container && avformat_query_codec(container, id, FF_COMPLIANCE_NORMAL) == 0) {
        set_reason(why, choice.label + " cannot be stored in " + container->name + " files");
        return std::nullopt;
    }
    return choice;
}

double RECORD_nominal_rate(double interval_ms)
{
    if (!(interval_ms > 0.0))
        return RECORD_RATE_WITHOUT_INTERVAL;
    return 1000.0 / interval_ms;
}

bool RECORD_check_settings(const RecordSettings& settings, const char* video_path)
{
    double interval_ms = settings.interval_ms;
    if (interval_ms < 0.0 || !std::isfinite(interval_ms)) {
        // A negative interval would stall the pacing after the first frame
        // and give the file a negative rate.
        std::printf("Value error of configuration file : RECORD_FPS (%s is no interval in ms)\n",
                    settings.interval_text.c_str());
        return false;
    }
    std::string why;
    if (!RECORD_choose_codec(settings.codec, video_path ? video_path : "", &why)) {
        std::printf("Value error of configuration file : RECORD_CODEC (%s)\n", why.c_str());
        return false;
    }
    return true;
}
