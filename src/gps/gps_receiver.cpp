#include "gps/gps_receiver.hpp"

#include "core/clock.hpp"

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <cstring>
#include <gps.h>

namespace {

// How long one wait for gpsd's next report lasts: the stop token is looked
// at between waits, so a stop never waits longer.
constexpr int WAIT_FOR_REPORT_US = 100000;
constexpr double MPS_TO_KMH = 3.6;

std::int64_t monotonic_ms() { return CLOCK_monotonic_us() / 1000; }

}  // namespace

GpsdAddress GPS_gpsd_address(const char* value)
{
    GpsdAddress address;
    if (value == nullptr || *value == '\0')
        return address;
    std::string text(value);
    auto colon = text.rfind(':');
    // "host:port"; a name with more than one colon is an IPv6 address
    // without port, unless it is bracketed ("[::1]:2947").
    if (colon != std::string::npos && (text.find(':') == colon || text[0] == '[')) {
        std::string host = text.substr(0, colon);
        std::string port = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        if (!host.empty())
            address.host = host;
        if (!port.empty())
            address.port = port;
    } else {
        address.host = text;
    }
    return address;
}

GpsReceiver::GpsReceiver(const GpsSettings& settings, GpsState& state, LapTimer& lap_timer, LogQueue* log,
                         GpsdAddress address)
    : settings_(settings), state_(state), lap_timer_(lap_timer), log_(log), address_(std::move(address))
{
    if (settings_.line_set)
        tracker_.emplace(LapLine(settings_.line_a, settings_.line_b));
}

void GpsReceiver::start()
{
    worker_.start(GPS_THREAD_NAME, [this](std::stop_token stop) { run(stop); });
}

void GpsReceiver::stop() { worker_.stop(); }

void GpsReceiver::log_position(const GpsPosition& position)
{
    if (log_ != nullptr)
        log_->push(GpsLogRecord{++positions_logged_, position, CLOCK_tick_ms(), CLOCK_local_time()});
}

void GpsReceiver::take_fix(const GpsFix& fix, std::int64_t arrival_ms)
{
    GpsPosition position;
    position.valid = true;
    position.lat = fix.place.lat;
    position.lon = fix.place.lon;
    position.speed_valid = std::isfinite(fix.speed_mps);
    position.speed_kmh = position.speed_valid ? fix.speed_mps * MPS_TO_KMH : 0.0;
    log_position(position);

    if (fix.time_s <= last_fix_s_)
        return;  // the same fix reported again
    last_fix_s_ = fix.time_s;
    clock_.observe(fix.time_s, arrival_ms);
    if (!tracker_)
        return;

    std::optional<LapEvent> event = tracker_->feed(fix);
    if (event && !event->pass) {
        lap_timer_.void_lap();
        settings_.debug.print(DEBUG_THREADS, "THREAD_gps() : outage, the lap in progress has no time\n");
    } else if (event) {
        std::optional<std::uint32_t> lap_ms;
        if (event->lap_s)
            lap_ms = static_cast<std::uint32_t>(std::llround(*event->lap_s * 1000.0));
        const std::uint32_t tick = clock_.tick_of(event->time_s);
        const bool taken = lap_timer_.crossing(tick, event->timed, lap_ms);
        // A pass that started the timer begins a new session: its best lap
        // is the lap timer's, from here on.
        if (taken && lap_timer_.view().laps_completed == 0)
            tracker_->forget_best();
        settings_.debug.print(DEBUG_THREADS, "THREAD_gps() : line passed, %s, %s\n",
                              event->timed ? "timed" : "untimed (outage)", taken ? "marked" : "not marked");
    }
    std::optional<double> delta = tracker_->delta_s();
    std::optional<double> best = tracker_->best_lap_s();
    if (delta && best) {
        LapDelta shown;
        shown.valid = true;
        shown.delta_ms = static_cast<std::int32_t>(std::llround(*delta * 1000.0));
        shown.reference_lap_ms = static_cast<std::uint32_t>(std::llround(*best * 1000.0));
        state_.set_delta(shown);
    } else {
        state_.clear_delta();
    }
}

