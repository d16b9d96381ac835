/*
 * Defines the configuration keys for recording picture and sound, reads them into two plain
 * records, and checks those records against the video file's name. Reading judges nothing; the
 * check functions do, and they stop at the first bad value, print an error naming its key and
 * return false. Both codec choices start from the container guessed from the file name, then ask
 * FFmpeg whether an encoder exists and whether the container can hold its output. The frame
 * interval also yields two figures here: the file's nominal rate and the recording thread's pace.
 */
#include "record/record_settings.hpp"

#include "record/sound_encoder.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// The reader compares this with 1, so any other whole number, 2 or -1 included, leaves recording
// off.
const ConfigKey USE{.name = "RECORD_USE",
                    .accepts = "a whole number",
                    .description = "1: record the composed picture into the video file (named on the command line, "
                                   "or the drive's `.mkv` with `--drives`)"};
const ConfigKey CODEC{.name = "RECORD_CODEC",
                      .accepts = "empty, or a four-character code",
                      .description = "the compressor: `MJPG`, `X264`/`H264`/`avc1`, `FFV1`, `XVID`, or empty for "
                                     "the default of the file's extension (H.264 in `.mkv` and `.mp4`, Motion JPEG "
                                     "otherwise); one no installed encoder handles or the file type cannot hold is "
                                     "refused at start (see [the compressor](recording.md#the-compressor))"};
const ConfigKey SIZE_X{.name = "RECORD_SIZE_X",
                       .range = PICTURE_SIDE_RANGE,
                       .description = "frame width of the video file (H.264 wants even numbers); checked when "
                                      "recording"};
const ConfigKey SIZE_Y{.name = "RECORD_SIZE_Y",
                       .range = PICTURE_SIDE_RANGE,
                       .description = "frame height of the video file (H.264 wants even numbers); checked when "
                                      "recording"};
// Besides 0 (as fast as possible): the pacing counts whole milliseconds, and
// a file's rate is a fraction a player must be able to read.
const ConfigKey FPS{.name = "RECORD_FPS",
                    .range = KeyRange{RECORD_MIN_INTERVAL_MS, RECORD_MAX_INTERVAL_MS, "interval", "ms"},
                    .accepts = "or 0",
                    .description = "interval between recorded frames, ms, and may have a fraction (40 is 25 frames "
                                   "a second, 33.3 gives 30.03); 0: as fast as the compressor takes frames, the file "
                                   "marked 1000 frames a second; a negative value is refused"};
// A second recording, which files define and nothing reads.
const ConfigKey SECOND_USE{.name = "RECORD_0_USE", .accepts = "any", .description = "required but not used"};

// What any of the compressors can be given, whether or not it lists its
// rates (PCM takes any): sound devices and their servers run from 8 kHz to
// 192 kHz, and a rate far beyond makes buffers no machine holds.
constexpr KeyRange SOUND_RATE_RANGE{8000, 192000, "rate", "Hz"};
// Far above what any of them is asked for (PCM at 192 kHz stereo is 6144),
// and below where the bit rate in bit/s leaves a 32-bit number.
constexpr KeyRange SOUND_BITRATE_RANGE{0, 10000, "bit rate", "kbit/s"};

const ConfigKey MIC_USE{.name = "MIC_USE",
                        .accepts = "a whole number",
                        .description = "1: record the microphone into the video file (with `RECORD_USE` 1; not in "
                                       "an `.avi` file)"};
const ConfigKey MIC_CODEC{.name = "MIC_CODEC",
                          .accepts = "empty, `AAC`, `OPUS`, `MP3` or `PCM` (any case)",
                          .description = "the sound's compressor; empty: Opus in `.mkv`, AAC in `.mp4`"};
// The accepted range is written out from the same constant that the check uses, so the text and
// the test cannot drift apart.
const ConfigKey MIC_SAMPLING{.name = "MIC_SAMPLING",
                             .accepts = KEY_range_text(SOUND_RATE_RANGE) + ", or empty or 0",
                             .description = "samples per second; empty or 0: 48000. Opus takes 8000, 12000, 16000, "
                                            "24000 and 48000"};
// The range starts at 0 because 0 is a valid answer here, meaning that no bit rate is asked for.
const ConfigKey MIC_BITRATE{.name = "MIC_BITRATE",
                            .accepts = KEY_range_text(SOUND_BITRATE_RANGE) + ", or empty",
                            .description = "the sound's bit rate; empty or 0: the compressor's own choice. PCM has "
                                           "none"};
const ConfigKey MIC_CHANNEL{.name = "MIC_CHANNEL",
                            .accepts = "1 or 2",
                            .description = "1 (mono) or 2 (stereo); anything else is refused when recording sound"};

