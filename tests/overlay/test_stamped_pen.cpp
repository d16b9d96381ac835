// The stamped pen shape by shape against the image library: texts in each
// face, at scales whose pen steps are whole and fractional pixels, thin and
// thick, in dark, light and mixed colours; circles and lines; each also cut
// by every edge of the picture. Every pixel must be the library's.
#include "overlay/glyph_layout.hpp"
#include "overlay/stamped_pen.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

const cv::Size PICTURE(200, 120);

// A background with every kind of pixel a stamp must answer for: noise,
// with a black and a white band.
cv::Mat background()
{
    cv::Mat picture(PICTURE, CV_8UC3);
    cv::RNG rng(7);
    rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
    picture.rowRange(40, 50).setTo(cv::Scalar::all(0));
    picture.rowRange(80, 90).setTo(cv::Scalar::all(255));
    return picture;
}

const cv::Scalar BLACK(0, 0, 0);
const cv::Scalar WHITE(255, 255, 255);
const cv::Scalar MIXED(30, 200, 90);

// Draws with the stamped pen once to order the stamps, a second time from
// them, and compares that with the library's drawing.
template <class Draw>
void expect_library_pixels(const Draw& draw, const std::string& what)
{
    SCOPED_TRACE(what);
    StampedPen pen(StampAtlas::Measuring::at_once);
    cv::Mat expected = background();
    draw(OVERLAY_library_pen(), expected);
    for (int pass = 0; pass < 2; ++pass) {
        cv::Mat laid = background();
        draw(static_cast<OverlayPen&>(pen), laid);
        cv::Mat difference;
        cv::absdiff(laid, expected, difference);
        ASSERT_EQ(cv::countNonZero(difference.reshape(1)), 0) << "pass " << pass;
    }
    EXPECT_EQ(pen.counts().drawn, 0u) << "everything laid from stamps";
    EXPECT_EQ(pen.counts().laid, 2u);
}

struct TextCase {
    int face;
    double scale;
    int thickness;
    cv::Scalar color;
    cv::Point origin;
};

TEST(StampedPen, TextsAreTheLibrarysInEveryFaceScaleThicknessAndColour)
{
    const cv::Point inside(10, 70);
    const TextCase cases[] = {
        {cv::FONT_HERSHEY_SIMPLEX, 0.5, 1, WHITE, inside},   // a pen step of half a pixel
        {cv::FONT_HERSHEY_SIMPLEX, 0.45, 1, BLACK, inside},  // fractional steps: every phase differs
        {cv::FONT_HERSHEY_SIMPLEX, 1.0, 2, MIXED, inside},   // whole steps
        {cv::FONT_HERSHEY_DUPLEX, 0.35, 1, MIXED, inside},
        {cv::FONT_HERSHEY_DUPLEX, 0.8, 3, WHITE, inside},
        {cv::FONT_HERSHEY_TRIPLEX, 0.6, 1, BLACK, inside},
        {cv::FONT_HERSHEY_TRIPLEX, 1.3, 2, MIXED, inside},
        {cv::FONT_HERSHEY_PLAIN, 3.0, 1, WHITE, inside},
        {cv::FONT_HERSHEY_SIMPLEX, 0.7, 2, MIXED, cv::Point(-15, 70)},   // cut by the left edge
        {cv::FONT_HERSHEY_SIMPLEX, 0.7, 2, MIXED, cv::Point(10, 8)},     // the top
        {cv::FONT_HERSHEY_DUPLEX, 0.7, 1, WHITE, cv::Point(120, 70)},    // the right
        {cv::FONT_HERSHEY_TRIPLEX, 0.7, 2, BLACK, cv::Point(10, 125)},   // the bottom
        {cv::FONT_HERSHEY_SIMPLEX, 0.5, 1, WHITE, cv::Point(-400, 70)},  // wholly outside
    };
    for (const TextCase& c : cases) {
        MeterFont font = METER_make_font(c.face, c.scale, c.scale, c.thickness);
        expect_library_pixels(
            [&](OverlayPen& pen, cv::Mat& picture) { pen.text(picture, "R 8,042.7 %", c.origin, font, c.color); },
            "face " + std::to_string(c.face) + " scale " + std::to_string(c.scale) + " thickness " +
                std::to_string(c.thickness) + " at " + std::to_string(c.origin.x) + "," +
                std::to_string(c.origin.y));
    }
}

struct ShapeCase {
    cv::Point at;
    int size;
    int thickness;
    cv::Scalar color;
};

TEST(StampedPen, CirclesAndLinesAreTheLibrarysWholeAndCutByEachEdge)
{
    const ShapeCase cases[] = {
        {{100, 60}, 40, 1, WHITE},
        {{100, 60}, 30, 3, MIXED},
        {{100, 60}, 45, 2, BLACK},
        {{10, 60}, 30, 2, MIXED},    // cut by the left edge
        {{100, 5}, 30, 2, WHITE},    // the top
        {{190, 60}, 30, 1, BLACK},   // the right
        {{100, 115}, 30, 3, MIXED},  // the bottom
        {{0, 0}, 25, 2, WHITE},      // a corner
    };
    for (const ShapeCase& c : cases) {
        const std::string where = " at " + std::to_string(c.at.x) + "," + std::to_string(c.at.y) + " thickness " +
                                  std::to_string(c.thickness);
        expect_library_pixels(
            [&](OverlayPen& pen, cv::Mat& picture) { pen.circle(picture, c.at, c.size, c.color, c.thickness); },
            "circle of radius " + std::to_string(c.size) + where);
        const cv::Point to = c.at + cv::Point(c.size, -c.size / 3);
        expect_library_pixels(
            [&](OverlayPen& pen, cv::Mat& picture) { pen.line(picture, c.at, to, c.color, c.thickness); },
            "line" + where);
    }
}

// A glyph's stamp is measured after a lead-in text that brings the pen to
// the glyph's phase: whatever the glyph's place in its text, the lead-in
// must reach the same fraction of a pixel.
TEST(GlyphLayout, TheLeadInBringsThePenToTheGlyphsPhase)
{
    for (int face : {cv::FONT_HERSHEY_SIMPLEX, cv::FONT_HERSHEY_DUPLEX, cv::FONT_HERSHEY_TRIPLEX}) {
        const GlyphFace* glyphs = GLYPH_face(face);
        ASSERT_NE(glyphs, nullptr);
        for (double scale : {0.35, 0.45, 0.5, 1.0, 2.0}) {
            const int step = GLYPH_step(scale);
            for (std::int64_t units : {0, 1, 7, 22, 23, 100, 1234}) {
                GlyphLeadIn lead = GLYPH_lead_in(*glyphs, step, units, 8);
                SCOPED_TRACE("face " + std::to_string(face) + " scale " + std::to_string(scale) + " units " +
                             std::to_string(units) + " lead-in '" + lead.text + "'");
                EXPECT_EQ(GlyphPen{lead.units}.phase(step), GlyphPen{units}.phase(step));
                std::int64_t walked = 0;
                for (char c : lead.text)
                    walked += glyphs->advance(c);
                EXPECT_EQ(walked, lead.units) << "the text moves the pen as far as it says";
            }
        }
    }
}

}  // namespace
