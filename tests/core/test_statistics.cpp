#include "core/statistics.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

void store(Statistics& statistics, Channel channel, double value)
{
    statistics.update([&](StatRecord& record) { STAT_store(record[channel], value); });
}

void expect_triple(StatTriple got, double min, double value, double max)
{
    EXPECT_DOUBLE_EQ(got.min, min);
    EXPECT_DOUBLE_EQ(got.value, value);
    EXPECT_DOUBLE_EQ(got.max, max);
}

}  // namespace

TEST(StatReset, WritesTheStartValuesAndLeavesFourTriplesAlone)
{
    Statistics statistics;
    EXPECT_FALSE(statistics.live()) << "no statistics before the first reset";
    store(statistics, Channel::battery, 13.8);
    store(statistics, Channel::rpm, 7000);
    statistics.update([](StatRecord& record) { record.gear = 4; });
    statistics.reset();
    EXPECT_TRUE(statistics.live());
    expect_triple(statistics.copy(Channel::rpm), 9000.0, 1000.0, 0.0);
    expect_triple(statistics.copy(Channel::vehicle), 255.0, 0.0, 0.0);
    expect_triple(statistics.copy(Channel::boost), 2.0, 0.0, -1.0);
    expect_triple(statistics.copy(Channel::coolant), 150.0, 0.0, 0.0);
    expect_triple(statistics.copy(Channel::intakeair), 150.0, 0.0, 0.0);
    expect_triple(statistics.copy(Channel::throttle), 100.0, 0.0, 0.0);
    EXPECT_EQ(statistics.copy_gear(), 0);
    expect_triple(statistics.copy(Channel::battery), 0.0, 13.8, 13.8);
}

TEST(StatStore, MovesTheMarksStrictly)
{
    struct {
        const char* legend;
        Channel channel;
        std::vector<double> samples;
        double min, value, max;
    } cases[] = {
        {"one sample sets all three", Channel::rpm, {850}, 850, 850, 850},
        {"a high first sample leaves the start minimum", Channel::rpm, {10000}, 9000, 10000, 10000},
        {"boost moves both marks from their start", Channel::boost, {0.3}, 0.3, 0.3, 0.3},
        {"the latest value and the extremes", Channel::rpm, {850, 900}, 850, 900, 900},
        {"not-a-number moves no mark", Channel::rpm, {850, std::numeric_limits<double>::quiet_NaN()},
         850, NAN, 850},
        {"infinity becomes the maximum", Channel::throttle, {5, std::numeric_limits<double>::infinity()},
         5, INFINITY, INFINITY},
    };
    for (const auto& c : cases) {
        Statistics statistics;
        statistics.reset();
        for (double sample : c.samples)
            store(statistics, c.channel, sample);
        StatTriple got = statistics.copy(c.channel);
        EXPECT_DOUBLE_EQ(got.min, c.min) << c.legend;
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(got.value)) << c.legend;
        } else {
            EXPECT_DOUBLE_EQ(got.value, c.value) << c.legend;
        }
        EXPECT_DOUBLE_EQ(got.max, c.max) << c.legend;
    }
}
