/*
 * Tests a fixed-capacity ring buffer. Writes are all-or-nothing, removal is checked, and ReadPtr
 * together with LinearUsed gives the contiguous run from the read position. The tests cover
 * wrapped content and a full ring that must not look empty.
 */
#include "AfCircularBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Take(TAfCircularBuffer& b, int n)
{
    // This reads straight from ReadPtr, so n must not exceed LinearUsed.
    std::string out(reinterpret_cast<const char*>(b.ReadPtr()), size_t(n));
    EXPECT_TRUE(b.Remove(n));
    return out;
}

}  // namespace

TEST(AfCircularBuffer, StartsEmpty)
{
    TAfCircularBuffer b(8);
    EXPECT_EQ(b.Used(), 0);
    EXPECT_EQ(b.Free(), 8);
    EXPECT_EQ(b.LinearUsed(), 0);
}

TEST(AfCircularBuffer, WritesAreAllOrNothing)
{
    struct Case {
        int before;  // bytes already held
        int n;
        bool ok;
    } cases[] = {{0, 0, false}, {0, -1, false}, {0, 1, true}, {0, 8, true}, {0, 9, false},
                 {5, 3, true},  {5, 4, false},  {8, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "before " << c.before << " n " << c.n);
        TAfCircularBuffer b(8);
        const std::string fill(size_t(c.before), 'a');
        if (c.before) {
            ASSERT_TRUE(b.Write(fill.data(), c.before));
        }
        // The data is one byte longer than n (at least 1), so the pointer is valid even for n of 0
        // or below.
        const std::string data(size_t(std::max(c.n, 0)) + 1, 'b');
        EXPECT_EQ(b.Write(data.data(), c.n), c.ok);
        EXPECT_EQ(b.Used(), c.before + (c.ok ? c.n : 0));
        EXPECT_EQ(b.Free(), 8 - b.Used());
    }
}

TEST(AfCircularBuffer, AWrappedContentIsReadInTwoChunks)
{
    TAfCircularBuffer b(10);
    ASSERT_TRUE(b.Write("0123456", 7));
    EXPECT_EQ(Take(b, 7), "0123456");
    // After 7 of 10 were taken, the write position is 7, so "abc" fits before the end and "defgh"
    // wraps.
    ASSERT_TRUE(b.Write("abcdefgh", 8));  // 3 at the end, 5 at the start
    EXPECT_EQ(b.Used(), 8);
    EXPECT_EQ(b.LinearUsed(), 3);
    EXPECT_EQ(Take(b, 3), "abc");
    // The read position has wrapped to the start, so the remaining 5 bytes form one run.
    EXPECT_EQ(b.LinearUsed(), 5);
    EXPECT_EQ(Take(b, 5), "defgh");
    EXPECT_EQ(b.Used(), 0);
}

TEST(AfCircularBuffer, FullIsToldFromEmpty)
{
    TAfCircularBuffer b(4);
    ASSERT_TRUE(b.Write("wxyz", 4));
    EXPECT_EQ(b.Used(), 4);
    EXPECT_EQ(b.Free(), 0);
    EXPECT_EQ(b.LinearUsed(), 4);
    // Removing more than is held fails and changes nothing.
    EXPECT_FALSE(b.Remove(5));
    EXPECT_EQ(b.Used(), 4);
    EXPECT_TRUE(b.Remove(0));
    EXPECT_EQ(b.Used(), 4);  // removing nothing keeps it full
    EXPECT_EQ(Take(b, 2), "wx");
    ASSERT_TRUE(b.Write("12", 2));  // wraps to a full ring again
    EXPECT_EQ(b.Used(), 4);
    // Only "yz" at the end of the ring is contiguous; "12" sits at the start.
    EXPECT_EQ(b.LinearUsed(), 2);
    EXPECT_EQ(Take(b, 2), "yz");
    EXPECT_EQ(Take(b, 2), "12");
    b.Clear();
    EXPECT_EQ(b.Used(), 0);
    EXPECT_EQ(b.Free(), 4);
}
