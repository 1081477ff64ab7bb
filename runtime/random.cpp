#include "runtime/random.hpp"

namespace kv {

namespace {
RandomState g_state{{0x9E3779B9u, 0x243F6A88u, 0xB7E15162u, 0x6A09E667u}};

std::uint32_t rotl(std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

// splitmix32-style mixer, so that equal seed elements still give a well-spread state.
std::uint32_t mix(std::uint32_t z) {
  z += 0x9E3779B9u;
  z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
  z = (z ^ (z >> 13)) * 0xC2B2AE35u;
  return z ^ (z >> 16);
}

std::uint32_t next() {
  std::uint32_t* s = g_state.s.data();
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
}  // namespace

void random_seed(const std::array<int, kSeedSize>& seed) {
  std::uint32_t acc = 0x6D2B79F5u;
  for (int k = 0; k < kSeedSize; ++k) {
    acc = mix(acc ^ static_cast<std::uint32_t>(seed[k]) ^ (static_cast<std::uint32_t>(k) * 0x632BE5ABu));
    g_state.s[k] = acc;
  }
  if ((g_state.s[0] | g_state.s[1] | g_state.s[2] | g_state.s[3]) == 0) g_state.s[0] = 1;
}

void random_seed_all(int value) {
  std::array<int, kSeedSize> s;
  s.fill(value);
  random_seed(s);
}

float uniform() { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); }

RandomState random_state() { return g_state; }
void set_random_state(const RandomState& st) { g_state = st; }

}  // namespace kv
