// The banner: the program's name and version and the local date and time,
// one outlined line at the picture's bottom left, drawn last.
#pragma once

#include "core/clock.hpp"
#include "overlay/widget.hpp"

#include <cstddef>
#include <memory>

// The banner line; returns `out`.
const char* BANNER_text(char* out, std::size_t out_size, const LocalTime& now);

class BannerWidget final : public OverlayWidget {
public:
    explicit BannerWidget(const OverlaySettings& settings);

    void draw(cv::Mat& picture, const FrameInputs& in, OverlayPen& pen) override;

    const MeterFont& font() const { return font_; }

private:
    MeterFont font_;
    MeterFont font_edge_;
    cv::Scalar color_;  // the banner takes the colour keys as they are
    cv::Scalar edge_color_;
    cv::Point origin_;
};

std::unique_ptr<OverlayWidget> BANNER_widget(const WidgetKit& kit);
