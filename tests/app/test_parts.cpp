// The parts' table: the walks' order, a refused open, and the program's own
// table read for its order.
#include "app/parts.hpp"
#include "app/subsystems.hpp"
#include "settings_fixture.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Rows whose every step is written down as "<step> <name>".
struct Journal {
    std::vector<std::string> steps;

    Part row(const char* name, bool on, bool opens = true)
    {
        auto note = [this, name](const char* step) { return [this, name, step] { steps.push_back(std::string(step) + " " + name); }; };
        Part part{.name = name, .on = on};
        part.open = [this, name, opens] {
            steps.push_back(std::string("open ") + name);
            return opens;
        };
        part.refusal = {7, nullptr};
        part.start = note("start");
        part.stop = note("stop");
        part.release = note("release");
        part.instead = note("instead");
        return part;
    }
};

}  // namespace

TEST(PartWalk, StartsInOrderAndEndsBackwardsStopsBeforeReleases)
{
    Journal journal;
    PartWalk walk({journal.row("a", true), journal.row("off", false), journal.row("b", true)});
    EXPECT_EQ(walk.start(), 0);
    walk.stop([&journal] { journal.steps.push_back("pause"); });
    const std::vector<std::string> expected{"open a",  "start a", "instead off", "open b",    "start b",
                                            "stop b",  "pause",   "stop a",      "pause",     "release b",
                                            "release a"};
    EXPECT_EQ(journal.steps, expected);
}

TEST(PartWalk, APartStoppedWhenOffKeepsItsStopAndPause)
{
    // The shutdown's five pauses do not depend on what the settings turn on.
    Journal journal;
    Part kept = journal.row("kept", false);
    kept.stopped_when_off = true;
    PartWalk walk({journal.row("a", true), kept, journal.row("off", false)});
    EXPECT_EQ(walk.start(), 0);
    walk.stop([&journal] { journal.steps.push_back("pause"); });
    const std::vector<std::string> expected{"open a", "start a", "instead kept", "instead off", "stop kept",
                                            "pause",  "stop a",  "pause",        "release a"};
    EXPECT_EQ(journal.steps, expected);
}

TEST(PartWalk, ARefusedOpenEndsTheStartAndOnlyTheStartedPartsEnd)
{
    Journal journal;
    PartWalk walk({journal.row("off", false), journal.row("a", true), journal.row("refuses", true, false),
                   journal.row("b", true)});
    EXPECT_EQ(walk.start(), 7);
    EXPECT_TRUE(walk.any_started());
    walk.stop([] {});
    const std::vector<std::string> expected{"instead off", "open a",  "start a",  "open refuses",
                                            "stop a",      "release a"};
    EXPECT_EQ(journal.steps, expected);
}

TEST(PartWalk, NothingStartedBeforeARefusalOfTheFirstPart)
{
    Journal journal;
    PartWalk walk({journal.row("off", false), journal.row("refuses", true, false), journal.row("b", true)});
    EXPECT_EQ(walk.start(), 7);
    EXPECT_FALSE(walk.any_started());
}

TEST(PartOrder, APartBeforeWhatItNeedsOrANeedNamingNoPartIsAFault)
{
    struct Case {
        const char* legend;
        std::vector<Part> parts;
        std::string fault;
    };
    const std::vector<Case> cases{
        {"in order", {Part{.name = "camera"}, Part{.name = "compositor", .needs = {"camera"}}}, ""},
        {"a consumer first",
         {Part{.name = "live view", .needs = {"compositor"}}, Part{.name = "compositor"}},
         "live view needs compositor, which comes after it"},
        {"a name of no part", {Part{.name = "recorder", .needs = {"compostor"}}},
         "recorder needs compostor, which is no part"},
        {"itself", {Part{.name = "recorder", .needs = {"recorder"}}}, "recorder needs recorder, which comes after it"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PARTS_order_fault(c.parts), c.fault) << c.legend;
}

// The program's own table, with every part on: each comes after the parts
// it needs, so its producers start before it and end after it.
TEST(ProgramParts, EveryPartComesAfterThePartsItNeeds)
{
    Settings settings = settings_with({{"ECU_USE", "1"}, {"ECU_LOG", "1"}, {"GPS_USE", "1"}, {"CAMERA_USE", "1"},
                                       {"RECORD_USE", "1"}, {"MIC_USE", "1"}, {"VIEWER_USE", "1"}});
    SharedRecords shared(settings, false);
    ProgramParts parts(settings, shared, nullptr, "");
    EXPECT_EQ(PARTS_order_fault(parts.parts()), "");
    // The log writer comes after its producers, yet must write what they
    // made up to their stop: it ends in the release walk, they in the stop
    // walk. A stop of its own would end it before them.
    for (const Part& part : parts.parts()) {
        const std::string name = part.name;
        if (name == "log writer") {
            EXPECT_TRUE(part.release);
            EXPECT_FALSE(part.stop);
        }
        if (name == "ECU polling" || name == "GPS") {
            EXPECT_TRUE(part.stop) << name;
        }
    }
}