// The extension in lower case with its dot, or empty: "Clip.MKV" gives ".mkv".
std::string lower_extension(const std::string& path)
{
    auto slash = path.find_last_of('/');
    auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "/data.d/video" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string extension = path.substr(dot);
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast to unsigned char.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// A four-character code as the containers know it (AVI and QuickTime tags),
// or else as a codec name ("FFV1" is also the name "ffv1").
AVCodecID codec_of_fourcc(const std::string& code, const AVOutputFormat* container)
{
    // Reads four characters without testing the length; the caller has made sure there are exactly
    // four.
    unsigned tag = MKTAG(code[0], code[1], code[2], code[3]);
    // The container's own table goes first, so that a code means what this file type takes it to
    // mean.
    if (container && container->codec_tag) {
        AVCodecID id = av_codec_get_id(container->codec_tag, tag);
        if (id != AV_CODEC_ID_NONE)
            return id;
    }
    // Next come the general AVI and QuickTime tables, for containers with no table of their own or
    // without this code; the null ends the list.
    const AVCodecTag* const common_tags[] = {avformat_get_riff_video_tags(),
                                             avformat_get_mov_video_tags(), nullptr};
    AVCodecID id = av_codec_get_id(common_tags, tag);
    if (id != AV_CODEC_ID_NONE)
        return id;
    std::string name;
    for (char c : code)
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(name.c_str());
    // Sound codecs have four-letter names too: "FLAC" would be found as "flac", and the type test
    // turns it away.
    return descriptor && descriptor->type == AVMEDIA_TYPE_VIDEO ? descriptor->id : AV_CODEC_ID_NONE;
}

// Callers may pass no place for the reason, as RECORD_choose_codec does by default.
void set_reason(std::string* why, std::string text)
{
    if (why)
        *why = std::move(text);
}

}  // namespace

