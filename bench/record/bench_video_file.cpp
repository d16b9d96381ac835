// The cost of compressing and writing one recorded frame, per compressor,
// at the demo's size and at 1280x720.
#include "record/video_file.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <unistd.h>

namespace {

// A picture like a composed one: a moving camera scene under fine lines and texts.
cv::Mat scene(int index, cv::Size size)
{
    cv::Mat picture(size, CV_8UC3);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            picture.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>((x + index * 5) & 255),
                                                    static_cast<uchar>((y + index * 3) & 255), 96);
    for (int i = 0; i < 6; ++i)
        cv::circle(picture, {100 + i * 180, 100}, 80, {255, 255, 255}, 2, cv::LINE_AA);
    cv::putText(picture, "Kantrel " + std::to_string(index), {20, size.height - 20},
                cv::FONT_HERSHEY_DUPLEX, 0.8, {255, 255, 255}, 1, cv::LINE_AA);
    return picture;
}

void write_frames(benchmark::State& state, const char* record_codec, const char* name)
{
    cv::Size size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    char folder[] = "/tmp/kantrel-bench-XXXXXX";
    std::string path = std::string(mkdtemp(folder)) + "/" + name;
    std::string why;
    auto codec = RECORD_choose_codec(record_codec, path, &why);
    auto file = codec ? VideoFile::create(path, {*codec, 30.03, size.width, size.height, std::nullopt}, &why) : nullptr;
    if (!file) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::vector<cv::Mat> pictures;
    for (int i = 0; i < 30; ++i)
        pictures.push_back(scene(i, size));
    std::size_t next = 0;
    for (auto _ : state) {
        file->write(pictures[next]);
        next = (next + 1) % pictures.size();
    }
    file->finish();
    state.counters["MB/frame"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6 /
                                 static_cast<double>(state.iterations());
    std::filesystem::remove_all(folder);
}

void BM_write_h264_mkv(benchmark::State& state) { write_frames(state, "", "run.mkv"); }
void BM_write_mjpg_avi(benchmark::State& state) { write_frames(state, "", "run.avi"); }
void BM_write_ffv1_mkv(benchmark::State& state) { write_frames(state, "FFV1", "run.mkv"); }

BENCHMARK(BM_write_h264_mkv)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_write_mjpg_avi)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_write_ffv1_mkv)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
