// Where the image library's text drawing puts each glyph of a text.
//
// It walks the text with a pen kept in 1/65536 pixel, moving it by the
// glyph's advance (whole font units) times a step per unit (the font's
// scale in 1/65536 pixel, rounded), and draws each glyph at the pen. A glyph
// drawn at a pen whose fraction of a pixel (its phase) is the same is the
// same pixels, whole pixels away; so a glyph's pixels are its character, its
// font and its phase, wherever the text stands and whatever stands around
// it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int GLYPH_PEN_ONE = 1 << 16;  // the pen's unit: 1/65536 pixel

// The characters the fonts have: everything else is drawn as '?'.
constexpr bool GLYPH_printable(char c) { return c >= ' ' && c <= '~'; }

class GlyphFace {
public:
    // The advances of a plain Hershey face (cv::FONT_HERSHEY_*, no italic),
    // read from the library.
    explicit GlyphFace(int face);

    int face() const { return face_; }
    // Font units; the character is printable.
    int advance(char c) const { return advance_[static_cast<std::size_t>(c - ' ')]; }

private:
    int face_;
    std::array<int, '~' - ' ' + 1> advance_{};
};

// The face's advances, read once; nothing for a face the library does not
// have or an italic one.
const GlyphFace* GLYPH_face(int face);

// The pen's step per font unit at a scale, as the library rounds it.
int GLYPH_step(double scale);

// Where a glyph's pen stands: `units` font units after the text's origin.
struct GlyphPen {
    std::int64_t units = 0;
    std::int64_t position(int step) const { return units * step; }  // in 1/65536 pixel
    int pixel(int step) const { return static_cast<int>(position(step) >> 16); }
    std::uint16_t phase(int step) const { return static_cast<std::uint16_t>(position(step) & (GLYPH_PEN_ONE - 1)); }
};

// A text that brings the pen to a glyph's phase with nothing drawn near the
// glyph: one or two glyphs at least `gap_pixels` before it, then spaces.
// `units` is where the pen stands before the glyph in the real text.
struct GlyphLeadIn {
    std::string text;
    std::int64_t units = 0;  // how far it moves the pen
};
GlyphLeadIn GLYPH_lead_in(const GlyphFace& face, int step, std::int64_t units, int gap_pixels);
