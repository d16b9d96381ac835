#include "core/worker.hpp"

#include "core/clock.hpp"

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

bool Worker::sleep_ms(std::stop_token stop, std::uint32_t duration_ms) { return CLOCK_sleep_ms(stop, duration_ms); }
