// CalcNRM_'s timed progress line, driven by a stand-in processor clock: one line at most per
// 500 candidates, only when more than 60 seconds have passed since the previous line (or the
// start), its seconds counted from the start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_fixture.hpp"
#include "kovarin.h"
#include "runtime/platform.hpp"

namespace {

using pedtest::console;
using pedtest::DataSetTest;
using pedtest::Pedigree;

// Every reading of the stand-in clock advances it by `step` seconds, from 1000.
float clock_now = 0.0f;
float clock_step = 0.0f;
float stepping_clock() {
  const float t = clock_now;
  clock_now += clock_step;
  return t;
}

class ProgressLine : public DataSetTest {
 protected:
  void TearDown() override {
    kv::set_cpu_clock(nullptr);
    DataSetTest::TearDown();
  }
};

TEST_F(ProgressLine, EveryFiveHundredCandidatesAfterMoreThanSixtySecondsSinceTheLastLine) {
  struct Case {
    const char* name;
    int candidates;
    float step;                      // seconds per reading: the start, each multiple of 500, the end
    std::vector<std::string> lines;  // whatever the verbosity
  };
  const std::vector<Case> cases = {
      {"every multiple of 500", 2000, 61.0f,
       {"  Candidates:  500   CPU seconds elapsed:  61.0000000",
        "  Candidates:  1000   CPU seconds elapsed:  122.000000",
        "  Candidates:  1500   CPU seconds elapsed:  183.000000",
        "  Candidates:  2000   CPU seconds elapsed:  244.000000"}},
      // 62 seconds by 1000; 1500 is only 31 seconds after that line, 2000 is 62.
      {"time since the last line", 2000, 31.0f,
       {"  Candidates:  1000   CPU seconds elapsed:  62.0000000",
        "  Candidates:  2000   CPU seconds elapsed:  124.000000"}},
      // Exactly 60 seconds by 1000 is not more than 60.
      {"sixty seconds are not enough", 2000, 30.0f, {"  Candidates:  1500   CPU seconds elapsed:  90.0000000"}},
      {"no line before the 500th candidate", 499, 100.0f, {}},
      {"none between multiples", 1999, 61.0f,
       {"  Candidates:  500   CPU seconds elapsed:  61.0000000",
        "  Candidates:  1000   CPU seconds elapsed:  122.000000",
        "  Candidates:  1500   CPU seconds elapsed:  183.000000"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Pedigree p;
    std::vector<int> males;
    for (int i = 1; i <= k.candidates; ++i) {
      p.add(0, 0);
      males.push_back(i);
    }
    load(p, males, {});
    kv::common.Verbosity = 0;
    nrm_file(0, 0.01);
    clock_now = 1000.0f;
    clock_step = k.step;
    kv::set_cpu_clock(stepping_clock);
    CalcNRM_(nullptr);
    kv::set_cpu_clock(nullptr);
    EXPECT_EQ(console(), k.lines);
    kv::release_shared_arrays();
    kv::delete_file("Console.txt");
  }
}

}  // namespace
