// The program's parts as rows of one table, walked in its order to start
// and backwards to end. A part comes after the parts it needs, so they
// start before it and end after it.
//
// Ending has two walks, both backwards. The stop walk ends the threads that
// take and make, consumers before producers. The release walk then
// finishes what must outlive every producer: a queue written out to its
// end, a line closed, a file completed, the disk kept above its floor until
// the files are done.
#pragma once

#include <functional>
#include <string>
#include <vector>

// An open that failed ends the start with `status`.
struct PartRefusal {
    int status = 0;
    const char* message = nullptr;  // a line on standard output; null when the open says its own
};

struct Part {
    const char* name = "";
    bool on = false;                       // the settings (or the command line) turn it on
    std::vector<std::string> needs{};      // parts it comes after
    std::function<bool()> open{};          // before its start; false: `refusal` ends the start
    PartRefusal refusal{};
    std::function<void()> start{};
    std::function<void()> stop{};          // followed by the walk's pause
    std::function<void()> release{};       // after every part's stop
    std::function<void()> instead{};       // in its place when it is off
    // Stopped, and the pause made, even when off: the shutdown keeps one
    // pace whatever the settings turn on.
    bool stopped_when_off = false;
};

class PartWalk {
public:
    explicit PartWalk(std::vector<Part> parts) : parts_(std::move(parts)) {}

    // Opens and starts the parts that are on, in the table's order (in the
    // place of one that is off, its `instead`). EXIT_NORMAL (0), or the
    // status of the first part whose open failed, its message said; the
    // parts after it are left alone.
    int start();

    // The parts started, backwards: each one's stop with `pause` after it,
    // then each one's release. Once only.
    void stop(const std::function<void()>& pause);

    // Some part was started (a thread may be running).
    bool any_started() const;

    const std::vector<Part>& parts() const { return parts_; }

private:
    std::vector<Part> parts_;
    std::size_t walked_ = 0;  // the parts the start went past (started, or off)
};

// The first part that does not come after every part it needs: "<part>
// needs <name>, which comes after it" (or "which is no part"); empty when
// the order holds.
std::string PARTS_order_fault(const std::vector<Part>& parts);
