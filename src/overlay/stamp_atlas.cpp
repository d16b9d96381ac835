#include "overlay/stamp_atlas.hpp"

#include "overlay/glyph_layout.hpp"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Orders waiting for the helper; more are refused (and asked for again on
// a later frame). A screen of texts needs a few hundred at the start.
constexpr std::size_t MAX_ORDERS = 1024;

// Memory the stamps may take; past it, what has no stamp is drawn by the
// library. A screen's glyphs take a few megabytes.
constexpr std::size_t MAX_STAMP_BYTES = std::size_t{64} << 20;

// The helper measures with what the pacing threads leave over.
constexpr int HELPER_NICE = 10;

// Room around a glyph's advance for its strokes, their thickness and the
// anti-aliasing, at scale 1; the probe grows when a glyph still touches
// its border (a tall or wide glyph of a face).
constexpr double GLYPH_ROOM_UNITS = 12.0;
constexpr int MEASURE_TRIES = 3;

// A probe of `size` with the drawing's origin at `origin`, cut by the key's
// edges.
struct Probe {
    cv::Size size;
    cv::Point origin;
    unsigned edges = 0;
};

Probe cut_probe(const StampKey& key, cv::Size size, cv::Point origin)
{
    int left = -origin.x, top = -origin.y, right = size.width - origin.x, bottom = size.height - origin.y;
    Probe probe;
    if (key.edges[0] != STAMP_NO_EDGE && key.edges[0] > left) {
        left = key.edges[0];
        probe.edges |= STAMP_EDGE_LEFT;
    }
    if (key.edges[1] != STAMP_NO_EDGE && key.edges[1] > top) {
        top = key.edges[1];
        probe.edges |= STAMP_EDGE_TOP;
    }
    if (key.edges[2] != STAMP_NO_EDGE && key.edges[2] < right) {
        right = key.edges[2];
        probe.edges |= STAMP_EDGE_RIGHT;
    }
    if (key.edges[3] != STAMP_NO_EDGE && key.edges[3] < bottom) {
        bottom = key.edges[3];
        probe.edges |= STAMP_EDGE_BOTTOM;
    }
    probe.size = cv::Size(std::max(0, right - left), std::max(0, bottom - top));
    probe.origin = cv::Point(-left, -top);
    return probe;
}

std::optional<Stamp> make_glyph(const StampOrder& order)
{
    const StampKey& key = order.key;
    const GlyphFace* face = GLYPH_face(key.face);
    if (face == nullptr || key.size <= 0 || !GLYPH_printable(key.glyph))
        return std::nullopt;
    const int step = key.size;
    const double scale = static_cast<double>(step) / GLYPH_PEN_ONE;  // the library rounds it back to `step`
    const int thickness = key.thickness;
    int baseline = 0;
    const cv::Size text = cv::getTextSize("|", key.face, scale, thickness, &baseline);
    const int advance_pixels = static_cast<int>((static_cast<std::int64_t>(face->advance(key.glyph)) * step) >> 16) + 1;

    int room = thickness + STAMP_PROBE_MARGIN_PIXELS + static_cast<int>(std::ceil(GLYPH_ROOM_UNITS * scale));
    for (int tries = 0; tries < MEASURE_TRIES; ++tries, room *= 2) {
        // The glyphs that bring the pen to the phase stand this far before
        // it: outside the probe, and beyond any glyph's reach into it.
        const GlyphLeadIn lead = GLYPH_lead_in(*face, step, order.units, 2 * room);
        if (lead.units < 0)
            return std::nullopt;
        const Probe probe = cut_probe(key, cv::Size(advance_pixels + 2 * room, text.height + baseline + 2 * room),
                                      cv::Point(room, room + text.height));
        const cv::Point pen_start(probe.origin.x - static_cast<int>((lead.units * step) >> 16), probe.origin.y);
        std::string probe_text = lead.text;
        probe_text += key.glyph;
        std::optional<Stamp> stamp =
            STAMP_measure(probe.size, probe.origin, key.range, probe.edges, [&](cv::Mat& picture, const cv::Scalar& color) {
                cv::putText(picture, probe_text, pen_start, key.face, scale, color, thickness, cv::LINE_AA);
            });
        if (!stamp)
            continue;
        // The lead-in alone must leave the probe untouched.
        const std::optional<Stamp> lead_alone =
            STAMP_measure(probe.size, probe.origin, key.range, probe.edges, [&](cv::Mat& picture, const cv::Scalar& color) {
                cv::putText(picture, lead.text, pen_start, key.face, scale, color, thickness, cv::LINE_AA);
            });
        if (lead_alone && lead_alone->pixels() == 0)
            return stamp;
    }
    return std::nullopt;
}

std::optional<Stamp> make_circle(const StampOrder& order)
{
    const StampKey& key = order.key;
    const int radius = key.size;
    const int thickness = key.thickness;
    if (radius < 0)
        return std::nullopt;
    const int room = radius + thickness + 2 + STAMP_PROBE_MARGIN_PIXELS;
    const Probe probe = cut_probe(key, cv::Size(2 * room + 1, 2 * room + 1), cv::Point(room, room));
    return STAMP_measure(probe.size, probe.origin, key.range, probe.edges, [&](cv::Mat& picture, const cv::Scalar& color) {
        cv::circle(picture, probe.origin, radius, color, thickness, cv::LINE_AA, 0);
    });
}

