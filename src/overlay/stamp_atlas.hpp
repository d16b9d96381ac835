// The stamps of the overlay's glyphs and dial circles, measured once each
// and kept for the compositor's life.
//
// The compositor looks stamps up on every frame and never waits for one: a
// stamp not yet measured is ordered, and what needed it is drawn with the
// library meanwhile (the same pixels). A helper thread at low priority
// measures the orders; the compositor takes the finished stamps in at the
// start of a frame, so the atlas itself is only ever touched by the
// compositor thread.
#pragma once

#include "core/worker.hpp"
#include "overlay/stamp.hpp"

#include <array>
#include <climits>
#include <compare>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// No edge of the picture cuts the drawing on that side.
constexpr std::int32_t STAMP_NO_EDGE = INT32_MIN;

// What a stamp is of. Glyphs: a character of a face at a scale and
// thickness, drawn at a phase. Circles: a radius and thickness. Lines: how
// far the end lies from the start, and a thickness. Any of them cut by the
// picture's edges where they stand.
struct StampKey {
    enum class Shape : std::uint8_t { glyph, circle, line };
    Shape shape = Shape::glyph;
    std::uint8_t face = 0;
    std::uint8_t thickness = 1;
    char glyph = 0;
    std::uint16_t phase = 0;
    std::int32_t size = 0;  // glyphs: the pen's step per font unit; circles: the radius; lines: x to the end
    std::int32_t size_y = 0;  // lines: y to the end
    StampRange range;
    // The picture's edges that cut it, relative to its origin: left, top,
    // right, bottom.
    std::array<std::int32_t, 4> edges{STAMP_NO_EDGE, STAMP_NO_EDGE, STAMP_NO_EDGE, STAMP_NO_EDGE};
    auto operator<=>(const StampKey&) const = default;
};

// The key of `key` cut by the edges of a picture of `size`, laid with its
// origin at `at`, on each side where its uncut stamp's `reach` leaves it.
StampKey STAMP_cut(StampKey key, cv::Rect reach, cv::Size size, cv::Point at);

// A key and what measuring it needs besides: for a glyph, where a pen of
// its phase stands in some text (font units). A glyph's stamp has its
// origin at the pen's whole pixel on the baseline, a circle's at its centre,
// a line's at its start.
struct StampOrder {
    StampKey key;
    std::int64_t units = 0;
};

// Measures the stamp of an order; nothing when it cannot be stamped.
std::optional<Stamp> STAMP_make(const StampOrder& order);

class StampAtlas {
public:
    enum class Measuring {
        in_background,  // by the helper thread; the compositor never waits
        at_once,        // when first asked for (tests, tools)
    };

    explicit StampAtlas(Measuring measuring);
    StampAtlas(const StampAtlas&) = delete;
    StampAtlas& operator=(const StampAtlas&) = delete;
    ~StampAtlas();

    // The stamp of the order's key; nothing while it is being measured (it
    // is ordered) or when it cannot be stamped.
    const Stamp* find(const StampOrder& order);

    // Takes in what the helper measured since the last call.
    void adopt();

    // Blocks until every order placed so far is measured, then takes the
    // stamps in (benchmarks and tests that want the steady state).
    void settle();

    struct Counts {
        std::size_t stamps = 0;       // measured and kept
        std::size_t bytes = 0;        // their memory
        std::size_t unstampable = 0;  // drawn by the library for good
        std::size_t refused = 0;      // orders not placed: queue or memory full
    };
    Counts counts() const { return counts_; }

private:
    struct Entry {
        std::unique_ptr<Stamp> stamp;
        bool ordered = false;
        bool unstampable = false;
    };
    using Result = std::pair<StampKey, std::optional<Stamp>>;

    void keep(const StampKey& key, std::optional<Stamp> stamp);
    void measure_orders(std::stop_token stop);

    const Measuring measuring_;
    std::map<StampKey, Entry> entries_;
    Counts counts_;

    std::mutex mutex_;  // guards the hand-off below
    std::condition_variable_any wake_;
    std::condition_variable_any idle_;
    std::deque<StampOrder> orders_;
    std::vector<Result> done_;
    bool measuring_one_ = false;
    Worker worker_;  // last: the thread ends before the members above go
};

// The helper thread's name (as top -H shows it).
inline constexpr const char* STAMPS_THREAD_NAME = "kantrel-stamps";
