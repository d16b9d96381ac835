#include "overlay/laptime_split_draw.hpp"

#include <cstdio>

bool LAPTIME_split_expired(const LapSplit& split, std::uint32_t now_tick)
{
    return static_cast<std::uint32_t>(now_tick - split.tick) >= LAPTIME_SPLIT_SHOWN_MS;
}

const char* LAPTIME_split_text(char* out, std::size_t out_size, const LapSplit& split)
{
    char signed_text[24];
    LAPTIME_delta_text(signed_text, sizeof signed_text, split.split_ms);
    std::snprintf(out, out_size, "S%u %s", static_cast<unsigned>(split.sector), signed_text);
    return out;
}

void LAPTIME_draw_split(cv::Mat& picture, const LapTimerView& timer, const LapDelta& delta,
                        const LapTimerStyles& styles, const MeterColors& colors, OverlayPen& pen)
{
    if (!timer.running)
        return;
    char text[40];
    if (delta.split.valid) {
        LAPTIME_split_text(text, sizeof text, delta.split);
        OVERLAY_styled_text(picture, text, styles.split, LAPTIME_signed_colors(colors, delta.split.split_ms), pen);
    }
    if (!styles.predict_shown || !delta.valid || !timer.delta_applies(delta.reference))
        return;
    const std::int64_t predicted_ms = static_cast<std::int64_t>(timer.best_lap_ms) + delta.delta_ms;
    LAPTIME_text(text, sizeof text, 'P', static_cast<std::uint32_t>(predicted_ms > 0 ? predicted_ms : 0));
    OVERLAY_styled_text(picture, text, styles.predict, colors, pen);
}
