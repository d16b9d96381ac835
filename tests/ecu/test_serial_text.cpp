// The serial port as a protocol of text needs it, on pseudo-terminals with
// the test at the other end: a read until a terminator byte (an adapter's
// prompt), and a line run at the protocol's own rate.
#include "core/clock.hpp"
#include "ecu/serial_port.hpp"
#include "port_on_pty.hpp"

#include <gtest/gtest.h>
#include <stop_token>
#include <string>
#include <string_view>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint8_t PROMPT = '>';
// Longer than any test runs: only the terminator or a stop can end it.
constexpr std::uint32_t NEVER_MS = 600000;
// A gap between an adapter's writes, long enough that the port has read
// what came before the next part comes.
constexpr std::uint32_t WRITE_GAP_MS = 20;
// Past the end of what a read may fill: a byte there that changed was
// written beyond the count.
constexpr std::uint8_t UNTOUCHED = 0xEE;

// At an adapter's usual rate, the test playing the adapter.
class TextOnPty : public PortOnPtyFixture {
protected:
    void SetUp() override
    {
        baud_rate_ = 38400;
        PortOnPtyFixture::SetUp();
    }
    void adapter_sends(std::string_view text) { other_end_sends(text); }
    // A read until the prompt, with what it read as text.
    std::pair<TextRead, std::string> read_until_prompt(int capacity, std::uint32_t limit_ms,
                                                       std::stop_token stop = {})
    {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(capacity) + 1, UNTOUCHED);
        const TextRead read = COM_read_until(&port_, PROMPT, buffer.data(), capacity, limit_ms, stop);
        EXPECT_EQ(buffer[static_cast<std::size_t>(read.count)], UNTOUCHED) << "written past what was read";
        return {read, std::string(buffer.begin(), buffer.begin() + read.count)};
    }
};

const char* name_of(TextEnd end)
{
    switch (end) {
    case TextEnd::terminator: return "terminator";
    case TextEnd::timed_out: return "timed_out";
    case TextEnd::full: return "full";
    case TextEnd::stopped: return "stopped";
    case TextEnd::failed: return "failed";
    }
    return "?";
}

TEST_F(TextOnPty, AReadEndsAtTheTerminatorAndLeavesWhatFollows)
{
    // One after the other on the same line: each case reads what the ones
    // before left.
    struct Case {
        const char* legend;
        const char* adapter_sends;
        int capacity;
        std::uint32_t limit_ms;
        const char* expected;
        TextEnd end;
    };
    const Case cases[] = {
        {"the prompt mid-buffer: the read ends with it", "41 0C 1A F8\r\r>410D", 64, NEVER_MS, "41 0C 1A F8\r\r>",
         TextEnd::terminator},
        {"what followed the prompt is the next read's; no prompt: the time-out gives what came", "", 64, 100,
         "410D", TextEnd::timed_out},
        {"a silent line: nothing when the time is up", "", 64, 50, "", TextEnd::timed_out},
        {"the buffer fills before the prompt", "SEARCHING...\r>", 9, NEVER_MS, "SEARCHING", TextEnd::full},
        {"the rest comes with the next read", "", 64, NEVER_MS, "...\r>", TextEnd::terminator},
        {"the prompt alone", ">", 64, NEVER_MS, ">", TextEnd::terminator},
        {"two answers queued: one a read", "OK\r\r>NO DATA\r\r>", 64, NEVER_MS, "OK\r\r>", TextEnd::terminator},
        {"the second one", "", 64, NEVER_MS, "NO DATA\r\r>", TextEnd::terminator},
        {"bytes a terminal would act on arrive as they are", "\x03\x11\x13\x7f\n>", 64, NEVER_MS,
         "\x03\x11\x13\x7f\n>", TextEnd::terminator},
    };
    for (const auto& c : cases) {
        adapter_sends(c.adapter_sends);
        const auto [read, text] = read_until_prompt(c.capacity, c.limit_ms);
        EXPECT_EQ(text, c.expected) << c.legend;
        EXPECT_STREQ(name_of(read.end), name_of(c.end)) << c.legend;
        EXPECT_FALSE(port_.failed) << c.legend;
    }
}

