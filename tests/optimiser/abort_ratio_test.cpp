// The abort-ratio failure of a run with mating groups: after generation 10, more than half of
// all vectors of the call aborted ends the process; exactly half does not.

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "mate_selection/optimiser/evolution.hpp"
#include "optimiser_fixture.hpp"
#include "run_support.hpp"

namespace {

class AbortRatio : public kvtest::OptimiserTest {};

struct Groups {
  int nF1, nF2, matings, capacity;  // dams in female groups 1 and 2; both male groups' capacity
};

// Four sires in two male groups, each female group fixed on one male group of the given
// capacity, dams of one mating each: a vector aborts when its dams of a female group need more
// matings than the male group can give, which random vectors do about half the time. The run
// shows a line per generation and stops at generation 12 by MaxGen, so that the ratio is tested
// at generation 11 only.
void abort_set(const Groups& g) {
  auto& c = kv::common;
  kv::release_shared_arrays();
  const int nF = g.nF1 + g.nF2;
  kvtest::make_candidates(4, nF, g.matings);
  const std::vector<int> founders(5 + nF, 0);
  kvtest::load_pedigree(founders, founders);
  for (int k = 5; k <= 4 + nF; ++k) c.maxuse(k) = 1;
  std::vector<int> gf;
  for (int f = 0; f < nF; ++f) gf.push_back(f < g.nF1 ? 1 : 2);
  kvtest::make_groups(2, 2, {1, 1, 2, 2}, gf, {{1, 0}, {0, 1}});
  c.MaxuseMaleGroup(1) = c.MaxuseMaleGroup(2) = g.capacity;
  for (int k = 1; k <= 4 + nF; ++k) c.Gcand(k) = static_cast<float>(k % 5);
  kvtest::set_relationships({}, std::vector<float>(4 + nF, 1.0f));
  kvtest::set_report_defaults();
  kvtest::set_host_run_settings();
  c.PrintInterval = 1;
  c.Verbosity = 1;
  c.ConsoleLineMode = false;
  kv::frontb.nFitImprovements = 1;
  kv::frontb.MaxGen = 12;
  kv::frontb.MinGen = 0;
  kv::frontb.MinGenConv = 1000;
  kv::DataPath = "./";
}

// The run in a child process: its exit status, and the number of aborted vectors when the line
// of generation 11 was sent (the abort lines number them, the starting population included).
struct Outcome {
  int status = -1, aborted11 = -1;
};

Outcome run_child() {
  std::remove("Console.txt");
  std::remove("ErrorMessage.txt");
  Outcome o;
  o.status = kvtest::main_run_in_child();
  int aborted = -1;
  for (const auto& r : kvtest::records("Console.txt")) {
    const auto at = r.find("Male deficieny abort No.:");
    if (at != std::string::npos) {
      aborted = std::stoi(r.substr(at + 25));
    } else if (r.size() > 15 && std::isdigit(static_cast<unsigned char>(r[7])) && r.find_first_not_of(" 0123456789", 1) >= 15 &&
               std::stoi(r.substr(1, 7)) == 11) {
      o.aborted11 = aborted;  // Gen I7 and NewGen I7: the short line or progress row
    }
  }
  return o;
}

// Seeds are tried until one has exactly 275 of its 550 vectors aborted at generation 11 (and
// others more and fewer); every seed on the way must end where its own count says. Three sets
// of groups, whose counts centre a little below, at and a little above 275.
TEST_F(AbortRatio, MoreThanHalfAbortedEndsTheRunExactlyHalfDoesNot) {
  const Groups sets[] = {{6, 7, 8, 4}, {7, 7, 8, 4}, {7, 8, 8, 4}};
  int ties = 0, over = 0, under = 0;
  for (int seed = 1; seed <= 1000 && !(ties > 0 && over > 0 && under > 0); ++seed) {
    const Groups& g = sets[seed % 3];
    SCOPED_TRACE(seed);
    abort_set(g);
    kv::random_seed_all(seed);
    const Outcome o = run_child();
    ASSERT_GT(o.aborted11, 0) << "generation 11 shows its aborted vectors";
    if (o.aborted11 > 275) {
      ++over;
      ASSERT_EQ(o.status, 1);
      EXPECT_EQ(kvtest::records("ErrorMessage.txt"),
                (std::vector<std::string>{" Male deficieny abortions:  " + std::to_string(o.aborted11) +
                                              "  Generation:  11 DE Popsize:  50",
                                          " Increase Maxuse of sires - too many aborted instances of LegaliseUseGrouping."}));
    } else {
      o.aborted11 == 275 ? ++ties : ++under;
      ASSERT_EQ(o.status, 0) << o.aborted11 << " of 550 aborted";
      EXPECT_FALSE(kvtest::exists("ErrorMessage.txt"));
      EXPECT_NE(kvtest::slurp("Console.txt").find("View matings in file OutMatings.txt"), std::string::npos);
    }
  }
  EXPECT_GT(ties, 0) << "a seed with exactly half aborted";
  EXPECT_GT(over, 0);
  EXPECT_GT(under, 0);
}

}  // namespace
