#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/mapped_array.hpp"
#include "support/test_support.hpp"

namespace {

class MappedStorage : public kvtest::TempDirTest {};

struct Pair {
  int a;
  std::uint32_t b;
  double v;
};

TEST_F(MappedStorage, FixedArrayIsZeroAndKeepsWhatIsWritten) {
  for (const long long count : {0LL, 1LL, 7LL, 1LL << 20}) {
    SCOPED_TRACE(count);
    kv::MappedArray<Pair> m(count, "node");
    const std::size_t size = count > 0 ? static_cast<std::size_t>(count) : 1;
    ASSERT_EQ(m.size(), size);
    for (std::size_t k : {std::size_t{0}, size / 2, size - 1}) {
      EXPECT_EQ(m[k].a, 0);
      EXPECT_EQ(m[k].b, 0u);
      EXPECT_EQ(m[k].v, 0.0);
    }
    m(static_cast<long long>(size) - 1) = {-3, 9u, 0.5};
    m[0].v = 2.0;
    EXPECT_EQ(m.data()[size - 1].a, -3);
    EXPECT_EQ(m[size - 1].b, 9u);
    EXPECT_EQ(m.data()[0].v, 2.0);
  }
}

struct Growth {
  const char* name;
  std::size_t initial;
  std::vector<std::size_t> reserves;
  std::vector<std::size_t> capacities;  // after each reserve
};

// Room at least doubles, or becomes what was asked when that is more; asking for what is there
// changes nothing. What was written survives every growth and the new part is zero.
TEST_F(MappedStorage, GrowingArrayDoublesOrTakesWhatIsAsked) {
  const std::vector<Growth> cases = {
      {"default start", std::size_t{1} << 16, {1, 1 << 16, (1 << 16) + 1, 1 << 17, (1 << 17) + 5},
       {1 << 16, 1 << 16, 1 << 17, 1 << 17, 1 << 18}},
      {"a jump beyond double", 100, {50, 201, 300, 10000}, {100, 201, 402, 10000}},
      {"from one element", 1, {2, 3, 5, 5, 9}, {2, 4, 8, 8, 16}},
      {"no initial room asked", 0, {1, 2, 3}, {1, 2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kv::GrowingArray<std::uint32_t> g("chunk", c.initial);
    ASSERT_EQ(c.reserves.size(), c.capacities.size());
    std::size_t written = 0;
    for (std::size_t t = 0; t < c.reserves.size(); ++t) {
      g.reserve(c.reserves[t]);
      ASSERT_EQ(g.capacity(), c.capacities[t]) << "after reserve " << c.reserves[t];
      for (std::size_t k = 0; k < written; ++k) ASSERT_EQ(g[k], static_cast<std::uint32_t>(3 * k + 1)) << k;
      for (std::size_t k = written; k < g.capacity(); ++k) ASSERT_EQ(g[k], 0u) << k;
      for (std::size_t k = written; k < c.reserves[t]; ++k) g[k] = static_cast<std::uint32_t>(3 * k + 1);
      if (c.reserves[t] > written) written = c.reserves[t];
    }
  }
}

TEST_F(MappedStorage, ReleasedArrayIsMappedAnewAndZero) {
  kv::GrowingArray<std::uint8_t> g("colbytes", 64);
  for (std::size_t k = 0; k < 64; ++k) g[k] = 0xAB;
  g.release();
  EXPECT_EQ(g.capacity(), 0u);
  EXPECT_EQ(g.data(), nullptr);
  g.release();  // twice is harmless
  g.reserve(10);
  EXPECT_EQ(g.capacity(), 10u);
  for (std::size_t k = 0; k < 10; ++k) EXPECT_EQ(g[k], 0u);
}

TEST_F(MappedStorage, MemoryThatCannotBeHadEndsTheProcessNamingTheStorage) {
  EXPECT_EXIT(
      {
        kv::MappedArray<std::uint64_t> m(1LL << 60, "node");
        std::exit(m.size() == 0 ? 3 : 0);
      },
      ::testing::ExitedWithCode(1), "Allocation would exceed memory limit for variable 'node'");
  EXPECT_EXIT(
      {
        kv::GrowingArray<std::uint64_t> g("lowbytes", 16);
        g.reserve(std::size_t{1} << 60);
        std::exit(g.capacity() == 0 ? 3 : 0);
      },
      ::testing::ExitedWithCode(1), "Allocation would exceed memory limit for variable 'lowbytes'");
}

#if defined(KV_CHECK_BOUNDS)
TEST_F(MappedStorage, AnIndexBeyondTheCountIsCaught) {
  EXPECT_DEATH(
      {
        kv::MappedArray<int> m(5, "cursor");
        m[5] = 1;
      },
      "index 5 of dimension 1 of array 'cursor' outside 0..4");
  EXPECT_DEATH(
      {
        kv::MappedArray<int> m(5, "cursor");
        m(-1) = 1;
      },
      "array 'cursor' outside 0..4");
  EXPECT_DEATH(
      {
        kv::GrowingArray<int> g("chunk", 8);
        g[8] = 1;
      },
      "index 8 of dimension 1 of array 'chunk' outside 0..7");
}
#endif

}  // namespace
