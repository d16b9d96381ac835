/*
 * Walks the part table forward to start and backwards to end, with walked_ recording how far the
 * start got. A failed open leaves walked_ at that part, so a later stop covers just the parts
 * before it.
 */
#include "app/parts.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

int PartWalk::start()
{
    for (; walked_ < parts_.size(); ++walked_) {
        const Part& part = parts_[walked_];
        if (!part.on) {
            if (part.instead)
                part.instead();
            continue;
        }
        if (part.open && !part.open()) {
            if (part.refusal.message != nullptr)
                std::printf("%s\n", part.refusal.message);
            return part.refusal.status;
        }
        if (part.start)
            part.start();
    }
    return 0;
}

void PartWalk::stop(const std::function<void()>& pause)
{
    // Taking the count and zeroing it makes a second call find nothing to do.
    const std::size_t started = std::exchange(walked_, 0);
    // The test comes before the decrement: with 3 parts walked the body sees 2, 1 and 0, and the
    // unsigned index never wraps inside it.
    for (std::size_t i = started; i-- > 0;)
        if ((parts_[i].on || parts_[i].stopped_when_off) && parts_[i].stop) {
            parts_[i].stop();
            pause();
        }
    for (std::size_t i = started; i-- > 0;)
        if (parts_[i].on && parts_[i].release)
            parts_[i].release();
}

bool PartWalk::any_started() const
{
    return std::any_of(parts_.begin(), parts_.begin() + static_cast<std::ptrdiff_t>(walked_),
                       [](const Part& part) { return part.on && part.start; });
}

std::string PARTS_order_fault(const std::vector<Part>& parts)
{
    for (auto part = parts.begin(); part != parts.end(); ++part)
        for (const std::string& need : part->needs) {
            auto named = [&need](const Part& other) { return need == other.name; };
            // Only earlier rows satisfy a need. A part that needs itself falls in the second range
            // and is reported as coming after.
            if (std::any_of(parts.begin(), part, named))
                continue;
            const char* where = std::any_of(part, parts.end(), named) ? "which comes after it" : "which is no part";
            return std::string(part->name) + " needs " + need + ", " + where;
        }
    return {};
}
