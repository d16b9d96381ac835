// What comes from gpsd before it reaches the line, as tables of cases: the
// fixes' times (in order, repeated, outliers, a step that stays) and
// gpsd's bytes cut into whole lines (split, joined, too long, unfinished,
// closed) over a real socket pair.
#include "core/clock.hpp"
#include "gps/fix_times.hpp"
#include "gps/gpsd_lines.hpp"

#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// 2026-03-15, and the same moment in 2100 and a week-number rollover
// (1024 weeks) before.
constexpr double NOW_S = 1773576000.0;
constexpr double YEAR_2100_S = 4102444800.0;
constexpr double WEEK_S = 7 * 86400.0;
constexpr double ROLLOVER_S = 1024 * WEEK_S;

struct Fix {
    double time_s;           // after NOW_S
    std::int64_t arrival_ms;  // after the first fix's
    FixTime verdict;
};

std::string name(FixTime verdict)
{
    switch (verdict) {
    case FixTime::taken: return "taken";
    case FixTime::repeated: return "repeated";
    case FixTime::outlier: return "outlier";
    case FixTime::stepped: return "stepped";
    }
    return "?";
}

// Fixes at 10 Hz from `from` (count of them), `offset_s` off NOW_S, each
// with the verdict given.
std::vector<Fix> run(int from, int count, double offset_s, FixTime verdict)
{
    std::vector<Fix> fixes;
    for (int i = from; i < from + count; ++i)
        fixes.push_back({offset_s + i * 0.1, i * 100, verdict});
    return fixes;
}

std::vector<Fix> operator+(std::vector<Fix> a, const std::vector<Fix>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr auto T = FixTime::taken;
constexpr auto R = FixTime::repeated;
constexpr auto O = FixTime::outlier;
constexpr auto S = FixTime::stepped;

}  // namespace

TEST(FixTimes, TableOfSequences)
{
    struct Case {
        const char* legend;
        std::vector<Fix> fixes;
        std::uint64_t outliers;
        double step_s = 0;  // the latest step's size
    } cases[] = {
        {"in order", run(0, 20, 0, T), 0},
        {"the same fix again, and one out of order: dropped as ever",
         run(0, 3, 0, T) + std::vector<Fix>{{0.2, 310, R}, {0.1, 320, R}} + run(4, 3, 0, T), 0},
        {"one fix dated 2100 among them: dropped, the next taken",
         run(0, 5, 0, T) + std::vector<Fix>{{YEAR_2100_S - NOW_S, 500, O}} + run(6, 5, 0, T), 1},
        {"a fix 10 minutes ahead is an outlier too", run(0, 5, 0, T) + std::vector<Fix>{{600.5, 500, O}} +
                                                           run(6, 5, 0, T), 1},
        {"four fixes 2100 in a row are not enough to follow",
         run(0, 5, 0, T) + run(5, 4, YEAR_2100_S - NOW_S, O) + run(9, 5, 0, T), 4},
        {"7 days back and staying: dropped until five agree, then followed",
         run(0, 5, 0, T) + run(5, 4, -WEEK_S, O) + run(9, 1, -WEEK_S, S) + run(10, 5, -WEEK_S, T), 4, -WEEK_S},
        {"a rollover forward and staying: the same", run(0, 5, 0, T) + run(5, 4, ROLLOVER_S, O) +
                                                         run(9, 1, ROLLOVER_S, S) + run(10, 3, ROLLOVER_S, T),
         4, ROLLOVER_S},
        {"outliers that disagree with each other never make a step",
         run(0, 3, 0, T) + std::vector<Fix>{{-WEEK_S, 300, O}, {WEEK_S, 400, O}, {-WEEK_S, 500, O},
                                            {WEEK_S, 600, O}, {-WEEK_S, 700, O}, {WEEK_S, 800, O}} +
             run(9, 2, 0, T),
         6},
        {"a first fix dated 2100: the real time is followed after five",
         std::vector<Fix>{{YEAR_2100_S - NOW_S, 0, T}} + run(1, 4, 0, O) + run(5, 1, 0, S) + run(6, 3, 0, T), 4,
         -(YEAR_2100_S - NOW_S)},
        {"fixes after an outage of 10 minutes: their time is where the arrival says",
         run(0, 3, 0, T) + std::vector<Fix>{{600.3, 600300, T}, {600.4, 600400, T}}, 0},
        {"a replay played 20 times faster than driven, with a pause of 2 s",
         std::vector<Fix>{{0, 0, T}, {0.1, 5, T}, {0.2, 10, T}, {40.2, 2010, T}, {40.3, 2015, T}}, 0},
    };
    for (const Case& c : cases) {
        FixTimes times;
        for (std::size_t i = 0; i < c.fixes.size(); ++i) {
            const Fix& fix = c.fixes[i];
            EXPECT_EQ(name(times.judge(NOW_S + fix.time_s, 1000000 + fix.arrival_ms)), name(fix.verdict))
                << c.legend << ", fix " << i;
        }
        EXPECT_EQ(times.outliers(), c.outliers) << c.legend;
        EXPECT_NEAR(times.step_s(), c.step_s, 1e-3) << c.legend;
    }
}

