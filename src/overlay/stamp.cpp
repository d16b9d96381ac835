#include "overlay/stamp.hpp"

#include <algorithm>
#include <bit>
#include <opencv2/core.hpp>

namespace {

// Probe pictures larger than this are not measured (a dial of a radius no
// screen shows): drawing it directly costs less than measuring it.
constexpr int MAX_PROBE_SIDE = 2048;

constexpr int PROBE_CHANNELS = 4;
constexpr int STEPS_PER_WORD = 64;

// A probe channel: drawn in `color` on a background `difference` away.
struct ProbeChannel {
    int color;
    int background;
};

ProbeChannel probe_channel(int difference)
{
    const int color = difference >= 0 ? 0 : 255;
    return {color, color + difference};
}

// Draws onto a picture whose channels start at the four differences and
// returns the colour drawn with; false when the library failed.
bool probe(cv::Mat& picture, const int (&differences)[PROBE_CHANNELS],
           const std::function<void(cv::Mat&, const cv::Scalar&)>& draw, cv::Scalar& color)
{
    cv::Scalar background;
    for (int ch = 0; ch < PROBE_CHANNELS; ++ch) {
        const ProbeChannel channel = probe_channel(differences[ch]);
        color[ch] = channel.color;
        background[ch] = channel.background;
    }
    try {
        picture.setTo(background);
        draw(picture, color);
    } catch (const cv::Exception&) {
        return false;
    }
    return true;
}

}  // namespace

StampColor STAMP_color(const cv::Scalar& color)
{
    StampColor out;
    for (int ch = 0; ch < 3; ++ch)
        out.bgr[ch] = cv::saturate_cast<std::uint8_t>(color[ch]);
    return out;
}

StampRange STAMP_range(const StampColor& color)
{
    const auto [darkest, brightest] = std::minmax({color.bgr[0], color.bgr[1], color.bgr[2]});
    return StampRange{-static_cast<int>(brightest), 255 - static_cast<int>(darkest)};
}

bool Stamp::fits(cv::Size size, cv::Point at) const
{
    if (reach_.empty())
        return true;
    const long long left = static_cast<long long>(at.x) + reach_.x;
    const long long top = static_cast<long long>(at.y) + reach_.y;
    return left >= 0 && top >= 0 && left + reach_.width <= size.width && top + reach_.height <= size.height;
}

namespace {

// The blended pixels, the overlay's hottest loop: one bit count per channel.
// On x86-64 it is built twice, with and without the bit-count instruction,
// and the loader picks what the processor has. Not under ThreadSanitizer: its
// run-time is not ready when the loader calls the picker, and the program
// dies before main.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("popcnt", "default")))
#endif
void lay_blended(std::uint8_t* data, std::size_t row, cv::Point at, const Stamp::Offset* offsets,
                 std::size_t count, const Stamp::Word* curves, int words_per_curve, int lo, const StampColor& color)
{
    for (std::size_t i = 0; i < count; ++i, curves += words_per_curve) {
        std::uint8_t* p = data + static_cast<std::size_t>(at.y + offsets[i].dy) * row +
                          static_cast<std::size_t>(at.x + offsets[i].dx) * 3;
        for (int ch = 0; ch < 3; ++ch) {
            const int c = color.bgr[ch];
            const int step = p[ch] - c - lo;
            const Stamp::Word& word = curves[step / STEPS_PER_WORD];
            const std::uint64_t below = (std::uint64_t{1} << (step % STEPS_PER_WORD)) - 1;
            p[ch] = static_cast<std::uint8_t>(c + word.start + std::popcount(word.steps & below));
        }
    }
}

}  // namespace

void Stamp::lay(cv::Mat& picture, cv::Point at, const StampColor& color) const
{
    std::uint8_t* const data = picture.data;
    const std::size_t row = picture.step;
    for (Offset offset : solid_) {
        std::uint8_t* p =
            data + static_cast<std::size_t>(at.y + offset.dy) * row + static_cast<std::size_t>(at.x + offset.dx) * 3;
        p[0] = color.bgr[0];
        p[1] = color.bgr[1];
        p[2] = color.bgr[2];
    }
    lay_blended(data, row, at, blended_.data(), blended_.size(), curves_.data(), words_per_curve_, range_.lo, color);
}

std::size_t Stamp::bytes() const
{
    return sizeof(Stamp) + (solid_.capacity() + blended_.capacity()) * sizeof(Offset) +
           curves_.capacity() * sizeof(Word);
}

