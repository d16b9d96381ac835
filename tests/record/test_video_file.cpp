// The video file writer against FFmpeg's own decoders: every frame in
// order with its colours, the nominal rate, what a killed program leaves
// on disk, and a file that stops accepting bytes.
#include "record/video_file.hpp"
#include "record_test_support.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace {

const cv::Size SMALL(320, 240);

std::unique_ptr<VideoFile> create_file(const std::string& path, const char* record_codec,
                                       double frames_per_second, cv::Size size, std::string* why)
{
    auto codec = RECORD_choose_codec(record_codec, path, why);
    if (!codec)
        return nullptr;
    VideoFileFormat format{*codec, frames_per_second, size.width, size.height, std::nullopt};
    return VideoFile::create(path, format, why);
}

struct Format {
    const char* legend;
    const char* name;
    const char* record_codec;
    double tolerance;  // mean difference per channel value a compressor may cause
};

const Format FORMATS[] = {
    {"H.264 in Matroska, the default of .mkv", "clip.mkv", "", 6.0},
    {"H.264 in MP4, the default of .mp4", "clip.mp4", "", 6.0},
    {"MJPG in AVI, the default of .avi", "clip.avi", "", 6.0},
    {"MJPG in QuickTime, the default of other extensions", "clip.mov", "", 6.0},
    {"MJPG in Matroska", "clip.mkv", "MJPG", 6.0},
    {"FFV1 in Matroska, lossless", "clip.mkv", "FFV1", 0.0},
};

TEST(VideoFile, KeepsEveryFrameInOrderWithItsColours)
{
    constexpr int FRAMES = 20;
    for (const Format& f : FORMATS) {
        SCOPED_TRACE(f.legend);
        TempFolder folder;
        std::string path = folder.file(f.name), why;
        auto file = create_file(path, f.record_codec, 25.0, SMALL, &why);
        ASSERT_TRUE(file) << why;
        for (int i = 0; i < FRAMES; ++i)
            ASSERT_TRUE(file->write(numbered_picture(i, SMALL)));
        ASSERT_TRUE(file->finish()) << file->error();
        EXPECT_EQ(file->frames_written(), FRAMES);

        auto pictures = decoded_pictures(path);
        ASSERT_EQ(pictures.size(), static_cast<size_t>(FRAMES));
        for (int i = 0; i < FRAMES; ++i) {
            ASSERT_EQ(pictures[i].size(), SMALL);
            double own = mean_difference(pictures[i], numbered_picture(i, SMALL));
            EXPECT_LE(own, f.tolerance) << "frame " << i;
            // A frame out of place would be closer to a neighbour.
            if (i + 1 < FRAMES) {
                EXPECT_LT(own, mean_difference(pictures[i], numbered_picture(i + 1, SMALL)))
                    << "frame " << i;
            }
        }
    }
}

