// The sound queue: the microphone never waits, the oldest chunk goes when
// the recorder falls behind, and chunks come out in order with their times.
#include "core/sound_queue.hpp"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

TEST(SoundQueue, ChunksInOrderTheOldestDroppedWhenFull)
{
    SoundQueue queue(3, 4);
    const std::int16_t samples[] = {1, 2, 3, 4};
    for (std::int64_t start = 100; start <= 500; start += 100)
        queue.push(start, samples, 4);
    EXPECT_EQ(queue.dropped(), 2u);
    SoundChunk chunk;
    std::vector<std::int64_t> starts;
    while (queue.pop(chunk)) {
        starts.push_back(chunk.start_us);
        EXPECT_EQ(chunk.samples, (std::vector<std::int16_t>{1, 2, 3, 4}));
    }
    EXPECT_EQ(starts, (std::vector<std::int64_t>{300, 400, 500}));
    EXPECT_FALSE(queue.pop(chunk)) << "empty";
}

TEST(SoundQueue, WithoutRoomNothingIsKept)
{
    SoundQueue queue(0, 0);
    const std::int16_t sample = 7;
    queue.push(1, &sample, 1);
    SoundChunk chunk;
    EXPECT_FALSE(queue.pop(chunk));
}

// A producer that never waits and a consumer that takes what has come: every
// chunk either arrives in order or is counted as dropped.
TEST(SoundQueue, AProducerAndAConsumerOnTwoThreads)
{
    SoundQueue queue(8, 16);
    constexpr std::int64_t CHUNKS = 20000;
    std::thread producer([&queue] {
        std::int16_t samples[16] = {};
        for (std::int64_t n = 1; n <= CHUNKS; ++n) {
            samples[0] = static_cast<std::int16_t>(n % 30000);
            queue.push(n, samples, 16);
        }
    });
    SoundChunk chunk;
    std::int64_t last = 0, taken = 0;
    bool in_order = true;
    while (last < CHUNKS) {
        if (!queue.pop(chunk)) {
            std::this_thread::yield();
            if (taken + static_cast<std::int64_t>(queue.dropped()) == CHUNKS)
                break;
            continue;
        }
        in_order = in_order && chunk.start_us > last && chunk.samples.size() == 16 &&
                   chunk.samples[0] == static_cast<std::int16_t>(chunk.start_us % 30000);
        last = chunk.start_us;
        ++taken;
    }
    producer.join();
    while (queue.pop(chunk))
        ++taken;
    EXPECT_TRUE(in_order);
    EXPECT_EQ(taken + static_cast<std::int64_t>(queue.dropped()), CHUNKS);
}
