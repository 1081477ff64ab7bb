// Free-format records: the writer and the reader of list-directed text.
//
// Writer: a record begins with one blank; integers in their shortest form; 4-byte reals with
// 9 and 8-byte reals with 16 significant digits, fixed inside 0.1 <= |x| < 1e9 (1e16), else
// d.dddE+ee; each number followed by one blank, a number after text preceded by one blank;
// text copied unchanged; the last blank dropped unless the record ends with text.
//
// Reader: values separated by blanks, tabs, commas or line ends; empty records skipped; r*v
// repeat counts (r* alone: r null values); a slash ends the read; a text value runs to the
// next blank, comma or slash unless quoted (a quoted value is text only: read into a number
// it is a bad value). Each read starts on a new record and skips the
// rest of the last record it used. A malformed value abandons that read (later items keep
// their values); the tenth error of one kind (bad integer, bad real, end of file) ends the
// process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/bounded_array.hpp"

namespace kv {

std::string format_int(long long v);
std::string format_real4(float x);
std::string format_real8(double x);

class FreeRecord {
 public:
  FreeRecord() = default;
  FreeRecord& operator<<(int v) { return number(format_int(v)); }
  FreeRecord& operator<<(long v) { return number(format_int(v)); }
  FreeRecord& operator<<(long long v) { return number(format_int(v)); }
  FreeRecord& operator<<(float x) { return number(format_real4(x)); }
  FreeRecord& operator<<(double x) { return number(format_real8(x)); }
  FreeRecord& operator<<(std::string_view s) { return text(s); }
  FreeRecord& operator<<(const char* s) { return text(std::string_view(s)); }
  FreeRecord& operator<<(const std::string& s) { return text(s); }
  template <std::size_t N>
  FreeRecord& operator<<(const Text<N>& t) {
    return text(t.view());
  }
  FreeRecord& text(std::string_view s);
  FreeRecord& number(std::string_view formatted);
  // The record without its line end.
  std::string str() const;
  bool empty() const { return body_.empty(); }

 private:
  std::string body_ = " ";
  bool last_text_ = false;
  bool any_ = false;
};

// The record as one line on standard output, flushed at once (the libraries' few diagnostic
// lines).
void stdout_record(const FreeRecord& r);

// One item of a read: an integer, a 4-byte or 8-byte real, or a text of fixed width.
struct FreeItem {
  enum class Kind { Int, Real4, Real8, Text };
  Kind kind;
  void* target;
  std::size_t width = 0;  // for Text: characters, the value padded with blanks or cut
  FreeItem(int& v) : kind(Kind::Int), target(&v) {}
  FreeItem(float& v) : kind(Kind::Real4), target(&v) {}
  FreeItem(double& v) : kind(Kind::Real8), target(&v) {}
  template <std::size_t N>
  FreeItem(Text<N>& t) : kind(Kind::Text), target(t.c.data()), width(N) {}
  FreeItem(char* chars, std::size_t n) : kind(Kind::Text), target(chars), width(n) {}
};

enum class ReadStatus { Ok, Error, End };

class FreeReader {
 public:
  // Opens the file (bare name, DataPath applied); check is_open().
  explicit FreeReader(std::string_view bare);
  bool is_open() const { return open_; }
  // One read statement over the items, in order.
  ReadStatus read(const std::vector<FreeItem>& items);
  // The same, where a value read earlier decides what follows (a count, then that many
  // values): `grow(k, items)` is called once item k has been taken (read or left as it was by
  // a null value) and may append further items.
  using Grow = std::function<void(std::size_t k, std::vector<FreeItem>& items)>;
  ReadStatus read(std::vector<FreeItem>& items, const Grow& grow);
  template <class... Items>
  ReadStatus operator()(Items&... items) {
    return read(std::vector<FreeItem>{FreeItem(items)...});
  }
  // Items lo..hi of a 1-dimensional array (one item each), for lists.
  template <class T>
  static void add_range(std::vector<FreeItem>& items, Array1<T>& a, long long lo, long long hi) {
    for (long long k = lo; k <= hi; ++k) items.emplace_back(a(k));
  }
  // Errors of each kind so far.
  int bad_integer_errors() const { return bad_int_; }
  int bad_real_errors() const { return bad_real_; }
  int end_errors() const { return end_; }
  // Record number (1-based) at which the next read starts.
  std::size_t next_record() const { return rec_ + 1; }

 private:
  std::string name_;
  std::vector<std::string> recs_;
  std::size_t rec_ = 0;  // index of the next record to start a read on
  bool open_ = false;
  int bad_int_ = 0, bad_real_ = 0, end_ = 0;
  void error(ReadStatus kind, int which, std::size_t item, std::size_t record, std::string_view value);
};

// Parsing of single values as the reader does it (exposed for tests).
bool parse_free_int(std::string_view s, int& out);
bool parse_free_real(std::string_view s, double& out);

}  // namespace kv
