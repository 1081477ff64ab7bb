#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "runtime/bit_set.hpp"
#include "support/test_support.hpp"

namespace {

class BitSetTest : public kvtest::TempDirTest {};

// The largest member y with floor < y < x in a plain set, or -1.
int model_largest_below(const std::set<int>& s, int x, int floor) {
  auto it = s.lower_bound(x);
  if (it == s.begin()) return -1;
  const int y = *std::prev(it);
  return y > floor ? y : -1;
}

struct BelowCase {
  const char* name;
  std::vector<int> members;
  int x, floor;
  int expected;
};

// A word holds 64 numbers, a summary word 64 words (4096 numbers): members on both sides of
// those boundaries, searches starting and stopping at them.
TEST_F(BitSetTest, LargestBelowAcrossWordAndSummaryBoundaries) {
  const std::vector<BelowCase> cases = {
      {"empty", {}, 9000, -1, -1},
      {"zero is a member", {0}, 1, -1, 0},
      {"zero not above floor 0", {0}, 1, 0, -1},
      {"x itself is excluded", {63}, 63, -1, -1},
      {"last bit of a word", {63}, 64, -1, 63},
      {"first bit of the next word", {64}, 65, -1, 64},
      {"the word below", {63}, 100, -1, 63},
      {"whole words between", {3}, 4000, -1, 3},
      {"last number of a summary word", {4095}, 4096, -1, 4095},
      {"first number of the next summary word", {4096}, 4097, -1, 4096},
      {"from one summary word into the one below", {4095}, 8000, -1, 4095},
      {"two summary words down", {17}, 12000, -1, 17},
      {"floor in the same word", {40, 50}, 60, 45, 50},
      {"member at the floor", {45}, 60, 45, -1},
      {"floor in the summary word below", {4000, 100}, 8000, 4000, -1},
      {"floor in a lower summary word, member between", {5000, 100}, 12000, 4000, 5000},
      {"floor stops the search", {100}, 12000, 4200, -1},
      {"x at floor + 1", {10}, 11, 10, -1},
      {"largest of several", {5, 700, 4096, 8191, 8192}, 8192, -1, 8191},
      {"next after 8191", {5, 700, 4096, 8191}, 8191, -1, 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kv::BitSet b(12500);
    for (int m : c.members) EXPECT_TRUE(b.add(m));
    EXPECT_EQ(b.largest_below(c.x, c.floor), c.expected);
    // Nothing changed: the search again gives the same.
    EXPECT_EQ(b.largest_below(c.x, c.floor), c.expected);
  }
}

// Random use as the listing uses the sets, against a plain set, in sets of several sizes: adds
// and takes say whether the member was there; the largest member is taken with a bound at or
// above every member; the search below any number; a drain empties the set in ascending order
// and the set is whole again afterwards.
TEST_F(BitSetTest, AsAPlainSetUnderRandomUse) {
  for (const int n : {1, 63, 64, 130, 4095, 4096, 4097, 20000}) {
    SCOPED_TRACE(n);
    std::mt19937 g(static_cast<unsigned>(n));
    kv::BitSet b(n);
    std::set<int> s;
    auto pick = [&] { return static_cast<int>(g() % static_cast<unsigned>(n + 1)); };
    for (int round = 0; round < 3; ++round) {
      for (int t = 0; t < 4000; ++t) {
        const int x = pick();
        switch (g() % 5) {
          case 0:
          case 1:
            ASSERT_EQ(b.add(x), s.insert(x).second) << "add " << x;
            break;
          case 2:
            ASSERT_EQ(b.take(x), s.erase(x) == 1) << "take " << x;
            break;
          case 3: {
            const int floor = pick() - 1;
            ASSERT_EQ(b.largest_below(x, floor), model_largest_below(s, x, floor)) << x << " above " << floor;
            break;
          }
          default: {
            const int top = s.empty() ? x : std::max(x, *s.rbegin());
            const int expected = s.empty() ? -1 : *s.rbegin();
            ASSERT_EQ(b.take_largest(top), expected);
            if (expected >= 0) s.erase(expected);
          }
        }
      }
      std::vector<int> out{-7};
      b.drain_ascending(out);
      std::vector<int> expected{-7};
      expected.insert(expected.end(), s.begin(), s.end());
      ASSERT_EQ(out, expected);
      s.clear();
      EXPECT_EQ(b.largest_below(n + 1, -1), -1);
      EXPECT_EQ(b.take_largest(n), -1);
      // Words and summary words were cleared together: a new member is found again.
      EXPECT_TRUE(b.add(n));
      EXPECT_EQ(b.largest_below(n + 1, -1), n);
      EXPECT_EQ(b.take_largest(n), n);
    }
  }
}

// Taking the largest member repeatedly walks the set downwards, across empty summary words.
TEST_F(BitSetTest, TakingTheLargestWalksDownward) {
  kv::BitSet b(20000);
  const std::vector<int> members{19999, 12288, 12287, 4096, 4095, 64, 63, 1, 0};
  for (int m : members) b.add(m);
  int top = 20000;
  for (int m : members) {
    const int got = b.take_largest(top);
    ASSERT_EQ(got, m);
    top = got;
  }
  EXPECT_EQ(b.take_largest(top), -1);
}

}  // namespace
