/*
 * Each drawing call becomes stamp keys, and it is either laid from stamps as a whole or handed as
 * a whole to the OVERLAY_ functions. A text keeps its layout and stamp pointers in a slot: lay_out
 * fills it when the text changes, ready finds the stamps and cuts for the picture's size, and lay
 * may run only after ready has returned true. Circles and lines keep nothing here and ask the
 * atlas at every call. While a stamp is missing the library draws, and the next call asks again.
 */
#include "overlay/stamped_pen.hpp"

#include "overlay/glyph_layout.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <optional>

namespace {

// Stamps hold thicknesses up to this; the overlay draws 1 and 2.
constexpr int MAX_STAMP_THICKNESS = 255;

// Circles and lines larger than this are drawn by the library: no screen
// shows them whole, and their probes would be too large to measure.
constexpr long long MAX_STAMP_EXTENT = 900;

bool stampable_picture(const cv::Mat& picture) { return picture.type() == CV_8UC3 && !picture.empty(); }

// The key of a circle or line of this thickness and colour, its size still
// to be filled in; nothing for a thickness stamps do not hold.
std::optional<StampKey> shape_key(StampKey::Shape shape, int thickness, const StampColor& color)
{
    // The key holds the thickness in 8 bits: 255 still fits, while 256 would wrap to 0 and be
    // taken for another shape.
    if (thickness < 1 || thickness > MAX_STAMP_THICKNESS)
        return std::nullopt;
    StampKey key;
    key.shape = shape;
    key.thickness = static_cast<std::uint8_t>(thickness);
    key.range = STAMP_range(color);
    return key;
}

}  // namespace

void StampedPen::lay_out(Slot& slot, const char* text, cv::Point origin, const MeterFont& font,
                         const StampColor& color)
{
    slot.laid_out = true;
    slot.text.assign(text);
    slot.glyphs.clear();
    slot.fitted = cv::Size(-1, -1);
    slot.complete = false;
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
            // Added in 64 bits, since a far origin plus a long text could overflow int; the check
            // below then makes the cast to int exact.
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
}

bool StampedPen::ready(Slot& slot, cv::Size picture)
{
    if (!slot.stampable)
        return false;
    // Stamp pointers are kept from frame to frame, so the atlas must leave a stamp where it is
    // once handed out.
    if (slot.complete && slot.fitted == picture)
        return true;
    // The whole stamps first: what they reach tells which the edges cut.
    bool complete = true;
    // The loop does not stop at the first gap: each missing glyph is asked for in this call, not
    // one per frame.
    for (Glyph& glyph : slot.glyphs) {
        if (glyph.whole == nullptr)
            glyph.whole = atlas_.find(glyph.order);
        complete = complete && glyph.whole != nullptr;
    }
    if (!complete)
        return false;
    // A new picture size voids the cuts but not the whole stamps, whose orders do not depend on
    // the picture. Clearing cut_stamp makes the loop below ask for the new cut.
    if (slot.fitted != picture) {
        slot.fitted = picture;
        for (Glyph& glyph : slot.glyphs) {
            glyph.cut = !glyph.whole->fits(picture, glyph.at);
            glyph.cut_stamp = nullptr;
            if (glyph.cut)
                glyph.cut_order = StampOrder{STAMP_cut(glyph.order.key, glyph.whole->reach(), picture, glyph.at),
                                             glyph.order.units};
        }
    }
    for (Glyph& glyph : slot.glyphs) {
        if (glyph.cut && glyph.cut_stamp == nullptr)
            glyph.cut_stamp = atlas_.find(glyph.cut_order);
        complete = complete && (!glyph.cut || glyph.cut_stamp != nullptr);
    }
    slot.complete = complete;
    return complete;
}

void StampedPen::lay(const Slot& slot, cv::Mat& picture, const StampColor& color)
{
    // An empty text or one of spaces has no glyphs, so ready passes it, nothing is laid, and it
    // still counts as laid.
    for (const Glyph& glyph : slot.glyphs)
        (glyph.cut ? glyph.cut_stamp : glyph.whole)->lay(picture, glyph.at, color);
    ++counts_.laid;
}

void StampedPen::text(cv::Mat& picture, const char* text, cv::Point origin, const MeterFont& font,
                      const cv::Scalar& color)
{
    const StampColor stamp_color = STAMP_color(color);
    const Place place{origin.x, origin.y, font.face, GLYPH_step(font.scale()), font.thickness, font.line_type,
                      stamp_color};
    Slot& slot = slots_[place];
    // A new slot holds an empty string, so comparing alone would take an empty text for one
    // already laid out; laid_out tells them apart.
    if (!slot.laid_out || std::strcmp(slot.text.c_str(), text) != 0)
        lay_out(slot, text, origin, font, stamp_color);
    if (stampable_picture(picture) && ready(slot, picture.size())) {
        lay(slot, picture, stamp_color);
        return;
    }
    OVERLAY_text(picture, text, origin, font, color);
    ++counts_.drawn;
}

bool StampedPen::lay_shape(cv::Mat& picture, const StampKey& key, cv::Point at, const StampColor& color)
{
    if (!stampable_picture(picture))
        return false;
    const Stamp* stamp = atlas_.find(StampOrder{key, 0});
    // The whole stamp is needed even when the edge cuts the shape, because the cut's key is made
    // from its reach. If the cut has no stamp, the null check below sends the shape to the
    // library.
    if (stamp != nullptr && !stamp->fits(picture.size(), at))
        stamp = atlas_.find(StampOrder{STAMP_cut(key, stamp->reach(), picture.size(), at), 0});
    if (stamp == nullptr)
        return false;
    stamp->lay(picture, at, color);
    ++counts_.laid;
    return true;
}

void StampedPen::circle(cv::Mat& picture, cv::Point centre, int radius, const cv::Scalar& color, int thickness)
{
    const StampColor stamp_color = STAMP_color(color);
    std::optional<StampKey> key = shape_key(StampKey::Shape::circle, thickness, stamp_color);
    if (key && radius >= 0 && radius <= MAX_STAMP_EXTENT) {
        key->size = radius;
        if (lay_shape(picture, *key, centre, stamp_color))
            return;
    }
    OVERLAY_circle(picture, centre, radius, color, thickness);
    ++counts_.drawn;
}

void StampedPen::line(cv::Mat& picture, cv::Point from, cv::Point to, const cv::Scalar& color, int thickness)
{
    const StampColor stamp_color = STAMP_color(color);
    const long long run_x = static_cast<long long>(to.x) - from.x;
    const long long run_y = static_cast<long long>(to.y) - from.y;
    std::optional<StampKey> key = shape_key(StampKey::Shape::line, thickness, stamp_color);
    if (key && std::llabs(run_x) <= MAX_STAMP_EXTENT && std::llabs(run_y) <= MAX_STAMP_EXTENT) {
        // The run keeps its sign and the stamp is laid at `from`: a line from (5, 5) to (2, 9) has
        // size -3 and size_y 4. The extent check makes both casts lossless.
        key->size = static_cast<std::int32_t>(run_x);
        key->size_y = static_cast<std::int32_t>(run_y);
        if (lay_shape(picture, *key, from, stamp_color))
            return;
    }
    OVERLAY_line(picture, from, to, color, thickness);
    ++counts_.drawn;
}
