// The ECU link over real pseudo-terminals: the port's reads and writes with a
// test holding the other end, then the protocol and the polling pass against
// the ECU simulator.
#include "../core/config_fixture.hpp"
#include "core/clock.hpp"
#include "core/statistics.hpp"
#include "ecu/ecu_link.hpp"
#include "ecu/estimates.hpp"
#include "ecu/serial_port.hpp"
#include "ecu/ssm.hpp"
#include "port_on_pty.hpp"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Generous bound for the simulator to create its terminal on a loaded machine.
constexpr int SIMULATOR_START_POLLS = 1000;  // of 10 ms each

// The protocol tests take the bytes as fast as the terminal carries them: the
// line's pace is measured in bench/ecu, and here it would only add the
// machine's scheduling to what is tested. Only where a read ends with the
// bytes as they come (ECU_FAST) does it matter how the line spreads them:
// there they are paced, at twice a K-line's rate, so that a loaded machine
// that holds the simulator up keeps within the read's 200 ms all the same.
enum class Pacing { none, spread };

std::string hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char byte_text[4];
    for (auto byte : bytes) {
        std::snprintf(byte_text, sizeof byte_text, " %02x", byte);
        text += byte_text;
    }
    return text;
}

class ScratchDir {
public:
    ScratchDir()
    {
        char name[] = "/tmp/kantrel-ecu-XXXXXX";
        path_ = mkdtemp(name);
    }
    ~ScratchDir() { fs::remove_all(path_); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// kantrel-ecu-sim on a link in a scratch folder; stopped when destroyed.
class Simulator {
public:
    Simulator(const ScratchDir& dir, std::vector<std::string> options, Pacing pacing = Pacing::none)
        : link_(dir / "ecu-tty"), log_(dir / "ecu.log")
    {
        std::vector<std::string> args = {KANTREL_ECU_SIM, "--link", link_, "--log", log_};
        if (pacing == Pacing::none)
            args.push_back("--no-pacing");
        else
            args.insert(args.end(), {"--baud", "9600"});
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        for (int i = 0; i < SIMULATOR_START_POLLS && !fs::exists(link_); ++i)
            CLOCK_sleep_ms(10);
        setenv("KANTREL_SERIAL_DEVICE", link_.c_str(), 1);
    }
    ~Simulator()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        unsetenv("KANTREL_SERIAL_DEVICE");
    }
    bool ready() const { return pid_ > 0 && fs::exists(link_); }

    // The simulator's log: one line per packet received ("init ...", "read
    // ...") and per event.
    std::vector<std::string> log() const
    {
        std::vector<std::string> lines;
        std::ifstream file(log_);
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }

private:
    std::string link_;
    std::string log_;
    pid_t pid_ = -1;
};

// Answers of a replay file: D0..D11 per line.
std::string replay_file(const ScratchDir& dir, const std::vector<std::string>& rows)
{
    std::string path = dir / "replay.txt";
    std::ofstream file(path);
    for (const auto& row : rows)
        file << row << "\n";
    return path;
}

// Three distinct answers, then the third again for ever.
const std::vector<std::string> THREE_ANSWERS = {
    "2E E0 FF 3C 80 00 41 AF 00 01 F4 80",  // 3000 rpm, 100 %, 60 km/h, no boost, -40 C, 25 C, 14 V, 5 g/s, 14.7
    "0D 48 00 00 FF 7A 46 B4 00 00 00 80",  // 850 rpm standing, full boost, no air flow
    "0E 10 80 14 00 78 50 AA 00 02 58 64",  // 900 rpm, 20 km/h, vacuum
};

// The demo car's ECU settings, with the fixed answer wait or the fast reads.
EcuSettings demo_car(const char* fast = "0")
{
    return read_settings(ECU_key_table(), ECU_read_settings,
                         {
                             {"MISSION_FIRST", "3.5"},      {"MISSION_SECOND", "2.0"},   {"MISSION_THIRD", "1.5"},
                             {"MISSION_FOURTH", "1.0"},     {"MISSION_FIFTH", "0.8"},    {"MISSION_SIXTH", "0.7"},
                             {"MISSION_TIRE_WIDTH", "205"}, {"MISSION_TIRE_FLAT", "55"}, {"MISSION_TIRE_INCH", "16"},
                             {"MISSION_FINAL_GEAR_RATIO", "4.0"}, {"ECU_FAST", fast},
                         });
}

// ECU_FAST's two values: every behaviour of a read holds for both.
constexpr const char* ANSWER_WAITS[] = {"0", "1"};

// Bytes of a record's fields, to tell "unchanged" exactly (NaN included).
std::vector<unsigned char> bytes_of(const EcuSample& data)
{
    auto raw = reinterpret_cast<const unsigned char*>(data.values.data());
    std::vector<unsigned char> bytes(raw, raw + sizeof data.values);
    bytes.push_back(data.gear);
    return bytes;
}

// ---------------------------------------------------------------------------
// The port, with the test at the other end of a pseudo-terminal.

// With the ECU's bytes: all alike, as only their count matters here.
class PortOnPty : public PortOnPtyFixture {
protected:
    void ecu_sends(std::size_t count) { other_end_sends(std::string(count, '\x5A')); }
};

TEST_F(PortOnPty, ReadsEndWithTheCountOnTimeOutsOrFailure)
{
    struct Case {
        const char* legend;
        std::size_t ecu_sends;
        int asked;
        int expected;
    };
    const Case cases[] = {
        {"a silent line gives 0 after the total time-out", 0, 61, 0},
        {"ten bytes then nothing: the gap ends the read with 10", 10, 61, 10},
        {"all bytes there: the read takes just what was asked", 70, 61, 61},
        {"the rest of the previous case comes next", 0, 61, 9},
    };
    for (const auto& c : cases) {
        ecu_sends(c.ecu_sends);
        std::vector<std::uint8_t> buffer(128, 0xEE);
        EXPECT_EQ(COM_read(&port_, buffer.data(), c.asked), c.expected) << c.legend;
        EXPECT_EQ(buffer[static_cast<std::size_t>(c.expected)], 0xEE) << c.legend << ": wrote past what arrived";
        EXPECT_FALSE(port_.failed) << c.legend;
    }
}

TEST_F(PortOnPty, AWaitForInputEndsWhenTheCountIsQueuedAndTakesNothing)
{
    constexpr std::uint32_t LIMIT_MS = 100;
    struct Case {
        const char* legend;
        std::size_t ecu_sends;
        InputWait expected;
    };
    const Case cases[] = {
        {"ten bytes of 61: the limit ends the wait", 10, InputWait::timed_out},
        {"51 more make 61: the wait ends at once", 51, InputWait::ready},
    };
    for (const auto& c : cases) {
        ecu_sends(c.ecu_sends);
        const std::uint32_t started_ms = CLOCK_tick_ms();
        EXPECT_EQ(COM_wait_for_input(&port_, 61, LIMIT_MS), c.expected) << c.legend;
        if (c.expected == InputWait::timed_out) {
            EXPECT_GE(CLOCK_tick_ms() - started_ms, LIMIT_MS) << c.legend;
        }
    }
    std::vector<std::uint8_t> buffer(128);
    EXPECT_EQ(COM_read(&port_, buffer.data(), 61), 61) << "the wait took bytes from the queue";
    // The line reads as before the waits: a short read ends with what came.
    ecu_sends(3);
    EXPECT_EQ(COM_read(&port_, buffer.data(), 61), 3) << "the wait's VMIN was left on the line";
    EXPECT_FALSE(port_.failed);
}

TEST_F(PortOnPty, AStopEndsAWaitForInput)
{
    // Longer than any test runs: only the stop can end these waits.
    constexpr std::uint32_t LIMIT_MS = 600000;
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_EQ(COM_wait_for_input(&port_, 61, LIMIT_MS, stopped.get_token()), InputWait::stopped);

    std::stop_source stop;
    std::jthread stopper([&stop] {
        CLOCK_sleep_ms(50);
        stop.request_stop();
    });
    EXPECT_EQ(COM_wait_for_input(&port_, 61, LIMIT_MS, stop.get_token()), InputWait::stopped);
}

TEST_F(PortOnPty, WritesArriveWholeAndRaw)
{
    // Bytes a terminal would translate or act on: CR, LF, XON/XOFF, ^C, DEL.
    const std::vector<std::uint8_t> sent = {0x0D, 0x0A, 0x11, 0x13, 0x03, 0x7F, 0x80, 0xFF, 0x00};
    EXPECT_EQ(COM_write(&port_, sent.data(), static_cast<int>(sent.size())), static_cast<int>(sent.size()));
    std::vector<std::uint8_t> got(sent.size());
    std::size_t at = 0;
    for (int polls = 0; at < got.size() && polls < 500; ++polls) {
        ssize_t n = read(terminal_.master, got.data() + at, got.size() - at);
        if (n > 0)
            at += static_cast<std::size_t>(n);
        else
            CLOCK_sleep_ms(2);
    }
    EXPECT_EQ(hex(got), hex(sent));
}

TEST_F(PortOnPty, PurgeDropsQueuedInput)
{
    ecu_sends(20);
    CLOCK_sleep_ms(20);  // let the terminal queue them
    EXPECT_EQ(COM_purge(&port_), 1);
    std::uint8_t buffer[64];
    EXPECT_EQ(COM_read(&port_, buffer, 8), 0);
}

TEST_F(PortOnPty, ADeviceThatGoesAwayIsAFailureNotATimeOut)
{
    terminal_.unplug();
    std::uint8_t buffer[61];
    EXPECT_EQ(COM_read(&port_, buffer, 61), -1);
    EXPECT_TRUE(port_.failed);
    port_.failed = false;
    EXPECT_EQ(COM_write(&port_, buffer, 43), -1);
    EXPECT_TRUE(port_.failed);
    port_.failed = false;
    EXPECT_EQ(COM_wait_for_input(&port_, 61, 1000), InputWait::failed);
    EXPECT_TRUE(port_.failed);
}

TEST(PortRecord, OperationsWithoutAHandle)
{
    SerialPort port;
    EXPECT_EQ(COM_purge(&port), 0);
    EXPECT_EQ(COM_close(&port), 0);
    EXPECT_EQ(COM_purge(nullptr), 0);
    EXPECT_EQ(COM_close(nullptr), 0);

    setenv("KANTREL_SERIAL_DEVICE", "/nonexistent/ttyUSB-test", 1);
    EXPECT_EQ(COM_open(&port), 0);
    EXPECT_EQ(port.handle, COM_NO_HANDLE);
    EXPECT_EQ(port.device_name, "/nonexistent/ttyUSB-test");
    unsetenv("KANTREL_SERIAL_DEVICE");
}

TEST(PortRecord, OpenAndCloseOfAPseudoTerminal)
{
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.opened);
    SerialPort port;
    ASSERT_EQ(COM_open(&port), 1);
    termios line{};
    ASSERT_EQ(tcgetattr(terminal.slave, &line), 0);
    EXPECT_EQ(cfgetospeed(&line), B4800);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(port.timeouts.ReadIntervalTimeout, 10u);
    EXPECT_NE(COM_close(&port), 0);
    EXPECT_EQ(port.handle, COM_NO_HANDLE);
}

