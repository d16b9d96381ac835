#include "gps/gps_receiver.hpp"

#include "core/text_shown.hpp"
#include "core/clock.hpp"
#include "gps/gpsd_lines.hpp"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <gps.h>
#include <pthread.h>

namespace {

// How long one wait for gpsd's next report lasts: the stop token is looked
// at between waits, so a stop never waits longer.
constexpr int WAIT_FOR_REPORT_MS = 100;
constexpr double MPS_TO_KMH = 3.6;

std::int64_t monotonic_ms() { return CLOCK_monotonic_us() / 1000; }

// A fix's time for a message: "2100-01-01T00:00:00Z".
std::string utc_text(double time_s)
{
    const std::time_t seconds = static_cast<std::time_t>(std::floor(time_s));
    std::tm parts{};
    char text[32] = "?";
    if (gmtime_r(&seconds, &parts) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace

GpsdAddress GPS_gpsd_address(const char* value)
{
    GpsdAddress address;
    if (value == nullptr || *value == '\0')
        return address;
    std::string text(value);
    std::string host = text;
    std::string port;
    const auto close = text.find(']');
    if (text.front() == '[' && close != std::string::npos) {
        // "[::1]" or "[::1]:2947": the brackets keep an IPv6 address's colons
        // apart from the port's.
        host = text.substr(1, close - 1);
        if (text.size() > close + 1 && text[close + 1] == ':')
            port = text.substr(close + 2);
    } else if (const auto colon = text.find(':'); colon != std::string::npos && text.rfind(':') == colon) {
        // "host:port" or ":port"; more than one colon without brackets is an
        // IPv6 address alone.
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (!host.empty())
        address.host = host;
    if (!port.empty())
        address.port = port;
    return address;
}

GpsReceiver::GpsReceiver(const GpsSettings& settings, GpsState& state, LapTimer& lap_timer, LogQueue* log,
                         GpsdAddress address)
    : settings_(settings), state_(state), lap_timer_(lap_timer), log_(log), address_(std::move(address))
{
    if (settings_.line_set)
        tracker_.emplace(LapLine(settings_.line_a, settings_.line_b));
    if (settings_.line_set && settings_.sectors_on())
        splitter_.emplace(LapLine(settings_.line_a, settings_.line_b), settings_);
}

void GpsReceiver::show_on_map(TrackMap& map)
{
    std::optional<LapLine> line;
    if (settings_.line_set)
        line.emplace(settings_.line_a, settings_.line_b);
    map_feed_.emplace(map, line);
}

void GpsReceiver::start()
{
    worker_.start(GPS_THREAD_NAME, [this](std::stop_token stop) { run(stop); });
}

void GpsReceiver::stop() { worker_.stop(); }

void GpsReceiver::log_position(const GpsPosition& position)
{
    if (log_ == nullptr)
        return;
    const ClockReading now = CLOCK_reading();
    log_->push(GpsLogRecord{++positions_logged_, position, CLOCK_tick_at(now.monotonic_us), now.local, now.wall_us, now.monotonic_us});
}

bool GpsReceiver::take_time(double time_s, std::int64_t arrival_ms)
{
    switch (fix_times_.judge(time_s, arrival_ms)) {
    case FixTime::taken:
        return true;
    case FixTime::repeated:
        return false;
    case FixTime::outlier:
        if (fix_times_.outliers() == 1)
            std::fprintf(stderr,
                         "GPS: dropped a fix dated %s, far from the receiver's other fixes; more such fixes "
                         "are dropped and counted without a word\n",
                         utc_text(time_s).c_str());
        time_outliers_.store(fix_times_.outliers());
        return false;
    case FixTime::stepped:
        std::fprintf(stderr, "GPS: the receiver's time stepped by %+.0f s to %s and stays there; laps are timed on it\n",
                     fix_times_.step_s(), utc_text(time_s).c_str());
        clock_.forget();
        if (tracker_)
            tracker_->restart();
        if (splitter_)
            splitter_->restart();
        if (map_feed_)
            map_feed_->restart();
        return true;
    }
    return false;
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

    if (!take_time(fix.time_s, arrival_ms))
        return;
    clock_.observe(fix.time_s, arrival_ms);
    if (!tracker_) {
        if (map_feed_)
            map_feed_->take(fix, nullptr);
        return;
    }

    std::optional<LapEvent> event = tracker_->feed(fix);
    if (event) {
        const std::optional<LapCrossing> crossing =
            LAPTRACKER_hand_over(*tracker_, lap_timer_, *event, clock_.tick_of(event->time_s));
        // A pass that started the timer begins a new session: the sectors'
        // reference goes with the tracker's.
        if (crossing && crossing->started && splitter_)
            splitter_->forget_best();
        if (!crossing)
            settings_.debug.print(DEBUG_THREADS, "THREAD_gps() : outage, the lap in progress has no time\n");
        else
            settings_.debug.print(DEBUG_THREADS, "THREAD_gps() : line passed, %s, %s\n",
                                  event->timed ? "timed" : "untimed (outage)",
                                  crossing->taken ? "marked" : "not marked");
    }
    follow_sectors(fix, event);
    if (map_feed_)
        map_feed_->take(fix, tracker_->best_path());
    if (const std::optional<double> delta = tracker_->delta_s()) {
        LapDelta shown;
        shown.valid = true;
        shown.delta_ms = static_cast<std::int32_t>(std::llround(*delta * 1000.0));
        shown.reference = tracker_->reference_lap();
        state_.set_delta(shown);
    } else {
        state_.clear_delta();
    }
}

void GpsReceiver::follow_sectors(const GpsFix& fix, const std::optional<LapEvent>& event)
{
    if (!splitter_)
        return;
    for (const SectorEvent& sector : splitter_->feed(fix, event, *tracker_)) {
        sectors_.last_ended = true;
        sectors_.last_timed = sector.time_s.has_value();
        sectors_.last_ms = sector.time_s ? static_cast<std::uint32_t>(std::llround(*sector.time_s * 1000.0)) : 0;
        LapSplit split;
        split.valid = sector.split_s.has_value();
        split.sector = static_cast<std::uint8_t>(sector.sector);
        split.split_ms = sector.split_s ? static_cast<std::int32_t>(std::llround(*sector.split_s * 1000.0)) : 0;
        split.tick = CLOCK_tick_ms();
        if (split.valid)
            state_.set_split(split);
        // The prediction the overlay shows at this moment: the best lap
        // plus the delta.
        const std::optional<double> delta = tracker_->delta_s(), best = tracker_->best_lap_s();
        char predicted[32] = "none";
        if (delta && best)
            std::snprintf(predicted, sizeof predicted, "%.3f", *best + *delta);
        char time_text[32] = "untimed";
        if (sectors_.last_timed)
            std::snprintf(time_text, sizeof time_text, "%.3f", sectors_.last_ms / 1000.0);
        char split_text[32] = "none";
        if (split.valid)
            std::snprintf(split_text, sizeof split_text, "%+.3f", split.split_ms / 1000.0);
        settings_.debug.print(DEBUG_THREADS, "THREAD_gps() : sector %d ended, %s, split %s, predicted %s\n",
                              sector.sector, time_text, split_text, predicted);
    }
    sectors_.sector = static_cast<std::uint8_t>(splitter_->sector());
    state_.set_sectors(sectors_);
}

// The address as the messages show it: host:port, quoted when it holds
// anything but plain text (it comes from the environment).
std::string GpsReceiver::shown_address() const
{
    const bool ipv6 = address_.host.find(':') != std::string::npos;
    return TEXT_shown((ipv6 ? "[" + address_.host + "]" : address_.host) + ":" + address_.port);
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
        if (map_feed_)
            map_feed_->lose_position();
        have_position = false;
    };
    GpsdLines lines;
    std::string line;
    auto lose_connection = [&](const std::string& why) {
        gps_close(&data);
        connected = false;
        last_attempt_ms = CLOCK_tick_ms();
        forget_position();
        std::fprintf(stderr, "GPS: lost gpsd at %s (%s); trying again every %u s\n", shown_address().c_str(),
                     why.c_str(), GPS_RECONNECT_INTERVAL_MS / 1000);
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
                    std::fprintf(stderr, "GPS: can't connect to gpsd at %s (%s); trying again every %u s\n",
                                 shown_address().c_str(), gps_errstr(errno),
                                 GPS_RECONNECT_INTERVAL_MS / 1000);
                first_attempt = false;
                continue;
            }
            first_attempt = false;
            connected = true;
            lines.clear();
            if (gps_stream(&data, WATCH_ENABLE | WATCH_JSON, nullptr) < 0) {
                lose_connection("the watch request was refused");
                continue;
            }
            ++connections_;
            debug.print(DEBUG_THREADS, "THREAD_gps() : connected to gpsd at %s:%s\n", address_.host.c_str(),
                        address_.port.c_str());
            continue;
        }

        const GpsdRead read = lines.next(data.gps_fd, WAIT_FOR_REPORT_MS, line);
        if (read == GpsdRead::line) {
            // What gps_read does with a whole line.
            data.set &= ~PACKET_SET;
            gps_unpack(line.data(), &data);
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
        } else if (read != GpsdRead::nothing) {
            lose_connection(lines.why(read));
            continue;
        }
        if (have_position && CLOCK_tick_ms() - last_fix_tick > GPS_FIX_STALE_MS)
            forget_position();
    }
    if (connected)
        gps_close(&data);  // gpsd stops the watch of a client that leaves
    if (fix_times_.outliers() > 0)
        std::fprintf(stderr, "GPS: %llu fixes dropped for a time far from the others'\n",
                     static_cast<unsigned long long>(fix_times_.outliers()));
}
