#include "handoff.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace qx;

// Chunks come out in the order they went in, whether the taking side is
// behind or ahead, and the room goes round.
TEST(Handoff, ChunksComeOutInOrder) {
    Handoff<int> handoff(std::vector<int>(3, -1));
    for (int i = 0; i < 3; i++) {
        int chunk = i;
        handoff.Put(chunk);
        EXPECT_EQ(chunk, -1);  // room in its place
    }
    handoff.Close();
    std::vector<int> got;
    for (int chunk = -1; handoff.Get(chunk);)
        got.push_back(chunk);
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2}));
}

TEST(Handoff, TheGivingSideWaitsForRoom) {
    Handoff<int> handoff(std::vector<int>(2, 0));
    std::thread giving([&] {
        for (int i = 1; i <= 1000; i++) {
            int chunk = i;
            handoff.Put(chunk);
        }
        handoff.Close();
    });
    std::vector<int> got;
    for (int chunk = 0; handoff.Get(chunk);)
        got.push_back(chunk);
    giving.join();
    ASSERT_EQ(got.size(), 1000u);
    for (int i = 0; i < 1000; i++)
        EXPECT_EQ(got[static_cast<std::size_t>(i)], i + 1);
}

// A taking side that stops frees a giving side that waits for room.
TEST(Handoff, StopEndsTheWait) {
    Handoff<int> handoff(std::vector<int>(1, 0));
    int put = 0;
    std::thread giving([&] {
        while (!handoff.stopped()) {
            int chunk = 1;
            handoff.Put(chunk);
            put++;
        }
        handoff.Close();
    });
    int chunk = 0;
    ASSERT_TRUE(handoff.Get(chunk));
    handoff.Stop();
    giving.join();
    EXPECT_GE(put, 1);
}