TEST(VideoFile, StoresTheNominalRate)
{
    struct Case {
        const char* legend;
        double interval_ms;
    };
    const Case cases[] = {
        {"RECORD_FPS 40: 25 frames per second", 40.0},
        {"RECORD_FPS 33.3: 1000 / 33.3", 33.3},
        {"RECORD_FPS 0: one frame per millisecond tick", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        TempFolder folder;
        std::string path = folder.file("rate.mkv"), why;
        double rate = RECORD_nominal_rate(c.interval_ms);
        auto file = create_file(path, "MJPG", rate, SMALL, &why);
        ASSERT_TRUE(file) << why;
        for (int i = 0; i < 3; ++i)
            file->write(numbered_picture(i, SMALL));
        ASSERT_TRUE(file->finish());
        EXPECT_NEAR(nominal_rate_of(path), rate, rate * 0.001);
    }
}

TEST(VideoFile, WhatIsOnDiskBeforeTheEndPlays)
{
    // The file as it stands while recording is what a killed program or a
    // lost process leaves. 75 frames are 3 s at 25 frames per second.
    constexpr int FRAMES = 75;
    struct Case {
        const char* legend;
        const char* name;
        const char* record_codec;
        int least_frames;  // that must play from the cut file
        int most_frames;
    };
    const Case cases[] = {
        {"H.264 in Matroska loses at most half a second", "cut.mkv", "", FRAMES - 13, FRAMES},
        {"MJPG in Matroska likewise", "cut.mkv", "MJPG", FRAMES - 13, FRAMES},
        {"MJPG in AVI loses nothing", "cut.avi", "", FRAMES, FRAMES},
        {"plain MP4 keeps its index at the end: nothing plays", "cut.mp4", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        TempFolder folder;
        std::string path = folder.file(c.name), why;
        auto file = create_file(path, c.record_codec, 25.0, SMALL, &why);
        ASSERT_TRUE(file) << why;
        for (int i = 0; i < FRAMES; ++i)
            ASSERT_TRUE(file->write(numbered_picture(i, SMALL)));
        auto pictures = decoded_pictures(snapshot(path));
        EXPECT_GE(static_cast<int>(pictures.size()), c.least_frames);
        EXPECT_LE(static_cast<int>(pictures.size()), c.most_frames);
        for (size_t i = 0; i < pictures.size(); ++i)
            EXPECT_LE(mean_difference(pictures[i], numbered_picture(static_cast<int>(i), SMALL)), 6.0);
    }
}

TEST(VideoFile, CreationFailuresSayWhyAndLeaveNoFile)
{
    TempFolder folder;
    struct Case {
        const char* legend;
        std::string path;
        cv::Size size;
        const char* reason_part;
    };
    const Case cases[] = {
        {"a folder that does not exist", "/nonexistent-kantrel/run.mkv", SMALL, "No such file"},
        {"a folder", folder.file(""), SMALL, "Is a directory"},
        {"an odd width that H.264 refuses", folder.file("odd.mkv"), cv::Size(321, 240), "321x240"},
        {"no pixels", folder.file("empty.avi"), cv::Size(0, 240), "no pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        std::string why;
        VideoFileFormat format{{AV_CODEC_ID_H264, "H.264"}, 25.0, c.size.width, c.size.height, std::nullopt};
        if (auto codec = RECORD_choose_codec("", c.path, &why))
            format.codec = *codec;
        EXPECT_FALSE(VideoFile::create(c.path, format, &why));
        EXPECT_NE(why.find(c.reason_part), std::string::npos) << why;
        EXPECT_EQ(std::filesystem::exists(c.path), std::filesystem::is_directory(c.path));
    }
}

// Makes files of this process stop growing past `bytes`, as a full disk
// does; write() then fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }

private:
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
};

TEST(VideoFile, AFileThatStopsGrowingEndsTheRecordingAndKeepsWhatWasWritten)
{
    TempFolder folder;
    std::string path = folder.file("full.avi"), why;
    std::vector<bool> results;
    {
        FileSizeLimit limit(256 * 1024);
        auto file = create_file(path, "", 25.0, SMALL, &why);
        ASSERT_TRUE(file) << why;
        for (int i = 0; i < 400 && (results.empty() || results.back()); ++i)
            results.push_back(file->write(numbered_picture(i, SMALL)));
        ASSERT_FALSE(results.back()) << "the limit was never reached";
        EXPECT_TRUE(file->failed());
        EXPECT_NE(file->error().find("can't write " + path + ": File too large"), std::string::npos)
            << file->error();
        EXPECT_FALSE(file->write(numbered_picture(0, SMALL))) << "writes after the failure";
        EXPECT_FALSE(file->finish());
    }
    auto pictures = decoded_pictures(path);
    EXPECT_GE(pictures.size(), results.size() - 2);
    EXPECT_LE(pictures.size(), results.size()) << "at most the frame cut short";
}

}  // namespace