// ---------------------------------------------------------------------------
// The protocol against the simulator.

class AgainstSimulator : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (link_) {
            link_->close();
            COM_release(&link_->protocol().port());
        }
    }
    void open_link(const Simulator& simulator, const char* fast = "0")
    {
        ASSERT_TRUE(simulator.ready());
        link_.emplace(demo_car(fast), statistics_);
        wait_ = std::string(fast) == "1" ? AnswerWait::early : AnswerWait::paced;
        ASSERT_TRUE(link_->open());
        COM_purge(&link_->protocol().port());
    }
    // One read as the link makes it, into the fixture's reading.
    int block_read(std::stop_token stop = {}) { return link_->protocol().read(reading_, wait_, stop) ? 1 : 0; }
    void close_link()
    {
        link_->close();
        link_.reset();
    }
    StatTriple rpm() const { return statistics_.copy(Channel::rpm); }

    ScratchDir dir_;
    Statistics statistics_;
    std::optional<EcuLink> link_;
    AnswerWait wait_ = AnswerWait::paced;
    EcuReading reading_{};
    EcuSample& sample_ = reading_.sample;
};

TEST_F(AgainstSimulator, RequestsAsTheEcuSeesThem)
{
    Simulator simulator(dir_, {"--replay", replay_file(dir_, THREE_ANSWERS)});
    open_link(simulator);
    ASSERT_EQ(block_read(), 1);
    std::vector<std::string> expected = {
        "ready",
        "init 80 10 f0 01 bf 40",
        "read 80 10 f0 26 a8 00 00 00 0e 00 00 0f 00 00 15 00 00 10 00 00 24 00 00 08 00 00 12 00 00 1c 00 00 62"
        " 00 00 13 00 00 14 00 00 46 b9",
    };
    EXPECT_EQ(simulator.log(), expected);
}

