#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/varint.hpp"
#include "support/test_support.hpp"

namespace {

class Varint : public kvtest::TempDirTest {};

struct Coded {
  std::uint64_t value;
  std::vector<std::uint8_t> bytes;
};

// Each boundary of a 7-bit group, from both sides, with the bytes written by hand.
const std::vector<Coded>& coded_cases() {
  static const std::vector<Coded> cases = {
      {0, {0x00}},
      {1, {0x01}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {300, {0xAC, 0x02}},
      {16383, {0xFF, 0x7F}},
      {16384, {0x80, 0x80, 0x01}},
      {(1u << 21) - 1, {0xFF, 0xFF, 0x7F}},
      {1u << 21, {0x80, 0x80, 0x80, 0x01}},
      {(1u << 28) - 1, {0xFF, 0xFF, 0xFF, 0x7F}},
      {1u << 28, {0x80, 0x80, 0x80, 0x80, 0x01}},
      {0x7FFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF, 0x07}},
      {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {(std::uint64_t{1} << 35) - 1, {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {std::uint64_t{1} << 35, {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
      {std::uint64_t{1} << 63, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
      {~std::uint64_t{0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
  };
  return cases;
}

TEST_F(Varint, GroupBoundariesAsWrittenByHand) {
  for (const auto& c : coded_cases()) {
    SCOPED_TRACE(c.value);
    std::vector<std::uint8_t> buf(16, 0xEE);
    std::uint8_t* out = buf.data();
    kv::put_varint(out, c.value);
    ASSERT_EQ(static_cast<std::size_t>(out - buf.data()), c.bytes.size());
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + static_cast<long>(c.bytes.size())), c.bytes);
    EXPECT_EQ(buf[c.bytes.size()], 0xEE);  // nothing written beyond
    const std::uint8_t* in = buf.data();
    EXPECT_EQ(kv::get_varint(in), c.value);
    EXPECT_EQ(in, buf.data() + c.bytes.size());
  }
}

// The room a writer reserves per number holds the largest number of that many bits, and no
// byte more than it needs.
TEST_F(Varint, MaximumBytesFitTheLargestNumberOfEachWidth) {
  for (int bits = 1; bits <= 64; ++bits) {
    SCOPED_TRACE(bits);
    const std::uint64_t largest = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    std::uint8_t buf[16];
    std::uint8_t* out = buf;
    kv::put_varint(out, largest);
    EXPECT_EQ(static_cast<std::size_t>(out - buf), kv::varint_max_bytes(bits));
  }
  EXPECT_EQ(kv::varint_max_bytes(32), 5u);
  EXPECT_EQ(kv::varint_max_bytes(31), 5u);
  EXPECT_EQ(kv::varint_max_bytes(28), 4u);
}

// Numbers back to back, as the compact row lists hold them: each read ends where the next
// number begins.
TEST_F(Varint, NumbersBackToBackReadBackInOrder) {
  std::vector<std::uint64_t> values;
  for (const auto& c : coded_cases()) values.push_back(c.value);
  for (std::uint64_t v = 1; v < (std::uint64_t{1} << 40); v = v * 3 + 1) values.push_back(v);
  std::vector<std::uint8_t> buf(values.size() * kv::varint_max_bytes(64));
  std::uint8_t* out = buf.data();
  for (const std::uint64_t v : values) kv::put_varint(out, v);
  const std::uint8_t* in = buf.data();
  for (const std::uint64_t v : values) ASSERT_EQ(kv::get_varint(in), v);
  EXPECT_EQ(in, out);
}

}  // namespace
