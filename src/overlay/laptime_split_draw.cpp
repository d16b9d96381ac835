/*
 * Draws the two lap rows that build on sectors and the running delta: the last split and the
 * predicted lap. Both widgets reuse the time formats, styles and colours of the basic lap rows,
 * and draw nothing in a frame whose inputs don't meet their conditions.
 */
#include "overlay/laptime_split_draw.hpp"

#include <cstdio>

bool LAPTIME_split_expired(const LapSplit& split, std::uint32_t now_tick)
{
    // The unsigned difference stays right when the tick counter wraps: from 4294967000 to 704 is
    // 1000 ms, so the split still shows. At exactly 5000 ms it has expired.
    return static_cast<std::uint32_t>(now_tick - split.tick) >= LAPTIME_SPLIT_SHOWN_MS;
}

const char* LAPTIME_split_text(char* out, std::size_t out_size, const LapSplit& split)
{
    char signed_text[24];
    LAPTIME_delta_text(signed_text, sizeof signed_text, split.split_ms);
    std::snprintf(out, out_size, "S%u %s", static_cast<unsigned>(split.sector), signed_text);
    return out;
}

namespace {

class SplitWidget final : public TextWidget {
public:
    explicit SplitWidget(const WidgetKit& kit) : TextWidget(LAPTIME_style(kit.settings.lap_split), kit.colors) {}

    void draw(cv::Mat& picture, const FrameInputs& in, OverlayPen& pen) override
    {
        const LapSplit& split = in.delta.split;
        // The split's age is not tested here; `split.valid` alone says whether there is one to
        // show.
        if (in.lap_timer.best_lap_ms == 0 || !in.lap_timer.running || !split.valid)
            return;
        char text[40];
        LAPTIME_split_text(text, sizeof text, split);
        OVERLAY_styled_text(picture, text, style_, LAPTIME_signed_colors(colors_, split.split_ms), pen);
    }
};

class PredictWidget final : public TextWidget {
public:
    explicit PredictWidget(const WidgetKit& kit) : TextWidget(LAPTIME_style(kit.settings.lap_predict), kit.colors) {}

    void draw(cv::Mat& picture, const FrameInputs& in, OverlayPen& pen) override
    {
        if (!LAPTIME_against_best(in.lap_timer, in.delta))
            return;
        // Summed in 64 bits, since an unsigned lap time meets a signed delta: 83456 with -127
        // gives 83329, "P : 00:01:23.329".
        const std::int64_t predicted_ms = static_cast<std::int64_t>(in.lap_timer.best_lap_ms) + in.delta.delta_ms;
        char text[40];
        // A negative sum is held at 0, as the cast would otherwise turn it into a time of over a
        // thousand hours.
        LAPTIME_text(text, sizeof text, 'P', static_cast<std::uint32_t>(predicted_ms > 0 ? predicted_ms : 0));
        OVERLAY_styled_text(picture, text, style_, colors_, pen);
    }
};

}  // namespace

std::unique_ptr<OverlayWidget> LAPTIME_split_widget(const WidgetKit& kit)
{
    if (!kit.settings.lap_timer_use)
        return nullptr;
    return std::make_unique<SplitWidget>(kit);
}

std::unique_ptr<OverlayWidget> LAPTIME_predict_widget(const WidgetKit& kit)
{
    if (!kit.settings.lap_timer_use || !kit.settings.lap_predict_shown)
        return nullptr;
    return std::make_unique<PredictWidget>(kit);
}
