// The log queue: records come out in the order they went in, a full queue
// drops the record offered and counts it by kind, a closed one takes
// nothing and counts nothing, the writer's wait ends at a stop after what
// is queued, and each record comes out with the lap columns of the moment
// it went in.
#include "core/log_queue.hpp"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

LogRecord ecu(std::uint64_t pass) { return EcuLogRecord{pass, EcuSample{}, true, LocalTime{}, 0}; }
LogRecord gps(std::uint64_t number) { return GpsLogRecord{number, GpsPosition{}, 0}; }

// "E3" for the ECU's pass 3, "G1" for the GPS's position 1.
std::string name_of(const LogRecord& record)
{
    const auto* pass = std::get_if<EcuLogRecord>(&record);
    std::string name(1, pass != nullptr ? 'E' : 'G');
    name += std::to_string(pass != nullptr ? pass->pass : std::get<GpsLogRecord>(record).number);
    return name;
}

std::vector<std::string> drain(LogQueue& queue)
{
    std::stop_source stopped;
    stopped.request_stop();  // take what is queued, wait for nothing more
    std::vector<std::string> names;
    for (LogRecord record; queue.pop(record, stopped.get_token());)
        names.push_back(name_of(record));
    return names;
}

TEST(LogQueue, RecordsInOrderTheNewestDroppedAndCountedByKind)
{
    struct Case {
        const char* legend;
        std::size_t capacity;
        std::vector<LogRecord> pushed;
        std::vector<std::string> taken;
        LogQueueCounts counts;  // offered and dropped, ECU then GPS
    };
    const Case cases[] = {
        {"room for all: both kinds interleaved as they came", 8, {gps(1), ecu(1), gps(2), ecu(2)},
         {"G1", "E1", "G2", "E2"}, {2, 0, 2, 0}},
        {"full: what comes later is dropped, what was queued stays", 3, {ecu(1), gps(1), ecu(2), gps(2), ecu(3)},
         {"E1", "G1", "E2"}, {3, 1, 2, 1}},
        {"no room at all", 0, {ecu(1), gps(1)}, {}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        LogQueue queue(c.capacity);
        for (const LogRecord& record : c.pushed)
            queue.push(record);
        EXPECT_EQ(drain(queue), c.taken) << c.legend;
        const LogQueueCounts counts = queue.counts();
        EXPECT_EQ(counts.ecu_offered, c.counts.ecu_offered) << c.legend;
        EXPECT_EQ(counts.ecu_dropped, c.counts.ecu_dropped) << c.legend;
        EXPECT_EQ(counts.gps_offered, c.counts.gps_offered) << c.legend;
        EXPECT_EQ(counts.gps_dropped, c.counts.gps_dropped) << c.legend;
    }
}

TEST(LogQueue, RoomAgainOnceTaken)
{
    LogQueue queue(2);
    EXPECT_TRUE(queue.push(ecu(1)));
    EXPECT_TRUE(queue.push(ecu(2)));
    EXPECT_FALSE(queue.push(ecu(3)));
    std::stop_source running;
    LogRecord record;
    ASSERT_TRUE(queue.pop(record, running.get_token()));
    EXPECT_TRUE(queue.push(ecu(4)));
    EXPECT_EQ(drain(queue), (std::vector<std::string>{"E2", "E4"})) << "the ring wraps in order";
}

// Records of both kinds pushed before a lap and a sector end, taken after
// them, carry the laps of their own moment; without sources, lap 0 and no
// sector. The ring wraps with the stamps.
TEST(LogQueue, EachRecordCarriesTheLapColumnsOfWhenItCame)
{
    LapTimer laps;
    GpsState sectors;
    laps.start_stop(1000);
    sectors.set_sectors(SectorProgress{2, true, true, 15000});
    LogQueue queue(3, {&laps, &sectors});
    LogQueue without(3);
    ASSERT_TRUE(queue.push(ecu(1)));
    ASSERT_TRUE(queue.push(gps(1)));
    ASSERT_TRUE(without.push(ecu(1)));
    laps.lap(61000);
    sectors.set_sectors(SectorProgress{1, true, false, 0});
    std::stop_source running;
    LogRecord record;
    LogLapColumns taken;
    ASSERT_TRUE(queue.pop(record, taken, running.get_token()));
    ASSERT_TRUE(queue.push(ecu(2)));
    ASSERT_TRUE(queue.push(ecu(3)));  // in the slot the first one left

    struct Expected {
        const char* name;
        std::uint32_t lap, laps_completed, last_lap_ms;
        std::uint8_t sector;
        bool sector_timed;
    };
    const Expected expected[] = {{"E1", 1, 0, 0, 2, true}, {"G1", 1, 0, 0, 2, true},
                                 {"E2", 2, 1, 60000, 1, false}, {"E3", 2, 1, 60000, 1, false}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        if (std::string(e.name) != "E1") {  // taken before the last two came
            ASSERT_TRUE(queue.pop(record, taken, running.get_token()));
        }
        EXPECT_EQ(name_of(record), e.name);
        EXPECT_EQ(taken.lap, e.lap);
        EXPECT_EQ(taken.laps_completed, e.laps_completed);
        EXPECT_EQ(taken.last_lap_ms, e.last_lap_ms);
        EXPECT_EQ(taken.sectors.sector, e.sector);
        EXPECT_EQ(taken.sectors.last_timed, e.sector_timed);
    }
    ASSERT_TRUE(without.pop(record, taken, running.get_token()));
    EXPECT_EQ(taken.lap, 0u);
    EXPECT_EQ(taken.laps_completed, 0u);
    EXPECT_EQ(taken.sectors.sector, 0u);
}

TEST(LogQueue, GivenUpQueuedRecordsCountAsDropped)
{
    LogQueue queue(8);
    for (std::uint64_t n = 1; n <= 3; ++n) {
        queue.push(ecu(n));
        queue.push(gps(n));
    }
    queue.drop_queued();
    EXPECT_TRUE(drain(queue).empty());
    EXPECT_EQ(queue.counts().ecu_dropped, 3u);
    EXPECT_EQ(queue.counts().gps_dropped, 3u);
    EXPECT_TRUE(queue.push(ecu(4))) << "still open";
}

TEST(LogQueue, AClosedQueueTakesNothingAndCountsNothing)
{
    LogQueue queue(8);
    queue.push(ecu(1));
    queue.close();
    EXPECT_FALSE(queue.push(ecu(2)));
    EXPECT_FALSE(queue.push(gps(1)));
    EXPECT_TRUE(drain(queue).empty());
    const LogQueueCounts counts = queue.counts();
    EXPECT_EQ(counts.ecu_offered, 1u);
    EXPECT_EQ(counts.ecu_dropped + counts.gps_offered + counts.gps_dropped, 0u);
}

// The writer's wait: woken by a record, ended by a stop.
TEST(LogQueue, TheWaitEndsWithARecordOrAStop)
{
    LogQueue queue(4);
    std::stop_source stop;
    std::vector<std::string> taken;
    std::thread writer([&] {
        for (LogRecord record; queue.pop(record, stop.get_token());)
            taken.push_back(name_of(record));
    });
    queue.push(ecu(1));
    // The writer takes E1 while waiting or before; either way the stop
    // below ends its wait, and nothing pushed before it is lost.
    queue.push(gps(1));
    stop.request_stop();
    writer.join();
    EXPECT_EQ(taken, (std::vector<std::string>{"E1", "G1"}));
}

// Two producers that never wait and a consumer: each producer's records come
// out in its own order, and every record is either taken or counted.
TEST(LogQueue, TwoProducersAndTheWriterOnThreads)
{
    LogQueue queue(16);
    constexpr std::uint64_t EACH = 20000;
    std::stop_source stop;
    std::uint64_t ecu_taken = 0, gps_taken = 0, last_pass = 0, last_number = 0;
    bool in_order = true;
    std::thread writer([&] {
        for (LogRecord record; queue.pop(record, stop.get_token());) {
            if (const auto* pass = std::get_if<EcuLogRecord>(&record)) {
                in_order = in_order && pass->pass > last_pass;
                last_pass = pass->pass;
                ++ecu_taken;
            } else {
                const auto& position = std::get<GpsLogRecord>(record);
                in_order = in_order && position.number > last_number;
                last_number = position.number;
                ++gps_taken;
            }
        }
    });
    std::thread ecu_thread([&] {
        for (std::uint64_t n = 1; n <= EACH; ++n)
            queue.push(ecu(n));
    });
    std::thread gps_thread([&] {
        for (std::uint64_t n = 1; n <= EACH; ++n)
            queue.push(gps(n));
    });
    ecu_thread.join();
    gps_thread.join();
    stop.request_stop();
    writer.join();
    EXPECT_TRUE(in_order);
    const LogQueueCounts counts = queue.counts();
    EXPECT_EQ(counts.ecu_offered, EACH);
    EXPECT_EQ(counts.gps_offered, EACH);
    EXPECT_EQ(ecu_taken + counts.ecu_dropped, EACH);
    EXPECT_EQ(gps_taken + counts.gps_dropped, EACH);
}

}  // namespace
