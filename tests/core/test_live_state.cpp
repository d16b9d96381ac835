/*
 * Exercises the shared live record end to end: samples go in under SSM_stat_lock through
 * STAT_store, come back as copies through STAT_copy, and STAT_reset restores the start values.
 * Both tests work on the one global SSM_stat, so whatever a test stores stays there until a reset
 * or a later store replaces it.
 */
#include "core/live_state.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// The member pointer lets one helper reach any triple of the record. It takes the lock itself, so
// call it without holding the lock.
void store(STAT_triple SSM_stat_record::*channel, double value)
{
    std::lock_guard lock(SSM_stat_lock);
    STAT_store(SSM_stat.*channel, value);
}

void expect_triple(STAT_triple got, double min, double value, double max)
{
    EXPECT_DOUBLE_EQ(got.min, min);
    EXPECT_DOUBLE_EQ(got.value, value);
    EXPECT_DOUBLE_EQ(got.max, max);
}

}  // namespace

TEST(StatReset, WritesTheStartValuesAndLeavesFourTriplesAlone)
{
    store(&SSM_stat_record::battery, 13.8);
    store(&SSM_stat_record::rpm, 7000);
    {
        // The inner block releases the lock before STAT_reset runs on this same thread.
        std::lock_guard lock(SSM_stat_lock);
        SSM_stat.gear = 4;
    }
    STAT_reset();
    EXPECT_EQ(live_stat.load(), &SSM_stat);
    // The minimum starts high and the maximum low, so that an ordinary first sample replaces both.
    expect_triple(STAT_copy(&SSM_stat_record::rpm), 9000.0, 1000.0, 0.0);
    expect_triple(STAT_copy(&SSM_stat_record::vehicle), 255.0, 0.0, 0.0);
    expect_triple(STAT_copy(&SSM_stat_record::boost), 2.0, 0.0, -1.0);
    expect_triple(STAT_copy(&SSM_stat_record::coolant), 150.0, 0.0, 0.0);
    expect_triple(STAT_copy(&SSM_stat_record::intakeair), 150.0, 0.0, 0.0);
    expect_triple(STAT_copy(&SSM_stat_record::throttle), 100.0, 0.0, 0.0);
    EXPECT_EQ(STAT_copy_gear(), 0);
    // Battery keeps what was stored before the reset: 13.8 is not below the minimum of 0.0, so
    // only value and maximum show it.
    expect_triple(STAT_copy(&SSM_stat_record::battery), 0.0, 13.8, 13.8);
}

TEST(StatStore, MovesTheMarksStrictly)
{
    struct {
        const char* legend;
        STAT_triple SSM_stat_record::*channel;
        std::vector<double> samples;
        double min, value, max;
    } cases[] = {
        {"one sample sets all three", &SSM_stat_record::rpm, {850}, 850, 850, 850},
        {"a high first sample leaves the start minimum", &SSM_stat_record::rpm, {10000}, 9000,
         10000, 10000},
        {"boost moves both marks from their start", &SSM_stat_record::boost, {0.3}, 0.3, 0.3,
         0.3},
        {"the latest value and the extremes", &SSM_stat_record::rpm, {850, 900}, 850, 900, 900},
        {"not-a-number moves no mark", &SSM_stat_record::rpm,
         {850, std::numeric_limits<double>::quiet_NaN()}, 850, NAN, 850},
        {"infinity becomes the maximum", &SSM_stat_record::throttle,
         {5, std::numeric_limits<double>::infinity()}, 5, INFINITY, INFINITY},
    };
    for (const auto& c : cases) {
        // Without this, the marks of the previous case would carry over: the 850 of one rpm case
        // would remain the minimum in the next.
        STAT_reset();
        for (double sample : c.samples)
            store(c.channel, sample);
        STAT_triple got = STAT_copy(c.channel);
        EXPECT_DOUBLE_EQ(got.min, c.min) << c.legend;
        // NaN equals nothing, itself included, so an equality check could not confirm it.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(got.value)) << c.legend;
        } else {
            EXPECT_DOUBLE_EQ(got.value, c.value) << c.legend;
        }
        EXPECT_DOUBLE_EQ(got.max, c.max) << c.legend;
    }
}
