#include "runtime/bit_set.hpp"

namespace kv {

BitSet::BitSet(int n) : words_((static_cast<std::size_t>(n) >> 6) + 1, 0), summary_((words_.size() >> 6) + 1, 0) {}

void BitSet::drain_ascending(std::vector<int>& out) {
  for (std::size_t sw = 0; sw < summary_.size(); ++sw) {
    std::uint64_t sm = summary_[sw];
    while (sm != 0) {
      const int wb = std::countr_zero(sm);
      sm &= sm - 1;
      const std::size_t wi = sw * 64 + static_cast<std::size_t>(wb);
      std::uint64_t word = words_[wi];
      while (word != 0) {
        out.push_back(static_cast<int>(wi * 64) + std::countr_zero(word));
        word &= word - 1;
      }
      words_[wi] = 0;
    }
    summary_[sw] = 0;
  }
}

}  // namespace kv
