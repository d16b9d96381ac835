#include "overlay/stamped_pen.hpp"

#include "overlay/glyph_layout.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <opencv2/imgproc.hpp>

namespace {

// Stamps hold thicknesses up to this; the overlay draws 1 and 2.
constexpr int MAX_STAMP_THICKNESS = 255;

bool stampable_picture(const cv::Mat& picture) { return picture.type() == CV_8UC3 && !picture.empty(); }

}  // namespace

void StampedPen::lay_out(Slot& slot, const char* text, cv::Point origin, const MeterFont& font,
                         const StampColor& color)
{
    slot.laid_out = true;
    slot.text.assign(text);
    slot.glyphs.clear();
    slot.missing = 0;
    slot.fitted = cv::Size(-1, -1);
    slot.font = font;
    const GlyphFace* face = GLYPH_face(font.face);
    const int step = GLYPH_step(font.scale());
    slot.stampable = face != nullptr && step > 0 && font.line_type == cv::LINE_AA && font.thickness >= 1 &&
                     font.thickness <= MAX_STAMP_THICKNESS;
    if (!slot.stampable)
        return;
    StampKey key;
    key.shape = StampKey::Shape::glyph;
    key.face = static_cast<std::uint8_t>(font.face);
    key.thickness = static_cast<std::uint8_t>(font.thickness);
    key.size = step;
    key.range = STAMP_range(color);
    GlyphPen pen;
    for (const char* c = text; *c != '\0'; ++c) {
        if (!GLYPH_printable(*c)) {
            slot.stampable = false;  // the library draws it as '?'; left to the library
            return;
        }
        // A space has no strokes: it only moves the pen.
        if (*c != ' ') {
            const long long x = static_cast<long long>(origin.x) + pen.pixel(step);
            if (x < INT_MIN / 2 || x > INT_MAX / 2) {
                slot.stampable = false;
                return;
            }
            key.glyph = *c;
            key.phase = pen.phase(step);
            Glyph& glyph = slot.glyphs.emplace_back();
            glyph.order = StampOrder{key, pen.units};
            glyph.at = cv::Point(static_cast<int>(x), origin.y);
        }
        pen.units += face->advance(*c);
    }
    slot.missing = slot.glyphs.size();
}

bool StampedPen::ready(Slot& slot, cv::Size picture)
{
    if (!slot.stampable)
        return false;
    if (slot.missing > 0) {
        std::size_t missing = 0;
        for (Glyph& glyph : slot.glyphs) {
            if (glyph.stamp == nullptr)
                glyph.stamp = atlas_.find(glyph.order);
            missing += glyph.stamp == nullptr;
        }
        slot.missing = missing;
        if (missing > 0)
            return false;
        slot.fitted = cv::Size(-1, -1);
    }
    if (slot.fitted != picture) {
        slot.fitted = picture;
        slot.fits = fit(slot, picture);
    }
    return slot.fits;
}

bool StampedPen::fit(Slot& slot, cv::Size picture)
{
    const GlyphFace* face = GLYPH_face(slot.font.face);
    const int step = GLYPH_step(slot.font.scale());
    for (Glyph& glyph : slot.glyphs) {
        glyph.fits = glyph.stamp->fits(picture, glyph.at);
        glyph.alone.clear();
        if (glyph.fits || glyph.order.key.shape != StampKey::Shape::glyph || face == nullptr)
            continue;
        // The lead-in's glyphs stand left of the picture, where the library
        // draws nothing.
        const int gap = std::max(0, glyph.at.x) + picture.width / 8 + 64;
        const GlyphLeadIn lead = GLYPH_lead_in(*face, step, glyph.order.units, gap);
        if (lead.units < 0)
            return false;
        glyph.alone = lead.text;
        glyph.alone += glyph.order.key.glyph;
        glyph.alone_origin = cv::Point(glyph.at.x - static_cast<int>((lead.units * step) >> 16), glyph.at.y);
    }
    return true;
}

void StampedPen::lay(const Slot& slot, cv::Mat& picture, const StampColor& color, const cv::Scalar& library_color)
{
    for (const Glyph& glyph : slot.glyphs) {
        if (glyph.fits)
            glyph.stamp->lay(picture, glyph.at, color);
        else if (glyph.order.key.shape == StampKey::Shape::glyph)
            OVERLAY_text(picture, glyph.alone.c_str(), glyph.alone_origin, slot.font, library_color);
        else
            OVERLAY_circle(picture, glyph.at, glyph.order.key.size, library_color, glyph.order.key.thickness);
    }
    ++counts_.laid;
}

void StampedPen::text(cv::Mat& picture, const char* text, cv::Point origin, const MeterFont& font,
                      const cv::Scalar& color)
{
    const StampColor stamp_color = STAMP_color(color);
    const Place place{origin.x, origin.y, font.face, GLYPH_step(font.scale()), font.thickness, font.line_type,
                      stamp_color, false};
    Slot& slot = slots_[place];
    if (!slot.laid_out || std::strcmp(slot.text.c_str(), text) != 0)
        lay_out(slot, text, origin, font, stamp_color);
    if (stampable_picture(picture) && ready(slot, picture.size())) {
        lay(slot, picture, stamp_color, color);
        return;
    }
    OVERLAY_text(picture, text, origin, font, color);
    ++counts_.drawn;
}

void StampedPen::circle(cv::Mat& picture, cv::Point centre, int radius, const cv::Scalar& color, int thickness)
{
    const StampColor stamp_color = STAMP_color(color);
    const Place place{centre.x, centre.y, 0, radius, thickness, cv::LINE_AA, stamp_color, true};
    Slot& slot = slots_[place];
    if (!slot.laid_out) {
        slot.laid_out = true;
        slot.stampable = radius >= 0 && thickness >= 1 && thickness <= MAX_STAMP_THICKNESS;
        if (slot.stampable) {
            StampKey key;
            key.shape = StampKey::Shape::circle;
            key.thickness = static_cast<std::uint8_t>(thickness);
            key.size = radius;
            key.range = STAMP_range(stamp_color);
            Glyph& dial = slot.glyphs.emplace_back();
            dial.order = StampOrder{key, 0};
            dial.at = centre;
            slot.missing = 1;
        }
    }
    if (stampable_picture(picture) && ready(slot, picture.size())) {
        lay(slot, picture, stamp_color, color);
        return;
    }
    OVERLAY_circle(picture, centre, radius, color, thickness);
    ++counts_.drawn;
}
