// The polling thread against the ECU simulator while the main thread resets
// and reads the statistics, as the R key and the compositor do; then the
// shutdown order: the thread is stopped before the link is closed.
#include "../core/config_fixture.hpp"
#include "core/clock.hpp"
#include "core/statistics.hpp"
#include "ecu/ecu_link.hpp"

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

int count_reads(const std::string& log_path)
{
    std::ifstream log(log_path);
    int reads = 0;
    for (std::string line; std::getline(log, line);)
        reads += line.rfind("read ", 0) == 0;
    return reads;
}

TEST(PollingThread, SamplesWhileTheMainThreadResetsThenStopsBeforeTheClose)
{
    char folder_name[] = "/tmp/kantrel-ecu-thread-XXXXXX";
    fs::path folder = mkdtemp(folder_name);
    std::string link = folder / "ecu-tty", log = folder / "ecu.log", replay = folder / "answers.txt";
    std::ofstream(replay) << "0D 48 00 00 80 78 50 AF 00 01 F4 80\n"   // 850 rpm
                          << "0E 10 00 00 80 78 50 AF 00 01 F4 80\n";  // 900 rpm, then again

    std::vector<std::string> args = {KANTREL_ECU_SIM, "--link", link, "--log", log, "--replay", replay, "--no-pacing"};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t simulator = -1;
    ASSERT_EQ(posix_spawn(&simulator, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    for (int i = 0; i < SIMULATOR_START_POLLS && !fs::exists(link); ++i)
        CLOCK_sleep_ms(1);
    setenv("KANTREL_SERIAL_DEVICE", link.c_str(), 1);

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
    int reads_at_stop = count_reads(log);
    ecu.close();
    EXPECT_EQ(ecu.line().port.handle, COM_NO_HANDLE);
    CLOCK_sleep_ms(300);  // longer than a pass: a thread still running would have sent a request
    EXPECT_EQ(count_reads(log), reads_at_stop);

    kill(simulator, SIGTERM);
    waitpid(simulator, nullptr, 0);
    unsetenv("KANTREL_SERIAL_DEVICE");
    fs::remove_all(folder);
}

}  // namespace
