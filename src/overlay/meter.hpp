// The display records the compositor owns and lends, read-only, to the
// drawers: one MeterInfo per meter, the seven-colour palette, and the font
// description that stands for the image library's two-scale font.
#pragma once

#include "overlay/overlay_settings.hpp"

#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

// A Hershey font as the drawers use it. The image library draws one scale
// for both directions; a font built with two scales is drawn at their mean,
// which is what the installed OpenCV does with a two-scale font.
struct MeterFont {
    int face = 0;             // cv::FONT_HERSHEY_*
    double scale_x = 1.0;
    double scale_y = 1.0;
    int thickness = 1;
    int line_type = 16;       // anti-aliased

    double scale() const { return (scale_x + scale_y) * 0.5; }
};

MeterFont METER_make_font(int face, double scale_x, double scale_y, int thickness);

// One colour, stored red, green, blue; each component kept in 8 bits.
struct MeterRgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// The image library takes colours as (blue, green, red, 0).
inline cv::Scalar METER_scalar(const MeterRgb& color)
{
    return cv::Scalar(color.blue, color.green, color.red, 0);
}

struct MeterColors {
    MeterRgb font;          // text
    MeterRgb font_edge;     // text outline
    MeterRgb circle;        // gauge face
    MeterRgb circle_edge;   // gauge border
    MeterRgb circle_value;  // current value mark
    MeterRgb circle_min;    // minimum mark
    MeterRgb circle_max;    // maximum mark
};

// The palette of the colour keys, each component kept modulo 256.
MeterColors OVERLAY_palette(const OverlaySettings& settings);

constexpr int METER_LABEL_CHARS = 32;  // 31 characters and the terminator

// Room for any double printed with two decimals (the largest has 309 digits),
// so a number is never cut.
constexpr int OVERLAY_NUMBER_CHARS = 320;

struct MeterInfo {
    double min = 0.0;
    double value = 0.0;
    double max = 0.0;
    double scale_low = 0.0;
    double scale_high = 0.0;
    char label[METER_LABEL_CHARS] = {};
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t size = 0;  // gauge radius in pixels
    MeterFont font;         // thickness 1
    MeterFont font_edge;    // thickness 2
};

// A text drawn at a fixed place: its two fonts and its origin, built once
// from its settings.
struct TextStyle {
    MeterFont font;       // thickness 1
    MeterFont font_edge;  // thickness 2
    cv::Point origin;
};

// The fonts of the face at the setting's scale, and its origin.
TextStyle OVERLAY_text_style(int face, const TextSetting& setting);

// How the overlay's anti-aliased texts, circles and lines reach the picture:
// drawn by the image library, or laid from stamps of the very same pixels
// (stamped_pen.hpp). The drawers decide what is drawn, where, in which
// colour and in which order; the pen only how. Everything is anti-aliased.
class OverlayPen {
public:
    virtual ~OverlayPen() = default;
    // One text in one font and colour; the origin is the left end of the
    // baseline.
    virtual void text(cv::Mat& picture, const char* text, cv::Point origin, const MeterFont& font,
                      const cv::Scalar& color) = 0;
    virtual void circle(cv::Mat& picture, cv::Point centre, int radius, const cv::Scalar& color,
                        int thickness) = 0;
    virtual void line(cv::Mat& picture, cv::Point from, cv::Point to, const cv::Scalar& color, int thickness) = 0;
};

// The image library itself: the reference every other pen matches.
OverlayPen& OVERLAY_library_pen();

// Outlined text: the thick font in the outline colour, then the thin font in
// the text colour at the same origin, so the letters carry a thin border.
// The text origin is the left end of the baseline.
void OVERLAY_outlined_text(cv::Mat& picture, const char* text, cv::Point origin,
                           const MeterFont& font_edge, const cv::Scalar& edge_color,
                           const MeterFont& font, const cv::Scalar& text_color,
                           OverlayPen& pen = OVERLAY_library_pen());

// Outlined text in the palette's text colours, with the style's fonts at
// its origin.
void OVERLAY_styled_text(cv::Mat& picture, const char* text, const TextStyle& style,
                         const MeterColors& colors, OverlayPen& pen = OVERLAY_library_pen());

// One text with one font, drawn by the library; its failures have no effect.
void OVERLAY_text(cv::Mat& picture, const char* text, cv::Point origin, const MeterFont& font,
                  const cv::Scalar& color);

// One anti-aliased circle, drawn by the library; its failures have no effect.
void OVERLAY_circle(cv::Mat& picture, cv::Point centre, int radius, const cv::Scalar& color, int thickness);

// One anti-aliased line, drawn by the library; its failures have no effect.
void OVERLAY_line(cv::Mat& picture, cv::Point from, cv::Point to, const cv::Scalar& color, int thickness);
