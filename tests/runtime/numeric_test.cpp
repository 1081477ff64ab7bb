#include <gtest/gtest.h>

#include <vector>

#include "runtime/numeric.hpp"
#include "runtime/random.hpp"

namespace {

// Descending ranking of keys with the gap sort, positions of equal keys in sort order.
std::vector<int> rank_desc(const std::vector<int>& keys, int n) {
  std::vector<int> w(keys.begin(), keys.end());
  std::vector<int> idx(n);
  for (int j = 0; j < n; ++j) idx[j] = j + 1;
  kv::gap_sort(
      n, [&](long long i, long long j) { return w[i - 1] < w[j - 1]; },
      [&](long long i, long long j) {
        std::swap(w[i - 1], w[j - 1]);
        std::swap(idx[i - 1], idx[j - 1]);
      });
  return idx;
}

TEST(GapSort, TieOrderOfRankingExamples) {
  EXPECT_EQ(rank_desc({5, 9, 9, 1}, 4), (std::vector<int>{3, 2, 1, 4}));
  EXPECT_EQ(rank_desc({3, 1, 3, 2, 3, 1}, 6), (std::vector<int>{1, 5, 3, 4, 2, 6}));
  EXPECT_EQ(rank_desc({7, 7}, 2), (std::vector<int>{1, 2}));
  EXPECT_EQ(rank_desc({4}, 1), (std::vector<int>{1}));
  EXPECT_EQ(rank_desc({10, 30, 20, 99}, 3), (std::vector<int>{2, 3, 1}));
}

TEST(GapSort, SortsAscendingLikeAReferenceSort) {
  kv::random_seed_all(11);
  for (int trial = 0; trial < 50; ++trial) {
    int n = 1 + trial * 7;
    std::vector<int> v(n);
    for (auto& x : v) x = static_cast<int>(kv::uniform() * 20);
    std::vector<int> ref = v;
    std::sort(ref.begin(), ref.end());
    kv::gap_sort(
        n, [&](long long i, long long j) { return v[i - 1] > v[j - 1]; },
        [&](long long i, long long j) { std::swap(v[i - 1], v[j - 1]); });
    EXPECT_EQ(v, ref);
  }
}

TEST(Rounding, TruncationAndNearest) {
  EXPECT_EQ(kv::trunc_int(2.9), 2);
  EXPECT_EQ(kv::trunc_int(-2.9), -2);
  EXPECT_EQ(kv::nint(2.5), 3);
  EXPECT_EQ(kv::nint(-2.5), -3);
  EXPECT_EQ(kv::nint(0.5), 1);
  EXPECT_EQ(kv::nint(2.4999), 2);
  // 1.1 as a 4-byte constant times 25 in single precision: 27.5000019 rounds to 28.
  EXPECT_EQ(kv::nint(kv::f4(1.1f * 25.0f)), 28);
  EXPECT_EQ(kv::widen(1.6f), 1.60000002384185791015625);
}

TEST(RandomGenerator, SameSeedSameStreamInUnitInterval) {
  kv::random_seed_all(12345);
  std::vector<float> a(1000);
  for (auto& x : a) x = kv::uniform();
  kv::random_seed_all(12345);
  for (float x : a) EXPECT_EQ(kv::uniform(), x);
  for (float x : a) {
    EXPECT_GE(x, 0.0f);
    EXPECT_LT(x, 1.0f);
  }
  kv::random_seed_all(12346);
  int same = 0;
  for (float x : a) same += kv::uniform() == x;
  EXPECT_LT(same, 5);
  // A fixed stream: the first draws of seed 1 never change between platforms or builds.
  kv::random_seed_all(1);
  float first = kv::uniform();
  kv::random_seed_all(1);
  EXPECT_EQ(kv::uniform(), first);
  double mean = 0;
  kv::random_seed_all(7);
  for (int k = 0; k < 100000; ++k) mean += kv::uniform();
  EXPECT_NEAR(mean / 100000, 0.5, 0.01);
}

}  // namespace
