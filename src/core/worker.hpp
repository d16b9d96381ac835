// A worker thread of a subsystem: named, so that top -H and a debugger show
// which thread is which, and stopped through its stop token. Its sleeps end
// as soon as a stop is requested, so no wait holds up the shutdown.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <thread>

// Names the calling thread (the system keeps at most 15 characters).
void WORKER_name(const char* name);

class Worker {
public:
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    // Stops the thread and waits for it, like stop().
    ~Worker() { stop(); }

    // Starts body on a new thread named `name`; the body runs until its stop
    // token says to end.
    void start(const char* name, std::function<void(std::stop_token)> body);

    // Asks the thread to stop and waits until it has ended. Does nothing
    // when no thread was started.
    void stop();

    bool started() const { return thread_.joinable(); }

    // The thread has entered its loop and not yet left it.
    bool running() const { return running_.load(); }
    void set_running(bool running) { running_.store(running); }

    // Sleeps duration_ms (0 only yields), ending early when a stop is
    // requested. True when the thread is to stop.
    bool sleep_ms(std::stop_token stop, std::uint32_t duration_ms);

private:
    std::atomic<bool> running_{false};
    std::jthread thread_;  // last: joined before the members above go
};
