#include "runtime/random.hpp"

namespace kv {

namespace {
// splitmix32-style mixer, so that equal seed elements still give a well-spread state.
std::uint32_t mix(std::uint32_t z) {
  z += 0x9E3779B9u;
  z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
  z = (z ^ (z >> 13)) * 0xC2B2AE35u;
  return z ^ (z >> 16);
}
}  // namespace

void random_seed(const std::array<int, kSeedSize>& seed) {
  auto& s = random_detail::state.s;
  std::uint32_t acc = 0x6D2B79F5u;
  for (int k = 0; k < kSeedSize; ++k) {
    acc = mix(acc ^ static_cast<std::uint32_t>(seed[k]) ^ (static_cast<std::uint32_t>(k) * 0x632BE5ABu));
    s[k] = acc;
  }
  if ((s[0] | s[1] | s[2] | s[3]) == 0) s[0] = 1;
}

void random_seed_all(int value) {
  std::array<int, kSeedSize> s;
  s.fill(value);
  random_seed(s);
}

RandomState random_state() { return random_detail::state; }
void set_random_state(const RandomState& st) { random_detail::state = st; }

}  // namespace kv
