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
// Next draw r, 0 <= r < 1, a 4-byte real with 24 random bits.
float uniform();

// The whole generator state, for tests that check a stream continues.
struct RandomState {
  std::array<std::uint32_t, 4> s;
};
RandomState random_state();
void set_random_state(const RandomState& st);

}  // namespace kv
