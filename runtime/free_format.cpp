#include "runtime/free_format.hpp"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/fatal.hpp"
#include "runtime/files.hpp"

namespace kv {

// ---------------------------------------------------------------- writer

std::string format_int(long long v) { return std::to_string(v); }

namespace {

std::string special(bool neg, const char* what) { return neg ? std::string("-") + what : std::string(what); }

// sig significant digits; fixed notation when 0.1 <= |x| < 10^sig (judged after rounding).
std::string format_real(double x, int sig) {
  const bool neg = std::signbit(x);
  if (std::isnan(x)) return special(neg, "NaN");
  if (std::isinf(x)) return special(neg, "Inf");
  char buf[64];
  if (x == 0.0) {
    std::snprintf(buf, sizeof buf, "%s0.%0*dE+00", neg ? "-" : "", sig - 1, 0);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.*E", sig - 1, x);
  const char* e = std::strchr(buf, 'E');
  int exp10 = std::atoi(e + 1);
  if (exp10 >= -1 && exp10 < sig) {
    std::snprintf(buf, sizeof buf, "%#.*f", sig - 1 - exp10, x);
  }
  return buf;
}

}  // namespace

std::string format_real4(float x) { return format_real(static_cast<double>(x), 9); }
std::string format_real8(double x) { return format_real(x, 16); }

FreeRecord& FreeRecord::text(std::string_view s) {
  body_.append(s);
  last_text_ = true;
  any_ = true;
  return *this;
}

FreeRecord& FreeRecord::number(std::string_view formatted) {
  if (last_text_) body_.push_back(' ');
  body_.append(formatted);
  body_.push_back(' ');
  last_text_ = false;
  any_ = true;
  return *this;
}

std::string FreeRecord::str() const {
  if (any_ && !last_text_) return body_.substr(0, body_.size() - 1);
  return body_;
}

void stdout_record(const FreeRecord& r) {
  std::fputs(r.str().c_str(), stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

// ---------------------------------------------------------------- value parsing

bool parse_free_int(std::string_view s, int& out) {
  std::size_t k = 0;
  bool neg = false;
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) neg = s[k++] == '-';
  if (k >= s.size()) return false;
  long long v = 0;
  for (; k < s.size(); ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
    v = v * 10 + (s[k] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (neg) v = -v;
  if (v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

namespace {

bool iequal(std::string_view a, const char* b) {
  std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t k = 0; k < n; ++k)
    if (std::tolower(static_cast<unsigned char>(a[k])) != b[k]) return false;
  return true;
}

// Checks the form of a real constant and rewrites it for strtod: [sign] digits [. digits]
// [(E|D|Q) [sign] digits | sign digits], at least one mantissa digit; Inf, Infinity, NaN.
bool normalise_real(std::string_view s, std::string& out) {
  out.clear();
  std::size_t k = 0;
  std::string sign;
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) sign = s[k++] == '-' ? "-" : "";
  std::string_view rest = s.substr(k);
  if (iequal(rest, "inf") || iequal(rest, "infinity")) {
    out = sign + "inf";
    return true;
  }
  if (iequal(rest, "nan")) {
    out = sign + "nan";
    return true;
  }
  out = sign;
  int digits = 0;
  while (k < s.size() && s[k] >= '0' && s[k] <= '9') {
    out.push_back(s[k++]);
    ++digits;
  }
  if (k < s.size() && s[k] == '.') {
    out.push_back(s[k++]);
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') {
      out.push_back(s[k++]);
      ++digits;
    }
  }
  if (digits == 0) return false;
  if (k == s.size()) return true;
  char c = s[k];
  if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q') {
    ++k;
  } else if (c != '+' && c != '-') {
    return false;
  }
  out.push_back('E');
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) out.push_back(s[k++]);
  int ed = 0;
  while (k < s.size() && s[k] >= '0' && s[k] <= '9') {
    out.push_back(s[k++]);
    ++ed;
  }
  return ed > 0 && k == s.size();
}

}  // namespace

bool parse_free_real(std::string_view s, double& out) {
  std::string n;
  if (!normalise_real(s, n)) return false;
  out = std::strtod(n.c_str(), nullptr);
  return true;
}

static bool parse_free_real4(std::string_view s, float& out) {
  std::string n;
  if (!normalise_real(s, n)) return false;
  out = std::strtof(n.c_str(), nullptr);
  return true;
}

// ---------------------------------------------------------------- reader

FreeReader::FreeReader(std::string_view bare) : name_(bare) { open_ = read_records(bare, recs_); }

namespace {

enum class Tok { Value, Null, Slash, End };

struct Scanner {
  const std::vector<std::string>& recs;
  std::size_t rec;  // current record
  std::size_t pos = 0;
  bool started = false;    // a token has been taken in this read
  bool after_value = false;  // the last token was a value whose separator is still open
  bool quoted = false;       // the last value was a quoted text

  bool at_end_of_record() const { return pos >= recs[rec].size(); }
  static bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

  // Moves to the next non-blank character, across records; false at end of file.
  bool skip_blanks() {
    for (;;) {
      if (rec >= recs.size()) return false;
      const std::string& r = recs[rec];
      while (pos < r.size() && blank(r[pos])) ++pos;
      if (pos < r.size()) return true;
      if (rec + 1 >= recs.size()) return false;
      ++rec;
      pos = 0;
    }
  }

