// The protocols' seam without a device: the table of drivers by name, the
// link's refusal of a name no driver has, and the compile-time check that a
// protocol's channel table covers core's.
#include "core/statistics.hpp"
#include "ecu/ecu_link.hpp"
#include "ecu/ecu_protocols.hpp"
#include "ecu/ssm_channels.hpp"

#include <array>
#include <gtest/gtest.h>
#include <utility>

namespace {

// A channel table of some protocol: only its channels matter to the check.
struct SomeRow {
    Channel channel;
};

template <std::size_t N>
constexpr std::array<SomeRow, N> rows_of_core_table_but(std::size_t left_out, std::size_t swapped)
{
    std::array<SomeRow, N> rows{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < CHANNEL_COUNT && at < N; ++i)
        if (i != left_out)
            rows[at++] = {CHANNELS[i].channel};
    if (swapped + 1 < N)
        std::swap(rows[swapped], rows[swapped + 1]);
    return rows;
}

constexpr std::size_t NONE = CHANNEL_COUNT;

// The check every protocol's table passes at compile time: SSM's does (its
// header asserts it), and tables that miss a channel or mix two up fail.
static_assert(ECU_covers_channels(SSM_CHANNELS));
static_assert(ECU_covers_channels(rows_of_core_table_but<CHANNEL_COUNT>(NONE, NONE)));
static_assert(!ECU_covers_channels(rows_of_core_table_but<CHANNEL_COUNT - 1>(CHANNEL_COUNT - 1, NONE)),
              "the last channel missing");
static_assert(!ECU_covers_channels(rows_of_core_table_but<CHANNEL_COUNT - 1>(3, NONE)), "a channel missing");
static_assert(!ECU_covers_channels(rows_of_core_table_but<CHANNEL_COUNT>(NONE, 4)), "two channels mixed up");

constexpr std::array<SomeRow, CHANNEL_COUNT> one_channel_twice()
{
    auto rows = rows_of_core_table_but<CHANNEL_COUNT>(NONE, NONE);
    rows[3] = rows[2];
    return rows;
}
static_assert(!ECU_covers_channels(one_channel_twice()), "a channel read twice, another not at all");

TEST(EcuProtocols, EachDriverIsFoundByItsOwnName)
{
    ASSERT_FALSE(ECU_protocols().empty());
    EXPECT_STREQ(ECU_protocols()[0].name, EcuSettings{}.protocol.c_str()) << "the default is the first row";
    for (const EcuProtocolRow& row : ECU_protocols()) {
        auto driver = ECU_make_protocol(row.name, 1, Diagnostics{});
        ASSERT_NE(driver, nullptr) << row.name;
        EXPECT_STREQ(driver->name(), row.name) << "the driver names itself as its row does";
        EXPECT_GT(driver->pace_ms(), 0u) << row.name;
    }
    EXPECT_EQ(ECU_make_protocol("SSM", 1, Diagnostics{}), nullptr) << "names are exact";
    EXPECT_EQ(ECU_make_protocol("", 1, Diagnostics{}), nullptr);
}

TEST(EcuProtocols, ALinkToAProtocolNoDriverHasRefusesToOpen)
{
    EcuSettings settings;
    settings.protocol = "kwp";
    Statistics statistics;
    EcuLink link(settings, statistics);
    // Not even as a line to open later: no device would ever make it work.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(link.open(MissingPort::keep_trying));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ECU protocol unknown: kwp\n");
    link.close();
}

}  // namespace
