#include "ecu/ssm_thread.hpp"

#include "core/config.hpp"
#include "ecu/serial_port.hpp"

#include <mutex>

namespace {

// Sleep between passes: it only yields the processor, the block read's own
// wait sets the pace.
constexpr std::uint32_t PASS_SLEEP_MS = 1;
// While the line is lost the pass waits as long as a block read would, so
// the log keeps its pace of about five lines a second.
constexpr std::uint32_t LOST_LINE_PASS_MS = SSM_BLOCK_ANSWER_WAIT_MS;
// A lost line is reopened about once a second: often enough to resume soon
// after the cable is back, rarely enough not to hammer a missing device.
constexpr std::uint32_t REOPEN_INTERVAL_MS = 1000;
// After reopening, the init answer is awaited only as long as a pass lasts,
// to keep the log's pace; its content is never used.
constexpr std::uint32_t REOPEN_INIT_WAIT_MS = LOST_LINE_PASS_MS;

// One pass of a lost line: wait, and now and then try to get it back.
void serve_lost_line(SSM_line_state& line)
{
    if (tick_ms() - line.last_attempt_ms < REOPEN_INTERVAL_MS) {
        sleep_ms(LOST_LINE_PASS_MS);
        return;
    }
    line.last_attempt_ms = tick_ms();
    COM_release(&COM_port);
    if (!COM_open(&COM_port)) {
        sleep_ms(LOST_LINE_PASS_MS);
        return;
    }
    SSM_send_init(REOPEN_INIT_WAIT_MS);
    COM_purge(&COM_port);
    line.lost = COM_port.failed;
}

}  // namespace

void SSM_csv_header(std::FILE* out)
{
    std::fprintf(out, SSM_CSV_HEADER_FORMAT);
    std::fflush(out);
}

void SSM_csv_line(std::FILE* out, const LocalTime& when, std::uint32_t tick, const SSM_stat_record& stat)
{
    std::fprintf(out, "\"%04d/%02d/%02d %02d:%02d:%02d.%03d\",", when.year, when.month, when.day,
                 when.hour, when.minute, when.second, static_cast<int>(tick % 1000));
    std::fprintf(out, "\"%f\",", stat.rpm.value);
    std::fprintf(out, "\"%f\",", stat.throttle.value);
    std::fprintf(out, "\"%f\",", stat.vehicle.value);
    std::fprintf(out, "\"%d\",", static_cast<int>(stat.gear));
    std::fprintf(out, "\"%f\",", stat.boost.value);
    std::fprintf(out, "\"%f\",", stat.coolant.value);
    std::fprintf(out, "\"%f\",", stat.intakeair.value);
    std::fprintf(out, "\"%f\",", stat.maf.value);
    std::fprintf(out, "\"%f\",", stat.afr.value);
    std::fprintf(out, "\"%f\",", stat.fuel.value);
    std::fprintf(out, "\"%f\",", stat.battery.value);
    std::fprintf(out, "\n");
    std::fflush(out);
}

void SSM_store_sample(const SSM_data& sample)
{
    std::lock_guard lock(SSM_stat_lock);
    STAT_store(SSM_stat.rpm, sample.rpm);
    STAT_store(SSM_stat.throttle, sample.throttle);
    STAT_store(SSM_stat.vehicle, sample.vehicle);
    SSM_stat.gear = sample.gear;
    STAT_store(SSM_stat.boost, sample.boost);
    STAT_store(SSM_stat.coolant, sample.coolant);
    STAT_store(SSM_stat.intakeair, sample.intakeair);
    STAT_store(SSM_stat.battery, sample.battery);
    STAT_store(SSM_stat.maf, sample.maf);
    STAT_store(SSM_stat.afr, sample.afr);
    STAT_store(SSM_stat.fuel, sample.fuel);
}

void SSM_poll(SSM_data* device, SSM_line_state& line)
{
    if (line.lost) {
        serve_lost_line(line);
    } else if (SSM_block_read(device)) {
        SSM_store_sample(*device);
    } else if (COM_port.failed) {
        // The device itself is gone: the log goes on with the last values,
        // and the line is reopened now and then until the cable is back.
        line.lost = true;
        line.last_attempt_ms = tick_ms();
    } else {
        COM_purge(&COM_port);
    }
}

void THREAD_ssm()
{
    if (CFG_integer("DEBUG") > 0)
        std::fputs("Running THREAD_ssm()...\n", stderr);
    if (CFG_integer("ECU_LOG") > 0)
        SSM_csv_header(stdout);
    STAT_reset();
    live_stat.store(&SSM_stat);

    SSM_line_state line;
    std::uint32_t pass_end_ms = tick_ms();
    ssm_running = true;
    while (ssm_running) {
        if (ssm_device != nullptr)
            SSM_poll(ssm_device.get(), line);
        if (CFG_integer("ECU_LOG") > 0) {
            LocalTime now = local_time_now();
            std::uint32_t tick = tick_ms();
            SSM_csv_line(stdout, now, tick, STAT_copy_all());
        }
        sleep_ms(PASS_SLEEP_MS);
        if (CFG_integer("DEBUG") > 0)
            std::fprintf(stderr, "THREAD_ssm() : %dms\n", static_cast<int>(tick_ms() - pass_end_ms));
        pass_end_ms = tick_ms();
    }
}