namespace {

// A connected pair of local stream sockets: gpsd's end and ours.
class SocketPair {
public:
    SocketPair()
    {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        gpsd_ = fds[0];
        ours_ = fds[1];
    }
    ~SocketPair()
    {
        close_gpsd();
        ::close(ours_);
    }
    // False when our end stopped taking bytes.
    bool send(const std::string& bytes)
    {
        return ::send(gpsd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Our end read no more: a sender blocked on a full socket ends.
    void stop_reading() { ::shutdown(ours_, SHUT_RDWR); }
    void close_gpsd()
    {
        if (gpsd_ >= 0)
            ::close(gpsd_);
        gpsd_ = -1;
    }
    int ours() const { return ours_; }

private:
    int gpsd_ = -1;
    int ours_ = -1;
};

// What the reader gives, call by call, until the connection ended or no
// line came for a while (each call reads at most one piece of a long
// line): "line:<text>", "closed", "too_long", ...
std::vector<std::string> read_all(GpsdLines& lines, int fd)
{
    constexpr std::uint32_t QUIET_MS = 150;
    std::vector<std::string> got;
    std::string line;
    for (std::uint32_t since_ms = CLOCK_tick_ms(); CLOCK_tick_ms() - since_ms < QUIET_MS;) {
        switch (lines.next(fd, 20, line)) {
        case GpsdRead::line:
            got.push_back("line:" + line.substr(0, 20));
            since_ms = CLOCK_tick_ms();
            break;
        case GpsdRead::nothing: break;
        case GpsdRead::closed: got.push_back("closed"); return got;
        case GpsdRead::failed: got.push_back("failed"); return got;
        case GpsdRead::too_long: got.push_back("too_long"); return got;
        case GpsdRead::too_slow: got.push_back("too_slow"); return got;
        }
    }
    return got;
}

}  // namespace

TEST(GpsdLines, TableOfCases)
{
    const std::string tpv = "{\"class\":\"TPV\"}";
    const std::string longest(GPSD_LINE_MAX_BYTES, 'x');
    struct Case {
        const char* legend;
        std::vector<std::string> sends;  // each sent, then read from
        bool close_after;
        std::vector<std::string> got;
    } cases[] = {
        {"one line", {tpv + "\n"}, false, {"line:" + tpv}},
        {"two lines in one piece", {tpv + "\nB\n"}, false, {"line:" + tpv, "line:B"}},
        {"a line in three pieces", {"{\"cla", "ss\":\"TPV", "\"}\n"}, false, {"line:" + tpv}},
        {"an empty line", {"\n", "A\n"}, false, {"line:", "line:A"}},
        {"the longest line taken", {longest + "\nA\n"}, false, {"line:" + longest.substr(0, 20), "line:A"}},
        {"one byte longer: refused", {longest + "x\nA\n"}, false, {"too_long"}},
        {"300 KB without an end: refused, not read to its end", {std::string(300000, 'j')}, false, {"too_long"}},
        {"gpsd closes after a line", {"A\n"}, true, {"line:A", "closed"}},
        {"gpsd closes in the middle of a line", {"A\nB"}, true, {"line:A", "closed"}},
    };
    for (const Case& c : cases) {
        SocketPair pair;
        GpsdLines lines;
        std::vector<std::string> got;
        // The sender writes from a thread: 300 KB do not fit the socket's buffer.
        std::thread sender([&] {
            for (const std::string& bytes : c.sends)
                pair.send(bytes);
        });
        got = read_all(lines, pair.ours());
        if (c.close_after) {
            sender.join();
            pair.close_gpsd();
            const std::vector<std::string> more = read_all(lines, pair.ours());
            got.insert(got.end(), more.begin(), more.end());
        }
        pair.stop_reading();
        if (sender.joinable())
            sender.join();
        EXPECT_EQ(got, c.got) << c.legend;
    }
}

TEST(GpsdLines, AnUnfinishedLineEndsAfterItsTimeAndNeverSpins)
{
    // Half a line, then silence: every call waits on the socket (a handful
    // of calls in the time, not hundreds of thousands), and once the line
    // is older than its limit the reader says so.
    SocketPair pair;
    constexpr std::uint32_t LIMIT_MS = 100;
    GpsdLines lines(LIMIT_MS);
    ASSERT_TRUE(pair.send("A\n{\"class\":\"SKY\",\"x\":\"" + std::string(9000, 'y')));
    std::string line;
    EXPECT_EQ(lines.next(pair.ours(), 10, line), GpsdRead::line);
    EXPECT_EQ(line, "A");
    int calls = 0;
    GpsdRead read = GpsdRead::nothing;
    while (read == GpsdRead::nothing && calls < 1000) {
        read = lines.next(pair.ours(), 10, line);
        ++calls;
    }
    EXPECT_EQ(read, GpsdRead::too_slow);
    EXPECT_LE(calls, 100) << "each call waits its 10 ms on the socket";
    EXPECT_EQ(lines.why(read), "a line unfinished after 100 ms");
    EXPECT_EQ(lines.why(GpsdRead::too_long), "a line longer than 20480 bytes");
    // A new connection starts clean.
    lines.clear();
    ASSERT_TRUE(pair.send("B\n"));
    EXPECT_EQ(lines.next(pair.ours(), 10, line), GpsdRead::line);
    EXPECT_EQ(line, "B");
}
