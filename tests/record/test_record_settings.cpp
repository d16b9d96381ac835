// The choice of compressor and frame rate from the recording settings, and
// the start-up check that refuses settings that cannot make a recording.
#include "record/record_settings.hpp"
#include "record_test_support.hpp"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace {

TEST(RecordCodec, ChosenByCodeOrByTheFileNameExtension)
{
    struct Case {
        const char* legend;
        const char* record_codec;
        const char* video_path;
        AVCodecID expected;
    };
    const Case cases[] = {
        {"empty code, .mkv: H.264 in Matroska", "", "run.mkv", AV_CODEC_ID_H264},
        {"extension in capitals", "", "/media/card/RUN.MKV", AV_CODEC_ID_H264},
        {"empty code, .mp4: H.264", "", "run.mp4", AV_CODEC_ID_H264},
        {"empty code, .avi: MJPG", "", "run.avi", AV_CODEC_ID_MJPEG},
        {"any other extension: MJPG", "", "run.mov", AV_CODEC_ID_MJPEG},
        {"a dot in a folder name is no extension", "", "/media/run.mkv/clip", AV_CODEC_ID_MJPEG},
        {"MJPG in Matroska", "MJPG", "run.mkv", AV_CODEC_ID_MJPEG},
        {"X264 (an AVI tag) in AVI", "X264", "run.avi", AV_CODEC_ID_H264},
        {"avc1 (a QuickTime tag) in MP4", "avc1", "run.mp4", AV_CODEC_ID_H264},
        {"FFV1, lossless, in Matroska", "FFV1", "run.mkv", AV_CODEC_ID_FFV1},
        {"XVID: MPEG-4 part 2", "XVID", "run.avi", AV_CODEC_ID_MPEG4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        std::string why;
        auto choice = RECORD_choose_codec(c.record_codec, c.video_path, &why);
        ASSERT_TRUE(choice.has_value()) << why;
        EXPECT_EQ(choice->codec_id, c.expected);
    }
}

TEST(RecordCodec, UnusableCodesAreRefusedWithTheReason)
{
    struct Case {
        const char* legend;
        const char* record_codec;
        const char* video_path;
        const char* reason_part;
    };
    const Case cases[] = {
        {"three characters", "H26", "run.mkv", "neither empty nor a four-character code"},
        {"five characters", "MJPEG", "run.mkv", "neither empty nor a four-character code"},
        {"a code no codec has", "ZZZZ", "run.mkv", "no known four-character code"},
        {"a codec the container cannot hold", "MJPG", "run.webm", "cannot be stored in webm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        std::string why;
        EXPECT_FALSE(RECORD_choose_codec(c.record_codec, c.video_path, &why).has_value());
        EXPECT_NE(why.find(c.reason_part), std::string::npos) << why;
    }
}

TEST(RecordRate, NominalRateIsOneThousandOverTheInterval)
{
    struct Case {
        const char* legend;
        double interval_ms;
        double expected_rate;
    };
    const Case cases[] = {
        {"40 ms: 25 frames per second", 40.0, 25.0},
        {"33.3 ms keeps its fraction", 33.3, 1000.0 / 33.3},
        {"0 ms (no wait) gets one frame per tick", 0.0, 1000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        EXPECT_DOUBLE_EQ(RECORD_nominal_rate(c.interval_ms), c.expected_rate);
    }
}

TEST(RecordSettingsCheck, RefusesWithAMessageNamingTheKey)
{
    struct Case {
        const char* legend;
        const char* record_fps;
        const char* record_codec;
        bool accepted;
        const char* output;
    };
    const Case cases[] = {
        {"usable settings print nothing", "33.3", "", true, ""},
        {"no wait between frames is allowed", "0", "MJPG", true, ""},
        {"a negative interval", "-1", "", false,
         "Value error of configuration file : RECORD_FPS (-1 is no interval in ms)\n"},
        {"a code of three characters", "40", "H26", false,
         "Value error of configuration file : RECORD_CODEC (\"H26\" is neither empty nor a "
         "four-character code)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        const RecordSettings settings =
            record_settings({{"RECORD_FPS", c.record_fps}, {"RECORD_CODEC", c.record_codec}, {"RECORD_SIZE_X", "640"},
                             {"RECORD_SIZE_Y", "480"}});
        testing::internal::CaptureStdout();
        bool accepted = RECORD_check_settings(settings, "run.mkv");
        std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(output, c.output);
    }
}

}  // namespace

namespace {

TEST(SoundSettingsCheck, RefusesWhatTheFileOrCompressorCannotTakeNamingTheKey)
{
    struct Case {
        const char* legend;
        const char* video_path;
        std::map<std::string, std::string> keys;
        std::string output;  // empty: accepted
    };
    const std::map<std::string, std::string> good = {
        {"MIC_USE", "1"}, {"MIC_CODEC", ""}, {"MIC_SAMPLING", "48000"}, {"MIC_BITRATE", "64"}, {"MIC_CHANNEL", "1"}};
    auto with = [&good](std::map<std::string, std::string> changes) {
        auto keys = good;
        for (const auto& [key, value] : changes)
            keys[key] = value;
        return keys;
    };
    const std::string refusal = "Value error of configuration file : ";
    const Case cases[] = {
        {"Opus in Matroska by default", "run.mkv", good, ""},
        {"AAC in MP4 by default, 44.1 kHz stereo", "run.mp4", with({{"MIC_SAMPLING", "44100"}, {"MIC_CHANNEL", "2"}}), ""},
        {"names in any case; an empty rate is 48 kHz", "run.mkv", with({{"MIC_CODEC", "mp3"}, {"MIC_SAMPLING", ""}}), ""},
        {"PCM in Matroska, any rate", "run.mkv", with({{"MIC_CODEC", "PCM"}, {"MIC_SAMPLING", "22050"}}), ""},
        {"no bit rate: the compressor's own", "run.mkv", with({{"MIC_BITRATE", "0"}}), ""},
        {"AVI cannot keep sound in step", "run.avi", good,
         refusal + "MIC_USE (sound needs a file that keeps each frame's time, such as .mkv or .mp4: avi files "
                   "cannot keep it in step with a picture of varying pace)\n"},
        {"an unknown compressor", "run.mkv", with({{"MIC_CODEC", "FLAC"}}),
         refusal + "MIC_CODEC (\"FLAC\" is none of AAC, OPUS, MP3 and PCM)\n"},
        {"PCM in MP4", "run.mp4", with({{"MIC_CODEC", "PCM"}}),
         refusal + "MIC_CODEC (PCM cannot be stored in mp4 files)\n"},
        {"three channels", "run.mkv", with({{"MIC_CHANNEL", "3"}}), refusal + "MIC_CHANNEL (3 is neither 1 nor 2)\n"},
        {"no channel count", "run.mkv", with({{"MIC_CHANNEL", ""}}), refusal + "MIC_CHANNEL ( is neither 1 nor 2)\n"},
        {"44.1 kHz is no Opus rate (the sample files have it)", "run.mkv", with({{"MIC_SAMPLING", "44100"}}),
         refusal + "MIC_SAMPLING (44100 Hz is not a rate Opus takes: 48000, 24000, 16000, 12000, 8000)\n"},
        {"a negative rate", "run.mkv", with({{"MIC_SAMPLING", "-1"}}), refusal + "MIC_SAMPLING (-1 is no rate in Hz)\n"},
        {"a negative bit rate", "run.mkv", with({{"MIC_BITRATE", "-5"}}),
         refusal + "MIC_BITRATE (-5 is no bit rate in kbit/s)\n"},
        // A rate or bit rate no compressor could use, even PCM that lists no
        // rates: refused before any buffer is made for it.
        {"PCM at 1 Hz", "run.mkv", with({{"MIC_CODEC", "PCM"}, {"MIC_SAMPLING", "1"}}),
         refusal + "MIC_SAMPLING (1 Hz is no rate from 8000 to 192000 Hz)\n"},
        {"PCM at 1e8 Hz, read as 1 like any whole number", "run.mkv", with({{"MIC_CODEC", "PCM"}, {"MIC_SAMPLING", "1e8"}}),
         refusal + "MIC_SAMPLING (1 Hz is no rate from 8000 to 192000 Hz)\n"},
        {"PCM at 100 MHz", "run.mkv", with({{"MIC_CODEC", "PCM"}, {"MIC_SAMPLING", "100000000"}}),
         refusal + "MIC_SAMPLING (100000000 Hz is no rate from 8000 to 192000 Hz)\n"},
        {"a bit rate beyond 32 bits in bit/s", "run.mkv", with({{"MIC_BITRATE", "4294968"}}),
         refusal + "MIC_BITRATE (4294968 is no bit rate from 0 to 10000 kbit/s)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        const SoundSettings settings = sound_settings(c.keys);
        testing::internal::CaptureStdout();
        bool accepted = RECORD_check_sound_settings(settings, c.video_path);
        std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(accepted, c.output.empty());
        EXPECT_EQ(output, c.output);
    }
}

TEST(SoundSettingsCheck, ABitRateTheCompressorRefusesIsNamed)
{
    const SoundSettings settings =
        sound_settings({{"MIC_USE", "1"}, {"MIC_CODEC", ""}, {"MIC_SAMPLING", "48000"}, {"MIC_BITRATE", "9999"},
                        {"MIC_CHANNEL", "1"}});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RECORD_check_sound_settings(settings, "run.mkv"));
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.rfind("Value error of configuration file : MIC_BITRATE (libopus refuses 48000 Hz, 1 channel(s), "
                           "9999 kbit/s: ",
                           0),
              0u)
        << output;
}

}  // namespace
