// The GPS thread and the lap timer shared with the main thread (also under
// ThreadSanitizer): the thread without gpsd, the positions it hands to the
// log, and passes marked while keys are pressed and the compositor and the
// log read.
#include "core/clock.hpp"
#include "core/gps_state.hpp"
#include "core/laptimer.hpp"
#include "core/log_queue.hpp"
#include "gps/gps_receiver.hpp"
#include "gps/gpsd_lines.hpp"
#include "track_model.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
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

namespace {

// A listening socket on the loopback standing in for gpsd.
class Listener {
public:
    Listener()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(listen(fd_, 4), 0);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = std::to_string(ntohs(address.sin_port));
    }
    ~Listener()
    {
        for (int client : clients_)
            close(client);
        close(fd_);
    }
    const std::string& port() const { return port_; }
    // The next client within `wait_ms`, greeted as gpsd greets; -1 if none came.
    int accept_client(int wait_ms)
    {
        pollfd waiting{fd_, POLLIN, 0};
        if (poll(&waiting, 1, wait_ms) != 1)
            return -1;
        const int client = accept(fd_, nullptr, nullptr);
        clients_.push_back(client);
        send_text(client, "{\"class\":\"VERSION\",\"release\":\"3.22\",\"proto_major\":3,\"proto_minor\":14}\n");
        return client;
    }
    static void send_text(int client, const std::string& text)
    {
        EXPECT_EQ(send(client, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    }

private:
    int fd_ = -1;
    std::string port_;
    std::vector<int> clients_;
};

}  // namespace

TEST(GpsThread, ALineLeftHangingDropsGpsdAndClearsThePosition)
{
    GpsSettings settings;
    settings.use = true;
    GpsState state;
    LapTimer timer;
    LogQueue log;
    Listener gpsd;
    GpsReceiver receiver(settings, state, timer, &log, GpsdAddress{"127.0.0.1", gpsd.port()});
    testing::internal::CaptureStderr();
    receiver.start();
    const int first = gpsd.accept_client(5000);
    ASSERT_GE(first, 0);
    Listener::send_text(first, "{\"class\":\"TPV\",\"mode\":3,\"time\":\"2026-03-15T12:00:00.000Z\","
                               "\"lat\":48.262,\"lon\":11.431,\"speed\":40.0}\n"
                               "{\"class\":\"SKY\",\"satellites\":[" + std::string(9000, ' '));
    // Dropped after GPSD_LINE_MAX_MS, found again GPS_RECONNECT_INTERVAL_MS later.
    const int second = gpsd.accept_client(static_cast<int>(GPSD_LINE_MAX_MS + GPS_RECONNECT_INTERVAL_MS) + 3000);
    EXPECT_GE(second, 0);
    receiver.stop();
    EXPECT_FALSE(receiver.running());
    EXPECT_EQ(receiver.connections(), 2u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("(a line unfinished after 1000 ms)"), std::string::npos);
    const std::vector<GpsLogRecord> positions = logged_positions(log);
    ASSERT_GE(positions.size(), 2u);
    EXPECT_TRUE(positions[0].position.valid);
    EXPECT_NEAR(positions[0].position.lat, 48.262, 1e-9);
    EXPECT_FALSE(positions[1].position.valid) << "the position cleared when gpsd was dropped";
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

TEST(GpsThread, SectorsPublishedForTheOverlayAndTheLogWhileTheyRead)
{
    // The course with three sectors of equal distance: after each sector's
    // end the split the overlay reads is the true one (against lap 1, the
    // first best lap, for lap 2), and the log reads the sector being driven
    // and the last one's time; a reader copies both all the while.
    track::Options course;
    course.laps = 2;
    course.lap_pace = {1.0, 1.0, 1.03};
    const track::Drive drive = track::drive(course);
    const std::vector<track::Sector> truth = track::sectors(drive, 3);
    GpsSettings settings;
    settings.use = true;
    settings.line_set = true;
    settings.line_a = {drive.line_a_lat, drive.line_a_lon};
    settings.line_b = {drive.line_b_lat, drive.line_b_lon};
    settings.sector_count = 3;
    GpsState state;
    LapTimer timer;
    GpsReceiver receiver(settings, state, timer, nullptr, GpsdAddress{"127.0.0.1", "1"});
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            const LapDelta delta = state.delta();
            const SectorProgress sectors = state.sectors();
            EXPECT_LE(sectors.sector, 3);
            EXPECT_TRUE(!delta.split.valid || (delta.split.sector >= 1 && delta.split.sector <= 3));
        }
    });
    std::vector<LapSplit> splits;
    std::vector<SectorProgress> ends;
    for (const track::Fix& fix : drive.fixes) {
        receiver.take_fix(GpsFix{1773576000.0 + fix.t_s, {fix.lat, fix.lon}, fix.speed_mps, fix.heading_deg},
                          static_cast<std::int64_t>(fix.t_s * 1000) + 100);
        const LapDelta delta = state.delta();
        if (delta.split.valid && (splits.empty() || splits.back().sector != delta.split.sector))
            splits.push_back(delta.split);
        const SectorProgress sectors = state.sectors();
        if (sectors.last_ended && (ends.empty() || ends.back().last_ms != sectors.last_ms))
            ends.push_back(sectors);
    }
    done = true;
    reader.join();
    // Lap 2's three sectors, each split against lap 1's.
    ASSERT_EQ(truth.size(), 6u);
    ASSERT_EQ(splits.size(), 3u);
    ASSERT_EQ(ends.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(splits[k].sector, k + 1);
        EXPECT_NEAR(splits[k].split_ms / 1000.0, truth[3 + k].seconds() - truth[k].seconds(), 0.005) << "S" << k + 1;
        EXPECT_NEAR(ends[k].last_ms / 1000.0, truth[3 + k].seconds(), 0.005) << "S" << k + 1;
    }
    EXPECT_LT(splits[2].split_ms, -100) << "lap 2 ends faster";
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

