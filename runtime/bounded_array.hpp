// Arrays with explicit lower and upper bounds in every dimension, stored column-major
// (first index fastest). Creating an array that exists, or running out of memory, ends the
// process with a run-time message. Arrays constructed with `kv::shared` belong to the data
// set and are all freed by `kv::release_shared_arrays()` (the clean-up export).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kv {

[[noreturn]] void array_fatal(const char* what, const char* name);
[[noreturn]] void array_out_of_bounds(const char* name, int dim, long long index, long long lo, long long hi);

// The allocation limit, the same in every build: the arrays that exist at one time hold at
// most the machine's physical memory, so a data set too large to be worked stops with its
// reason instead of running into the system's own limits. An array created for capacity
// (allocate_capacity: zero-filled, its pages touched only as far as it is used) is held to
// the limit alone and not counted with the others.
// Ends the process when the array does not fit; otherwise counts it.
void reserve_array_bytes(long long bytes, bool counted, const char* name);
// A size beyond the 64-bit range: refused as exceeding the limit.
[[noreturn]] void array_size_overflow(const char* name);
void release_array_bytes(long long bytes);
// Bytes of the counted arrays that exist, and the limit (0 sets the machine's memory again).
long long array_bytes_in_use();
long long allocation_limit();
void set_allocation_limit(long long bytes);

class ArrayBase {
 public:
  virtual ~ArrayBase() = default;
  virtual void deallocate() = 0;
  virtual bool allocated() const = 0;
  const char* name() const { return name_; }

 protected:
  explicit ArrayBase(const char* name) : name_(name) {}
  const char* name_;
};

// Tag: the array is shared data of a data set, released by the clean-up export.
struct SharedTag {};
inline constexpr SharedTag shared{};

// Every shared array registers itself here at construction.
std::vector<ArrayBase*>& shared_array_registry();
// Frees every registered array that exists.
void release_shared_arrays();

template <class T, int Rank>
class BArray final : public ArrayBase {
  static_assert(Rank >= 1 && Rank <= 3, "1 to 3 dimensions");
  static_assert(std::is_trivially_copyable_v<T>, "plain data only");

 public:
  explicit BArray(const char* name = "array") : ArrayBase(name) {}
  BArray(const char* name, SharedTag) : ArrayBase(name) { shared_array_registry().push_back(this); }
  ~BArray() override { free_storage(); }
  BArray(const BArray&) = delete;
  BArray& operator=(const BArray&) = delete;

  // allocate(lo1, hi1 [, lo2, hi2 [, lo3, hi3]]): zero-filled. An extent below zero gives an
  // empty dimension, as a run-time array of negative extent has no elements.
  void allocate(long long lo1, long long hi1) requires(Rank == 1) { create({lo1}, {hi1}, true); }
  void allocate(long long lo1, long long hi1, long long lo2, long long hi2) requires(Rank == 2) {
    create({lo1, lo2}, {hi1, hi2}, true);
  }
  void allocate(long long lo1, long long hi1, long long lo2, long long hi2, long long lo3, long long hi3)
    requires(Rank == 3)
  {
    create({lo1, lo2, lo3}, {hi1, hi2, hi3}, true);
  }
  // The same without zero fill, for large arrays that are written before they are read.
  void allocate_nofill(long long lo1, long long hi1) requires(Rank == 1) { create({lo1}, {hi1}, false); }
  void allocate_nofill(long long lo1, long long hi1, long long lo2, long long hi2) requires(Rank == 2) {
    create({lo1, lo2}, {hi1, hi2}, false);
  }
  // Zero-filled capacity whose pages are touched only as far as it is used (a node pool).
  void allocate_capacity(long long lo1, long long hi1) requires(Rank == 1) { create({lo1}, {hi1}, true, false); }

  void deallocate() override { free_storage(); }
  bool allocated() const override { return data_ != nullptr; }

  long long lbound(int dim = 1) const { return lo_[dim - 1]; }
  long long ubound(int dim = 1) const { return lo_[dim - 1] + ext_[dim - 1] - 1; }
  long long extent(int dim = 1) const { return ext_[dim - 1]; }
  long long size() const { return size_; }
  T* data() { return data_; }
  const T* data() const { return data_; }

  void fill(const T& v) {
    for (long long k = 0; k < size_; ++k) data_[k] = v;
  }

