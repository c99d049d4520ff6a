/*
 * Checks the dish's random helpers: the generator, the integer hash, the mapping of a draw to an
 * index, and the bag that deals indices in shuffled order. The generator's state moves by a fixed
 * step per draw, so the bag tests read the state to count how many numbers a shuffle used up. One
 * test replays a second generator from the same default state to predict the order.
 */
#include "dish/Hash01.h"
#include "dish/Mulberry32.h"
#include "dish/ShuffleBag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace solvane
{
namespace
{

TEST (Mulberry32, FirstDrawFromStateOneAndReplay)
{
    Mulberry32 a;
    EXPECT_DOUBLE_EQ (a.next(), 0.6270739405881613);

    Mulberry32 b { 123456789u }, c { 123456789u };
    for (int i = 0; i < 1000; ++i)
    {
        const double u = b.next();
        ASSERT_EQ (u, c.next());
        ASSERT_GE (u, 0.0);
        ASSERT_LT (u, 1.0);
    }
}

TEST (Hash01, StaysInTheUnitInterval)
{
    for (std::uint32_t k : { 0u, 1u, 2u, 0xFFFFFFu, 0x9E3779B9u, 0xFFFFFFFFu })
    {
        EXPECT_GE (hash01 (k), 0.0);
        EXPECT_LT (hash01 (k), 1.0);
    }
    EXPECT_NE (hash01 (1), hash01 (2));
}

TEST (UniformIndex, FloorsAndCapsAtTheLastElement)
{
    EXPECT_EQ (uniformIndex (0.0, 5), 0u);
    EXPECT_EQ (uniformIndex (0.39, 5), 1u);
    // This product floors to 4 by itself; 1.0 * 5 on the next line is 5 and needs the cap.
    EXPECT_EQ (uniformIndex (0.9999999999, 5), 4u);
    EXPECT_EQ (uniformIndex (1.0, 5), 4u);
    EXPECT_EQ (uniformIndex (0.7, 1), 0u);
}

TEST (ShuffleBag, HandsOutEachIndexOncePerCycle)
{
    Mulberry32 g;
    ShuffleBag<4> bag;
    bag.setSize (4);

    std::array<std::size_t, 4> cycle {};
    // Three steps exceed 32 bits, but the state and the expected sum wrap alike.
    const auto start = g.state;
    cycle[0] = bag.draw (g);
    EXPECT_EQ (g.state, start + 3u * 0x6D2B79F5u); // three draws, all at the first
    for (int i = 1; i < 4; ++i)
        cycle[(std::size_t) i] = bag.draw (g);
    EXPECT_EQ (g.state, start + 3u * 0x6D2B79F5u);

    std::sort (cycle.begin(), cycle.end());
    EXPECT_EQ (cycle, (std::array<std::size_t, 4> { 0, 1, 2, 3 }));

    bag.draw (g); // the fifth draw starts a new cycle
    EXPECT_EQ (g.state, start + 6u * 0x6D2B79F5u);
}

TEST (ShuffleBag, FollowsTheFisherYatesOrder)
{
    // Items are handed out from the top down; the shuffle swaps k-1 with a drawn j for k = size..2.
    Mulberry32 reference;
    std::array<std::size_t, 4> expected { 0, 1, 2, 3 };
    // Runs for k = 4, 3 and 2, hence three draws for four items.
    for (std::size_t k = 4; k >= 2; --k)
        std::swap (expected[k - 1], expected[uniformIndex (reference.next(), k)]);

    Mulberry32 g;
    ShuffleBag<4> bag;
    bag.setSize (4);
    for (int i = 3; i >= 0; --i)
        EXPECT_EQ (bag.draw (g), expected[(std::size_t) i]);
}

TEST (ShuffleBag, TinyBagsNeverDraw)
{
    Mulberry32 g;
    ShuffleBag<2> one;
    one.setSize (1);
    ShuffleBag<2> empty;
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (one.draw (g), 0u);
        EXPECT_EQ (empty.draw (g), 0u);
    }
    // A state still at its default of 1 proves that no number was drawn.
    EXPECT_EQ (g.state, 1u);
    EXPECT_EQ (empty.remaining, 0u);
}

} // namespace
} // namespace solvane