TEST(GpsThread, TheDeltaFollowsTheLapTimersBestLapThroughAKeyLap)
{
    // Each lap faster than the one before. Lap 1 is the first best; L is
    // pressed at the line ending lap 2, before the pass is learnt (the pass
    // is then ignored): lap 2 is a key lap, the new best, with no path, and
    // lap 3 (begun at the key) is timed on the ticks; lap 4, timed on the
    // receiver's clock, beats them and its path becomes the reference.
    track::Options course;
    course.laps = 4;
    course.lap_pace = {1.0, 1.03, 1.06, 1.09, 1.12, 1.15};
    const track::Drive drive = track::drive(course);
    ASSERT_EQ(drive.laps.size(), 4u);
    for (std::size_t lap = 1; lap < drive.laps.size(); ++lap)
        ASSERT_LT(drive.laps[lap].seconds(), drive.laps[lap - 1].seconds() - 0.5) << "lap " << lap + 1;
    GpsSettings settings;
    settings.use = true;
    settings.line_set = true;
    settings.line_a = {drive.line_a_lat, drive.line_a_lon};
    settings.line_b = {drive.line_b_lat, drive.line_b_lon};
    GpsState state;
    LapTimer timer;
    GpsReceiver receiver(settings, state, timer, nullptr, GpsdAddress{"127.0.0.1", "1"});
    // Fixes arriving 100 ms after their time: a moment's tick is its
    // millisecond plus 100.
    auto tick_of = [](double t_s) { return static_cast<std::uint32_t>(std::llround(t_s * 1000) + 100); };
    const double key_s = drive.passes[2].t_s;
    bool key_pressed = false;
    // Per lap of the timer (1 to 5): fixes whose delta applies, and the
    // references the delta was measured against.
    std::vector<int> applying(6, 0);
    std::vector<std::vector<LapRef>> references(6);
    for (const track::Fix& fix : drive.fixes) {
        if (!key_pressed && fix.t_s > key_s) {
            timer.lap(tick_of(key_s) + 50);
            key_pressed = true;
        }
        receiver.take_fix(GpsFix{1773576000.0 + fix.t_s, {fix.lat, fix.lon}, fix.speed_mps, fix.heading_deg},
                          static_cast<std::int64_t>(fix.t_s * 1000) + 100);
        const LapTimerView view = timer.view();
        const LapDelta delta = state.delta();
        const std::uint32_t lap = view.lap_number();
        if (lap == 0 || lap > 5 || !delta.valid)
            continue;
        applying[lap] += view.delta_applies(delta.reference) ? 1 : 0;
        if (references[lap].empty() || !(references[lap].back() == delta.reference))
            references[lap].push_back(delta.reference);
    }
    const LapTimerView view = timer.view();
    ASSERT_EQ(view.laps_completed, 4u);
    EXPECT_EQ(view.best_lap, (LapRef{1, 4}));
    EXPECT_NEAR(view.best_lap_ms, drive.laps[3].seconds() * 1000, 5) << "lap 4 on the receiver's clock";

    EXPECT_EQ(applying[1], 0) << "no delta before a lap has a time";
    EXPECT_GT(applying[2], 0) << "lap 2 against lap 1, the best";
    EXPECT_EQ(references[2], (std::vector<LapRef>{LapRef{1, 1}}));
    EXPECT_EQ(applying[3], 0) << "the key lap is the best: it has no path";
    EXPECT_EQ(applying[4], 0) << "lap 3, begun at the key, is the best: timed on the ticks";
    EXPECT_EQ(references[3], (std::vector<LapRef>{LapRef{1, 1}}));
    EXPECT_EQ(references[4], (std::vector<LapRef>{LapRef{1, 1}}));
    EXPECT_GT(applying[5], 0) << "against lap 4, the best";
    EXPECT_EQ(references[5], (std::vector<LapRef>{LapRef{1, 4}}));
}
