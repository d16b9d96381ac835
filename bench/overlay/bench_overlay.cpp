// Cost of one composed frame: the whole compositor frame (background resize
// and flip, ten gauges, gear, lap timer, banner, publication, viewer resize
// and hand-off) against the bare picture work of the same frame (resize,
// flip, viewer resize and hand-off), at two screen sizes from a 640x480
// camera picture. Heap allocations per frame are counted in steady state.
//
// Run on one core:
//   taskset -c 0 build/bench/overlay/bench_overlay --benchmark_repetitions=15
//   --benchmark_report_aggregates_only=true
#include "core/config.hpp"
#include "core/settings.hpp"
#include "overlay/compositor.hpp"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <dlfcn.h>
#include <execinfo.h>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

// Every heap allocation of the process, counted at the C library's
// allocator, which both operator new and the image library's picture buffers
// use. The glibc entry points do the real work.
namespace {
std::atomic<long> allocations{0};

// While set, each allocation's call stack is looked at: one with a frame in
// the image library is the library's, any other is ours.
std::atomic<bool> classify{false};
std::atomic<long> library_allocations{0};
std::atomic<long> our_allocations{0};
thread_local bool inside_hook = false;

void count_allocation()
{
    ++allocations;
    if (!classify || inside_hook)
        return;
    inside_hook = true;
    void* frames[64];
    int depth = backtrace(frames, 64);
    bool library = false;
    for (int i = 0; i < depth && !library; ++i) {
        Dl_info info;
        library = dladdr(frames[i], &info) != 0 && info.dli_fname != nullptr &&
                  std::strstr(info.dli_fname, "libopencv") != nullptr;
    }
    ++(library ? library_allocations : our_allocations);
    inside_hook = false;
}
}  // namespace

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size)
{
    count_allocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    count_allocation();
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size)
{
    count_allocation();
    return __libc_realloc(block, size);
}
void* memalign(std::size_t alignment, std::size_t size)
{
    count_allocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    count_allocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, std::size_t alignment, std::size_t size)
{
    count_allocation();
    *block = __libc_memalign(alignment, size);
    return *block != nullptr ? 0 : ENOMEM;
}
void free(void* block) { __libc_free(block); }
}

namespace {

// The demo layout with every meter a gauge, the gear, the lap timer, a
// flipped camera picture and the viewer on, scaled to the screen size.
OverlaySettings configure(int width, int height)
{
    ConfigTable table;
    if (!table.load(KANTREL_SOURCE_DIR "/config/demo.cfg"))
        std::exit(1);
    std::string unknown_key;
    OverlaySettings overlay = SETTINGS_read(table, unknown_key).overlay;
    overlay.screen_width = width;
    overlay.screen_height = height;
    overlay.screen_width_real = width;
    overlay.screen_height_real = height;
    overlay.viewer_width = 640;
    overlay.viewer_height = 480;
    overlay.frame_interval_ms = 0;
    overlay.camera_flip = 3;
    overlay.gear_use = true;
    overlay.lap_timer_use = true;
    for (std::size_t i = 0; i < CHANNEL_COUNT; ++i) {
        MeterSettings& meter = overlay.meters[i];
        meter.use = true;
        meter.gauge = true;
        meter.size = 45;
        meter.x = 60 + static_cast<int>(i % 5) * 120;
        meter.y = 60 + static_cast<int>(i / 5) * 120;
    }
    return overlay;
}

// The records a compositor reads and feeds: a random camera picture, live
// statistics and the viewer on.
struct FrameSource {
    FrameSource()
    {
        camera_picture.create(480, 640, CV_8UC3);
        cv::randu(camera_picture, 0, 255);
        camera_frame.publish(&camera_picture);
        statistics.reset();
        viewer.set_enabled(true);
    }

