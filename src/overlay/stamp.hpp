// What one anti-aliased drawing in one colour does to the pixels it touches,
// measured once from the image library, so that it can be laid onto any
// picture with exactly the values drawing there would leave.
//
// The library blends a stroke's colour c into a pixel p by the stroke's
// coverage a (p += ((c - p) * a + 127) >> 8, once per point, overlapping
// strokes one after the other) and fills the inside of a shape with c. So
// what a drawing leaves in a pixel is c + H(p - c), where H depends on the
// coverages met at that pixel alone: the same for the three channels and for
// every colour. Each blend moves the difference by 0 or 1 per step of it, so
// H does too, and is kept as one bit per step.
//
// H is measured by drawing onto 4-channel pictures whose channels start at
// chosen differences from the colour: a quarter as many drawings as there
// are differences the colour can meet (64 for black or white, 128 at most).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <vector>

// The differences picture - colour a stamp answers for.
struct StampRange {
    int lo = 0;  // -255 .. 0
    int hi = 0;  // 0 .. 255
    auto operator<=>(const StampRange&) const = default;
    int values() const { return hi - lo + 1; }
};

// A colour as the library draws it: each component saturated to 0..255,
// blue, green, red.
struct StampColor {
    std::uint8_t bgr[3] = {0, 0, 0};
    auto operator<=>(const StampColor&) const = default;
};

StampColor STAMP_color(const cv::Scalar& color);

// Every difference a picture can have from this colour.
StampRange STAMP_range(const StampColor& color);

// The library clips an anti-aliased line only where what it touches would
// leave the picture: a stamp laid where all its pixels lie inside the
// picture is what drawing there leaves. A probe picture must keep this much
// room around what is drawn, or the drawing may have been clipped.
constexpr int STAMP_PROBE_MARGIN_PIXELS = 4;

// Where the library clips, it clips the same way at the same distance from
// the picture's edge: a drawing cut by an edge is measured on a probe whose
// edge lies where the picture's does. These name a probe's sides that stand
// for the picture's edges.
enum StampEdge : unsigned {
    STAMP_EDGE_LEFT = 1,
    STAMP_EDGE_TOP = 2,
    STAMP_EDGE_RIGHT = 4,
    STAMP_EDGE_BOTTOM = 8,
};

class Stamp {
public:
    // What it touches, relative to its origin; empty when nothing.
    cv::Rect reach() const { return reach_; }

    // Whether, laid with its origin at `at`, all its pixels lie inside a
    // picture of `size`.
    bool fits(cv::Size size, cv::Point at) const;

    // Lays it with its origin at `at` onto an 8-bit, 3-channel picture. The
    // caller has checked fits(), and the colour lies in the stamp's range.
    void lay(cv::Mat& picture, cv::Point at, const StampColor& color) const;

    StampRange range() const { return range_; }
    std::size_t pixels() const { return solid_.size() + blended_.size(); }
    std::size_t bytes() const;

private:
    friend std::optional<Stamp> STAMP_measure(cv::Size, cv::Point, StampRange, unsigned,
                                              const std::function<void(cv::Mat&, const cv::Scalar&)>&);

public:
    struct Offset {
        std::int16_t dx;
        std::int16_t dy;
    };
    // 64 steps of a curve: bit i set when H rises from the word's i-th
    // difference to the next; `start` is H at its first.
    struct Word {
        std::uint64_t steps;
        std::int16_t start;
    };

private:
    StampRange range_;
    cv::Rect reach_;
    std::vector<Offset> solid_;    // covered: they take the colour
    std::vector<Offset> blended_;  // partly covered: one curve each
    int words_per_curve_ = 0;
    std::vector<Word> curves_;     // the blended pixels' curves, one after the other
};

// Measures what `draw(picture, colour)` does when it draws with the stamp's
// origin at `origin` on a 4-channel picture of `size`, whose sides named in
// `edges` stand for the picture's edges. Nothing when the drawing comes
// closer than STAMP_PROBE_MARGIN_PIXELS to another side (the probe is too
// small for it), or the library fails.
std::optional<Stamp> STAMP_measure(cv::Size size, cv::Point origin, StampRange range, unsigned edges,
                                   const std::function<void(cv::Mat&, const cv::Scalar&)>& draw);
