// Fixed-column records: Aw, Iw, Fw.d, nX and Tn written from column 1 with no blank between
// fields. A value too wide for its field is w asterisks.
#pragma once

#include <string>
#include <string_view>

#include "runtime/bounded_array.hpp"

namespace kv {

std::string fmt_A(std::string_view s, int w);
std::string fmt_I(long long v, int w);
// Fw.d: rounded to d decimals, halves away from zero on the exact value; 0 before the point
// when there is room, minus sign when negative.
std::string fmt_F(double x, int w, int d);

class FixedRecord {
 public:
  FixedRecord& A(std::string_view s, int w) { return put(fmt_A(s, w)); }
  FixedRecord& A(std::string_view s) { return put(std::string(s)); }
  template <std::size_t N>
  FixedRecord& A(const Text<N>& t, int w) {
    return put(fmt_A(t.view(), w));
  }
  template <std::size_t N>
  FixedRecord& A(const Text<N>& t) {
    return put(std::string(t.view()));
  }
  FixedRecord& I(long long v, int w) { return put(fmt_I(v, w)); }
  FixedRecord& F(double x, int w, int d) { return put(fmt_F(x, w, d)); }
  FixedRecord& X(int n) { return put(std::string(n > 0 ? n : 0, ' ')); }
  // Continue in column n (1-based); skipped columns are blank, earlier ones overwritten.
  FixedRecord& T(int n);
  const std::string& str() const { return s_; }

 private:
  FixedRecord& put(const std::string& field);
  std::string s_;
  std::size_t pos_ = 0;
};

}  // namespace kv
