#include "drives/drive_sweeper.hpp"

void DriveSweeper::start()
{
    worker_.start(DRIVES_THREAD_NAME, [this](std::stop_token stop) { run(stop); });
}

void DriveSweeper::stop() { worker_.stop(); }

void DriveSweeper::run(std::stop_token stop)
{
    worker_.set_running(true);
    while (!worker_.sleep_ms(stop, DRIVES_SWEEP_INTERVAL_MS)) {
        if (drive_.sweep() > 0 && deleted_)
            deleted_();
        drive_.sync_log();
    }
}
