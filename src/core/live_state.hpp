// The state shared by the threads: the statistics of the ECU channels, the two
// picture slots and the run flags. Nothing else crosses a thread boundary
// except the lap timer's values and the viewer's outbox.
#pragma once

#include "core/picture_slot.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <opencv2/core/mat.hpp>

struct STAT_triple {
    double min;
    double value;
    double max;
};

struct SSM_stat_record {
    STAT_triple rpm;        // rev/min
    STAT_triple vehicle;    // km/h
    STAT_triple boost;      // kg/cm2
    STAT_triple coolant;    // degrees Celsius
    STAT_triple intakeair;  // degrees Celsius
    STAT_triple throttle;   // percent
    std::uint8_t gear;      // 0 (none) to 6
    STAT_triple battery;    // volts
    STAT_triple maf;        // g/s
    STAT_triple afr;        // air/fuel ratio
    STAT_triple fuel;       // km/L
};

// The one statistics record and its lock. The lock is held only while a whole
// sample is stored, a reset is written, or a copy is taken.
extern SSM_stat_record SSM_stat;
extern std::mutex SSM_stat_lock;

// Null until the first reset, then always &SSM_stat.
extern std::atomic<SSM_stat_record*> live_stat;

// Writes the start values into rpm, vehicle, boost, coolant, intakeair and
// throttle and 0 into gear, and makes live_stat refer to the record. The
// battery, maf, afr and fuel triples keep what they hold.
void STAT_reset();

// Stores a sample into one triple: the value, then a minimum that lies above
// it, then a maximum that lies below it. Both tests are strict, so a value
// that is not a number moves neither mark. The caller holds SSM_stat_lock.
void STAT_store(STAT_triple& triple, double value);

// Copies under the lock.
STAT_triple STAT_copy(STAT_triple SSM_stat_record::*channel);
std::uint8_t STAT_copy_gear();
SSM_stat_record STAT_copy_all();

// Newest camera picture and newest composed picture.
extern PictureSlot<cv::Mat> camera_frame;
extern PictureSlot<cv::Mat> screen_frame;

// Run flags. Each worker sets its own when it enters its loop and ends when
// it finds it cleared.
extern std::atomic<bool> app_running;
extern std::atomic<bool> viewer_enabled;
extern std::atomic<bool> ssm_running;
extern std::atomic<bool> camera_running;
extern std::atomic<bool> screen_running;
extern std::atomic<bool> record_running;

// Set by the main thread when shutdown begins, so a worker still waiting
// before its loop (for a first picture, for a device) gives up instead of
// keeping the main thread's wait for it going for ever.
extern std::atomic<bool> shutdown_started;
