// The log writer on real descriptors (a memory file, pipes, /dev/full):
// records in, bytes out, with the positions applied in the order they came,
// the fixes giving the lines (at most ten a second) until the ECU's first
// answer and its passes from then on;
// what was dropped counted and said; an output that fails stops the log
// with one message; and a stop that finds the output stalled writes what
// the output still takes and gives up on one that takes nothing.
#include "drives/log_writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const LocalTime WHEN{2026, 12, 16, 14, 3, 7, 789};

EcuLogRecord pass(std::uint64_t number)
{
    EcuSample sample{};
    sample[Channel::rpm] = 1000.0 + static_cast<double>(number);
    LocalTime when = WHEN;
    when.millisecond = static_cast<int>(number % 1000);
    return EcuLogRecord{number, sample, true, when, static_cast<std::uint32_t>(number * 200)};
}

// A pass before the ECU's first answer.
EcuLogRecord silent_pass(std::uint64_t number)
{
    EcuLogRecord record = pass(number);
    record.answered = false;
    return record;
}

GpsPosition fix(double lat) { return GpsPosition{true, lat, 11.5, true, 72.0}; }

// A position taken at `tick_ms` (number * 100 when not given), its date
// column's milliseconds the tick's.
GpsLogRecord position(std::uint64_t number, const GpsPosition& where, std::uint32_t tick_ms = 0)
{
    if (tick_ms == 0)
        tick_ms = static_cast<std::uint32_t>(number * 100);
    LocalTime when = WHEN;
    when.second = 30;
    when.millisecond = static_cast<int>(tick_ms % 1000);
    return GpsLogRecord{number, where, tick_ms, when};
}

// Everything written to a descriptor from its start.
std::string contents(int fd)
{
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
}

