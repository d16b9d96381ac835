#include "core/live_state.hpp"

SSM_stat_record SSM_stat{};
std::mutex SSM_stat_lock;
std::atomic<SSM_stat_record*> live_stat{nullptr};

PictureSlot<cv::Mat> camera_frame;
PictureSlot<cv::Mat> screen_frame;

std::atomic<bool> app_running{false};
std::atomic<bool> viewer_enabled{false};
std::atomic<bool> ssm_running{false};
std::atomic<bool> camera_running{false};
std::atomic<bool> screen_running{false};
std::atomic<bool> record_running{false};
std::atomic<bool> shutdown_started{false};

void STAT_reset()
{
    {
        std::lock_guard lock(SSM_stat_lock);
        // Marks start beyond the channel's usual range, so the first samples
        // move both of them.
        SSM_stat.rpm = {9000.0, 1000.0, 0.0};
        SSM_stat.vehicle = {255.0, 0.0, 0.0};
        SSM_stat.boost = {2.0, 0.0, -1.0};
        SSM_stat.coolant = {150.0, 0.0, 0.0};
        SSM_stat.intakeair = {150.0, 0.0, 0.0};
        SSM_stat.throttle = {100.0, 0.0, 0.0};
        SSM_stat.gear = 0;
    }
    live_stat.store(&SSM_stat);
}

void STAT_store(STAT_triple& triple, double value)
{
    triple.value = value;
    if (triple.min > value)
        triple.min = value;
    if (value > triple.max)
        triple.max = value;
}

STAT_triple STAT_copy(STAT_triple SSM_stat_record::*channel)
{
    std::lock_guard lock(SSM_stat_lock);
    return SSM_stat.*channel;
}

std::uint8_t STAT_copy_gear()
{
    std::lock_guard lock(SSM_stat_lock);
    return SSM_stat.gear;
}

SSM_stat_record STAT_copy_all()
{
    std::lock_guard lock(SSM_stat_lock);
    return SSM_stat;
}