TEST_F(AgainstSimulator, AnswersDecodedInOrder)
{
    Simulator simulator(dir_, {"--replay", replay_file(dir_, THREE_ANSWERS)});
    open_link(simulator);

    // The first through the link's pass, which adds the gear to what the
    // protocol read.
    statistics_.reset();
    ASSERT_TRUE(link_->poll());
    sample_ = link_->sample();
    EXPECT_EQ(sample_[Channel::rpm], 3000.0);
    EXPECT_EQ(sample_[Channel::throttle], 100.0);
    EXPECT_EQ(sample_[Channel::vehicle], 60.0);
    EXPECT_EQ(sample_.gear, 3);
    EXPECT_EQ(sample_[Channel::boost], 0.0);
    EXPECT_EQ(sample_[Channel::coolant], -40.0);
    EXPECT_EQ(sample_[Channel::intakeair], 25.0);
    EXPECT_DOUBLE_EQ(sample_[Channel::battery], 14.0);
    EXPECT_EQ(sample_[Channel::maf], 5.0);
    EXPECT_EQ(sample_[Channel::afr], 14.7);
    EXPECT_NEAR(sample_[Channel::fuel], 37.289, 5e-4);

    ASSERT_EQ(block_read(), 1);
    EXPECT_EQ(sample_[Channel::rpm], 850.0);
    EXPECT_EQ(sample_.gear, 0);
    EXPECT_NEAR(sample_[Channel::boost], 1.31624, 1e-5);
    EXPECT_TRUE(std::isnan(sample_[Channel::fuel]));

    ASSERT_EQ(block_read(), 1);
    EXPECT_EQ(sample_[Channel::rpm], 900.0);
    EXPECT_NEAR(sample_[Channel::boost], -1.32661, 1e-5);
}

