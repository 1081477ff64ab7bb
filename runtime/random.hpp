// The process's uniform random generator over [0, 1) as 4-byte reals (xoshiro128**).
// Seeded from a seed array whose every element the intake sets to one integer: the same seed
// gives the same stream on every platform.
#pragma once

#include <array>
#include <cstdint>

namespace kv {

inline constexpr int kSeedSize = 4;

// Seeds the generator from `seed` (kSeedSize integers).
void random_seed(const std::array<int, kSeedSize>& seed);
// Seeds it with every element equal to `value`.
void random_seed_all(int value);
// The whole generator state, for tests that check a stream continues.
struct RandomState {
  std::array<std::uint32_t, 4> s;
};

// The generator itself, inline: the optimiser draws millions of numbers a generation.
namespace random_detail {
inline RandomState state{{0x9E3779B9u, 0x243F6A88u, 0xB7E15162u, 0x6A09E667u}};

inline std::uint32_t rotl(std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

inline std::uint32_t next() {
  std::uint32_t* s = state.s.data();
  const std::uint32_t result = rotl(s[1] * 5u, 7) * 9u;
  const std::uint32_t t = s[1] << 9;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = rotl(s[3], 11);
  return result;
}
}  // namespace random_detail

// Next draw r, 0 <= r < 1, a 4-byte real with 24 random bits.
inline float uniform() { return static_cast<float>(random_detail::next() >> 8) * (1.0f / 16777216.0f); }
RandomState random_state();
void set_random_state(const RandomState& st);

}  // namespace kv
