// Unsigned numbers in a variable count of bytes: 7 bits a byte, the lowest group first, the
// high bit set on every byte but the last. Small numbers (gaps between sorted columns) take one
// byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

// Bytes of a number of `bits` bits at most: the room a writer reserves per number.
constexpr std::size_t varint_max_bytes(int bits) { return static_cast<std::size_t>(bits + 6) / 7; }

// Writes v at out and moves out past it.
inline void put_varint(std::uint8_t*& out, std::uint64_t v) {
  while (v >= 0x80) {
    *out++ = static_cast<std::uint8_t>(v | 0x80);
    v >>= 7;
  }
  *out++ = static_cast<std::uint8_t>(v);
}

// Reads the number at in and moves in past it.
inline std::uint64_t get_varint(const std::uint8_t*& in) {
  std::uint64_t v = *in++;
  if (v < 0x80) return v;
  v &= 0x7F;
  for (int shift = 7;; shift += 7) {
    const std::uint64_t b = *in++;
    v |= (b & 0x7F) << shift;
    if (b < 0x80) return v;
  }
}

}  // namespace kv