TEST_F(AgainstSimulator, AnAnswerWithinTheWaitIsTakenALaterOneIsNot)
{
    struct Case {
        const char* answer_delay_ms;  // between the echo and the answer
        bool accepted;
    };
    const Case cases[] = {
        {"0", true},
        {"100", true},  // a fast read that ended with the echo would miss it
        {"300", false},  // after the 200 ms the read waits at most
    };
    for (const char* fast : ANSWER_WAITS)
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("answer after ") + c.answer_delay_ms + " ms, ECU_FAST " + fast);
        ScratchDir dir;
        Simulator simulator(dir, {"--replay", replay_file(dir, THREE_ANSWERS), "--answer-delay-ms", c.answer_delay_ms});
        open_link(simulator, fast);
        EXPECT_EQ(block_read(), c.accepted ? 1 : 0);
        close_link();
    }
}

TEST_F(AgainstSimulator, AStopEndsTheWaitForTheAnswerAndGivesTheReadUp)
{
    // Without the stop the ECU's answer would come within the wait and the
    // read would succeed; with it the read ends at once, unanswered.
    for (const char* fast : ANSWER_WAITS) {
        SCOPED_TRACE(std::string("ECU_FAST ") + fast);
        ScratchDir dir;
        Simulator simulator(dir, {"--replay", replay_file(dir, THREE_ANSWERS)});
        open_link(simulator, fast);
        const auto before = bytes_of(sample_);
        std::stop_source stop;
        stop.request_stop();
        EXPECT_EQ(block_read(stop.get_token()), 0);
        EXPECT_EQ(bytes_of(sample_), before) << "the sample is left as it was";
        close_link();
    }
}