  // Reads a token: a value (with its repeat count), a null, a slash or the end of the file.
  Tok next(std::string& text, long long& repeat) {
    repeat = 1;
    text.clear();
    if (!skip_blanks()) return Tok::End;
    const std::string& r = recs[rec];
    char c = r[pos];
    if (c == ',') {
      ++pos;
      if (after_value) {
        // The comma closes the previous value; look again.
        after_value = false;
        if (!skip_blanks()) return Tok::End;
        const std::string& r2 = recs[rec];
        if (r2[pos] != ',') return next_token(text, repeat);
        ++pos;
      }
      after_value = false;
      return Tok::Null;
    }
    return next_token(text, repeat);
  }

  Tok next_token(std::string& text, long long& repeat) {
    const std::string& r = recs[rec];
    char c = r[pos];
    if (c == '/') {
      ++pos;
      return Tok::Slash;
    }
    if (c == ',') {
      ++pos;
      after_value = false;
      return Tok::Null;
    }
    // Repeat count r*: digits followed by '*'.
    std::size_t q = pos;
    while (q < r.size() && r[q] >= '0' && r[q] <= '9') ++q;
    if (q > pos && q < r.size() && r[q] == '*') {
      repeat = std::atoll(r.substr(pos, q - pos).c_str());
      pos = q + 1;
      if (pos >= r.size() || blank(r[pos]) || r[pos] == ',' || r[pos] == '/') {
        // r* alone: r null values.
        after_value = true;
        return Tok::Null;
      }
    }
    c = r[pos];
    quoted = c == '\'' || c == '"';
    if (quoted) {
      char quote = c;
      ++pos;
      while (pos < r.size()) {
        if (r[pos] == quote) {
          if (pos + 1 < r.size() && r[pos + 1] == quote) {
            text.push_back(quote);
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        text.push_back(r[pos++]);
      }
    } else {
      while (pos < r.size() && !blank(r[pos]) && r[pos] != ',' && r[pos] != '/') text.push_back(r[pos++]);
    }
    after_value = true;
    return Tok::Value;
  }
};

}  // namespace

void FreeReader::error(ReadStatus kind, int which, std::size_t item, std::size_t record, std::string_view value) {
  int* counter = kind == ReadStatus::End ? &end_ : (which == 0 ? &bad_int_ : &bad_real_);
  ++*counter;
  std::string msg;
  if (kind == ReadStatus::End) {
    msg = "End of file reading item " + std::to_string(item) + " of list input from " + name_;
  } else {
    // The value as read, cut to a length that a message can carry.
    constexpr std::size_t kShown = 40;
    msg = std::string("Bad ") + (which == 0 ? "integer" : "real") + " for item " + std::to_string(item) +
          " in list input (file " + name_ + ", record " + std::to_string(record) + "): '" +
          std::string(value.substr(0, kShown)) + (value.size() > kShown ? "...'" : "'");
  }
  // The tenth error of one kind ends the process; the library records the reason first.
  if (*counter >= 10) layer_stop(msg);
  std::fputs(msg.c_str(), stderr);
  std::fputc('\n', stderr);
}

ReadStatus FreeReader::read(const std::vector<FreeItem>& items) {
  // Without a grow step the list is only read.
  return read(const_cast<std::vector<FreeItem>&>(items), Grow());
}

ReadStatus FreeReader::read(std::vector<FreeItem>& items, const Grow& grow) {
  if (rec_ >= recs_.size()) {
    error(ReadStatus::End, 0, 1, rec_ + 1, {});
    return ReadStatus::End;
  }
  Scanner sc{recs_, rec_};
  std::string text;
  long long repeat = 0;
  Tok tok = Tok::Null;
  std::size_t k = 0;
  ReadStatus status = ReadStatus::Ok;
  while (k < items.size()) {
    if (repeat <= 0) {
      tok = sc.next(text, repeat);
      if (tok == Tok::Slash) break;
      if (tok == Tok::End) {
        error(ReadStatus::End, 0, k + 1, sc.rec + 1, {});
        rec_ = recs_.size();
        return ReadStatus::End;
      }
      if (repeat <= 0) continue;
    }
    --repeat;
    const FreeItem it = items[k];
    if (tok == Tok::Value) {
      bool ok = true;
      switch (it.kind) {
        case FreeItem::Kind::Int: {
          int v;
          ok = !sc.quoted && parse_free_int(text, v);
          if (ok) *static_cast<int*>(it.target) = v;
          if (!ok) {
            error(ReadStatus::Error, 0, k + 1, sc.rec + 1, text);
            status = ReadStatus::Error;
          }
          break;
        }
        case FreeItem::Kind::Real4: {
          float v;
          ok = !sc.quoted && parse_free_real4(text, v);
          if (ok) *static_cast<float*>(it.target) = v;
          if (!ok) {
            error(ReadStatus::Error, 1, k + 1, sc.rec + 1, text);
            status = ReadStatus::Error;
          }
          break;
        }
        case FreeItem::Kind::Real8: {
          double v;
          ok = !sc.quoted && parse_free_real(text, v);
          if (ok) *static_cast<double*>(it.target) = v;
          if (!ok) {
            error(ReadStatus::Error, 1, k + 1, sc.rec + 1, text);
            status = ReadStatus::Error;
          }
          break;
        }
        case FreeItem::Kind::Text: {
          char* dst = static_cast<char*>(it.target);
          std::size_t n = text.size() < it.width ? text.size() : it.width;
          std::memcpy(dst, text.data(), n);
          std::memset(dst + n, ' ', it.width - n);
          break;
        }
      }
      if (!ok) break;
    }
    if (grow) grow(k, items);
    ++k;
  }
  // The next read starts on the record after the last one this read used.
  rec_ = sc.rec + 1;
  return status;
}

}  // namespace kv
