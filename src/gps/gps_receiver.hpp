// The GPS as a subsystem: a thread that reads fixes from gpsd through its
// client library, hands each position (and its loss) to the log's queue,
// finds the passes of the start/finish line and hands them to the lap
// timer, which owns the laps and answers which is the best, and keeps the
// live delta to that lap.
//
// gpsd away (stopped, restarting, not yet started) or the receiver
// unplugged: the thread goes on, shows no position, and connects again
// every GPS_RECONNECT_INTERVAL_MS until gpsd answers; laps go on being
// timed from the first fix after it is back (a pass missed meanwhile is
// counted untimed, see core/lap_line.hpp).
#pragma once

#include "core/gps_state.hpp"
#include "core/laptimer.hpp"
#include "core/log_queue.hpp"
#include "gps/fix_times.hpp"
#include "gps/gps_settings.hpp"
#include "core/worker.hpp"
#include "gps/lap_tracker.hpp"
#include "gps/map_feed.hpp"
#include "gps/receiver_clock.hpp"
#include "gps/sector_splitter.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stop_token>
#include <string>

// gpsd's address: localhost:2947, or KANTREL_GPSD ("host", "host:port",
// ":port", an IPv6 address alone or bracketed: "::1", "[::1]", "[::1]:2947").
struct GpsdAddress {
    std::string host = "localhost";
    std::string port = "2947";
};
GpsdAddress GPS_gpsd_address(const char* environment_value);

// How often a lost or refused connection to gpsd is tried again.
inline constexpr std::uint32_t GPS_RECONNECT_INTERVAL_MS = 2000;
// A position older than this is no position: the receiver lost its fix or
// stopped talking, and the log shows empty fields.
inline constexpr std::uint32_t GPS_FIX_STALE_MS = 3000;

inline constexpr const char* GPS_THREAD_NAME = "kantrel-gps";

class GpsReceiver {
public:
    // With a `log`, each position and each loss of it is offered to it; the
    // thread never waits for the log.
    GpsReceiver(const GpsSettings& settings, GpsState& state, LapTimer& lap_timer, LogQueue* log = nullptr,
                GpsdAddress address = GPS_gpsd_address(std::getenv("KANTREL_GPSD")));
    GpsReceiver(const GpsReceiver&) = delete;
    GpsReceiver& operator=(const GpsReceiver&) = delete;

    // Before start(): each fix's place and the path to draw go to the
    // overlay's track map too.
    void show_on_map(TrackMap& map);

    void start();
    void stop();
    bool running() const { return worker_.running(); }
    bool started() const { return worker_.started(); }

    // One fix as it arrived at `arrival_ms` (monotonic milliseconds): the
    // position for the log, the line and the delta. The thread calls it for each fix;
    // tests call it directly.
    void take_fix(const GpsFix& fix, std::int64_t arrival_ms);

    // Connections made to gpsd so far (the first and every reconnection).
    std::uint32_t connections() const { return connections_.load(); }
    // Fixes dropped for a time far from the others' (see fix_times.hpp).
    std::uint64_t time_outliers() const { return time_outliers_.load(); }

private:
    void run(std::stop_token stop);
    void log_position(const GpsPosition& position);
    // Whether the fix of this time goes on to the clock and the line.
    bool take_time(double time_s, std::int64_t arrival_ms);
    // The sectors' ends with this fix: their splits for the overlay, the
    // sector being driven and the last one's time for the log.
    void follow_sectors(const GpsFix& fix, const std::optional<LapEvent>& event);

    const GpsSettings settings_;
    GpsState& state_;
    LapTimer& lap_timer_;
    LogQueue* log_;
    std::uint64_t positions_logged_ = 0;
    const GpsdAddress address_;
    std::string shown_address() const;
    std::optional<LapTracker> tracker_;  // with a line
    std::optional<SectorSplitter> splitter_;  // with a line and sectors
    SectorProgress sectors_;
    std::optional<MapFeed> map_feed_;    // with the overlay's track map
    ReceiverClock clock_;
    FixTimes fix_times_;
    std::atomic<std::uint32_t> connections_{0};
    std::atomic<std::uint64_t> time_outliers_{0};
    Worker worker_;  // last: the thread ends before the members above go
};
