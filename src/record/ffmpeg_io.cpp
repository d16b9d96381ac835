/*
 * Sends one frame, then drains the compressor, so a call may hand on packets of earlier frames,
 * several packets, or none.
 */
#include "record/ffmpeg_io.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

std::string RECORD_av_error_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool RECORD_compress(AVCodecContext* codec, const AVFrame* frame, AVPacket* packet, const PacketSink& sink,
                     std::string* why)
{
    auto refuse = [why](int code) {
        if (why)
            *why = RECORD_av_error_text(code);
        return false;
    };
    // The end of the stream sent a second time is no fault.
    int result = avcodec_send_frame(codec, frame);
    if (result < 0 && result != AVERROR_EOF)
        return refuse(result);
    for (;;) {
        result = avcodec_receive_packet(codec, packet);
        // EAGAIN means the compressor wants another frame first, EOF that it is fully drained;
        // both end the call well.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return refuse(result);
        if (!sink(packet))
            return false;
    }
}
