// Large working storage in anonymous memory: the system zeroes the pages when they are first
// touched, so capacity that is never used costs nothing, and large pages are asked for where
// the system offers them (lists that jump across a whole array touch fewer pages). Memory that
// cannot be had ends the process with the run-time message naming the storage (`what`).
//
// No lower bounds and no names per element: these hold the node pools and compact lists of
// the pedigree code, indexed from 0. With KV_CHECK_BOUNDS every element access is checked.
#pragma once

#include <cstddef>

#include "runtime/bounded_array.hpp"

namespace kv {

// `bytes` (> 0) of zeroed memory. With `reserve` false no swap space is set aside, so that a
// capacity far beyond what a run uses can be mapped.
void* map_zeroed(std::size_t bytes, bool reserve, const char* what);
// The mapping p of old_bytes made new_bytes long (new_bytes > old_bytes): the pages may move,
// nothing is copied, the new part is zero.
void* map_grown(void* p, std::size_t old_bytes, std::size_t new_bytes, const char* what);
void unmap(void* p, std::size_t bytes);

// Elements 0..count-1, all 0, of a fixed count (at least one element is mapped).
template <class T>
class MappedArray {
 public:
  MappedArray(long long count, const char* what)
      : count_(static_cast<std::size_t>(count > 0 ? count : 1)),
        data_(static_cast<T*>(map_zeroed(count_ * sizeof(T), false, what))),
        what_(what) {}
  ~MappedArray() { unmap(data_, count_ * sizeof(T)); }
  MappedArray(const MappedArray&) = delete;
  MappedArray& operator=(const MappedArray&) = delete;

  T& operator()(long long k) {
    check(static_cast<std::size_t>(k));
    return data_[k];
  }
  T& operator[](std::size_t k) {
    check(k);
    return data_[k];
  }
  const T& operator[](std::size_t k) const {
    check(k);
    return data_[k];
  }
  // Element k is at data() + k; for prefetches and pointer walks, unchecked.
  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return count_; }

 private:
  void check(std::size_t k) const {
#if defined(KV_CHECK_BOUNDS)
    if (k >= count_) array_out_of_bounds(what_, 1, static_cast<long long>(k), 0, static_cast<long long>(count_) - 1);
#else
    (void)k;
#endif
  }
  std::size_t count_;
  T* data_;
  const char* what_;
};

// Elements 0..capacity()-1, all 0 when new, in a mapping that grows by remapping: reserve(count)
// makes room for elements 0..count-1, at least doubling the capacity, and keeps what was
// written. release() gives the memory back; a later reserve maps anew.
template <class T>
class GrowingArray {
 public:
  explicit GrowingArray(const char* what, std::size_t initial = std::size_t{1} << 16) : what_(what) {
    grow_to(initial > 0 ? initial : 1);
  }
  ~GrowingArray() { release(); }
  GrowingArray(const GrowingArray&) = delete;
  GrowingArray& operator=(const GrowingArray&) = delete;

  T& operator[](std::size_t k) {
#if defined(KV_CHECK_BOUNDS)
    if (k >= cap_) array_out_of_bounds(what_, 1, static_cast<long long>(k), 0, static_cast<long long>(cap_) - 1);
#endif
    return data_[k];
  }
  // Element k is at data() + k; for writers that run a pointer along, unchecked.
  T* data() { return data_; }
  std::size_t capacity() const { return cap_; }

  void reserve(std::size_t count) {
    if (count > cap_) grow_to(count > 2 * cap_ ? count : 2 * cap_);
  }
  void release() {
    if (data_ != nullptr) unmap(data_, cap_ * sizeof(T));
    data_ = nullptr;
    cap_ = 0;
  }

 private:
  void grow_to(std::size_t cap) {
    data_ = static_cast<T*>(data_ == nullptr ? map_zeroed(cap * sizeof(T), true, what_)
                                             : map_grown(data_, cap_ * sizeof(T), cap * sizeof(T), what_));
    cap_ = cap;
  }
  const char* what_;
  T* data_ = nullptr;
  std::size_t cap_ = 0;
};

}  // namespace kv