// Settles on a codec first, from the extension or the four characters, then puts either kind of
// choice through the same two tests, so that a default can be refused as well. The label follows
// the choice into the messages.
std::optional<VideoCodecChoice> RECORD_choose_codec(const std::string& record_codec,
                                                    const std::string& video_path,
                                                    std::string* why)
{
    const AVOutputFormat* container = RECORD_container_for(video_path);
    VideoCodecChoice choice;
    if (record_codec.empty()) {
        std::string extension = lower_extension(video_path);
        // Decided by the extension and not by the container, so ".mov" or a name without an
        // extension gets Motion JPEG.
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
    // Knowing a code is not enough: FFmpeg can recognise a codec for which the installed build has
    // no encoder.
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

// The result belongs to FFmpeg and is never freed. It can still be null if the FFmpeg build has no
// AVI writer, which is why the callers here test it.
const AVOutputFormat* RECORD_container_for(const std::string& video_path)
{
    const AVOutputFormat* container = av_guess_format(nullptr, video_path.c_str(), nullptr);
    return container ? container : av_guess_format("avi", nullptr, nullptr);
}

// Compares whole names, which works for output formats because each has a single name. The name
// must not be null.
bool RECORD_format_keeps_frame_times(const char* format_name)
{
    for (const char* name : {"matroska", "webm", "mp4", "mov"})
        if (std::strcmp(format_name, name) == 0)
            return true;
    return false;
}

namespace {

// One row of the table that links the setting's spelling to FFmpeg's codec and to the name shown
// in messages.
struct NamedSoundCodec {
    const char* name;  // as MIC_CODEC writes it
    AVCodecID id;
    const char* label;
};

// Names are in capitals because the setting is put into capitals before it is compared; a new
// entry in small letters would never match.
constexpr NamedSoundCodec SOUND_CODECS[] = {
    {"AAC", AV_CODEC_ID_AAC, "AAC"},
    {"OPUS", AV_CODEC_ID_OPUS, "Opus"},
    {"MP3", AV_CODEC_ID_MP3, "MP3"},
    {"PCM", AV_CODEC_ID_PCM_S16LE, "PCM"},
};

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Prints the error for the key and returns false, so that a check can report and leave in one
// statement.
bool refuse(const ConfigKey& key, const std::string& reason)
{
    SETTINGS_print_value_error(ValueError{key.name, reason});
    return false;
}

// "8000, 12000, ..." of a compressor's rates, or empty when it takes any.
std::string rates_of(const AVCodec* codec, int rate_hz, bool& taken)
{
    // A null list means the compressor names no limits, so every rate counts as taken and the
    // returned text is empty.
    taken = codec->supported_samplerates == nullptr;
    std::string list;
    // FFmpeg ends the list with 0. The loop goes on after a match because the full list is wanted
    // for the message.
    for (const int* rate = codec->supported_samplerates; rate != nullptr && *rate != 0; ++rate) {
        taken = taken || *rate == rate_hz;
        list += (list.empty() ? "" : ", ") + std::to_string(*rate);
    }
    return list;
}

}  // namespace

// Works like the choice of the picture's codec, but by name: the setting, or the container's
// default, is looked up in SOUND_CODECS and then tested for an encoder and for a place in the
// container.
std::optional<SoundCodecChoice> RECORD_choose_sound_codec(const std::string& mic_codec,
                                                          const std::string& video_path, std::string* why)
{
    const AVOutputFormat* container = RECORD_container_for(video_path);
    std::string name = upper(mic_codec);
    // If there is no container either, the name stays empty, matches no entry and ends in the
    // refusal at the bottom.
    if (name.empty() && container != nullptr)
        name = std::strcmp(container->name, "matroska") == 0 || std::strcmp(container->name, "webm") == 0 ? "OPUS"
                                                                                                           : "AAC";
    for (const NamedSoundCodec& codec : SOUND_CODECS) {
        if (name != codec.name)
            continue;
        if (!avcodec_find_encoder(codec.id)) {
            set_reason(why, std::string("no encoder for ") + codec.label + " on this machine");
            return std::nullopt;
        }
        // Only 0 is a clear no. A negative answer means FFmpeg cannot tell, and the choice is let
        // through.
        if (container && avformat_query_codec(container, codec.id, FF_COMPLIANCE_NORMAL) == 0) {
            set_reason(why, std::string(codec.label) + " cannot be stored in " + container->name + " files");
            return std::nullopt;
        }
        return SoundCodecChoice{codec.id, codec.label};
    }
    set_reason(why, "\"" + mic_codec + "\" is none of AAC, OPUS, MP3 and PCM");
    return std::nullopt;
}

// Goes from the file type through each single value to a trial run of the compressor. The order
// matters: later steps rely on a codec that was found and on numbers already known to be in range.
bool RECORD_check_sound_settings(const SoundSettings& settings, const char* video_path)
{
    // A null path becomes an empty one, for which the container falls back to AVI, and sound is
    // then refused.
    const std::string path = video_path ? video_path : "";
    const AVOutputFormat* container = RECORD_container_for(path);
    if (container == nullptr || !RECORD_format_keeps_frame_times(container->name))
        return refuse(MIC_USE, std::string("sound needs a file that keeps each frame's time, such as "
                                                   ".mkv or .mp4: ") +
                                           (container ? container->name : "such") +
                                           " files cannot keep it in step with a picture of varying pace");
    std::string why;
    auto codec = RECORD_choose_sound_codec(settings.codec, path, &why);
    if (!codec)
        return refuse(MIC_CODEC, why);
    if (settings.channels != 1 && settings.channels != 2)
        return refuse(MIC_CHANNEL, settings.channels_text + " is neither 1 nor 2");
    // Must come before rate_hz() is used, since that turns a negative number into the default: -5
    // would otherwise pass as 48000.
    if (settings.sampling_hz < 0)
        return refuse(MIC_SAMPLING, settings.sampling_text + " is no rate in Hz");
    // Tests the rate that will really be used, so an empty setting is checked as 48000 Hz.
    if (!KEY_in_range(SOUND_RATE_RANGE, settings.rate_hz()))
        return refuse(MIC_SAMPLING, KEY_range_reason(SOUND_RATE_RANGE, std::to_string(settings.rate_hz()) + " Hz"));
    bool taken = false;
    // The encoder cannot be null here, as RECORD_choose_sound_codec has already looked it up.
    std::string rates = rates_of(avcodec_find_encoder(static_cast<AVCodecID>(codec->codec_id)), settings.rate_hz(),
                                 taken);
    // Opus at 44100 Hz ends here: the rate is within the general range but not in the encoder's
    // list, which the message shows.
    if (!taken)
        return refuse(MIC_SAMPLING, std::to_string(settings.rate_hz()) + " Hz is not a rate " +
                                                codec->label + " takes: " + rates);
    // The range below would catch a negative number too; this gives it a reason of its own.
    if (settings.bitrate_kbps < 0)
        return refuse(MIC_BITRATE, settings.bitrate_text + " is no bit rate in kbit/s");
    if (!KEY_in_range(SOUND_BITRATE_RANGE, settings.bitrate_kbps))
        return refuse(MIC_BITRATE, KEY_range_reason(SOUND_BITRATE_RANGE, settings.bitrate_text));
    // From kbit/s to bit/s: 128 becomes 128000. The range check keeps the product at 10000000 or
    // less, well within an int, and 0 stays 0.
    SoundFormat format{codec->codec_id, codec->label, settings.rate_hz(), settings.channels,
                       settings.bitrate_kbps * 1000};
    // Really opens the compressor, because values that are fine one by one can still be refused
    // together. The encoder is not kept.
    if (!SoundEncoder::open(format, true, &why))
        return refuse(settings.bitrate_kbps > 0 ? MIC_BITRATE : MIC_CODEC, why);
    return true;
}

// The fraction is cut off: 33.3 gives 33. Zero, negative numbers and NaN all fail the comparison
// and give 1.
std::uint32_t RECORD_pace_interval_ms(double interval_ms)
{
    if (!(interval_ms >= 1.0))
        return 1;
    // The limit is applied before the conversion, because a double too large for 32 bits has no
    // defined result when converted.
    return static_cast<std::uint32_t>(std::min(interval_ms, RECORD_MAX_INTERVAL_MS));
}

// Uses the interval with its fraction, unlike the pace: 40 gives 25 and 33.3 gives about 30.03.
// Zero, negative numbers and NaN get the fixed rate, so there is no division by zero.
double RECORD_nominal_rate(double interval_ms)
{
    if (!(interval_ms > 0.0))
        return RECORD_RATE_WITHOUT_INTERVAL;
    return 1000.0 / interval_ms;
}

bool RECORD_check_settings(const RecordSettings& settings, const char* video_path)
{
    // Width and height go through the same test, each paired with its key so that the error names
    // the right one.
    for (auto [key, side] : {std::pair{&SIZE_X, settings.width}, std::pair{&SIZE_Y, settings.height}})
        if (auto refused = KEY_refusal(*key, side, std::to_string(side))) {
            SETTINGS_print_value_error(*refused);
            return false;
        }
    double interval_ms = settings.interval_ms;
    // NaN and infinity are caught by isfinite; a NaN would slip past the comparison with 0.
    if (interval_ms < 0.0 || !std::isfinite(interval_ms)) {
        // A negative interval would stall the pacing after the first frame
        // and give the file a negative rate.
        return refuse(FPS, settings.interval_text + " is no interval in ms");
    }
    // Zero lies outside the range but is allowed, so it skips this test. An interval of 0.5 is
    // refused with "0.5 is neither 0 nor an interval from 1 to 600000 ms".
    if (interval_ms != 0.0 && !KEY_in_range(*FPS.range, interval_ms)) {
        char range[128];
        std::snprintf(range, sizeof range, " is neither 0 nor an interval from %g to %g %s", FPS.range->low,
                      FPS.range->high, FPS.range->unit);
        return refuse(FPS, settings.interval_text + range);
    }
    std::string why;
    // Only the verdict counts here; the chosen codec is dropped. A null path is treated as a name
    // without an extension.
    if (!RECORD_choose_codec(settings.codec, video_path ? video_path : "", &why))
        return refuse(CODEC, why);
    return true;
}

// The table is built on the first call and the same one is returned afterwards. It takes in the
// keys defined above, so a new key has to be added here as well.
const KeyTable& RECORD_key_table()
{
    static const KeyTable table{USE,     CODEC,     SIZE_X,       SIZE_Y,      FPS,        SECOND_USE,
                                MIC_USE, MIC_CODEC, MIC_SAMPLING, MIC_BITRATE, MIC_CHANNEL};
    return table;
}

// Fills the record without refusing anything, so it may hold values that cannot be recorded until
// RECORD_check_settings has passed it.
RecordSettings RECORD_read_settings(SettingsReader& read, Diagnostics debug)
{
    RecordSettings record;
    record.use = read.integer(USE) == 1;
    record.codec = read.text(CODEC);
    record.width = read.integer(SIZE_X);
    record.height = read.integer(SIZE_Y);
    record.interval_ms = read.real(FPS);
    // The same key is read again as text, so that a refusal can quote what the user wrote and not
    // a reformatted number.
    record.interval_text = read.text(FPS);
    record.debug = debug;
    return record;
}

// As with the picture, nothing is checked here. RECORD_USE is not looked at either, so `use` only
// tells what MIC_USE says.
SoundSettings RECORD_read_sound_settings(SettingsReader& read, Diagnostics debug)
{
    SoundSettings sound;
    sound.use = read.integer(MIC_USE) == 1;
    sound.codec = read.text(MIC_CODEC);
    sound.sampling_hz = read.integer(MIC_SAMPLING);
    sound.bitrate_kbps = read.integer(MIC_BITRATE);
    sound.channels = read.integer(MIC_CHANNEL);
    // Empty and 0 count as the same number for the rate and the bit rate; the texts keep the
    // user's own spelling for the messages.
    sound.sampling_text = read.text(MIC_SAMPLING);
    sound.bitrate_text = read.text(MIC_BITRATE);
    sound.channels_text = read.text(MIC_CHANNEL);
    sound.debug = debug;
    return sound;
}
