#include "overlay/glyph_layout.hpp"

#include <array>
#include <map>
#include <memory>
#include <numeric>
#include <opencv2/imgproc.hpp>

namespace {

// cv::FONT_HERSHEY_SIMPLEX .. cv::FONT_HERSHEY_SCRIPT_COMPLEX
constexpr int FACES = 8;

}  // namespace

GlyphFace::GlyphFace(int face) : face_(face)
{
    // At scale 1 with no thickness the library's width of one glyph is its
    // advance in font units.
    for (char c = ' '; c <= '~'; ++c) {
        int baseline = 0;
        advance_[static_cast<std::size_t>(c - ' ')] =
            cv::getTextSize(std::string(1, c), face, 1.0, 0, &baseline).width;
    }
}

const GlyphFace* GLYPH_face(int face)
{
    static const std::array<std::unique_ptr<GlyphFace>, FACES> faces = [] {
        std::array<std::unique_ptr<GlyphFace>, FACES> made;
        for (int f = 0; f < FACES; ++f)
            made[static_cast<std::size_t>(f)] = std::make_unique<GlyphFace>(f);
        return made;
    }();
    if (face < 0 || face >= FACES)
        return nullptr;
    return faces[static_cast<std::size_t>(face)].get();
}

int GLYPH_step(double scale) { return cvRound(scale * GLYPH_PEN_ONE); }

GlyphLeadIn GLYPH_lead_in(const GlyphFace& face, int step, std::int64_t units, int gap_pixels)
{
    // Pens `period` units apart have the same phase.
    const std::int64_t period = GLYPH_PEN_ONE / std::gcd(step, GLYPH_PEN_ONE);
    const std::int64_t space = face.advance(' ');
    const std::int64_t least_spaces =
        std::max<std::int64_t>(1, (static_cast<std::int64_t>(gap_pixels) * GLYPH_PEN_ONE + space * step - 1) / (space * step));

    GlyphLeadIn best;
    best.units = -1;
    // Spaces after `lead` (drawn glyphs, advancing `lead_units`): the fewest
    // that bring the pen to a position of the glyph's phase.
    auto consider = [&](const std::string& lead, std::int64_t lead_units, std::int64_t min_spaces) {
        const std::int64_t least = lead_units + min_spaces * space;
        std::int64_t turns = least > units ? (least - units + period - 1) / period : 0;
        for (std::int64_t tries = 0; tries < space; ++tries, ++turns) {
            const std::int64_t total = units + turns * period;
            if ((total - lead_units) % space != 0)
                continue;
            if (best.units < 0 || total < best.units) {
                best.text = lead + std::string(static_cast<std::size_t>((total - lead_units) / space), ' ');
                best.units = total;
            }
            return;
        }
    };
    consider("", 0, 0);
    if (best.units == units)
        return best;  // spaces alone do: nothing is drawn
    // One or two glyphs: only how far they move the pen matters.
    std::map<int, std::string> leads;
    for (char x = '!'; x <= '~'; ++x) {
        leads.try_emplace(face.advance(x), std::string(1, x));
        for (char y = '!'; y <= '~'; ++y)
            leads.try_emplace(face.advance(x) + face.advance(y), std::string{x, y});
    }
    for (const auto& [lead_units, lead] : leads)
        consider(lead, lead_units, least_spaces);
    return best;
}
