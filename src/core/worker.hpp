// A worker thread that the main thread can stop reliably.
#pragma once

#include "core/platform.hpp"

#include <atomic>
#include <thread>

struct Worker {
    std::thread thread;
    std::atomic<bool> ended{false};

    void start(void (*entry)())
    {
        thread = std::thread([this, entry] {
            entry();
            ended = true;
        });
    }
};

// Clears the worker's run flag and waits until the thread has ended. A worker
// sets its flag itself when it enters its loop, which may be after the first
// clear (it may still be opening a device), so the flag is cleared again on
// every check until the thread is gone.
inline void stop_worker(std::atomic<bool>& run_flag, Worker& worker)
{
    run_flag = false;
    if (!worker.thread.joinable())
        return;
    // One check per millisecond: a worker leaves its loop within one pass.
    while (!worker.ended) {
        run_flag = false;
        sleep_ms(1);
    }
    worker.thread.join();
}
