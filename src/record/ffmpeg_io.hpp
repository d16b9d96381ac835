// What the file's parts share of FFmpeg: its error text, and the way a
// compressor's packets are handed on to the file.
#pragma once

#include <functional>
#include <string>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// FFmpeg's own words for one of its error codes.
std::string RECORD_av_error_text(int code);

// Takes one compressed packet into the file; false when it could not.
using PacketSink = std::function<bool(AVPacket* packet)>;

// Sends `frame` to the compressor (null: the end of the stream, so that it
// gives up what it still holds) and hands every packet that is ready to
// `sink`, using `packet` as its buffer. False when the compressor failed,
// with FFmpeg's reason in `why`, or when the sink refused a packet (`why`
// untouched: the sink knows its own reason).
bool RECORD_compress(AVCodecContext* codec, const AVFrame* frame, AVPacket* packet, const PacketSink& sink,
                     std::string* why = nullptr);
