#include "overlay/meter.hpp"

#include <opencv2/imgproc.hpp>
#include <string>

MeterFont METER_make_font(int face, double scale_x, double scale_y, int thickness)
{
    MeterFont font;
    font.face = face;
    font.scale_x = scale_x;
    font.scale_y = scale_y;
    font.thickness = thickness;
    font.line_type = cv::LINE_AA;
    return font;
}

namespace {

MeterRgb palette_entry(const ColorSetting& color)
{
    return MeterRgb{static_cast<std::uint8_t>(color.red), static_cast<std::uint8_t>(color.green),
                    static_cast<std::uint8_t>(color.blue)};
}

}  // namespace

MeterColors OVERLAY_palette(const OverlaySettings& settings)
{
    MeterColors colors;
    colors.font = palette_entry(settings.color(PaletteEntry::font));
    colors.font_edge = palette_entry(settings.color(PaletteEntry::font_edge));
    colors.circle = palette_entry(settings.color(PaletteEntry::circle));
    colors.circle_edge = palette_entry(settings.color(PaletteEntry::circle_edge));
    colors.circle_value = palette_entry(settings.color(PaletteEntry::circle_value));
    colors.circle_min = palette_entry(settings.color(PaletteEntry::circle_min));
    colors.circle_max = palette_entry(settings.color(PaletteEntry::circle_max));
    return colors;
}

TextStyle OVERLAY_text_style(int face, const TextSetting& setting)
{
    TextStyle style;
    style.font = METER_make_font(face, setting.font_scale, setting.font_scale, 1);
    style.font_edge = METER_make_font(face, setting.font_scale, setting.font_scale, 2);
    style.origin = cv::Point(setting.x, setting.y);
    return style;
}

void OVERLAY_text(cv::Mat& picture, const char* text, cv::Point origin, const MeterFont& font,
                  const cv::Scalar& color)
{
    // The image library takes its text as a string object; one per drawing
    // thread, reused, so a frame's texts cost no heap allocation once it has
    // grown to the longest of them.
    thread_local std::string text_object;
    try {
        text_object.assign(text);
        cv::putText(picture, text_object, origin, font.face, font.scale(), color, font.thickness,
                    font.line_type);
    } catch (const cv::Exception&) {
    }
}

void OVERLAY_circle(cv::Mat& picture, cv::Point centre, int radius, const cv::Scalar& color, int thickness)
{
    try {
        cv::circle(picture, centre, radius, color, thickness, cv::LINE_AA, 0);
    } catch (const cv::Exception&) {
    }
}

void OVERLAY_line(cv::Mat& picture, cv::Point from, cv::Point to, const cv::Scalar& color, int thickness)
{
    try {
        cv::line(picture, from, to, color, thickness, cv::LINE_AA, 0);
    } catch (const cv::Exception&) {
    }
}

namespace {

class LibraryPen final : public OverlayPen {
public:
    void text(cv::Mat& picture, const char* text, cv::Point origin, const MeterFont& font,
              const cv::Scalar& color) override
    {
        OVERLAY_text(picture, text, origin, font, color);
    }
    void circle(cv::Mat& picture, cv::Point centre, int radius, const cv::Scalar& color, int thickness) override
    {
        OVERLAY_circle(picture, centre, radius, color, thickness);
    }
    void line(cv::Mat& picture, cv::Point from, cv::Point to, const cv::Scalar& color, int thickness) override
    {
        OVERLAY_line(picture, from, to, color, thickness);
    }
};

}  // namespace

OverlayPen& OVERLAY_library_pen()
{
    static LibraryPen pen;  // stateless: shared by every thread
    return pen;
}

void OVERLAY_outlined_text(cv::Mat& picture, const char* text, cv::Point origin,
                           const MeterFont& font_edge, const cv::Scalar& edge_color,
                           const MeterFont& font, const cv::Scalar& text_color, OverlayPen& pen)
{
    pen.text(picture, text, origin, font_edge, edge_color);
    pen.text(picture, text, origin, font, text_color);
}

void OVERLAY_styled_text(cv::Mat& picture, const char* text, const TextStyle& style,
                         const MeterColors& colors, OverlayPen& pen)
{
    OVERLAY_outlined_text(picture, text, style.origin, style.font_edge, METER_scalar(colors.font_edge),
                          style.font, METER_scalar(colors.font), pen);
}