int count_lines(const std::string& text)
{
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

// A pipe whose reader holds one page: a stalled reader in a few lines.
struct SmallPipe {
    int read_fd = -1;
    int write_fd = -1;
    SmallPipe()
    {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        read_fd = ends[0];
        write_fd = ends[1];
        EXPECT_EQ(::fcntl(write_fd, F_SETPIPE_SZ, 4096), 4096);
    }
    ~SmallPipe()
    {
        close_write_end();
        ::close(read_fd);
    }
    void close_write_end()
    {
        if (write_fd >= 0)
            ::close(write_fd);
        write_fd = -1;
    }
    // Reads until every writer has closed its end.
    std::string read_to_end() const
    {
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = ::read(read_fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }
};

TEST(LogWriter, RecordsInBytesOut)
{
    using Record = std::variant<EcuLogRecord, GpsLogRecord>;
    // A line expected: an ECU pass's (by its number) with the position it
    // shows, or a fix's (the GPS record itself).
    using Line = std::variant<std::pair<std::uint64_t, GpsPosition>, GpsLogRecord>;
    struct Case {
        const char* legend;
        bool gps_columns;
        std::vector<Record> records;
        std::vector<Line> lines;
    };
    const GpsPosition none{};
    const Case cases[] = {
        {"no records: the header alone", false, {}, {}},
        {"without GPS columns, positions change nothing", false,
         {position(1, fix(48.1)), pass(1), pass(2)}, {std::pair{1, none}, std::pair{2, none}}},
        {"with GPS columns before any position: empty", true, {pass(1)}, {std::pair{1, none}}},
        {"each line shows the latest position before it, a loss of it included", true,
         {position(1, fix(48.1)), pass(1), pass(2), position(2, none), pass(3), position(3, fix(48.2)),
          position(4, fix(48.3)), pass(4)},
         {position(1, fix(48.1)), std::pair{1, fix(48.1)}, std::pair{2, fix(48.1)}, std::pair{3, none},
          std::pair{4, fix(48.3)}}},
        {"passes before the ECU's first answer give no line", false, {silent_pass(1), silent_pass(2), pass(3)},
         {std::pair{3, none}}},
        {"without GPS columns, fixes give no line either", false, {position(1, fix(48.1)), silent_pass(1)}, {}},
        {"until the ECU answers each fix gives a line; a loss of it gives none", true,
         {position(1, fix(48.1)), silent_pass(1), position(2, none), position(3, fix(48.2)), silent_pass(2)},
         {position(1, fix(48.1)), position(3, fix(48.2))}},
        {"at most ten a second: a fix sooner than 100 ms after the last line's gives none", true,
         {position(1, fix(48.1), 1000), position(2, fix(48.2), 1050), position(3, fix(48.3), 1099),
          position(4, fix(48.4), 1100), position(5, fix(48.5), 1250), position(6, fix(48.6), 1300)},
         {position(1, fix(48.1), 1000), position(4, fix(48.4), 1100), position(5, fix(48.5), 1250)}},
        {"from the first answer on the passes give the lines, the fixes none", true,
         {position(1, fix(48.1)), pass(1), position(2, fix(48.2)), silent_pass(2), position(3, fix(48.3)), pass(3)},
         {position(1, fix(48.1)), std::pair{1, fix(48.1)}, std::pair{3, fix(48.3)}}},
    };
    LapTimer laps;
    laps.start_stop(1000);
    laps.lap(62005);
    for (const Case& c : cases) {
        const int file = ::memfd_create("kantrel-log", MFD_CLOEXEC);
        ASSERT_GE(file, 0);
        LogQueue queue(LOG_QUEUE_RECORDS, {&laps});
        for (const Record& record : c.records)
            std::visit([&queue](const auto& r) { queue.push(r); }, record);
        LogWriter writer(LogWriterSettings{c.gps_columns, {}, {}}, queue, file);
        writer.start();
        writer.stop();

        const LogShape shape = LOG_shape(c.gps_columns, false);
        std::string expected = LOG_header(shape);
        for (const Line& line : c.lines) {
            if (const auto* fix_record = std::get_if<GpsLogRecord>(&line)) {
                expected += LOG_line(shape, {fix_record->local_time, nullptr, fix_record->position,
                                             LOG_lap_columns(laps.view())});
                continue;
            }
            const auto& [number, where] = std::get<std::pair<std::uint64_t, GpsPosition>>(line);
            const EcuLogRecord record = pass(number);
            expected += LOG_line(shape, {record.local_time, &record.sample, where, LOG_lap_columns(laps.view())});
        }
        EXPECT_EQ(contents(file), expected) << c.legend;
        EXPECT_EQ(writer.lines_written(), c.lines.size()) << c.legend;
        ::close(file);
    }
}

// The lap and sector columns are those of the moment a record came, not of
// the moment it is written: a fix and a pass queued before a pass of the
// line and a sector's end, written after them (an output held up), show the
// lap and the sector they were taken in; the pass queued after shows the
// new ones.
TEST(LogWriter, ALineShowsTheLapsOfItsSampleNotOfItsWriting)
{
    LapTimer laps;
    GpsState gps;
    laps.start_stop(1000);
    gps.set_sectors(SectorProgress{3, true, true, 20000});
    LogQueue queue(LOG_QUEUE_RECORDS, {&laps, &gps});
    queue.push(position(1, fix(48.1)));
    queue.push(pass(1));
    const LogLapColumns before = LOG_lap_columns(laps.view(), gps.sectors());
    laps.lap(62005);
    gps.set_sectors(SectorProgress{1, true, true, 30007});
    queue.push(pass(2));
    const LogLapColumns after = LOG_lap_columns(laps.view(), gps.sectors());
    ASSERT_EQ(before.lap, 1u);
    ASSERT_EQ(before.laps_completed, 0u);
    ASSERT_EQ(after.lap, 2u);
    ASSERT_EQ(after.last_lap_ms, 61005u);

    // Written only now, after the lap and the sector changed.
    const int file = ::memfd_create("kantrel-log", MFD_CLOEXEC);
    ASSERT_GE(file, 0);
    LogWriter writer(LogWriterSettings{true, {}, {}, true}, queue, file);
    writer.start();
    writer.stop();

    const EcuLogRecord first = pass(1), second = pass(2);
    const std::string expected =
        LOG_header(LogShape::sectors) +
        LOG_line(LogShape::sectors, {position(1, fix(48.1)).local_time, nullptr, fix(48.1), before}) +
        LOG_line(LogShape::sectors, {first.local_time, &first.sample, fix(48.1), before}) +
        LOG_line(LogShape::sectors, {second.local_time, &second.sample, fix(48.1), after});
    EXPECT_EQ(contents(file), expected);
    EXPECT_NE(contents(file).find("\"1\",\"\",\"3\",\"20.000\",\n"), std::string::npos)
        << "lap 1 with no lap ended, sector 3 after a 20 s sector";
    ::close(file);
}

TEST(LogWriter, DroppedRecordsAreSaidOnceAndCountedAtTheEnd)
{
    const int file = ::memfd_create("kantrel-log", MFD_CLOEXEC);
    ASSERT_GE(file, 0);
    LogQueue queue(3);
    queue.push(pass(1));
    queue.push(position(1, fix(48.1)));
    for (std::uint64_t n = 2; n <= 6; ++n)
        queue.push(pass(n));
    queue.push(position(2, fix(48.2)));
    testing::internal::CaptureStderr();
    {
        LogWriter writer(LogWriterSettings{true, {}, {}}, queue, file);
        writer.start();
        writer.stop();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Log: its output fell behind; lines are dropped (counted when the log stops)\n"
              "Log dropped 4 of 6 lines and 1 of 2 positions: its output fell behind\n");
    EXPECT_EQ(count_lines(contents(file)), 1 + 2) << "the header and the two passes the queue held";
    ::close(file);
}

TEST(LogWriter, AnOutputThatFailsStopsTheLogWithOneMessage)
{
    struct Case {
        const char* legend;
        int (*open_output)();
        const char* message;
    };
    const Case cases[] = {
        {"a full disk", [] { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); },
         "Log stopped: No space left on device\n"},
        {"an output not open for writing", [] { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); },
         "Log stopped: Bad file descriptor\n"},
        // Whatever the process does with SIGPIPE: the thread ends its log,
        // not the test.
        {"a pipe whose reader went away",
         [] {
             int ends[2];
             if (::pipe2(ends, O_CLOEXEC) != 0)
                 return -1;
             ::close(ends[0]);
             return ends[1];
         },
         "Log stopped: Broken pipe\n"},
    };
    for (const Case& c : cases) {
        const int output = c.open_output();
        ASSERT_GE(output, 0) << c.legend;
        LogQueue queue;
        queue.push(pass(1));
        testing::internal::CaptureStderr();
        LogWriter writer(LogWriterSettings{}, queue, output);
        writer.start();
        queue.push(pass(2));
        writer.stop();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.legend;
        EXPECT_EQ(writer.lines_written(), 0u) << c.legend;
        EXPECT_FALSE(queue.push(pass(3))) << c.legend << ": the queue takes nothing more";
        EXPECT_EQ(queue.counts().ecu_dropped, 0u) << c.legend << ": what it refuses is not dropped";
        ::close(output);
    }
}