TEST_F(AgainstSimulator, FaultsFailOneReadAndThePollRecovers)
{
    struct Case {
        std::vector<std::string> fault;
        const char* legend;
        bool accepted;  // the read with the fault succeeds
    };
    const Case cases[] = {
        {{"silent"}, "ECU silent: only the echo comes back", false},
        {{"echo"}, "one echoed byte differs from what was sent", false},
        {{"header"}, "answer header byte wrong", false},
        {{"truncate", "--truncate-to", "3"}, "answer broken off inside its header", false},
        {{"truncate", "--truncate-to", "9"}, "answer broken off after its header and four data bytes", false},
        {{"truncate", "--truncate-to", "17"}, "answer without its checksum byte", false},
        {{"garbage"}, "bytes before the echo (they stay queued unless purged)", false},
        {{"late"}, "answer after the read has given up (it arrives in the next read unless purged)", false},
        {{"checksum"}, "wrong answer checksum (a value byte changed by noise)", false},
    };
    // With ECU_FAST the read ends as the bytes come, so the line is paced: a
    // fault's bytes still on their way when a read ends must not spoil the
    // next one. The fixed wait is tried on the same line.
    for (const char* fast : ANSWER_WAITS)
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.legend) + ", ECU_FAST " + fast);
        ScratchDir dir;
        std::vector<std::string> options = {"--replay", replay_file(dir, THREE_ANSWERS), "--fault-on", "2", "--fault"};
        options.insert(options.end(), c.fault.begin(), c.fault.end());
        Simulator simulator(dir, options, Pacing::spread);
        open_link(simulator, fast);
        // A polling pass needs the statistics started, as the thread does;
        // afresh for each case, or a case would start recovered.
        statistics_.reset();
        ASSERT_EQ(block_read(), 1);
        const auto before = bytes_of(sample_);

        ASSERT_EQ(block_read(), c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_EQ(sample_[Channel::rpm], 850.0);
        } else {
            EXPECT_EQ(bytes_of(sample_), before) << "the record changed after a failed read";
            // As the polling thread does after a failed read: purge, read again.
            // The next read is good, or the one after: a simulator held up
            // by a loaded machine can miss one read's wait. Bytes left on the
            // line would spoil every later read.
            ASSERT_EQ(COM_purge(&link_->protocol().port()), 1);
            int passes = 0;
            for (; passes < 6 && rpm().value != 900.0; ++passes)
                link_->poll();
            EXPECT_EQ(rpm().value, 900.0) << "no recovery after " << passes << " passes";
            EXPECT_LE(passes, c.fault[0] == "late" ? 4 : 2);
            EXPECT_FALSE(link_->line_lost());
        }
        close_link();
    }
}

