// A set of the numbers 0..n as bits, with a summary bit per 64-bit word (set while the word
// holds a member), so that the set is walked in either direction in time proportional to its
// members plus n / 4096.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv {

class BitSet {
 public:
  explicit BitSet(int n);

  // Adds x; false when it was there already.
  bool add(int x) {
    const std::size_t wi = static_cast<std::size_t>(x) >> 6;
    const std::uint64_t bit = std::uint64_t{1} << (x & 63);
    if (words_[wi] & bit) return false;
    if (words_[wi] == 0) summary_[wi >> 6] |= std::uint64_t{1} << (wi & 63);
    words_[wi] |= bit;
    return true;
  }

  // Removes x if present; says whether it was.
  bool take(int x) {
    const std::size_t wi = static_cast<std::size_t>(x) >> 6;
    const std::uint64_t bit = std::uint64_t{1} << (x & 63);
    if ((words_[wi] & bit) == 0) return false;
    words_[wi] &= ~bit;
    if (words_[wi] == 0) summary_[wi >> 6] &= ~(std::uint64_t{1} << (wi & 63));
    return true;
  }

  // Removes and returns the largest member, or -1 when the set is empty. Every member must be
  // at most `top` (for a walk downwards that only adds below what it took): the search starts
  // at the summary word of `top`.
  int take_largest(int top) {
    for (long long sw = static_cast<long long>(top) >> 12; sw >= 0; --sw) {
      std::uint64_t& sm = summary_[static_cast<std::size_t>(sw)];
      if (sm == 0) continue;
      const int wb = 63 - std::countl_zero(sm);
      const std::size_t wi = static_cast<std::size_t>(sw) * 64 + static_cast<std::size_t>(wb);
      std::uint64_t& word = words_[wi];
      const int b = 63 - std::countl_zero(word);
      word &= ~(std::uint64_t{1} << b);
      if (word == 0) sm &= ~(std::uint64_t{1} << wb);
      return static_cast<int>(wi * 64) + b;
    }
    return -1;
  }

  // The largest member below x and above `floor`, or -1; nothing changes.
  int largest_below(int x, int floor) const {
    if (x <= floor + 1) return -1;
    std::size_t wi = static_cast<std::size_t>(x - 1) >> 6;
    const int b = (x - 1) & 63;
    std::uint64_t word = words_[wi] & (b == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << b) - 1);
    if (word == 0) {
      const std::size_t last = static_cast<std::size_t>(floor > 0 ? floor : 0) >> 12;
      std::size_t sw = wi >> 6;
      std::uint64_t sm = summary_[sw] & ((std::uint64_t{1} << (wi & 63)) - 1);
      while (sm == 0) {
        if (sw <= last) return -1;
        sm = summary_[--sw];
      }
      wi = sw * 64 + static_cast<std::size_t>(63 - std::countl_zero(sm));
      word = words_[wi];
    }
    const int y = static_cast<int>(wi * 64) + 63 - std::countl_zero(word);
    return y > floor ? y : -1;
  }

  // Appends every member to `out` in ascending order and empties the set.
  void drain_ascending(std::vector<int>& out);

 private:
  std::vector<std::uint64_t> words_, summary_;
};

}  // namespace kv
