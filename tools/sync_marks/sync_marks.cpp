// Flashes and beeps made together, from one clock: a camera and a
// microphone for checking that a recording keeps sound and picture in step.
//
//   kantrel-sync-marks VIDEO_FIFO AUDIO_FIFO [SECONDS]
//
// Writes raw 320x240 BGR frames at 30 per second into VIDEO_FIFO and raw
// 48 kHz mono 16-bit sound in 10 ms blocks into AUDIO_FIFO, as the monotonic
// clock says they are due: a frame at its moment, a block of sound when its
// last sample has been heard, as a camera and a microphone deliver them. Every second, for 100 ms, the frames
// are white and the sound is a 1 kHz tone; otherwise black and silent. It
// opens each FIFO when a reader has opened it, and starts its clock when
// both are open.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;
constexpr int FRAMES_PER_SECOND = 30;
constexpr int RATE_HZ = 48000;
constexpr int BLOCK_FRAMES = RATE_HZ / 100;  // 10 ms
constexpr std::int64_t PERIOD_US = 1000000;
constexpr std::int64_t MARK_US = 100000;
constexpr double TONE_HZ = 1000.0;
constexpr double TONE_AMPLITUDE = 12000.0;
constexpr double PI = 3.14159265358979323846;

bool marked(std::int64_t at_us) { return at_us % PERIOD_US < MARK_US; }

bool write_all(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        ssize_t done = ::write(fd, bytes, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage : %s VIDEO_FIFO AUDIO_FIFO [SECONDS]\n", argv[0]);
        return 2;
    }
    const double seconds = argc > 3 ? std::atof(argv[3]) : 60.0;
    // A reader that goes away ends the marks, not with a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // Each open waits for the program to open its end.
    int video = ::open(argv[1], O_WRONLY | O_CLOEXEC);
    int audio = ::open(argv[2], O_WRONLY | O_CLOEXEC);
    if (video < 0 || audio < 0) {
        std::perror("open");
        return 1;
    }
    std::vector<std::uint8_t> white(WIDTH * HEIGHT * 3, 235), black(WIDTH * HEIGHT * 3, 16);
    std::vector<std::int16_t> block(BLOCK_FRAMES);

    const Clock::time_point start = Clock::now();
    const auto total_us = static_cast<std::int64_t>(seconds * 1e6);
    std::int64_t frame = 0, sample = 0;
    for (;;) {
        const std::int64_t frame_us = frame * 1000000 / FRAMES_PER_SECOND;
        const std::int64_t block_us = (sample + BLOCK_FRAMES) * 1000000 / RATE_HZ;
        const std::int64_t next_us = std::min(frame_us, block_us);
        if (next_us >= total_us)
            break;
        std::this_thread::sleep_until(start + std::chrono::microseconds(next_us));
        if (frame_us <= block_us) {
            if (!write_all(video, marked(frame_us) ? white.data() : black.data(), white.size()))
                return 1;
            ++frame;
        } else {
            for (int i = 0; i < BLOCK_FRAMES; ++i) {
                const std::int64_t at = sample + i;
                std::int64_t at_us = at * 1000000 / RATE_HZ;
                block[i] = marked(at_us) ? static_cast<std::int16_t>(TONE_AMPLITUDE * std::sin(2 * PI * TONE_HZ * at / RATE_HZ))
                                         : 0;
            }
            if (!write_all(audio, block.data(), block.size() * sizeof(std::int16_t)))
                return 1;
            sample += BLOCK_FRAMES;
        }
    }
    ::close(video);
    ::close(audio);
    return 0;
}
