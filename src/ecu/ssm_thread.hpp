// The ECU polling thread: one block read after another, the statistics of
// every channel, and the CSV log on standard output.
#pragma once

#include "core/live_state.hpp"
#include "core/platform.hpp"
#include "ecu/ssm.hpp"

#include <cstdint>
#include <cstdio>

// The log's header line; printed through the formatter so "%%" is one '%'.
inline constexpr const char* SSM_CSV_HEADER_FORMAT =
    "\"Date\",\"Engine Speed(rpm)\",\"Throttle (%%)\",\"Vehicle Speed(km/h)\",\"Gear Position\","
    "\"Boost(kg/cm2)\",\"Coolant Temprature(C)\",\"IntakeAir Temprature(C)\",\"Mass Air Flow(g/s)\","
    "\"A/F Sensor(AFR)\",\"Fuel(km/L)\",\"Battery(V)\",\n";

void SSM_csv_header(std::FILE* out);

// One data line: the local time with the tick count's last three digits as
// the millisecond part, then the channel values (battery last). Flushed, so a
// log piped to a file loses nothing when the power goes.
void SSM_csv_line(std::FILE* out, const LocalTime& when, std::uint32_t tick, const SSM_stat_record& stat);

// Stores one decoded sample into every channel of the statistics record,
// under its lock.
void SSM_store_sample(const SSM_data& sample);

// The line as the polling thread sees it: working, or lost (the device failed)
// and being reopened now and then.
struct SSM_line_state {
    bool lost = false;
    std::uint32_t last_attempt_ms = 0;
};

// One pass's talk with the ECU: a block read whose sample goes into the
// statistics, or after a failed read a purge of the port; a port whose device
// failed is reopened about once a second until it works again.
void SSM_poll(SSM_data* device, SSM_line_state& line);

// The thread entry; ends when it finds ssm_running cleared.
void THREAD_ssm();
