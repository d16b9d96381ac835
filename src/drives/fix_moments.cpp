#include "drives/fix_moments.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// A line's age: its date's distance past the grid's last step.
double age_s(double date_s, double interval_s, double phase_s)
{
    const double age = std::fmod(date_s - phase_s, interval_s);
    return age < 0 ? age + interval_s : age;
}

// The anchor a sample gives its chain: where the chain's clock starts.
double anchor_s(const FixSample& sample, double interval_s, double phase_s)
{
    return sample.date_s - sample.relative_s - age_s(sample.date_s, interval_s, phase_s);
}

// How far a grid scatters the anchors of samples [first, last): the sum of
// their squared distances from their chain's mean, and how many counted
// (chains of one sample say nothing).
struct Scatter {
    double sum_s2 = 0;
    std::size_t counted = 0;
};

Scatter scatter(const std::vector<FixSample>& samples, std::size_t first, std::size_t last, double interval_s,
                double phase_s)
{
    Scatter total;
    for (std::size_t run = first; run < last;) {
        std::size_t end = run;
        double sum = 0;
        while (end < last && samples[end].chain == samples[run].chain)
            sum += anchor_s(samples[end++], interval_s, phase_s);
        const double mean = sum / static_cast<double>(end - run);
        if (end - run >= 2) {
            for (std::size_t i = run; i < end; ++i) {
                const double off = anchor_s(samples[i], interval_s, phase_s) - mean;
                total.sum_s2 += off * off;
            }
            total.counted += end - run;
        }
        run = end;
    }
    return total;
}

// The samples dated within [from_s, to_s] about the sample `centre`, at
// most FIX_WINDOW_MAX_FIXES either side of it: [first, last).
std::pair<std::size_t, std::size_t> dated_within(const std::vector<FixSample>& samples, std::size_t centre,
                                                 double from_s, double to_s)
{
    std::size_t first = centre, last = centre;
    while (first > 0 && centre - first < FIX_WINDOW_MAX_FIXES && samples[first - 1].date_s >= from_s)
        --first;
    while (last < samples.size() && last - centre < FIX_WINDOW_MAX_FIXES && samples[last].date_s <= to_s)
        ++last;
    return {first, last};
}

struct BlockFit {
    double phase_s = 0;
    double sum_s2 = 0;
    std::size_t counted = 0;
};

// The youngest line's age under a grid.
double least_age_s(const std::vector<FixSample>& samples, std::size_t first, std::size_t last, double interval_s,
                   double phase_s)
{
    double least = interval_s;
    for (std::size_t i = first; i < last; ++i)
        least = std::min(least, age_s(samples[i].date_s, interval_s, phase_s));
    return least;
}

// The best phase of one grid for the samples [first, last). Phases that lay
// the chains equally well (lines whose ages never sweep the interval: an
// ECU whose pace is a multiple of the fixes', a receiver slower than the
// lines) are told apart by the youngest line: as young as the dates allow,
// the same choice in every stretch, so the stretches agree.
BlockFit best_phase(const std::vector<FixSample>& samples, std::size_t first, std::size_t last, double interval_s)
{
    const auto steps = static_cast<std::size_t>(std::lround(interval_s / FIX_PHASE_STEP_S));
    std::vector<Scatter> scatters(steps);
    double least_s2 = std::numeric_limits<double>::infinity();
    for (std::size_t step = 0; step < steps; ++step) {
        scatters[step] = scatter(samples, first, last, interval_s, static_cast<double>(step) * FIX_PHASE_STEP_S);
        least_s2 = std::min(least_s2, scatters[step].sum_s2);
    }
    BlockFit best{0, std::numeric_limits<double>::infinity(), 0};
    double best_age_s = std::numeric_limits<double>::infinity();
    for (std::size_t step = 0; step < steps; ++step) {
        const Scatter& found = scatters[step];
        if (found.sum_s2 > least_s2 + static_cast<double>(found.counted) * FIX_TIE_S * FIX_TIE_S)
            continue;
        const double phase_s = static_cast<double>(step) * FIX_PHASE_STEP_S;
        const double age = least_age_s(samples, first, last, interval_s, phase_s);
        if (age < best_age_s) {
            best_age_s = age;
            best = {phase_s, found.sum_s2, found.counted};
        }
    }
    return best;
}

}  // namespace

std::vector<double> FIX_moments(const std::vector<FixSample>& samples)
{
    std::vector<double> moments;
    for (const FixSample& sample : samples)
        moments.push_back(sample.date_s);
    if (samples.empty())
        return moments;

    // The stretches that hold fixes (a log's dates may leap, its clock set
    // with no steps kept), each by its first fix.
    std::vector<std::size_t> blocks;       // each stretch's first sample
    std::vector<std::size_t> block_of(samples.size());
    std::int64_t last_block = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto block = static_cast<std::int64_t>(std::floor((samples[i].date_s - samples.front().date_s) / FIX_BLOCK_S));
        if (blocks.empty() || block != last_block)
            blocks.push_back(i);
        last_block = block;
        block_of[i] = blocks.size() - 1;
    }
    auto block_fit = [&](std::size_t block, double interval_s) {
        const std::size_t centre = blocks[block];
        const double middle_s = samples[centre].date_s + FIX_BLOCK_S / 2;
        const auto [first, last] = dated_within(samples, centre, middle_s - FIX_PHASE_WINDOW_S, middle_s + FIX_PHASE_WINDOW_S);
        return best_phase(samples, first, last, interval_s);
    };
    // The interval that lays the drive's chains best, tried on stretches
    // spread over it.
    constexpr std::size_t INTERVALS = std::size(FIX_INTERVALS_S);
    std::vector<double> totals(INTERVALS, 0.0);
    std::size_t counted = 0;
    const std::size_t tried = std::min(blocks.size(), FIX_INTERVAL_BLOCKS);
    for (std::size_t n = 0; n < tried; ++n) {
        const std::size_t block = n * blocks.size() / tried;
        for (std::size_t k = 0; k < INTERVALS; ++k) {
            const BlockFit fit = block_fit(block, FIX_INTERVALS_S[k]);
            totals[k] += fit.sum_s2;
            counted = k == 0 ? counted + fit.counted : counted;
        }
    }
    if (counted < FIX_MIN_FIXES)
        return moments;  // no chains to lay: the lines' dates are all there is
    const auto interval = static_cast<std::size_t>(std::min_element(totals.begin(), totals.end()) - totals.begin());
    const double interval_s = FIX_INTERVALS_S[interval];
    // Its phase in every stretch.
    std::vector<double> phases(blocks.size());
    for (std::size_t block = 0; block < blocks.size(); ++block)
        phases[block] = block_fit(block, interval_s).phase_s;

    std::vector<double> anchors;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const FixSample& sample = samples[i];
        if (sample.exact)
            continue;
        const double phase_s = phases[block_of[i]];
        const auto [first, last] = dated_within(samples, i, sample.date_s - FIX_WINDOW_S, sample.date_s + FIX_WINDOW_S);
        anchors.clear();
        for (std::size_t j = first; j < last; ++j)
            if (samples[j].chain == sample.chain)
                anchors.push_back(anchor_s(samples[j], interval_s, phase_s));
        if (anchors.size() < FIX_MIN_FIXES)
            continue;
        // The median: a place that jumped (a reflection) moves one anchor,
        // not the chain.
        const auto middle = anchors.begin() + static_cast<std::ptrdiff_t>(anchors.size() / 2);
        std::nth_element(anchors.begin(), middle, anchors.end());
        moments[i] = *middle + sample.relative_s;
    }
    return moments;
}
