// The overlay's pen that lays texts and dial circles from stamps
// (stamp.hpp) instead of drawing them: the same pixels for a fraction of
// the cost, since a frame's glyphs and circles are nearly all the same
// shapes as the frame before.
//
// Each text is laid glyph by glyph, in the text's order, from the stamp of
// its character at its pen's phase (glyph_layout.hpp); each circle from the
// stamp of its radius, each line from the stamp of its run. A shape the
// picture's edge cuts has a stamp of its own, measured cut where the edge
// stands. A text with a glyph that has no stamp yet (it is being measured)
// or cannot have one (a character the font lacks) is drawn by the library,
// and so is such a circle or line.
#pragma once

#include "overlay/meter.hpp"
#include "overlay/stamp_atlas.hpp"

#include <compare>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

class StampedPen final : public OverlayPen {
public:
    explicit StampedPen(StampAtlas::Measuring measuring) : atlas_(measuring) {}

    // At the start of each frame: takes in the stamps measured meanwhile.
    void begin_frame() { atlas_.adopt(); }

    void text(cv::Mat& picture, const char* text, cv::Point origin, const MeterFont& font,
              const cv::Scalar& color) override;
    void circle(cv::Mat& picture, cv::Point centre, int radius, const cv::Scalar& color, int thickness) override;
    void line(cv::Mat& picture, cv::Point from, cv::Point to, const cv::Scalar& color, int thickness) override;

    StampAtlas& atlas() { return atlas_; }

    // What reached pictures how, since the start.
    struct Counts {
        std::size_t laid = 0;   // texts, circles and lines laid from stamps
        std::size_t drawn = 0;  // drawn by the library
    };
    Counts counts() const { return counts_; }

private:
    // A text drawn at one place in one font and colour: what the same
    // drawer draws there frame after frame.
    struct Place {
        int x = 0;
        int y = 0;
        int face = 0;
        int step = 0;
        int thickness = 0;
        int line_type = 0;
        StampColor color;
        auto operator<=>(const Place&) const = default;
    };

    struct Glyph {
        StampOrder order;             // uncut
        const Stamp* whole = nullptr;  // its stamp
        bool cut = false;             // the picture's edge cuts it: laid from the next two
        StampOrder cut_order;
        const Stamp* cut_stamp = nullptr;
        cv::Point at;
    };

    // What was last laid at a place; laid out anew when the text changes.
    struct Slot {
        bool laid_out = false;
        std::string text;
        bool stampable = false;
        std::vector<Glyph> glyphs;
        cv::Size fitted{-1, -1};  // the picture size the cuts were found for
        bool complete = false;    // every glyph has the stamp it needs
    };

    void lay_out(Slot& slot, const char* text, cv::Point origin, const MeterFont& font, const StampColor& color);
    bool ready(Slot& slot, cv::Size picture);
    void lay(const Slot& slot, cv::Mat& picture, const StampColor& color);
    // Lays the shape of `key` at `at`, cut where the picture's edge cuts it;
    // false when it has no stamp (yet).
    bool lay_shape(cv::Mat& picture, const StampKey& key, cv::Point at, const StampColor& color);

    StampAtlas atlas_;
    std::map<Place, Slot> slots_;
    Counts counts_;
};
