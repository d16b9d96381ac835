// The picture hand-off with a publisher and two readers hammering it: a reader
// must never see a picture that is being written, nor one with the time and
// number of another.
#include "core/clock.hpp"
#include "core/picture_slot.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <numeric>
#include <stop_token>
#include <thread>

namespace {

struct Picture {
    std::array<std::uint32_t, 4096> pixels{};
    std::uint32_t checksum = 0;  // written last
};

std::uint32_t sum(const Picture& picture)
{
    return std::accumulate(picture.pixels.begin(), picture.pixels.end(), std::uint32_t{0});
}

void fill(Picture& picture, std::uint32_t seed)
{
    for (std::uint32_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = seed * 2654435761u + i;
    picture.checksum = sum(picture);
}

}  // namespace

TEST(PictureSlot, IsEmptyUntilTheFirstPublication)
{
    PictureSlot<Picture> slot;
    EXPECT_TRUE(slot.empty());
    {
        auto lease = slot.read();
        EXPECT_FALSE(lease);
        EXPECT_EQ(slot.readers(), 1);
    }
    EXPECT_EQ(slot.readers(), 0);
    Picture picture;
    slot.publish(&picture);
    EXPECT_FALSE(slot.empty());
    EXPECT_EQ(slot.read().get(), &picture);
}

TEST(PictureSlot, PublicationWaitsForTheReader)
{
    PictureSlot<Picture> slot;
    Picture first, second;
    slot.publish(&first);
    std::atomic<bool> published{false};
    std::thread publisher;
    {
        auto lease = slot.read();
        publisher = std::thread([&] {
            slot.publish(&second);
            published = true;
        });
        CLOCK_sleep_ms(20);
        EXPECT_FALSE(published.load());
        EXPECT_EQ(lease.get(), &first);
    }
    publisher.join();
    EXPECT_TRUE(published.load());
    EXPECT_EQ(slot.read().get(), &second);
}

TEST(PictureSlot, TheFirstPublicationOrAStopEndsTheWaitForAPicture)
{
    struct Case {
        const char* legend;
        bool publish;  // else stop
        bool published;
    };
    for (const Case& c : {Case{"a publication", true, true}, Case{"a stop", false, false}}) {
        PictureSlot<Picture> slot;
        Picture picture;
        std::stop_source stop;
        std::atomic<int> waited{-1};
        std::thread consumer([&] { waited = slot.wait_published(stop.get_token()) ? 1 : 0; });
        if (c.publish)
            slot.publish(&picture);
        else
            stop.request_stop();
        consumer.join();  // hangs here when the wait misses what ends it
        EXPECT_EQ(waited.load(), c.published ? 1 : 0) << c.legend;
    }
}

TEST(PictureSlot, ReadersNeverSeeAPictureBeingWritten)
{
    PictureSlot<Picture> slot;
    PicturePair<Picture> pair;
    std::atomic<bool> running{true};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};

    auto reader = [&] {
        while (running) {
            {
                auto lease = slot.read();
                if (lease) {
                    const auto seed = static_cast<std::uint32_t>(lease.number());
                    if (sum(*lease) != lease->checksum || lease->pixels[0] != seed * 2654435761u ||
                        lease.stamp_us() != static_cast<std::int64_t>(lease.number()))
                        ++torn;
                    ++reads;
                }
            }
            // Real readers take one picture per frame; without a pause two
            // readers could keep the count above zero for a long time.
            CLOCK_sleep_ms(0);
        }
    };
    std::thread reader_a(reader), reader_b(reader);
    // Until the readers have taken enough pictures for overlaps to happen,
    // bounded in case they never get one.
    constexpr int WANTED_READS = 2000;
    constexpr std::uint32_t MAX_PUBLICATIONS = 200000;
    std::uint32_t seed = 1;
    for (; seed <= MAX_PUBLICATIONS && reads < WANTED_READS; ++seed) {
        fill(pair.to_fill(), seed);
        slot.publish(&pair.to_fill(), seed, seed);
        pair.advance();
        CLOCK_sleep_ms(0);
    }
    running = false;
    reader_a.join();
    reader_b.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GE(reads.load(), WANTED_READS);
    EXPECT_EQ(slot.readers(), 0);
}
