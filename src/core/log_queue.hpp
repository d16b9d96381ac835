// The drive log's hand-off: the ECU link gives one record per pass, the GPS
// thread one per position (and one when the position is forgotten), and the
// log writer (drives/log_writer.hpp) takes them in the order they came, so
// a position applies to the lines after it. The producers never wait: when
// the writer has fallen behind by more than the queue holds, the record
// offered is dropped and counted. One lock, held only while a record is
// copied in or out.
//
// Each record is stamped as it comes with the lap and sector columns of that
// moment, the moment of its sample: a writer held up by its output writes
// the laps of the sample's time, not of its own.
#pragma once

#include "core/channels.hpp"
#include "core/clock.hpp"
#include "core/gps_state.hpp"
#include "core/laptimer.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <variant>
#include <vector>

// A position as the log shows it. Without a fix there is no position:
// `valid` is false and nothing else means anything.
struct GpsPosition {
    bool valid = false;
    double lat = 0;          // degrees
    double lon = 0;          // degrees
    bool speed_valid = false;
    double speed_kmh = 0;    // over ground
};

// The lap and sector columns of a line, as they stood when its record was
// offered.
struct LogLapColumns {
    std::uint32_t lap = 0;             // being driven, from 1; 0 while the lap timer is stopped
    std::uint32_t laps_completed = 0;  // 0: "Last Lap(s)" is empty
    std::uint32_t last_lap_ms = 0;
    bool last_lap_timed = true;        // false: the last lap closed has no time
    SectorProgress sectors;
};

// The lap columns from a reading of the lap timer and of the sectors.
LogLapColumns LOG_lap_columns(const LapTimerView& laps, const SectorProgress& sectors = {});

// One pass of the ECU link: the sample it holds (the one just decoded; after
// a failed read or while the line is lost the last one) and when the pass
// ended. Before the ECU's first answer there is no sample: `answered` is
// false and `sample` means nothing.
struct EcuLogRecord {
    std::uint64_t pass = 0;     // from 1, counted by the link
    EcuSample sample;
    bool answered = false;
    LocalTime local_time{};     // the date column
    std::uint32_t tick_ms = 0;  // CLOCK_tick_ms of the same moment
    // The same reading of the two clocks as the date: a change of their
    // difference between two lines is a step of the wall clock.
    std::int64_t wall_us = 0;
    std::int64_t monotonic_us = 0;
};

// The GPS thread's latest position, or its end (position.valid false: gpsd
// lost, no fix, the fix stale).
struct GpsLogRecord {
    std::uint64_t number = 0;   // from 1, counted by the GPS thread
    GpsPosition position;
    std::uint32_t tick_ms = 0;  // when the GPS thread took it
    LocalTime local_time{};     // the same moment: the date column of a line it gives
    std::int64_t wall_us = 0;   // as in EcuLogRecord
    std::int64_t monotonic_us = 0;
};

using LogRecord = std::variant<EcuLogRecord, GpsLogRecord>;

// What came and what was dropped, by kind.
struct LogQueueCounts {
    std::uint64_t ecu_offered = 0;
    std::uint64_t ecu_dropped = 0;
    std::uint64_t gps_offered = 0;
    std::uint64_t gps_dropped = 0;
};

// Room for a stalled output: the ECU gives about 5 records a second and the
// GPS up to 10, so 1024 records hold more than a minute, six times the 10 s
// a reader may pause (a logger restarting, a slow card). 184 KiB with the
// lap columns each record is stamped with.
inline constexpr std::size_t LOG_QUEUE_RECORDS = 1024;

// Where the lap columns are read when a record comes; without the lap timer
// the lap is 0 and no lap has ended, without the GPS state no sector is known.
struct LogLapSources {
    const LapTimer* lap_timer = nullptr;
    const GpsState* gps = nullptr;
};

class LogQueue {
public:
    explicit LogQueue(std::size_t capacity = LOG_QUEUE_RECORDS, LogLapSources sources = {});
    LogQueue(const LogQueue&) = delete;
    LogQueue& operator=(const LogQueue&) = delete;

    // Producers: copies the record in, stamped with the lap columns of now,
    // or drops and counts it when the queue is full. Never waits (for longer than the lap timer and
    // the GPS state hold their locks to copy a value). False when the record
    // was not kept.
    bool push(const LogRecord& record);

    // The writer: the oldest record, waiting for one until a stop is
    // requested; what is queued then still comes out. False when stopped
    // and nothing is left.
    bool pop(LogRecord& into, std::stop_token stop);
    // The same with the lap columns the record was stamped with.
    bool pop(LogRecord& into, LogLapColumns& laps, std::stop_token stop);

    // The writer gives up on its output: everything queued counts as
    // dropped.
    void drop_queued();

    // The log has stopped for good (its output failed): what is queued goes,
    // and later records are refused without being counted as dropped.
    void close();

    LogQueueCounts counts() const;

private:
    void count_dropped(const LogRecord& record);  // under mutex_
    LogLapColumns lap_columns_now() const;        // takes the sources' locks: never under mutex_

    const LogLapSources sources_;

    mutable std::mutex mutex_;
    std::condition_variable_any arrived_;
    struct Stamped {
        LogRecord record;
        LogLapColumns laps;
    };
    std::vector<Stamped> ring_;
    std::size_t first_ = 0;  // index of the oldest record
    std::size_t count_ = 0;
    bool closed_ = false;
    LogQueueCounts counts_;
};
