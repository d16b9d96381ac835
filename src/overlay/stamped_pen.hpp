// The overlay's pen that lays texts and dial circles from stamps
// (stamp.hpp) instead of drawing them: the same pixels for a fraction of
// the cost, since a frame's glyphs and circles are nearly all the same
// shapes as the frame before.
//
// Each text is laid glyph by glyph, in the text's order, from the stamp of
// its character at its pen's phase (glyph_layout.hpp); each circle from the
// stamp of its radius. A text with a glyph that has no stamp yet (it is
// being measured) or cannot have one (a character the font lacks) is drawn
// by the library, and so is a circle. A glyph too near the picture's border
// for its stamp is drawn alone by the library, at its pen.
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

    StampAtlas& atlas() { return atlas_; }

    // What reached pictures how, since the start.
    struct Counts {
        std::size_t laid = 0;   // texts and circles laid from stamps
        std::size_t drawn = 0;  // drawn by the library
    };
    Counts counts() const { return counts_; }

private:
    // A text or circle drawn at one place in one font (or thickness) and
    // colour: what the same drawer draws there frame after frame.
    struct Place {
        int x = 0;
        int y = 0;
        int face = 0;
        int step = 0;       // circles: the radius
        int thickness = 0;
        int line_type = 0;
        StampColor color;
        bool circle = false;
        auto operator<=>(const Place&) const = default;
    };

    struct Glyph {
        StampOrder order;
        const Stamp* stamp = nullptr;
        cv::Point at;
        bool fits = false;  // the stamp fits the picture
        std::string alone;  // else: drawn alone by the library, after a lead-in
        cv::Point alone_origin;
    };

    // What was last laid at a place; laid out anew when the text changes.
    struct Slot {
        bool laid_out = false;
        std::string text;
        bool stampable = false;
        std::vector<Glyph> glyphs;
        std::size_t missing = 0;  // glyphs still without a stamp
        cv::Size fitted{-1, -1};  // the picture size the glyphs were fitted to
        bool fits = false;  // every glyph fits, or can be drawn alone
        MeterFont font;
    };

    void lay_out(Slot& slot, const char* text, cv::Point origin, const MeterFont& font, const StampColor& color);
    bool ready(Slot& slot, cv::Size picture);
    bool fit(Slot& slot, cv::Size picture);
    void lay(const Slot& slot, cv::Mat& picture, const StampColor& color, const cv::Scalar& library_color);

    StampAtlas atlas_;
    std::map<Place, Slot> slots_;
    Counts counts_;
};
