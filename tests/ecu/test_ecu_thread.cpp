// The polling thread against the ECU simulator while the main thread resets
// and reads the statistics, as the R key and the compositor do; the shutdown
// order: the thread is stopped before the link is closed; and the record
// each pass hands to the log.
#include "../core/config_fixture.hpp"
#include "core/clock.hpp"
#include "core/log_queue.hpp"
#include "core/statistics.hpp"
#include "ecu/ecu_link.hpp"
#include "ecu/ssm.hpp"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Bounds in passes of the main thread's loop (1 ms each), far above what a
// loaded machine needs; they only keep a broken build from hanging.
constexpr int SIMULATOR_START_POLLS = 10000;
constexpr int SAMPLE_WAIT_POLLS = 20000;
// Longer than a pass: a thread still running would have sent a request.
constexpr std::uint32_t SETTLE_MS = 300;

int count_reads(const std::string& log_path)
{
    std::ifstream log(log_path);
    int reads = 0;
    for (std::string line; std::getline(log, line);)
        reads += line.rfind("read ", 0) == 0;
    return reads;
}

// The simulator replaying `answers` (D0..D11, a line each) on a link in a
// scratch folder, the program's serial device set to it; all gone at the end.
class Simulator {
public:
    Simulator(const std::string& answers, std::vector<std::string> options)
    {
        char folder_name[] = "/tmp/kantrel-ecu-thread-XXXXXX";
        folder_ = mkdtemp(folder_name);
        link_ = folder_ / "ecu-tty";
        log_ = folder_ / "ecu.log";
        const std::string replay = folder_ / "answers.txt";
        std::ofstream(replay) << answers;
        std::vector<std::string> args = {KANTREL_ECU_SIM, "--link", link_, "--log", log_, "--replay", replay,
                                         "--no-pacing"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        for (int i = 0; i < SIMULATOR_START_POLLS && !fs::exists(link_); ++i)
            CLOCK_sleep_ms(1);
        setenv("KANTREL_SERIAL_DEVICE", link_.c_str(), 1);
    }
    ~Simulator()
    {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        unsetenv("KANTREL_SERIAL_DEVICE");
        fs::remove_all(folder_);
    }
    const std::string& log() const { return log_; }

private:
    fs::path folder_;
    std::string link_, log_;
    pid_t pid_ = -1;
};

TEST(PollingThread, SamplesWhileTheMainThreadResetsThenStopsBeforeTheClose)
{
    Simulator simulator("0D 48 00 00 80 78 50 AF 00 01 F4 80\n"   // 850 rpm
                        "0E 10 00 00 80 78 50 AF 00 01 F4 80\n",  // 900 rpm, then again
                        {});
    const std::string log = simulator.log();

    Statistics statistics;
    EcuLink ecu(read_settings(ECU_key_table(), ECU_read_settings, {{"ECU_LOG", "0"}}), statistics);
    ASSERT_TRUE(ecu.open());

    ecu.start();
    int resets = 0;
    bool saw_900 = false;
    for (int i = 0; i < SAMPLE_WAIT_POLLS && !saw_900; ++i) {
        StatTriple rpm = statistics.copy(Channel::rpm);
        // A reset and a sample never interleave: the marks are the start
        // values or bracket the value.
        EXPECT_TRUE((rpm.min == 9000 && rpm.max == 0) || (rpm.min <= rpm.value && rpm.value <= rpm.max))
            << rpm.min << " " << rpm.value << " " << rpm.max;
        saw_900 = rpm.value == 900;
        if (ecu.running() && i % 20 == 0) {
            statistics.reset();  // the R key
            ++resets;
        }
        CLOCK_sleep_ms(1);
    }
    EXPECT_TRUE(saw_900);
    EXPECT_GT(resets, 0);

    ecu.stop();
    ecu.close();
    EXPECT_EQ(ecu.protocol().port().handle, COM_NO_HANDLE);
    // The stop may cut a read short just after its request was sent: the
    // simulator logs it a moment later. After that, nothing more comes.
    CLOCK_sleep_ms(SETTLE_MS);
    const int reads_after_stop = count_reads(log);
    CLOCK_sleep_ms(SETTLE_MS);
    EXPECT_EQ(count_reads(log), reads_after_stop);
}

// Every pass offers the log one record, numbered in order: the sample the
// link holds, which after a failed read is the last good one again; before
// the first answer the record has no sample (a first read spoilt by a busy
// machine is such a record too).
TEST(PollingThread, EachPassGivesTheLogTheSampleItHolds)
{
    struct Case {
        const char* legend;
        std::vector<std::string> options;
        std::vector<double> speeds;  // the engine speeds of the records, a run of equal ones as one
        int least_850;               // records with 850 rpm at least
    };
    const Case cases[] = {
        {"the second answer spoilt: the first one again", {"--fault", "checksum", "--fault-on", "2"}, {850, 900}, 2},
        {"no answer at all: no sample", {"--fault", "silent"}, {}, 0},
    };
    for (const Case& c : cases) {
        Simulator simulator("0D 48 00 00 80 78 50 AF 00 01 F4 80\n"   // 850 rpm
                            "0E 10 00 00 80 78 50 AF 00 01 F4 80\n",  // 900 rpm, then again
                            c.options);
        Statistics statistics;
        LogQueue log;
        EcuLink ecu(read_settings(ECU_key_table(), ECU_read_settings), statistics, &log);
        ASSERT_TRUE(ecu.open()) << c.legend;
        ecu.start();
        for (int i = 0; i < SAMPLE_WAIT_POLLS && log.counts().ecu_offered < 4; ++i)
            CLOCK_sleep_ms(1);
        ecu.stop();
        ecu.close();

        std::stop_source stopped;
        stopped.request_stop();
        std::vector<EcuLogRecord> passes;
        for (LogRecord record; log.pop(record, stopped.get_token());)
            passes.push_back(std::get<EcuLogRecord>(record));
        ASSERT_GE(passes.size(), 4u) << c.legend;
        std::vector<double> runs;
        for (std::size_t i = 0; i < passes.size(); ++i) {
            EXPECT_EQ(passes[i].pass, i + 1) << c.legend;
            if (i > 0) {
                EXPECT_GE(static_cast<std::int32_t>(passes[i].tick_ms - passes[i - 1].tick_ms), 0) << c.legend;
                // Each pass is dated by its own moment: an answered one by
                // when its sample was taken, one after a failed read not by
                // the sample it holds again.
                EXPECT_GT(passes[i].monotonic_us, passes[i - 1].monotonic_us) << c.legend << ": record " << i + 1;
            }
            if (!passes[i].answered) {
                EXPECT_TRUE(runs.empty()) << c.legend << ": record " << i + 1 << " without a sample after one";
                continue;
            }
            const double rpm = passes[i].sample[Channel::rpm];
            if (runs.empty() || runs.back() != rpm)
                runs.push_back(rpm);
        }
        EXPECT_EQ(runs, c.speeds) << c.legend;
        EXPECT_GE(std::count_if(passes.begin(), passes.end(),
                                [](const EcuLogRecord& pass) { return pass.sample[Channel::rpm] == 850; }),
                  c.least_850)
            << c.legend;
    }
}

// The stop ends a read's wait for the answer at once; that read has no
// answer, so it gives the log no record. Against a silent ECU every read
// waits its whole time for an answer, so each record comes at least that
// long after the one before; a record for a read cut short by the stop
// would come sooner.
// Both ways of waiting for the answer: the fixed wait, and ECU_FAST's wait
// on the port, which gives up as late.
TEST(PollingThread, AReadCutShortByTheStopGivesTheLogNoRecord)
{
    for (const char* fast : {"0", "1"}) {
        SCOPED_TRACE(std::string("ECU_FAST ") + fast);
        Simulator simulator("0D 48 00 00 80 78 50 AF 00 01 F4 80\n", {"--fault", "silent"});
        Statistics statistics;
        LogQueue log;
        EcuLink ecu(read_settings(ECU_key_table(), ECU_read_settings, {{"ECU_FAST", fast}}), statistics, &log);
        ASSERT_TRUE(ecu.open());
        ecu.start();
        for (int i = 0; i < SAMPLE_WAIT_POLLS && log.counts().ecu_offered < 2; ++i)
            CLOCK_sleep_ms(1);
        // Half a wait on: the third read is waiting for its answer.
        CLOCK_sleep_ms(SSM_BLOCK_ANSWER_WAIT_MS / 2);
        ecu.stop();
        ecu.close();

        std::stop_source stopped;
        stopped.request_stop();
        std::vector<std::uint32_t> ticks_ms;
        for (LogRecord record; log.pop(record, stopped.get_token());)
            ticks_ms.push_back(std::get<EcuLogRecord>(record).tick_ms);
        ASSERT_GE(ticks_ms.size(), 2u);
        for (std::size_t i = 1; i < ticks_ms.size(); ++i)
            EXPECT_GE(ticks_ms[i] - ticks_ms[i - 1], SSM_FAST_ANSWER_LIMIT_MS)
                << "record " << i + 1 << " of " << ticks_ms.size();
    }
}

}  // namespace
