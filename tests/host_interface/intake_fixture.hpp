// Fixture of the intake tests: a fresh directory, a stand-in host, and release of every shared
// array afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_interface/host_data.hpp"
#include "kovarin.h"
#include "mate_selection/host_interface/state/commonbits.hpp"
#include "runtime/files.hpp"
#include "support/test_support.hpp"

namespace kvtest {

class IntakeTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    callback_calls() = 0;
  }
  void TearDown() override {
    DeAllocate_();
    kv::common.ConsoleLineMode = false;
    TempDirTest::TearDown();
  }
  static int& callback_calls() {
    static int n = 0;
    return n;
  }
  static void count_callback() { ++callback_calls(); }

  std::vector<std::string> console() const { return records("Console.txt"); }

  HostData host;
};

// The expected records appear in this order (other records may come between them).
inline ::testing::AssertionResult in_order(const std::vector<std::string>& recs, const std::vector<std::string>& want) {
  std::size_t k = 0;
  for (const auto& r : recs)
    if (k < want.size() && r == want[k]) ++k;
  if (k == want.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "record not found in order: [" << want[k] << "] (length " << want[k].size()
                                       << ")";
}

inline int count_of(const std::vector<std::string>& recs, const std::string& r) {
  int n = 0;
  for (const auto& x : recs) n += x == r;
  return n;
}

// A pedigree of ten animals whose candidates are 3 (female), 5 (male), 8 (male), 9 (female).
inline void four_candidates(HostData& h) {
  h.add(0, 0, 1);                // 1
  h.add(0, 0, 2);                // 2
  h.add(1, 2, 2, 2, 3.0f, 11);   // 3
  h.add(1, 2, 1);                // 4
  h.add(1, 2, 1, 3, 5.0f, 12);   // 5
  h.add(1, 2, 2);                // 6
  h.add(1, 2, 1);                // 7
  h.add(5, 3, 1, 1, 8.0f, 13);   // 8
  h.add(5, 3, 2, 4, 9.0f, 14);   // 9
  h.add(5, 3, 2);                // 10
}

}  // namespace kvtest
