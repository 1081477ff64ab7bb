#include "runtime/fixed_format.hpp"

#include <cmath>
#include <cstdio>
#include <vector>

namespace kv {

std::string fmt_A(std::string_view s, int w) {
  if (w <= 0) return "";
  std::size_t uw = static_cast<std::size_t>(w);
  if (s.size() >= uw) return std::string(s.substr(0, uw));
  return std::string(uw - s.size(), ' ') + std::string(s);
}

static std::string fit(const std::string& s, int w) {
  if (w <= 0) return "";
  std::size_t uw = static_cast<std::size_t>(w);
  if (s.size() > uw) return std::string(uw, '*');
  return std::string(uw - s.size(), ' ') + s;
}

std::string fmt_I(long long v, int w) { return fit(std::to_string(v), w); }

std::string fmt_F(double x, int w, int d) {
  if (d < 0) d = 0;
  if (std::isnan(x)) return fit("NaN", w);
  if (std::isinf(x)) return fit(x < 0 ? "-Inf" : "Inf", w);
  const bool neg = x < 0;
  // Exact decimal digits well past the rounding position decide the rounding.
  std::vector<char> buf(static_cast<std::size_t>(d) + 400);
  std::snprintf(buf.data(), buf.size(), "%.*f", d + 40, std::fabs(x));
  std::string s(buf.data());
  std::size_t point = s.find('.');
  std::string digits = s.substr(0, point) + s.substr(point + 1, static_cast<std::size_t>(d));
  std::size_t nint_digits = point;
  bool up = s[point + 1 + static_cast<std::size_t>(d)] >= '5';
  if (up) {
    int k = static_cast<int>(digits.size()) - 1;
    while (k >= 0) {
      if (digits[k] == '9') {
        digits[k] = '0';
        --k;
      } else {
        ++digits[k];
        break;
      }
    }
    if (k < 0) {
      digits.insert(digits.begin(), '1');
      ++nint_digits;
    }
  }
  std::string ip = digits.substr(0, nint_digits);
  std::string fp = digits.substr(nint_digits);
  while (ip.size() > 1 && ip[0] == '0') ip.erase(0, 1);
  std::string sign = neg ? "-" : "";
  std::string with_zero = sign + ip + "." + fp;
  if (ip == "0") {
    if (static_cast<int>(with_zero.size()) <= w) return fit(with_zero, w);
    return fit(sign + "." + fp, w);
  }
  return fit(with_zero, w);
}

FixedRecord& FixedRecord::T(int n) {
  pos_ = n > 1 ? static_cast<std::size_t>(n - 1) : 0;
  if (s_.size() < pos_) s_.append(pos_ - s_.size(), ' ');
  return *this;
}

FixedRecord& FixedRecord::put(const std::string& field) {
  if (s_.size() < pos_) s_.append(pos_ - s_.size(), ' ');
  if (pos_ + field.size() > s_.size()) s_.resize(pos_ + field.size(), ' ');
  s_.replace(pos_, field.size(), field);
  pos_ += field.size();
  return *this;
}

}  // namespace kv
