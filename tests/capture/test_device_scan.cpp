// Finding the sources: the scan of a device folder (here a folder of plain
// files whose answers to the capability question are made up, as no video
// device can be plugged in here), the kinds of named sources and the
// KANTREL_CAMERA_n variables.
#include "capture/sources.hpp"
#include "test_sources.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace {

// Filled by FakeDeviceFolder::add and read by made_up_answer, which gets nothing but a path and so
// needs the table at file scope. It outlives the folder objects, so a test clears it before adding
// its own nodes.
std::map<std::string, NodeKind> answers;  // by node name

// The question CAP_scan_devices is given to ask of a node. It looks up the last part of the path,
// so the answer does not depend on where the temporary folder lies. A name that was not added
// answers failed, which the scan reports as result 6 instead of passing over it.
NodeKind made_up_answer(const std::string& path)
{
    auto found = answers.find(std::filesystem::path(path).filename().string());
    return found == answers.end() ? NodeKind::failed : found->second;
}

// Starts empty and is deleted with the object. The path depends on the process id alone, so two of
// these must not live at once in one program: the second would delete the files of the first.
class FakeDeviceFolder {
public:
    FakeDeviceFolder()
    {
        path_ = std::filesystem::temp_directory_path() / ("kantrel-dev-" + std::to_string(::getpid()));
        // A run that ended without its destructor may have left a folder under the same process
        // id; its nodes would turn up in this scan.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~FakeDeviceFolder() { std::filesystem::remove_all(path_); }

    void add(const std::string& name, NodeKind kind)
    {
        // Opening the stream creates the file, and the temporary closes it at the end of the
        // statement, so the node is there before the scan starts.
        std::ofstream(path_ / name) << "";
        answers[name] = kind;
    }
    std::string path() const { return path_.string(); }
    std::string node(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

using K = NodeKind;

TEST(DeviceScan, FindsCaptureNodesInNumericOrderUpToEight)
{
    struct Case {
        const char* legend;
        std::vector<std::pair<std::string, NodeKind>> nodes;
        // 0 is success. The table tells three failures apart: 5 when no name has the form
        // video<N>, 8 when such nodes exist but none captures, and 6 when one of them cannot be
        // asked.
        int result;
        std::vector<std::string> found;
    };
    // video0 to video11, four more than the scan returns. The numbers above 9 also make the case
    // sensitive to order: sorted as text, video10 and video11 would come right after video1 and
    // push video6 and video7 out of the first eight.
    std::vector<std::pair<std::string, NodeKind>> twelve;
    for (int n = 0; n < 12; ++n)
        twelve.emplace_back("video" + std::to_string(n), K::capture);
    // In the first case, sorting by text would give video0, video10, video2; the expected order
    // compares 0, 2 and 10 as numbers.
    const Case cases[] = {
        {"numbers, not names, give the order",
         {{"video10", K::capture}, {"video2", K::capture}, {"video0", K::capture}}, 0,
         {"video0", "video2", "video10"}},
        {"metadata nodes of a camera are skipped",
         {{"video0", K::capture}, {"video1", K::not_capture}, {"video2", K::capture}, {"video3", K::not_capture}}, 0,
         {"video0", "video2"}},
        {"twelve cameras: the first eight",
         twelve, 0, {"video0", "video1", "video2", "video3", "video4", "video5", "video6", "video7"}},
        {"a node pulled out while scanning is skipped",
         {{"video0", K::gone}, {"video1", K::capture}}, 0, {"video1"}},
        {"names other than video<N> are not nodes",
         {{"video", K::capture}, {"videoX", K::capture}, {"video1a", K::capture}, {"media0", K::capture},
          {"vbi0", K::capture}, {"video3", K::capture}}, 0, {"video3"}},
        {"no video node at all", {{"media0", K::capture}, {"ttyS0", K::capture}}, 5, {}},
        {"video nodes, none capturing", {{"video0", K::not_capture}, {"video1", K::gone}}, 8, {}},
        {"a node that cannot be asked", {{"video0", K::capture}, {"video1", K::failed}}, 6, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        // Made anew for each case, so files of the case before cannot be found again.
        FakeDeviceFolder folder;
        // Without this, a name from an earlier case would keep its old answer instead of falling
        // back to failed.
        answers.clear();
        for (const auto& [name, kind] : c.nodes)
            folder.add(name, kind);
        DeviceScan scan = CAP_scan_devices(folder.path(), made_up_answer);
        EXPECT_EQ(CAP_code(scan.result), c.result);
        std::vector<std::string> found;
        for (const CaptureSource& source : scan.devices) {
            EXPECT_EQ(source.kind, SourceKind::scanned_device);
            // The folder part holds the process id and changes from run to run, so just the node
            // name is compared.
            found.push_back(std::filesystem::path(source.location).filename().string());
        }
        // Checked for failed scans too: in the last case video0 captures, yet the failure of
        // video1 must leave the list empty.
        EXPECT_EQ(found, c.found);
    }
}

TEST(DeviceScan, AMissingFolderIsResultFour)
{
    // Told apart from result 5, where the folder is there but holds no video node.
    EXPECT_EQ(CAP_code(CAP_scan_devices("/nonexistent-kantrel-folder", made_up_answer).result), 4);
}

TEST(DeviceScan, RealNodesThatAreNoVideoDevices)
{
    // These two ask the real question instead of made_up_answer. The difference matters to the
    // scan: a node that is gone is skipped, while one that failed ends it with result 6.
    EXPECT_EQ(CAP_query_v4l2_node("/nonexistent/video0"), NodeKind::gone);
    EXPECT_EQ(CAP_query_v4l2_node("/dev/null"), NodeKind::failed) << "opens, but answers no capability question";
}

TEST(NamedSources, KindsOfNamedSources)
{
    struct Case {
        const char* legend;
        std::string location;
        SourceKind kind;
    };
    // An rtsp address inside a pipeline does not change its kind, while the bare URL is other. The
    // video_file case needs /etc/hostname to exist on the machine that runs the test; a path with
    // no file behind it is other.
    const Case cases[] = {
        {"a GStreamer pipeline", "videotestsrc ! videoconvert ! appsink", SourceKind::pipeline},
        {"a pipeline from a network camera", "rtspsrc location=rtsp://cam/1 ! decodebin ! appsink", SourceKind::pipeline},
        {"a device path", "/dev/video2", SourceKind::device_path},
        {"a camera's stable name", "/dev/v4l/by-id/usb-Maker_Cam_1234-video-index0", SourceKind::device_path},
        {"an existing file", "/etc/hostname", SourceKind::video_file},
        {"a stream URL", "rtsp://192.168.0.10:554/stream1", SourceKind::other},
        {"a file that is not there", "/nonexistent/drive.mp4", SourceKind::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        EXPECT_EQ(CAP_source_kind(c.location), c.kind);
    }
}

TEST(SourceKinds, APipelinesAppsinkHandsFramesOverAsTheyCome)
{
    struct Case {
        const char* legend;
        const char* pipeline;
        const char* opened;
    };
    // With sync=false a GStreamer sink does not hold frames back until their time on the clock.
    // The setting is added just where the last element is exactly appsink and has no sync of its
    // own. Blanks and line breaks at the end go first, so "max-buffers=2 \n" becomes
    // "max-buffers=2 sync=false".
    const Case cases[] = {
        {"a bare appsink at the end", "videotestsrc ! videoconvert ! appsink",
         "videotestsrc ! videoconvert ! appsink sync=false"},
        {"with other settings, and blanks after", "v4l2src ! videoconvert ! appsink max-buffers=2 \n",
         "v4l2src ! videoconvert ! appsink max-buffers=2 sync=false"},
        {"its own sync setting is kept", "videotestsrc ! appsink sync=true", "videotestsrc ! appsink sync=true"},
        {"an appsink that is not the last element is left alone", "videotestsrc ! appsink ! fakesink",
         "videotestsrc ! appsink ! fakesink"},
        {"an element merely named like it", "videotestsrc ! appsinkish", "videotestsrc ! appsinkish"},
        {"a pipeline of the appsink alone", "appsink", "appsink sync=false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAP_pipeline_opened(c.pipeline), c.opened) << c.legend;
}

TEST(NamedSources, VariablesAreReadUpToTheFirstUnsetOne)
{
    struct Case {
        const char* legend;
        std::vector<std::string> values;  // for _0, _1, ...
        std::vector<std::string> found;
    };
    // In the third case _0 is set, _1 is empty and _2 is set: reading stops at _1, so the value of
    // _2 is not found.
    const Case cases[] = {
        {"none set: the device scan is used", {}, {}},
        {"three in a row", {"a ! appsink", "b ! appsink", "c ! appsink"}, {"a ! appsink", "b ! appsink", "c ! appsink"}},
        {"an empty one ends the list", {"a ! appsink", "", "c ! appsink"}, {"a ! appsink"}},
        {"an empty first one: the device scan is used", {"", "b ! appsink"}, {}},
        {"at most eight", std::vector<std::string>(8, "x ! appsink"), std::vector<std::string>(8, "x ! appsink")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        // Clears _0 to _7 before setting the values, so variables from the surroundings do not
        // count, and must stay alive until the loop below has read them.
        test_sources::NamedSources set(c.values);
        std::vector<std::string> found;
        for (const CaptureSource& source : CAP_sources_from_environment())
            found.push_back(source.location);
        EXPECT_EQ(found, c.found);
    }
}

}  // namespace
