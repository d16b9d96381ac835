// The sound queue: the microphone never waits, the oldest chunk goes when
// the recorder falls behind, and chunks come out in order with their times.
#include "core/sound_queue.hpp"

#include <gtest/gtest.h>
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