TEST_F(TextOnPty, AnAnswerSplitAcrossWritesIsReadWhole)
{
    const std::vector<std::vector<std::string>> splits = {
        {"SEARCHING...\r", "41 0C 1A F8\r\r>"},
        {"41 0C 1A F8\r\r", ">"},
        {"4", "1", " 0C", " 1A F8", "\r", "\r", ">"},
    };
    for (const auto& parts : splits) {
        std::string whole;
        for (const auto& part : parts)
            whole += part;
        std::jthread adapter([&] {
            for (const auto& part : parts) {
                adapter_sends(part);
                CLOCK_sleep_ms(WRITE_GAP_MS);
            }
        });
        const auto [read, text] = read_until_prompt(64, NEVER_MS);
        EXPECT_EQ(text, whole) << parts.size() << " parts";
        EXPECT_EQ(read.end, TextEnd::terminator) << parts.size() << " parts";
    }
}

TEST_F(TextOnPty, AStopEndsTheWaitWithWhatCame)
{
    std::stop_source stopped;
    stopped.request_stop();
    adapter_sends("41 0C>");
    auto [at_once, nothing] = read_until_prompt(64, NEVER_MS, stopped.get_token());
    EXPECT_EQ(at_once.end, TextEnd::stopped) << "a stop already requested ends the read before it reads";
    EXPECT_EQ(nothing, "");

    // The answer left behind is still there.
    auto [read, text] = read_until_prompt(64, NEVER_MS);
    EXPECT_EQ(read.end, TextEnd::terminator);
    EXPECT_EQ(text, "41 0C>");

    // The adapter goes quiet mid-answer: only the stop ends the wait.
    adapter_sends("NO DA");
    std::stop_source stop;
    std::jthread stopper([&stop] {
        CLOCK_sleep_ms(50);
        stop.request_stop();
    });
    auto [cut, part] = read_until_prompt(64, NEVER_MS, stop.get_token());
    EXPECT_EQ(cut.end, TextEnd::stopped);
    EXPECT_EQ(part, "NO DA") << "what came before the stop is kept";
    EXPECT_FALSE(port_.failed);
}

TEST_F(TextOnPty, ADeviceThatGoesAwayFailsTheRead)
{
    adapter_sends("41 0C");
    terminal_.unplug();
    const auto [read, text] = read_until_prompt(64, NEVER_MS);
    EXPECT_EQ(read.end, TextEnd::failed);
    EXPECT_TRUE(port_.failed);
}

// The rate a protocol asks for is the line's, as the terminal reports it;
// one the kernel has no constant for leaves no line open.
TEST(PortRates, TheLineRunsAtTheProtocolsRate)
{
    struct Case {
        const char* legend;
        std::uint32_t baud_rate;
        bool opens;
        speed_t speed;
    };
    const Case cases[] = {
        {"none asked: the settings' 4800", 0, true, B4800},
        {"an adapter's usual 38400", 38400, true, B38400},
        {"9600, in the settings' table too", 9600, true, B9600},
        {"115200", 115200, true, B115200},
        {"500000, beyond the settings' table", 500000, true, B500000},
        {"14400 has no kernel constant", 14400, false, 0},
    };
    for (const auto& c : cases) {
        PseudoTerminal terminal;
        ASSERT_TRUE(terminal.opened) << c.legend;
        SerialPort port;
        port.baud_rate = c.baud_rate;
        ASSERT_EQ(COM_open(&port), c.opens ? 1 : 0) << c.legend;
        if (c.opens) {
            termios line{};
            ASSERT_EQ(tcgetattr(terminal.slave, &line), 0) << c.legend;
            EXPECT_EQ(cfgetospeed(&line), c.speed) << c.legend;
            EXPECT_EQ(cfgetispeed(&line), c.speed) << c.legend;
            EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << c.legend << ": the rest as the settings say";
            EXPECT_NE(COM_close(&port), 0) << c.legend;
        } else {
            EXPECT_EQ(port.handle, COM_NO_HANDLE) << c.legend;
        }
    }
}

}  // namespace