std::optional<Stamp> STAMP_measure(cv::Size size, cv::Point origin, StampRange range, unsigned edges,
                                   const std::function<void(cv::Mat&, const cv::Scalar&)>& draw)
{
    if (size.width > MAX_PROBE_SIDE || size.height > MAX_PROBE_SIDE || range.lo > 0 || range.hi < 0 ||
        range.lo < -255 || range.hi > 255)
        return std::nullopt;
    if (size.width <= 0 || size.height <= 0) {
        Stamp nothing;  // wholly outside the picture: the library draws nothing
        nothing.range_ = range;
        return nothing;
    }
    // How near to each side the drawing may come: anywhere at the picture's
    // edges, not within the margin elsewhere.
    auto margin = [&](StampEdge edge) { return (edges & edge) != 0 ? 0 : STAMP_PROBE_MARGIN_PIXELS; };
    const int inner_left = margin(STAMP_EDGE_LEFT);
    const int inner_top = margin(STAMP_EDGE_TOP);
    const int inner_right = size.width - margin(STAMP_EDGE_RIGHT);
    const int inner_bottom = size.height - margin(STAMP_EDGE_BOTTOM);
    cv::Mat picture(size, CV_8UC4);
    cv::Scalar color;

    // Every blend moves the farthest differences, so one drawing at them
    // finds every pixel the drawing touches.
    if (!probe(picture, {255, -255, 255, -255}, draw, color))
        return std::nullopt;
    std::vector<cv::Point> touched;
    for (int y = 0; y < size.height; ++y) {
        const cv::Vec4b* line = picture.ptr<cv::Vec4b>(y);
        for (int x = 0; x < size.width; ++x) {
            const cv::Vec4b& v = line[x];
            if (v[0] != 255 || v[1] != 0 || v[2] != 255 || v[3] != 0) {
                if (x < inner_left || y < inner_top || x >= inner_right || y >= inner_bottom)
                    return std::nullopt;  // it may have been clipped
                touched.emplace_back(x, y);
            }
        }
    }

    Stamp stamp;
    stamp.range_ = range;
    if (touched.empty())
        return stamp;

    // levels[p * values + i] = H(lo + i) at touched pixel p.
    const int values = range.values();
    std::vector<std::int16_t> levels(touched.size() * static_cast<std::size_t>(values));
    for (int first = 0; first < values; first += PROBE_CHANNELS) {
        int differences[PROBE_CHANNELS];
        for (int ch = 0; ch < PROBE_CHANNELS; ++ch)
            differences[ch] = range.lo + std::min(first + ch, values - 1);
        if (!probe(picture, differences, draw, color))
            return std::nullopt;
        for (std::size_t p = 0; p < touched.size(); ++p) {
            const cv::Vec4b& v = picture.at<cv::Vec4b>(touched[p]);
            for (int ch = 0; ch < PROBE_CHANNELS; ++ch)
                levels[p * static_cast<std::size_t>(values) + static_cast<std::size_t>(differences[ch] - range.lo)] =
                    static_cast<std::int16_t>(v[ch] - static_cast<int>(color[ch]));
        }
    }

    stamp.words_per_curve_ = (values - 1) / STEPS_PER_WORD + 1;
    int left = size.width, top = size.height, right = -1, bottom = -1;
    for (std::size_t p = 0; p < touched.size(); ++p) {
        const std::int16_t* h = &levels[p * static_cast<std::size_t>(values)];
        bool unchanged = true;
        bool covered = true;
        for (int i = 0; i < values; ++i) {
            unchanged = unchanged && h[i] == range.lo + i;
            covered = covered && h[i] == 0;
            if (i > 0 && h[i] != h[i - 1] && h[i] != h[i - 1] + 1)
                return std::nullopt;  // not the library's blending: nothing is laid that could differ
        }
        if (unchanged)
            continue;  // touched only for differences this colour never meets
        const Stamp::Offset offset{static_cast<std::int16_t>(touched[p].x - origin.x),
                                   static_cast<std::int16_t>(touched[p].y - origin.y)};
        left = std::min(left, touched[p].x);
        right = std::max(right, touched[p].x);
        top = std::min(top, touched[p].y);
        bottom = std::max(bottom, touched[p].y);
        if (covered) {
            stamp.solid_.push_back(offset);
            continue;
        }
        stamp.blended_.push_back(offset);
        for (int w = 0; w < stamp.words_per_curve_; ++w) {
            Stamp::Word word{0, h[w * STEPS_PER_WORD]};
            for (int i = w * STEPS_PER_WORD + 1; i < std::min(values, (w + 1) * STEPS_PER_WORD + 1); ++i)
                if (h[i] != h[i - 1])
                    word.steps |= std::uint64_t{1} << (i - 1 - w * STEPS_PER_WORD);
            stamp.curves_.push_back(word);
        }
    }
    if (right >= 0)
        stamp.reach_ = cv::Rect(left - origin.x, top - origin.y, right - left + 1, bottom - top + 1);
    stamp.solid_.shrink_to_fit();
    stamp.blended_.shrink_to_fit();
    return stamp;
}
