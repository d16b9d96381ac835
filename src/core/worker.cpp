#include "core/worker.hpp"

#include <chrono>
#include <pthread.h>

void WORKER_name(const char* name)
{
    // The kernel keeps 15 characters and the terminator; longer names are
    // refused, so they are cut here.
    char kept[16] = {};
    for (int i = 0; i < 15 && name[i] != '\0'; ++i)
        kept[i] = name[i];
    pthread_setname_np(pthread_self(), kept);
}

void Worker::start(const char* name, std::function<void(std::stop_token)> body)
{
    stop();
    thread_ = std::jthread([this, name, body = std::move(body)](std::stop_token stop) {
        WORKER_name(name);
        body(stop);
        running_.store(false);
    });
}

void Worker::stop()
{
    if (!thread_.joinable())
        return;
    thread_.request_stop();
    thread_.join();
}

bool Worker::sleep_ms(std::stop_token stop, std::uint32_t duration_ms)
{
    if (duration_ms == 0) {
        std::this_thread::yield();
        return stop.stop_requested();
    }
    std::unique_lock lock(sleep_mutex_);
    sleep_wake_.wait_for(lock, stop, std::chrono::milliseconds(duration_ms), [] { return false; });
    return stop.stop_requested();
}
