// The GPS thread and the lap timer shared with the main thread (also under
// ThreadSanitizer): the thread without gpsd, the positions it hands to the
// log, and passes marked while keys are pressed and the compositor and the
// log read.
#include "core/clock.hpp"
#include "core/gps_state.hpp"
#include "core/laptimer.hpp"
#include "core/log_queue.hpp"
#include "gps/gps_receiver.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// The positions the log was given, in order.
std::vector<GpsLogRecord> logged_positions(LogQueue& log)
{
    std::stop_source stopped;
    stopped.request_stop();
    std::vector<GpsLogRecord> positions;
    for (LogRecord record; log.pop(record, stopped.get_token());)
        positions.push_back(std::get<GpsLogRecord>(record));
    return positions;
}

}  // namespace

TEST(GpsdAddress, FromTheEnvironment)
{
    struct Case {
        const char* value;
        const char* host;
        const char* port;
    } cases[] = {
        {nullptr, "localhost", "2947"},     {"", "localhost", "2947"},
        {"gps.local", "gps.local", "2947"}, {"127.0.0.1:3000", "127.0.0.1", "3000"},
        {":3001", "localhost", "3001"},     {"[::1]:3002", "::1", "3002"},
        {"::1", "::1", "2947"},             {"[::1]", "::1", "2947"},
        {"[::1]:", "::1", "2947"},          {"[fe80::1%eth0]:3003", "fe80::1%eth0", "3003"},
        {"[2001:db8::7]", "2001:db8::7", "2947"}, {"gps.local:", "gps.local", "2947"},
    };
    for (const Case& c : cases) {
        GpsdAddress address = GPS_gpsd_address(c.value);
        EXPECT_EQ(address.host, c.host) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(address.port, c.port) << (c.value ? c.value : "(unset)");
    }
}

TEST(GpsThread, WithoutGpsdItRunsShowsNoPositionAndStops)
{
    GpsSettings settings;
    settings.use = true;
    GpsState state;
    LapTimer timer;
    LogQueue log;
    // Port 1 on the loopback: nothing listens there.
    GpsReceiver receiver(settings, state, timer, &log, GpsdAddress{"127.0.0.1", "1"});
    testing::internal::CaptureStderr();
    receiver.start();
    for (int i = 0; i < 200 && !receiver.running(); ++i)
        CLOCK_sleep_ms(5);
    EXPECT_TRUE(receiver.running());
    CLOCK_sleep_ms(300);
    receiver.stop();
    for (const GpsLogRecord& record : logged_positions(log))
        EXPECT_FALSE(record.position.valid);
    EXPECT_FALSE(receiver.running());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("GPS: can't connect to gpsd at 127.0.0.1:1"),
              std::string::npos);
    EXPECT_EQ(receiver.connections(), 0u);
}

TEST(GpsThread, FixesFeedThePositionAndThePassesTheLapTimer)
{
    GpsSettings settings;
    settings.use = true;
    settings.line_set = true;
    const LocalFrame frame(GeoPoint{48.262, 11.431});
    settings.line_a = frame.to_geo({0, -10});
    settings.line_b = frame.to_geo({0, 10});
    GpsState state;
    LapTimer timer;
    LogQueue log;
    GpsReceiver receiver(settings, state, timer, &log, GpsdAddress{"127.0.0.1", "1"});
    // East at 40 m/s through the line at x = 0, three times 30 s apart,
    // fixes at 10 Hz arriving 100 ms after their time.
    const double start_s = 1773576000.0;
    const std::int64_t arrival0_ms = 1000000;
    for (int lap = 0; lap < 3; ++lap)
        for (int i = 0; i < 20; ++i) {
            const double t = lap * 30.0 + i * 0.1;
            GpsFix fix{start_s + t, frame.to_geo({-40 + 4.0 * i, 0}), 40, 90};
            receiver.take_fix(fix, arrival0_ms + static_cast<std::int64_t>(t * 1000) + 100);
        }
    // Every fix went to the log, numbered in order.
    const std::vector<GpsLogRecord> positions = logged_positions(log);
    ASSERT_EQ(positions.size(), 60u);
    for (std::size_t i = 0; i < positions.size(); ++i)
        EXPECT_EQ(positions[i].number, i + 1);
    EXPECT_TRUE(positions.back().position.valid);
    EXPECT_TRUE(positions.back().position.speed_valid);
    EXPECT_NEAR(positions.back().position.speed_kmh, 144, 1e-9);
    EXPECT_NEAR(positions.back().position.lat, settings.line_a.lat, 1e-3);
    LapTimerView view = timer.view();
    EXPECT_TRUE(view.running);
    EXPECT_EQ(view.laps_completed, 2u);
    EXPECT_EQ(view.last_lap_ms, 30000u);
    EXPECT_EQ(view.best_lap_ms, 30000u);
    std::vector<LapMark> marks;
    timer.marks_since(0, marks);
    ASSERT_EQ(marks.size(), 3u);
    // The pass at x = 0, 1 s after the first fix, placed on the ticks where
    // it happened: 100 ms after the receiver's time.
    EXPECT_EQ(marks[0].tick, static_cast<std::uint32_t>(arrival0_ms + 1000 + 100));
}

TEST(LapTimerShared, KeysPassesAndReadersTogether)
{
    LapTimer timer;
    std::atomic<bool> done{false};
    std::thread gps([&] {
        for (std::uint32_t i = 1; i <= 2000; ++i)
            timer.crossing(i * 10, (i % 7) != 0, 10u);
    });
    std::thread reader([&] {
        while (!done) {
            LapTimerView view = timer.view();
            EXPECT_TRUE(view.best_lap_ms == 0 || view.best_lap_ms <= 20000u);
            std::vector<LapMark> marks;
            timer.marks_since(0, marks);
        }
    });
    for (std::uint32_t i = 0; i < 2000; ++i) {
        if (i % 100 == 0)
            timer.lap(i * 10 + 5);
        timer.update(i * 10 + 7);
    }
    gps.join();
    done = true;
    reader.join();
    EXPECT_TRUE(timer.view().running);
}
