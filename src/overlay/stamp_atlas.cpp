#include "overlay/stamp_atlas.hpp"

#include "overlay/glyph_layout.hpp"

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

    int room = thickness + STAMP_BORDER_PIXELS + static_cast<int>(std::ceil(GLYPH_ROOM_UNITS * scale));
    for (int tries = 0; tries < MEASURE_TRIES; ++tries, room *= 2) {
        // The glyphs that bring the pen to the phase stand this far before
        // it: outside the probe, and beyond any glyph's reach into it.
        const GlyphLeadIn lead = GLYPH_lead_in(*face, step, order.units, 2 * room);
        if (lead.units < 0)
            return std::nullopt;
        const cv::Point origin(room, room + text.height);
        const cv::Size size(advance_pixels + 2 * room, text.height + baseline + 2 * room);
        const cv::Point pen_start(origin.x - static_cast<int>((lead.units * step) >> 16), origin.y);
        std::string probe_text = lead.text;
        probe_text += key.glyph;
        std::optional<Stamp> stamp = STAMP_measure(size, origin, key.range, [&](cv::Mat& picture, const cv::Scalar& color) {
            cv::putText(picture, probe_text, pen_start, key.face, scale, color, thickness, cv::LINE_AA);
        });
        if (!stamp)
            continue;
        // The lead-in alone must leave the probe untouched.
        const std::optional<Stamp> lead_alone = STAMP_measure(size, origin, key.range, [&](cv::Mat& picture, const cv::Scalar& color) {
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
    const int room = radius + thickness + 2 + STAMP_BORDER_PIXELS;
    const cv::Point centre(room, room);
    return STAMP_measure(cv::Size(2 * room + 1, 2 * room + 1), centre, key.range,
                         [&](cv::Mat& picture, const cv::Scalar& color) {
                             cv::circle(picture, centre, radius, color, thickness, cv::LINE_AA, 0);
                         });
}

}  // namespace

std::optional<Stamp> STAMP_make(const StampOrder& order)
{
    try {
        return order.key.shape == StampKey::Shape::glyph ? make_glyph(order) : make_circle(order);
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
            if (!wake_.wait(lock, stop, [this] { return !orders_.empty(); }))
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