void GpsReceiver::run(std::stop_token stop)
{
    const Diagnostics& debug = settings_.debug;
    debug.print(DEBUG_THREADS, "Running THREAD_gps()...\n");
    worker_.set_running(true);

    gps_data_t data{};
    bool connected = false;
    bool first_attempt = true;
    std::uint32_t last_attempt_ms = 0;
    std::uint32_t last_fix_tick = CLOCK_tick_ms();
    bool have_position = false;

    // A request written to a gpsd that has just gone would raise SIGPIPE,
    // which ends a process: on this thread it is blocked, the write fails
    // instead and the connection is found lost. A lost connection is only
    // closed, never written to.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

    // No fix, no position: never the last one shown as if it were current.
    auto forget_position = [&] {
        log_position(GpsPosition{});
        state_.clear_delta();
        have_position = false;
    };
    auto lose_connection = [&](const char* why) {
        gps_close(&data);
        connected = false;
        last_attempt_ms = CLOCK_tick_ms();
        forget_position();
        std::fprintf(stderr, "GPS: lost gpsd at %s:%s (%s); trying again every %u s\n", address_.host.c_str(),
                     address_.port.c_str(), why, GPS_RECONNECT_INTERVAL_MS / 1000);
    };

    while (!stop.stop_requested()) {
        if (!connected) {
            if (!first_attempt && CLOCK_tick_ms() - last_attempt_ms < GPS_RECONNECT_INTERVAL_MS) {
                worker_.sleep_ms(stop, GPS_RECONNECT_INTERVAL_MS - (CLOCK_tick_ms() - last_attempt_ms));
                continue;
            }
            last_attempt_ms = CLOCK_tick_ms();
            if (gps_open(address_.host.c_str(), address_.port.c_str(), &data) != 0) {
                if (first_attempt)
                    std::fprintf(stderr, "GPS: can't connect to gpsd at %s:%s (%s); trying again every %u s\n",
                                 address_.host.c_str(), address_.port.c_str(), gps_errstr(errno),
                                 GPS_RECONNECT_INTERVAL_MS / 1000);
                first_attempt = false;
                continue;
            }
            first_attempt = false;
            connected = true;
            if (gps_stream(&data, WATCH_ENABLE | WATCH_JSON, nullptr) < 0) {
                lose_connection("the watch request was refused");
                continue;
            }
            ++connections_;
            debug.print(DEBUG_THREADS, "THREAD_gps() : connected to gpsd at %s:%s\n", address_.host.c_str(),
                        address_.port.c_str());
            continue;
        }

        errno = 0;
        if (gps_waiting(&data, WAIT_FOR_REPORT_US)) {
            errno = 0;
            if (gps_read(&data, nullptr, 0) < 0) {
                lose_connection(errno != 0 ? std::strerror(errno) : "connection closed");
                continue;
            }
            const bool fix_report = (data.set & MODE_SET) != 0;
            const bool has_fix = data.fix.mode >= MODE_2D && (data.set & LATLON_SET) != 0 &&
                                 std::isfinite(data.fix.latitude) && std::isfinite(data.fix.longitude);
            if (has_fix && (data.set & TIME_SET) != 0) {
                GpsFix fix;
                fix.time_s = static_cast<double>(data.fix.time.tv_sec) + data.fix.time.tv_nsec * 1e-9;
                fix.place = GeoPoint{data.fix.latitude, data.fix.longitude};
                fix.speed_mps = (data.set & SPEED_SET) != 0 ? data.fix.speed : std::nan("");
                fix.course_deg = (data.set & TRACK_SET) != 0 ? data.fix.track : std::nan("");
                take_fix(fix, monotonic_ms());
                last_fix_tick = CLOCK_tick_ms();
                have_position = true;
            } else if (fix_report && data.fix.mode < MODE_2D && have_position) {
                forget_position();  // the receiver reports no fix
            }
        } else if (errno != 0 && errno != EINTR && errno != EAGAIN) {
            lose_connection(std::strerror(errno));
            continue;
        }
        if (have_position && CLOCK_tick_ms() - last_fix_tick > GPS_FIX_STALE_MS)
            forget_position();
    }
    if (connected)
        gps_close(&data);  // gpsd stops the watch of a client that leaves
}