    cv::Mat camera_picture;
    PictureSlot<cv::Mat> camera_frame;
    PictureSlot<cv::Mat> screen_frame;
    Statistics statistics;
    LapTimer lap_timer;
    ViewerOutbox viewer;
};

// A compositor set up on the source, with three frames behind it.
struct Composing {
    Composing(int width, int height)
        : compositor(configure(width, height), {source.camera_frame, source.statistics, source.lap_timer},
                     {source.screen_frame, source.viewer})
    {
        compositor.setup();
        for (int warm_up = 0; warm_up < 3; ++warm_up)
            compositor.frame();
    }

    FrameSource source;
    Compositor compositor;
};

void report_allocations(benchmark::State& state, long before)
{
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocations - before) / static_cast<double>(state.iterations());
}

void BM_compose_frame(benchmark::State& state)
{
    Composing composing(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    long before = allocations;
    for (auto _ : state)
        composing.compositor.frame();
    report_allocations(state, before);
}

// The picture work alone: what every frame costs without any overlay.
void BM_bare_frame(benchmark::State& state)
{
    FrameSource source;
    cv::Mat screen(static_cast<int>(state.range(1)), static_cast<int>(state.range(0)), CV_8UC3);
    cv::Mat viewer(480, 640, CV_8UC3);
    auto frame = [&] {
        cv::resize(source.camera_picture, screen, screen.size(), 0, 0, cv::INTER_LINEAR);
        cv::flip(screen, screen, -1);
        cv::resize(screen, viewer, viewer.size(), 0, 0, cv::INTER_LINEAR);
        source.viewer.post(viewer);
    };
    for (int warm_up = 0; warm_up < 3; ++warm_up)
        frame();
    long before = allocations;
    for (auto _ : state)
        frame();
    report_allocations(state, before);
}

// Whose allocations a composed frame makes: a few frames with each
// allocation's call stack examined (too slow to time).
void BM_frame_allocation_sources(benchmark::State& state)
{
    Composing composing(640, 480);
    void* unwinder_loaded[1];
    backtrace(unwinder_loaded, 1);  // the first call loads the unwinder
    library_allocations = 0;
    our_allocations = 0;
    classify = true;
    for (auto _ : state)
        composing.compositor.frame();
    classify = false;
    double frames = static_cast<double>(state.iterations());
    state.counters["library_allocs_per_frame"] = static_cast<double>(library_allocations) / frames;
    state.counters["our_allocs_per_frame"] = static_cast<double>(our_allocations) / frames;
}

// What single drawing calls of the image library allocate, to tell its
// allocations from ours in the frame count above.
void BM_library_call(benchmark::State& state)
{
    cv::Mat picture(480, 640, CV_8UC3, cv::Scalar::all(0));
    const char* short_text = "  13.90";                                      // fits in place
    const char* long_text = "Kantrel Version 1.3.0 Alpha build 2009/03/15";  // needs the heap
    long before = allocations;
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0: cv::line(picture, {100, 100}, {140, 60}, cv::Scalar(0, 255, 255), 2, cv::LINE_AA); break;
        case 1: cv::circle(picture, {100, 100}, 45, cv::Scalar(255, 255, 255), 2, cv::LINE_AA); break;
        case 2: cv::putText(picture, short_text, {10, 50}, cv::FONT_HERSHEY_DUPLEX, 0.4,
                            cv::Scalar::all(255), 1, cv::LINE_AA); break;
        case 3: cv::putText(picture, long_text, {10, 50}, cv::FONT_HERSHEY_DUPLEX, 0.4,
                            cv::Scalar::all(255), 1, cv::LINE_AA); break;
        }
    }
    report_allocations(state, before);
    static const char* const names[] = {"line AA", "circle AA", "putText short", "putText long"};
    state.SetLabel(names[state.range(0)]);
}

}  // namespace

BENCHMARK(BM_compose_frame)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_bare_frame)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_frame_allocation_sources)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_library_call)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // One core: the image library's own worker threads are switched off.
    cv::setNumThreads(0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