  T& operator()(long long i) requires(Rank == 1) { return data_[offset1(i)]; }
  const T& operator()(long long i) const requires(Rank == 1) { return data_[offset1(i)]; }
  T& operator()(long long i, long long j) requires(Rank == 2) { return data_[offset2(i, j)]; }
  const T& operator()(long long i, long long j) const requires(Rank == 2) { return data_[offset2(i, j)]; }
  T& operator()(long long i, long long j, long long k) requires(Rank == 3) { return data_[offset3(i, j, k)]; }
  const T& operator()(long long i, long long j, long long k) const requires(Rank == 3) {
    return data_[offset3(i, j, k)];
  }

  // Pointer to element (lo1, j[, k]): the start of a column, for hot loops.
  T* column(long long j) requires(Rank == 2) { return data_ + offset2(lo_[0], j); }
  const T* column(long long j) const requires(Rank == 2) { return data_ + offset2(lo_[0], j); }

 private:
  void create(std::array<long long, Rank> lo, std::array<long long, Rank> hi, bool zero, bool counted = true) {
    if (data_) array_fatal("Attempting to allocate already allocated variable", name_);
    // Extents and size in checked arithmetic: a size beyond the 64-bit range is refused as
    // exceeding the limit.
    long long n = 1;
    bool overflow = false;
    std::array<long long, Rank> ext{};
    for (int d = 0; d < Rank; ++d) {
      long long e = 0;
      if (hi[d] >= lo[d]) overflow |= __builtin_sub_overflow(hi[d], lo[d], &e) || __builtin_add_overflow(e, 1LL, &e);
      ext[d] = e;
      overflow |= __builtin_mul_overflow(n, e, &n);
    }
    long long bytes = 0;
    overflow |= __builtin_mul_overflow(n > 0 ? n : 1LL, static_cast<long long>(sizeof(T)), &bytes);
    if (overflow) array_size_overflow(name_);
    reserve_array_bytes(bytes, counted, name_);
    data_ = static_cast<T*>(zero ? std::calloc(1, static_cast<std::size_t>(bytes)) : std::malloc(static_cast<std::size_t>(bytes)));
    if (!data_) {
      if (counted) release_array_bytes(bytes);
      array_fatal("Allocation would exceed memory limit for variable", name_);
    }
    lo_ = lo;
    ext_ = ext;
    size_ = n;
    counted_bytes_ = counted ? bytes : 0;
  }
  void free_storage() {
    std::free(data_);
    data_ = nullptr;
    release_array_bytes(counted_bytes_);
    counted_bytes_ = 0;
    size_ = 0;
    for (int d = 0; d < Rank; ++d) lo_[d] = ext_[d] = 0;
  }
  void check(int d, long long i) const {
#if defined(KV_CHECK_BOUNDS)
    if (!data_ || i < lo_[d] || i >= lo_[d] + ext_[d]) array_out_of_bounds(name_, d + 1, i, lo_[d], lo_[d] + ext_[d] - 1);
#else
    (void)d;
    (void)i;
#endif
  }
  long long offset1(long long i) const {
    check(0, i);
    return i - lo_[0];
  }
  long long offset2(long long i, long long j) const {
    check(0, i);
    check(1, j);
    return (i - lo_[0]) + ext_[0] * (j - lo_[1]);
  }
  long long offset3(long long i, long long j, long long k) const {
    check(0, i);
    check(1, j);
    check(2, k);
    return (i - lo_[0]) + ext_[0] * ((j - lo_[1]) + ext_[1] * (k - lo_[2]));
  }

  T* data_ = nullptr;
  long long size_ = 0;
  long long counted_bytes_ = 0;  // bytes counted against the allocation limit
  std::array<long long, Rank> lo_{};
  std::array<long long, Rank> ext_{};
};

template <class T>
using Array1 = BArray<T, 1>;
template <class T>
using Array2 = BArray<T, 2>;
template <class T>
using Array3 = BArray<T, 3>;

// A fixed-width text field padded with blanks (identifiers, names, message lines).
template <std::size_t N>
struct Text {
  std::array<char, N> c;
  Text() { c.fill(' '); }
  Text(std::string_view s) { set(s); }
  void set(std::string_view s) {
    std::size_t k = 0;
    for (; k < N && k < s.size(); ++k) c[k] = s[k];
    for (; k < N; ++k) c[k] = ' ';
  }
  Text& operator=(std::string_view s) {
    set(s);
    return *this;
  }
  std::string_view view() const { return std::string_view(c.data(), N); }
  // Without trailing blanks.
  std::string_view trimmed() const {
    std::size_t n = N;
    while (n > 0 && c[n - 1] == ' ') --n;
    return std::string_view(c.data(), n);
  }
  static constexpr std::size_t size() { return N; }
  char& operator[](std::size_t k) { return c[k]; }
  char operator[](std::size_t k) const { return c[k]; }
  bool operator==(const Text& o) const { return c == o.c; }
};

}  // namespace kv
