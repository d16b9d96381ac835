/*
 * Formats the lap timer's times and draws them as text rows. A factory builds each widget only if
 * the settings enable it; the widget takes its styles and colours from the kit then, and at each
 * frame turns the frame's timer and delta values into text in a stack buffer and hands it to the
 * pen. The formatting, colour and best-lap helpers stand outside the widgets, so that other lap
 * rows can share them.
 */
#include "overlay/laptime_draw.hpp"

#include <cstdio>
#include <opencv2/imgproc.hpp>

namespace {

constexpr std::uint32_t MS_PER_HOUR = 3600000;
constexpr std::uint32_t MS_PER_MINUTE = 60000;
constexpr std::uint32_t MS_PER_SECOND = 1000;

}  // namespace

const char* LAPTIME_text(char* out, std::size_t out_size, char prefix, std::uint32_t time_ms)
{
    // Only minutes and seconds are reduced modulo 60, so the hours take all that is left: 83456 ms
    // gives 00:01:23.456, and the largest 32-bit time has 1193 hours, which still fits the
    // callers' 32 bytes.
    std::snprintf(out, out_size, "%c : %02d:%02d:%02d.%03d", prefix,
                  static_cast<int>(time_ms / MS_PER_HOUR),
                  static_cast<int>(time_ms / MS_PER_MINUTE % 60),
                  static_cast<int>(time_ms / MS_PER_SECOND % 60),
                  static_cast<int>(time_ms % MS_PER_SECOND));
    return out;
}

TextStyle LAPTIME_style(const TextSetting& setting)
{
    return OVERLAY_text_style(cv::FONT_HERSHEY_TRIPLEX, setting);
}

const char* LAPTIME_delta_text(char* out, std::size_t out_size, std::int32_t delta_ms)
{
    // Widened before the negation, because the lowest 32-bit value has no positive counterpart in
    // 32 bits.
    const std::int64_t magnitude = delta_ms < 0 ? -static_cast<std::int64_t>(delta_ms) : delta_ms;
    // The sign comes from `delta_ms`, not from the quotient: -127 ms has 0 whole seconds and must
    // still read "-0.127".
    std::snprintf(out, out_size, "%c%lld.%03lld", delta_ms < 0 ? '-' : '+', static_cast<long long>(magnitude / 1000),
                  static_cast<long long>(magnitude % 1000));
    return out;
}

MeterColors LAPTIME_signed_colors(const MeterColors& colors, std::int32_t signed_ms)
{
    // Works on a copy, so the caller's palette keeps its text colour for the other lines; a
    // difference of 0 leaves the copy unchanged.
    MeterColors signed_colors = colors;
    if (signed_ms < 0)
        signed_colors.font = LAPTIME_AHEAD_COLOR;
    else if (signed_ms > 0)
        signed_colors.font = LAPTIME_BEHIND_COLOR;
    return signed_colors;
}

void LAPTIME_draw(cv::Mat& picture, const LapTimerView& timer, const LapTimerStyles& styles,
                  const MeterColors& colors, OverlayPen& pen)
{
    // One buffer serves all the lines in turn, so each text must be drawn before the next one is
    // written.
    char text[32];
    LAPTIME_text(text, sizeof text, 'T', timer.total_ms);
    OVERLAY_styled_text(picture, text, styles.total, colors, pen);
    if (timer.last_lap_timed)
        LAPTIME_text(text, sizeof text, 'L', timer.last_lap_ms);
    else
        std::snprintf(text, sizeof text, "%s", LAPTIME_UNTIMED_TEXT);
    OVERLAY_styled_text(picture, text, styles.last, colors, pen);
    // A best lap of 0 ms stands for no lap timed yet.
    if (timer.best_lap_ms == 0 || !styles.best_shown)
        return;
    LAPTIME_text(text, sizeof text, 'B', timer.best_lap_ms);
    OVERLAY_styled_text(picture, text, styles.best, colors, pen);
}

bool LAPTIME_against_best(const LapTimerView& timer, const LapDelta& delta)
{
    return timer.best_lap_ms != 0 && delta.valid && timer.delta_applies(delta.reference);
}

namespace {

class LinesWidget final : public OverlayWidget {
public:
    explicit LinesWidget(const WidgetKit& kit) : colors_(kit.colors)
    {
        styles_.total = LAPTIME_style(kit.settings.lap_total);
        styles_.last = LAPTIME_style(kit.settings.lap_last);
        styles_.best = LAPTIME_style(kit.settings.lap_best);
        styles_.best_shown = kit.settings.lap_best_shown;
    }

    void draw(cv::Mat& picture, const FrameInputs& in, OverlayPen& pen) override
    {
        LAPTIME_draw(picture, in.lap_timer, styles_, colors_, pen);
    }

private:
    LapTimerStyles styles_;
    MeterColors colors_;
};

class DeltaWidget final : public TextWidget {
public:
    explicit DeltaWidget(const WidgetKit& kit) : TextWidget(LAPTIME_style(kit.settings.lap_delta), kit.colors) {}

    void draw(cv::Mat& picture, const FrameInputs& in, OverlayPen& pen) override
    {
        if (!LAPTIME_against_best(in.lap_timer, in.delta))
            return;
        char text[32];
        LAPTIME_delta_text(text, sizeof text, in.delta.delta_ms);
        OVERLAY_styled_text(picture, text, style_, LAPTIME_signed_colors(colors_, in.delta.delta_ms), pen);
    }
};

}  // namespace

std::unique_ptr<OverlayWidget> LAPTIME_lines_widget(const WidgetKit& kit)
{
    // A null result means the row is switched off, so the caller must check for it.
    if (!kit.settings.lap_timer_use)
        return nullptr;
    return std::make_unique<LinesWidget>(kit);
}

std::unique_ptr<OverlayWidget> LAPTIME_delta_widget(const WidgetKit& kit)
{
    if (!kit.settings.lap_timer_use || !kit.settings.lap_delta_shown)
        return nullptr;
    return std::make_unique<DeltaWidget>(kit);
}