std::optional<Stamp> make_line(const StampOrder& order)
{
    const StampKey& key = order.key;
    const int room = key.thickness + 2 + STAMP_PROBE_MARGIN_PIXELS;
    const cv::Point start(room - std::min(0, key.size), room - std::min(0, key.size_y));
    const cv::Size size(std::abs(key.size) + 2 * room + 1, std::abs(key.size_y) + 2 * room + 1);
    const Probe probe = cut_probe(key, size, start);
    const cv::Point end(probe.origin.x + key.size, probe.origin.y + key.size_y);
    return STAMP_measure(probe.size, probe.origin, key.range, probe.edges, [&](cv::Mat& picture, const cv::Scalar& color) {
        cv::line(picture, probe.origin, end, color, key.thickness, cv::LINE_AA, 0);
    });
}

}  // namespace

StampKey STAMP_cut(StampKey key, cv::Rect reach, cv::Size size, cv::Point at)
{
    const long long left = -static_cast<long long>(at.x);
    const long long top = -static_cast<long long>(at.y);
    const long long right = left + size.width;
    const long long bottom = top + size.height;
    // Edges far off lie beyond any probe: they cut nothing it measures.
    auto edge = [](long long offset) {
        return static_cast<std::int32_t>(std::clamp<long long>(offset, INT32_MIN / 2, INT32_MAX / 2));
    };
    if (reach.x < left)
        key.edges[0] = edge(left);
    if (reach.y < top)
        key.edges[1] = edge(top);
    if (reach.x + reach.width > right)
        key.edges[2] = edge(right);
    if (reach.y + reach.height > bottom)
        key.edges[3] = edge(bottom);
    return key;
}

std::optional<Stamp> STAMP_make(const StampOrder& order)
{
    try {
        switch (order.key.shape) {
        case StampKey::Shape::glyph: return make_glyph(order);
        case StampKey::Shape::circle: return make_circle(order);
        case StampKey::Shape::line: return make_line(order);
        }
        return std::nullopt;
    } catch (const cv::Exception&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

StampAtlas::StampAtlas(Measuring measuring) : measuring_(measuring)
{
    if (measuring_ == Measuring::in_background)
        worker_.start(STAMPS_THREAD_NAME, [this](std::stop_token stop) { measure_orders(stop); });
}

StampAtlas::~StampAtlas() { worker_.stop(); }

const Stamp* StampAtlas::find(const StampOrder& order)
{
    Entry& entry = entries_[order.key];
    if (entry.stamp)
        return entry.stamp.get();
    if (entry.unstampable || entry.ordered)
        return nullptr;
    if (counts_.bytes >= MAX_STAMP_BYTES) {
        entry.unstampable = true;
        ++counts_.refused;
        return nullptr;
    }
    if (measuring_ == Measuring::at_once) {
        keep(order.key, STAMP_make(order));
        return entry.stamp.get();
    }
    {
        std::lock_guard lock(mutex_);
        if (orders_.size() >= MAX_ORDERS) {
            ++counts_.refused;
            return nullptr;
        }
        orders_.push_back(order);
    }
    entry.ordered = true;
    wake_.notify_one();
    return nullptr;
}

void StampAtlas::keep(const StampKey& key, std::optional<Stamp> stamp)
{
    Entry& entry = entries_[key];
    entry.ordered = false;
    if (!stamp) {
        entry.unstampable = true;
        ++counts_.unstampable;
        return;
    }
    counts_.bytes += stamp->bytes();
    ++counts_.stamps;
    entry.stamp = std::make_unique<Stamp>(std::move(*stamp));
}

void StampAtlas::adopt()
{
    std::vector<Result> finished;
    {
        std::lock_guard lock(mutex_);
        if (done_.empty())
            return;
        finished.swap(done_);
    }
    for (Result& result : finished)
        keep(result.first, std::move(result.second));
}

void StampAtlas::settle()
{
    if (measuring_ == Measuring::in_background) {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return orders_.empty() && !measuring_one_; });
    }
    adopt();
}

void StampAtlas::measure_orders(std::stop_token stop)
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), HELPER_NICE);
    for (;;) {
        StampOrder order;
        {
            std::unique_lock lock(mutex_);
            // A stop ends the work at once: the orders still queued are of
            // no use to a compositor that is going away.
            if (!wake_.wait(lock, stop, [this] { return !orders_.empty(); }) || stop.stop_requested())
                return;
            order = orders_.front();
            orders_.pop_front();
            measuring_one_ = true;
        }
        std::optional<Stamp> stamp = STAMP_make(order);
        {
            std::lock_guard lock(mutex_);
            done_.emplace_back(order.key, std::move(stamp));
            measuring_one_ = false;
        }
        idle_.notify_all();
    }
}
