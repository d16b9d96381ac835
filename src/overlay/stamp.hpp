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

// The library clips its anti-aliased lines a few pixels inside a picture's
// border; a stamp is measured, and laid, only where everything it touches
// keeps this distance from the border, so clipping never changes it.
constexpr int STAMP_BORDER_PIXELS = 4;

class Stamp {
public:
    // What it touches, relative to its origin; empty when nothing.
    cv::Rect reach() const { return reach_; }

    // Whether, laid with its origin at `at`, it keeps STAMP_BORDER_PIXELS
    // from the border of a picture of `size`.
    bool fits(cv::Size size, cv::Point at) const;

    // Lays it with its origin at `at` onto an 8-bit, 3-channel picture. The
    // caller has checked fits(), and the colour lies in the stamp's range.
    void lay(cv::Mat& picture, cv::Point at, const StampColor& color) const;

    StampRange range() const { return range_; }
    std::size_t pixels() const { return solid_.size() + blended_.size(); }
    std::size_t bytes() const;

private:
    friend std::optional<Stamp> STAMP_measure(cv::Size, cv::Point, StampRange,
                                              const std::function<void(cv::Mat&, const cv::Scalar&)>&);

    struct Offset {
        std::int16_t dx;
        std::int16_t dy;
    };

    int level(std::size_t curve, int difference) const;

    StampRange range_;
    cv::Rect reach_;
    std::vector<Offset> solid_;    // covered: they take the colour
    std::vector<Offset> blended_;  // partly covered: one curve each
    int words_ = 0;                // 64-bit words per curve
    std::vector<std::uint64_t> steps_;  // bit i: H(lo + i + 1) = H(lo + i) + 1
    std::vector<std::uint16_t> ranks_;  // steps before each word
    std::vector<std::int16_t> base_;    // H(lo)
};

// Measures what `draw(picture, colour)` does when it draws with the stamp's
// origin at `origin` on a 4-channel picture of `size`. Nothing when the
// drawing comes closer than STAMP_BORDER_PIXELS to that picture's border
// (the picture is too small for it), or the library fails.
std::optional<Stamp> STAMP_measure(cv::Size size, cv::Point origin, StampRange range,
                                   const std::function<void(cv::Mat&, const cv::Scalar&)>& draw);