// A reader that stopped reading: the stop writes what the output still
// takes, then gives up after the drain limit and counts the rest. What
// came through is the header and the first lines, in order.
TEST(LogWriter, AStopGivesUpOnAnOutputThatTakesNothing)
{
    SmallPipe pipe;
    LogQueue queue;
    constexpr std::uint64_t PASSES = 100;  // some 15 KiB: far more than the pipe holds
    for (std::uint64_t n = 1; n <= PASSES; ++n)
        queue.push(pass(n));
    testing::internal::CaptureStderr();
    std::uint64_t written = 0;
    {
        LogWriter writer(LogWriterSettings{}, queue, pipe.write_fd);
        writer.start();
        writer.stop();
        written = writer.lines_written();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, PASSES);
    EXPECT_EQ(said, "Log dropped " + std::to_string(PASSES - written) + " of " + std::to_string(PASSES) +
                        " lines: its output took nothing for 2 s at the end\n");
    pipe.close_write_end();
    std::string expected = LOG_header(LogShape::plain);
    for (std::uint64_t n = 1; n <= written; ++n) {
        const EcuLogRecord record = pass(n);
        expected += LOG_line(LogShape::plain, {.when = record.local_time, .sample = &record.sample});
    }
    EXPECT_EQ(pipe.read_to_end(), expected);
}

// The same reader reading again before the limit: nothing is lost.
TEST(LogWriter, AStopWritesWhatIsQueuedWhileTheOutputTakesIt)
{
    SmallPipe pipe;
    LogQueue queue;
    constexpr std::uint64_t PASSES = 100;
    for (std::uint64_t n = 1; n <= PASSES; ++n)
        queue.push(pass(n));
    std::string read;
    testing::internal::CaptureStderr();
    std::optional<LogWriter> writer;
    writer.emplace(LogWriterSettings{}, queue, pipe.write_fd);
    writer->start();
    std::thread reader([&] {
        // Well inside the drain limit, however busy the machine.
        CLOCK_sleep_ms(LOG_DRAIN_LIMIT_MS / 10);
        read = pipe.read_to_end();
    });
    writer->stop();
    EXPECT_EQ(writer->lines_written(), PASSES);
    writer.reset();  // with its own description of the pipe: the reader sees the end
    pipe.close_write_end();
    reader.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(count_lines(read), static_cast<int>(1 + PASSES));
}

}  // namespace