TEST_F(AgainstSimulator, APassPurgesAfterAFailedRead)
{
    // Garbage ahead of the echo leaves its four bytes queued behind the 61
    // that a read takes; only a purge gets the next read back in step.
    Simulator simulator(dir_, {"--replay", replay_file(dir_, THREE_ANSWERS), "--fault", "garbage", "--fault-on", "1"});
    open_link(simulator);
    statistics_.reset();
    link_->poll();
    EXPECT_EQ(rpm().value, 1000.0) << "the first answer was spoilt: start value kept";
    link_->poll();
    EXPECT_EQ(rpm().value, 850.0);
}

TEST_F(AgainstSimulator, UnpluggedLineIsReopenedWhenItComesBack)
{
    Simulator simulator(dir_, {"--replay", replay_file(dir_, THREE_ANSWERS), "--fault", "unplug", "--fault-on",
                               "2", "--replug-after", "1.5"});
    open_link(simulator);
    statistics_.reset();
    link_->poll();
    ASSERT_EQ(rpm().value, 3000.0);

    // Keep passing as the thread does; the line is lost, then comes back.
    int passes = 0, lost_passes = 0;
    for (; passes < 40 && rpm().value != 900.0; ++passes) {
        link_->poll();
        lost_passes += link_->line_lost();
        if (rpm().value != 900.0) {
            EXPECT_EQ(rpm().value, 3000.0) << "last good value kept while unplugged";
        }
    }
    EXPECT_EQ(rpm().value, 900.0) << "no sample after the replug in " << passes << " passes";
    EXPECT_GT(lost_passes, 0);
    EXPECT_FALSE(link_->line_lost());
    auto log = simulator.log();
    EXPECT_NE(std::find(log.begin(), log.end(), "replugged"), log.end());
    EXPECT_EQ(std::count(log.begin(), log.end(), "init 80 10 f0 01 bf 40"), 2) << "the init is sent again";
}

TEST(SimulatorDrive, FitsTheDemoCar)
{
    // The demo configuration's car, as the program would estimate its gears.
    const CarSettings car =
        read_settings_of_file(ECU_key_table(), ECU_read_settings, KANTREL_SOURCE_DIR "/config/demo.cfg").car;
    ScratchDir dir;
    Simulator simulator(dir, {});
    ASSERT_TRUE(simulator.ready());
    SerialPort port;
    ASSERT_EQ(COM_open(&port), 1);

    // One whole drive, exchanged without the polling pace (five answers are
    // a second of the drive).
    const auto request = SSM_block_request();
    constexpr int ANSWERS_PER_DRIVE = 24 * 5;
    constexpr int ANSWER_DATA_AT = SSM_BLOCK_REQUEST_SIZE + 5;
    std::vector<int> gears;
    double top_speed = 0;
    for (int i = 0; i < ANSWERS_PER_DRIVE; ++i) {
        std::uint8_t received[SSM_BUFFER_SIZE] = {};
        ASSERT_EQ(COM_write(&port, request.data(), SSM_BLOCK_REQUEST_SIZE), SSM_BLOCK_REQUEST_SIZE);
        ASSERT_EQ(COM_read(&port, received, SSM_BLOCK_REQUEST_SIZE + SSM_BLOCK_ANSWER_SIZE),
                  SSM_BLOCK_REQUEST_SIZE + SSM_BLOCK_ANSWER_SIZE);
        EcuSample sample{};
        SSM_decode(received + ANSWER_DATA_AT, sample);
        sample.gear = ECU_gear_estimate(car, sample[Channel::vehicle], sample[Channel::rpm]);
        if (gears.empty() || gears.back() != sample.gear)
            gears.push_back(sample.gear);
        top_speed = std::max(top_speed, sample[Channel::vehicle]);
        EXPECT_LE(sample[Channel::rpm], 6500) << "answer " << i;
    }
    COM_close(&port);
    EXPECT_EQ(gears, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 0})) << "idle, each gear once, brake";
    EXPECT_GT(top_speed, 150);
    EXPECT_LT(top_speed, 255) << "the speed byte would saturate";
}

}  // namespace
