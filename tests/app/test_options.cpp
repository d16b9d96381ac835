// The command line: the options of a car computer's service before the
// configuration file, and the two arguments as they always were.
#include "app/options.hpp"

#include <deque>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct Parsed {
    bool ok;
    CommandLine line;
    std::string error;
};

// The parsed line points into argv, whose texts outlive the call.
Parsed parse(std::vector<std::string> words)
{
    static std::deque<std::vector<std::string>> texts;
    static std::deque<std::vector<char*>> lines;
    words.insert(words.begin(), "kantrel");
    std::vector<std::string>& kept = texts.emplace_back(std::move(words));
    std::vector<char*>& argv = lines.emplace_back();
    for (std::string& word : kept)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    Parsed parsed;
    parsed.ok = APP_parse_command_line(static_cast<int>(kept.size()), argv.data(), parsed.line, parsed.error);
    return parsed;
}

std::string text(const char* value) { return value == nullptr ? "(none)" : value; }

}  // namespace

TEST(CommandLine, TheTwoArgumentsAsTheyAlwaysWere)
{
    Parsed p = parse({"car.cfg", "drive.mkv", "ignored"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(text(p.line.config_path), "car.cfg");
    EXPECT_EQ(text(p.line.video_path), "drive.mkv");
    EXPECT_FALSE(p.line.drives);

    p = parse({});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.line.config_path, nullptr);

    p = parse({"car.cfg", "--drives"});
    ASSERT_TRUE(p.ok) << "after the configuration file nothing is an option";
    EXPECT_EQ(text(p.line.video_path), "--drives");
    EXPECT_FALSE(p.line.drives);

    p = parse({"-", "x.avi"});
    ASSERT_TRUE(p.ok) << "a single dash is a name";
    EXPECT_EQ(text(p.line.config_path), "-");

    p = parse({"--", "--odd.cfg"});
    ASSERT_TRUE(p.ok) << "-- ends the options";
    EXPECT_EQ(text(p.line.config_path), "--odd.cfg");
}

TEST(CommandLine, DrivesWithTheirFolderAndFloor)
{
    Parsed p = parse({"--drives", "car.cfg"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.line.drives);
    EXPECT_EQ(p.line.drives_folder, "/var/lib/kantrel/drives");
    EXPECT_EQ(p.line.floor.min_free_bytes, std::uint64_t{2} << 30);
    EXPECT_EQ(p.line.floor.min_free_percent, 10.0);
    EXPECT_EQ(text(p.line.config_path), "car.cfg");
    EXPECT_EQ(p.line.video_path, nullptr);

    p = parse({"--drives=/media/card/drives/", "--min-free=500M", "--min-free-percent=5%", "car.cfg"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.line.drives_folder, "/media/card/drives");
    EXPECT_EQ(p.line.floor.min_free_bytes, 500u << 20);
    EXPECT_EQ(p.line.floor.min_free_percent, 5.0);
}

TEST(CommandLine, RefusedWithTheirReason)
{
    struct Case {
        std::vector<std::string> words;
        const char* reason;
    };
    const Case cases[] = {
        {{"--drive", "car.cfg"}, "unknown option --drive"},
        {{"--drives=", "car.cfg"}, "--drives= names no folder"},
        {{"--drives", "car.cfg", "drive.mkv"}, "--drives names each drive's video file itself: no video file, not drive.mkv"},
        {{"--min-free=1G", "car.cfg"}, "--min-free and --min-free-percent need --drives"},
        {{"--drives", "--min-free=lots", "car.cfg"}, "--min-free takes a size such as 2G or 500M, not \"lots\""},
        {{"--drives", "--min-free-percent=120", "car.cfg"},
         "--min-free-percent takes a number from 0 to 100, not \"120\""},
        {{"--drives", "--min-free", "car.cfg"}, "unknown option --min-free"},
        {{"--drives", "--min-free=1G", "--min-free=2G", "car.cfg"}, "--min-free given twice"},
        {{"--drives", "--min-free-percent=5", "--min-free-percent=5", "car.cfg"}, "--min-free-percent given twice"},
        {{"--drives=/a", "--drives=/b", "car.cfg"}, "--drives given twice"},
        {{"--drives", "--drives=/b", "car.cfg"}, "--drives given twice"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.words);
        EXPECT_FALSE(p.ok) << c.reason;
        EXPECT_EQ(p.error, c.reason);
    }
}

TEST(CommandLine, SizesAndShares)
{
    struct Size {
        const char* text;
        bool ok;
        std::uint64_t bytes;
    };
    const Size sizes[] = {
        {"0", true, 0},          {"1048576", true, 1048576}, {"2G", true, 2ull << 30},
        {"2GiB", true, 2ull << 30}, {"2gb", true, 2ull << 30}, {"1.5G", true, 3ull << 29},
        {"500M", true, 500ull << 20}, {"64k", true, 64ull << 10}, {"1T", true, 1ull << 40},
        {"1.5", false, 0},       {"", false, 0},            {"G", false, 0},
        {"2X", false, 0},        {"2Gx", false, 0},         {"-1G", false, 0},
        {"99999999999T", false, 0},
    };
    for (const Size& s : sizes) {
        std::uint64_t bytes = 0;
        EXPECT_EQ(APP_parse_size(s.text, bytes), s.ok) << s.text;
        if (s.ok) {
            EXPECT_EQ(bytes, s.bytes) << s.text;
        }
    }
    double percent = -1;
    EXPECT_TRUE(APP_parse_percent("0", percent));
    EXPECT_EQ(percent, 0.0);
    EXPECT_TRUE(APP_parse_percent("12.5%", percent));
    EXPECT_EQ(percent, 12.5);
    EXPECT_TRUE(APP_parse_percent("100", percent));
    EXPECT_FALSE(APP_parse_percent("100.5", percent));
    EXPECT_FALSE(APP_parse_percent("-3", percent));
    EXPECT_FALSE(APP_parse_percent("ten", percent));
    EXPECT_FALSE(APP_parse_percent("10%%", percent));
}
