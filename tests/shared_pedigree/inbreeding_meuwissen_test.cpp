// Ancestor tracing on a pedigree with a loop: the library's reaction ends the process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "shared_pedigree/inbreeding_meuwissen.hpp"
#include "shared_pedigree/inbreeding_reference.hpp"
#include "support/test_support.hpp"

namespace {

class MeuwissenLoop : public kvtest::TempDirTest {};

// Animal 3's sire is its own progeny 4.
const pedtest::Pedigree& looped() {
  static const pedtest::Pedigree p = pedtest::from({{0, 0}, {0, 0}, {4, 2}, {3, 1}});
  return p;
}

template <class Real>
void trace(void (*untraceable)(int)) {
  kv::Array1<int> s{"s"}, d{"d"};
  looped().to_arrays(s, d);
  kv::Array1<Real> diag{"diag"};
  diag.allocate(0, looped().n);
  if (untraceable == nullptr)
    kv::inbreeding_meuwissen<Real>(looped().n, s, d, diag);
  else
    kv::meuwissen_inbreeding<Real>(looped().n, s, d, diag, untraceable);
  std::exit(0);
}

void returns(int) {}

TEST_F(MeuwissenLoop, DefaultReactionStopsNamingTheAnimal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(trace<float>(nullptr), ::testing::ExitedWithCode(1),
              "^Pedigree loop: animal 3 is among its own ancestors - Stopping now.\n$");
  EXPECT_EXIT(trace<double>(nullptr), ::testing::ExitedWithCode(1),
              "^Pedigree loop: animal 3 is among its own ancestors - Stopping now.\n$");
}

TEST_F(MeuwissenLoop, ReactionThatReturnsEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(trace<double>(&returns), ::testing::KilledBySignal(SIGABRT), "");
  EXPECT_EXIT(trace<float>(&returns), ::testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
