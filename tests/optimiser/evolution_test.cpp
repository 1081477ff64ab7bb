// The optimiser's driver through EvolAlgKVcall_ and evolalgkv: the lines of a run and their
// layouts, improvements, print requests, the end of a run and of a frontier point, the
// abort-ratio failure, settings the run rejects, and what every elitist run must show.

#include <atomic>
#include <chrono>
#include <cmath>
#include <regex>
#include <thread>

#include "kovarin.h"
#include "mate_selection/optimiser/evolution.hpp"
#include "runtime/platform.hpp"
#include "optimiser_fixture.hpp"
#include "run_support.hpp"

namespace {

using kvtest::LineHost;
using kvtest::starts_with;
using kvtest::Update;

std::string fixed(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

std::string ints(const char* fmt, long long v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// Fields of a fixed-column line: widths in order.
std::vector<std::string> fields(const std::string& line, const std::vector<int>& widths) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (int w : widths) {
    out.push_back(line.substr(pos, static_cast<std::size_t>(w)));
    pos += static_cast<std::size_t>(w);
  }
  return out;
}

// Regular expression that matches the text literally.
std::string literal_regex(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos) out += '\\';
    out += ch;
  }
  return out;
}

int first_plot(const LineHost& h) {
  for (int k = 0; k < static_cast<int>(h.lines.size()); ++k)
    if (starts_with(h.lines[k], "PlotPoint ")) return k;
  return -1;
}

class Run : public kvtest::OptimiserTest {
 protected:
  LineHost host;
  void SetUp() override {
    OptimiserTest::SetUp();
    kvtest::run_data(6, 12, 12);
  }
  void console_line_mode() { kv::common.ConsoleLineMode = true; }
  // Asks for a stop once `lines` lines matching `prefix` have been seen.
  void stop_after(const std::string& prefix, int lines = 1) {
    auto seen = std::make_shared<int>(0);
    host.on_line = [this, prefix, lines, seen](const std::string& l) {
      if (starts_with(l, prefix) && ++*seen == lines) {
        Update u = Update::current();
        u.stop = 1;
        u.drop();
      }
    };
  }
};

// The first generation is an improvement: a plot point and a progress row with Gen = NewGen
// = 1, in the layouts of the run, from the plan then allocated.
TEST_F(Run, FirstGenerationSendsAPlotPointAndAProgressRow) {
  auto& c = kv::common;
  console_line_mode();
  c.Verbosity = 1;
  std::string plotWant, rowWant;
  int rowAt = -1;
  host.on_line = [&](const std::string& l) {
    if (starts_with(l, "PlotPoint ") && plotWant.empty()) {
      const double half = static_cast<float>(0.5 * c.xAx);
      plotWant = "PlotPoint " + ints("%7lld", 1) + ints("%7lld", 1) + fixed("%12.6f", c.xG) + fixed("%12.6f", half) +
                 fixed("%20.8f", c.BestFitness) + fixed("%10.7f", c.MeanF) + fixed("%10.7f", c.MaxF);
      int sires = 0;
      for (int m = 1; m <= c.nMaleCands; ++m) sires += c.nUSE(m) > 0;
      rowWant = ints("%7lld", 1) + ints("%7lld", 1) + ints("%4lld", sires) + fixed("%9.4f", c.xG) + fixed("%7.4f", half) +
                fixed("%6.2f", c.Deg) + fixed("%7.4f", c.MeanF) + fixed("%6.3f", c.MaxF) + fixed("%11.5f", c.BestFitness) +
                fixed("%7.3f", 0.0) + ints("%8lld", 0);
      rowAt = static_cast<int>(host.lines.size());
      Update u = Update::current();
      u.stop = 1;
      u.drop();
    }
  };
  EvolAlgKVcall_(LineHost::callback);
  ASSERT_GE(host.lines.size(), 4u);
  EXPECT_EQ(host.lines[0], "");
  EXPECT_EQ(host.lines[1], "   Gen NewGen Sires   xG    xAx/2   Deg  MeanF  MaxF     Fitness  Conv% Seconds");
  ASSERT_EQ(rowAt, 3);
  EXPECT_EQ(host.lines[2], plotWant);
  EXPECT_EQ(host.raw[2].size(), 2058u);
  EXPECT_EQ(host.lines[3], rowWant);
  // The stop is read at the start of generation 2, which then ends the run.
  EXPECT_EQ(c.Gen, 2);
  EXPECT_TRUE(host.has("UpdatedOK"));
  EXPECT_FALSE(kvtest::exists("GUIflag"));
}

TEST_F(Run, FitnessFieldsTooWideForTheirColumnsAndOneThatFillsItsColumn) {
  auto& c = kv::common;
  console_line_mode();
  c.Verbosity = 1;
  stop_after("PlotPoint ");
  // Every merit -1234.5 and no coancestry weight: every plan scores exactly -1234.5.
  for (int k = 1; k <= c.nCands; ++k) c.Gcand(k) = -1234.5f;
  c.WtCoancestry = 0;
  EvolAlgKVcall_(LineHost::callback);
  int plot = first_plot(host);
  ASSERT_GE(plot, 0);
  EXPECT_EQ(fields(host.lines[plot + 1], {7, 7, 4, 9, 7, 6, 7, 6, 11})[8], "-1234.50000");
  EXPECT_EQ(fields(host.lines[plot].substr(10), {7, 7, 12, 12, 20})[4], fixed("%20.8f", -1234.5));

  // A limit no plan meets: every plan scores -1.0E20 - xAx/2.
  host.lines.clear();
  host.raw.clear();
  kvtest::run_data(6, 12, 12);
  console_line_mode();
  c.Verbosity = 1;
  c.BalanceStrategy = 1;
  c.TargetCoancestry = -1;
  stop_after("PlotPoint ");
  EvolAlgKVcall_(LineHost::callback);
  plot = first_plot(host);
  ASSERT_GE(plot, 0);
  EXPECT_EQ(fields(host.lines[plot].substr(10), {7, 7, 12, 12, 20})[4], std::string(20, '*'));
  EXPECT_EQ(fields(host.lines[plot + 1], {7, 7, 4, 9, 7, 6, 7, 6, 11})[8], std::string(11, '*'));
  EXPECT_EQ(host.lines[plot + 2], "Warning:  Broken constraint involved. Trying to get a legal solution ...");
}

// No improvement after the first generation (every plan scores 0): the short line at every
// tenth generation only, NewGen counting with Gen.
TEST_F(Run, ShortProgressLineAtEveryPrintIntervalWithoutImprovement) {
  auto& c = kv::common;
  console_line_mode();
  c.Verbosity = 1;
  for (int k = 1; k <= c.nCands; ++k) c.Gcand(k) = 0;
  c.WtCoancestry = 0;
  stop_after(ints("%7lld", 30));
  EvolAlgKVcall_(LineHost::callback);
  std::vector<std::string> shortLines;
  for (const auto& l : host.lines)
    if (l.size() == 7 + 7 + 50 + 7 + 8 && l.substr(14, 50) == std::string(50, ' ')) shortLines.push_back(l.substr(0, 14));
  EXPECT_EQ(shortLines, (std::vector<std::string>{"     10     10", "     20     20", "     30     30"}));
  EXPECT_EQ(host.count("PlotPoint "), 1);
  EXPECT_EQ(c.Gen, 31);
}

// A frontier point: no handshake, no header, plot point or progress row; the short lines and
// the point's line; it stops at its generation limit in console-line mode too.
TEST_F(Run, FrontierPointSendsOnlyItsOwnLines) {
  auto& c = kv::common;
  auto& fb = kv::frontb;
  console_line_mode();
  c.InFrontier = 1;
  c.BalanceStrategy = -3;
  fb.FrontAttempt = 3;
  fb.MaxGenFrontier = 25;
  Update u = Update::current();
  u.stop = 1;
  u.drop();
  c.Verbosity = 0;
  kv::evolalgkv(LineHost::callback);
  EXPECT_EQ(host.lines, (std::vector<std::string>{" Frontier point attempt #   3   Frontier point generations:  25"}));
  EXPECT_TRUE(kvtest::exists("GUIflag")) << "a frontier point does not look at the host's files";
  EXPECT_EQ(c.Gen, 25);
  // The best plan is left allocated and in GoodFit.
  long long sires = 0, dams = 0;
  for (int k = 1; k <= c.nCands; ++k) {
    EXPECT_EQ(c.nUSE(k), c.GoodFit(k));
    (k <= c.nMaleCands ? sires : dams) += c.nUSE(k);
  }
  EXPECT_EQ(sires, c.Matings);
  EXPECT_EQ(dams, c.Matings);

  // The short line at every PrintInterval-th generation, improvements (generation 1) too.
  host.lines.clear();
  c.Verbosity = 1;
  c.PrintInterval = 1;
  fb.MaxGenFrontier = 5;
  kv::evolalgkv(LineHost::callback);
  std::vector<std::string> want;
  for (int g = 1; g <= 5; ++g) want.push_back(ints("%7lld", g) + ints("%7lld", g));
  std::vector<std::string> got;
  for (const auto& l : host.lines)
    if (l.size() == 79) got.push_back(l.substr(0, 14));
  EXPECT_EQ(got, want);
  EXPECT_EQ(host.lines.back(), " Frontier point attempt #   3   Frontier point generations:   5");
  EXPECT_EQ(host.count("PlotPoint "), 0);
  EXPECT_EQ(host.count("   Gen NewGen"), 0);
  c.InFrontier = 0;
}

// The best member's genes, one line each, before the plot point of its improvement; the
// plan allocated from it holds the same uses and keys.
TEST_F(Run, CandidateLinesAtEveryImprovementAboveVerbosityTwo) {
  auto& c = kv::common;
  console_line_mode();
  c.Verbosity = 3;
  std::vector<int> uses, keys;
  host.on_line = [&](const std::string& l) {
    if (starts_with(l, "PlotPoint ") && uses.empty()) {
      for (int k = 1; k <= c.nCands; ++k) uses.push_back(c.nUSE(k));
      for (int k = 1; k <= c.Matings; ++k) keys.push_back(c.xmateallocate(k));
      Update u = Update::current();
      u.stop = 1;
      u.drop();
    }
  };
  EvolAlgKVcall_(LineHost::callback);
  ASSERT_EQ(host.lines[0], "    EA: Mate selection solutions ...");
  const int plot = first_plot(host);
  ASSERT_GT(plot, c.nCands + c.Matings);
  const int first = plot - c.nCands - c.Matings;
  for (int m = 1; m <= c.nMaleCands; ++m)
    EXPECT_EQ(host.lines[first + m - 1], ints("%7lld", m) + ints("%18lld", m) + ints("%6lld", uses[m - 1]));
  for (int f = 1; f <= c.nFemaleCands; ++f)
    EXPECT_EQ(host.lines[first + c.nMaleCands + f - 1],
              ints("%7lld", f) + ints("%18lld", c.nMaleCands + f) + ints("%6lld", uses[c.nMaleCands + f - 1]));
  for (int k = 1; k <= c.Matings; ++k) EXPECT_EQ(host.lines[first + c.nCands + k - 1], ints("%20lld", keys[k - 1]));
  EXPECT_EQ(host.raw[first].size(), 2048u);
}

TEST_F(Run, PrintRequestIsServedAtTheEndOfItsGeneration) {
  auto& c = kv::common;
  console_line_mode();
  c.Verbosity = 2;
  int phase = 0;
  host.on_line = [&](const std::string& l) {
    if (phase == 0 && starts_with(l, "PlotPoint ")) {
      Update u = Update::current();
      u.print = 1;
      u.drop();
      phase = 1;
    } else if (phase == 1 && l == "PrintedOK") {
      EXPECT_EQ(kv::common.PrintNowRequest, 1) << "cleared after the answer";
      Update u = Update::current();
      u.stop = 1;
      u.print = 1;  // together with the stop: not served on its own
      u.drop();
      phase = 2;
    }
  };
  EvolAlgKVcall_(LineHost::callback);
  const int updated = host.find("UpdatedOK");
  ASSERT_GE(updated, 0);
  const std::vector<std::string> print = {"Preparing current mating list ...", "Getting backup sires and printing ...",
                                          "View matings in file OutMatings.txt", "PrintedOK"};
  const int at = host.find(print[0], updated);
  ASSERT_GT(at, updated);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(host.lines[at + k], print[k]);
  EXPECT_EQ(host.count("PrintedOK"), 1);
  // The end of the run: the stop line and the reports, without an answer.
  const std::vector<std::string> tail = {"UpdatedOK", "Stopped - Main run completed", "Getting backup sires and printing ...",
                                         "View matings in file OutMatings.txt"};
  ASSERT_GE(host.lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(host.lines.end() - 4, host.lines.end()), tail);
  EXPECT_EQ(c.PrintNowRequest, 0) << "a print request cancelled by the stop is dropped with it";
}

// A request left by the intake is served by the next optimiser call, a frontier point too.
TEST_F(Run, PendingPrintRequestIsServedByAFrontierPoint) {
  auto& c = kv::common;
  c.InFrontier = 1;
  c.BalanceStrategy = -2;
  c.PrintNowRequest = 1;
  c.Verbosity = 0;
  kv::frontb.MaxGenFrontier = 3;
  kv::evolalgkv(nullptr);
  EXPECT_EQ(kvtest::records("Console.txt"),
            (std::vector<std::string>{" Getting backup sires and printing ...", " View matings in file OutMatings.txt",
                                      " PrintedOK", kvtest::msg_record(" Frontier point attempt #   1   Frontier point generations:   3")}));
  EXPECT_EQ(c.PrintNowRequest, 0);
  c.InFrontier = 0;
}

// More than half of all vectors since the start aborted after generation 10: two records on
// the console, in "ErrorMessage.txt" and on standard output, no stop message.
TEST_F(Run, AbortRatioFailureEndsTheProcess) {
  auto& c = kv::common;
  kv::release_shared_arrays();
  kvtest::make_candidates(2, 4, 4);
  kvtest::make_groups(2, 2, {1, 2}, {1, 1, 2, 2}, {{1, 0}, {0, 1}});
  for (int k = 3; k <= 6; ++k) c.maxuse(k) = 1;  // every female has one mating
  c.MaxuseMaleGroup(1) = 1;  // female group 1 (two matings) is fixed on male group 1: every repair fails
  c.PrintInterval = 1000;
  kv::frontb.nFitImprovements = 1;
  kv::frontb.MaxGen = 1000;
  kv::DataPath = "./";
  EXPECT_EQ(kvtest::main_run_in_child(true), 1);
  const std::string r1 = " Male deficieny abortions:  600  Generation:  11 DE Popsize:  50";
  const std::string r2 = " Increase Maxuse of sires - too many aborted instances of LegaliseUseGrouping.";
  EXPECT_EQ(kvtest::records("ErrorMessage.txt"), (std::vector<std::string>{r1, r2}));
  EXPECT_EQ(kvtest::slurp("stdout.txt"), r1 + "\n" + r2 + "\n");
  EXPECT_EQ(kvtest::slurp("stderr.txt"), "") << "no stop message";
  const auto con = kvtest::records("Console.txt");
  ASSERT_EQ(con.size(), 550u + 2u);  // the abort lines of generations 1..11 and the two records
  EXPECT_EQ(con[0], kvtest::msg_record(" Male deficieny abort No.:  51"));
  EXPECT_EQ(con[549], kvtest::msg_record(" Male deficieny abort No.:  600"));
  EXPECT_EQ(con[550], kvtest::msg_record(r1));
  EXPECT_EQ(con[551], kvtest::msg_record(r2));
}

// Settings the run cannot work with stop the process before anything is drawn.
TEST_F(Run, IntervalAndFitSettingsOutsideTheirRangeStopBeforeTheFirstGeneration) {
  struct Case {
    int printInterval, nFit;
    const char* message;
  } cases[] = {
      {0, 10, "Kovarin: PrintInterval (IntSet 9) must be at least 1: 0"},
      {-5, 10, "Kovarin: PrintInterval (IntSet 9) must be at least 1: -5"},
      {10, 0, "Kovarin: nFitImprovements (IntSet 13) must be 1 to 1000: 0"},
      {10, 1001, "Kovarin: nFitImprovements (IntSet 13) must be 1 to 1000: 1001"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.message);
    std::filesystem::remove("ErrorMessage.txt");
    kv::common.PrintInterval = k.printInterval;
    kv::frontb.nFitImprovements = k.nFit;
    kv::common.Verbosity = 3;
    std::string pattern = literal_regex(k.message);
    pattern.insert(0, 1, '^');
    pattern.append("\n$");
    EXPECT_EXIT(kv::evolalgkv(nullptr), ::testing::ExitedWithCode(1), pattern);
    EXPECT_EQ(kvtest::records("ErrorMessage.txt"), (std::vector<std::string>{std::string(" ") + k.message}));
    EXPECT_FALSE(kvtest::exists("Console.txt"));
  }
  // The limits themselves are accepted.
  kv::common.PrintInterval = 1;
  kv::frontb.nFitImprovements = 1000;
  kv::common.Verbosity = 0;
  kv::frontb.MaxGen = 5;
  kv::frontb.MinGen = 0;
  kv::evolalgkv(nullptr);
  EXPECT_EQ(kv::common.Gen, 5);
}

// ---- properties of every run ---------------------------------------------------------------

struct RunCase {
  const char* name;
  bool groups, moet;
  int strategy;
};

class RunProperties : public Run, public ::testing::WithParamInterface<RunCase> {};

// Within one run segment the best never falls; the final plan keeps every use limit, sums to
// the matings and, with groups, follows the permissions; the same seed gives the same files.
TEST_P(RunProperties, BestNeverFallsAndTheFinalPlanIsLegal) {
  const RunCase& k = GetParam();
  auto setup = [&] {
    kvtest::run_data(8, 16, 14, 5);
    auto& c = kv::common;
    c.BalanceStrategy = k.strategy;
    c.TargetDegrees = 10;
    c.UseMOET = k.moet ? 1 : 0;
    c.Verbosity = 1;
    c.PrintInterval = 7;
    if (k.groups) {
      kvtest::make_groups(2, 2, {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2}, {{1, 1}, {0, 1}});
    }
  };
  // A still clock, so that the seconds column cannot tell the two runs apart.
  kv::set_cpu_clock([] { return 0.0f; });
  setup();
  kv::random_seed_all(99);
  kv::evolalgkv(nullptr);
  auto& c = kv::common;
  const std::string first = kvtest::slurp("Console.txt");
  // The progress rows: fitness never falls.
  double last = -1e300;
  int rows = 0;
  const std::regex progress("^ [ 0-9]{14} *[0-9]+ ");
  for (const auto& r : kvtest::records("Console.txt")) {
    if (!std::regex_search(r, progress)) continue;
    const double f = std::stod(r.substr(1 + 7 + 7 + 4 + 9 + 7 + 6 + 7 + 6, 11));
    EXPECT_GE(f, last) << r;
    last = f;
    ++rows;
  }
  EXPECT_GE(rows, 2);
  EXPECT_GT(c.Gen, 1);
  // The plan.
  long long sires = 0, dams = 0;
  for (int k2 = 1; k2 <= c.nCands; ++k2) {
    const int u = c.nUSE(k2);
    EXPECT_GE(u, c.abs_minuse(k2));
    EXPECT_LE(u, c.maxuse(k2));
    EXPECT_TRUE(u == 0 || u >= c.minuse(k2) || u == c.abs_minuse(k2));
    (k2 <= c.nMaleCands ? sires : dams) += u;
  }
  EXPECT_EQ(dams, c.Matings);
  int damsUsed = 0;
  for (int f = 1; f <= c.nFemaleCands; ++f) damsUsed += c.nUSE(c.nMaleCands + f) > 0;
  EXPECT_EQ(sires, k.moet ? damsUsed : c.Matings);
  std::vector<int> perSire(c.nMaleCands + 1, 0), perDam(c.nFemaleCands + 1, 0);
  for (int j = 1; j <= c.Matings; ++j) {
    ASSERT_GE(c.Selsire(j), 1);
    ASSERT_GE(c.Seldam(j), 1);
    if (!k.moet) perSire[c.Selsire(j)] += 1;
    perDam[c.Seldam(j)] += 1;
    if (k.groups) {
      EXPECT_EQ(c.MatePermit(c.GroupBelongMale(c.Selsire(j)), c.GroupBelongFemale(c.Seldam(j))), 1) << j;
    }
  }
  for (int f = 1; f <= c.nFemaleCands; ++f) EXPECT_EQ(perDam[f], c.nUSE(c.nMaleCands + f));
  if (!k.moet) {
    for (int m = 1; m <= c.nMaleCands; ++m) EXPECT_EQ(perSire[m], c.nUSE(m));
  }
  for (int g = 1; g <= c.nCands; ++g) EXPECT_EQ(c.GoodFit(g), c.nUSE(g));
  // The same seed, the same run.
  std::filesystem::remove("Console.txt");
  setup();
  kv::random_seed_all(99);
  kv::evolalgkv(nullptr);
  kv::set_cpu_clock(nullptr);
  EXPECT_EQ(kvtest::slurp("Console.txt"), first);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunProperties,
                         ::testing::Values(RunCase{"plain", false, false, 0}, RunCase{"embryo", false, true, 0},
                                           RunCase{"groups", true, false, 0}, RunCase{"projection", false, false, 5},
                                           RunCase{"angle_limit", true, false, 3}),
                         [](const ::testing::TestParamInfo<RunCase>& i) { return std::string(i.param.name); });

// ---- the hold-back of NewGen ---------------------------------------------------------------

// A best plan that breaks a hard limit holds NewGen at 0 at Verbosity 1, so that MaxGen never
// stops the run (the host does, from another thread); at Verbosity 0 the run stops at MaxGen.
TEST_F(Run, BrokenLimitHoldsTheRunSegmentAtItsStart) {
  auto& c = kv::common;
  auto& fb = kv::frontb;
  auto setup = [&](int verbosity) {
    kvtest::run_data(6, 12, 12);
    c.BalanceStrategy = 1;
    c.TargetCoancestry = -1;  // no plan meets it
    c.Verbosity = verbosity;
    c.PrintInterval = 5;
    fb.MinGen = 5;
    fb.MaxGen = 20;
  };
  setup(0);
  kv::evolalgkv(nullptr);
  EXPECT_EQ(c.Gen, 20);
  EXPECT_EQ(c.NewGen, 20);

  std::filesystem::remove("Console.txt");
  setup(1);
  Update stop = Update::current();
  stop.stop = 1;
  std::atomic<bool> done{false};
  std::thread hostThread([&] {
    // Once generation 200 has shown its line, ask for a stop (after 30 seconds in any case).
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < give_up) {
      if (kvtest::slurp("Console.txt").find("\n     200      1") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop.drop();
  });
  kv::evolalgkv(nullptr);
  done = true;
  hostThread.join();
  EXPECT_GT(c.Gen, 200);
  EXPECT_EQ(c.NewGen, 0);
  const std::string log = kvtest::slurp("Console.txt");
  EXPECT_EQ(log.find("Stop criterion met"), std::string::npos);
  EXPECT_NE(log.find("\n     200      1"), std::string::npos) << "every generation is the first of a segment";
}

// A frontier point has no host to stop it: when no plan meets a hard limit its held-back
// generations count towards its limit, and the point ends there with its line.
TEST_F(Run, FrontierPointWithoutALegalPlanEndsAtItsLimit) {
  auto& c = kv::common;
  auto& fb = kv::frontb;
  console_line_mode();
  c.BalanceStrategy = 1;
  c.TargetCoancestry = -1;  // no plan meets it
  c.Verbosity = 1;
  c.PrintInterval = 1000;
  c.InFrontier = 1;
  fb.FrontAttempt = 2;
  fb.MaxGenFrontier = 30;
  EXPECT_EXIT(
      {
        alarm(60);  // a point that never ends fails the test instead of hanging it
        kv::evolalgkv(LineHost::callback);
        std::exit(c.Gen == 30 && c.NewGen == 0 && host.lines.back() == " Frontier point attempt #   2   Frontier point generations:   0" ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  c.InFrontier = 0;
}

}  // namespace

namespace {

// The best vector and the convergence history outlive a run but not the data set: the release
// frees both, and the next data set's run makes them again at its own size.
TEST_F(Run, ReleaseFreesTheBestVectorAndTheHistory) {
  auto& c = kv::common;
  c.Verbosity = 0;
  kv::frontb.MaxGen = 30;
  kv::evolalgkv(nullptr);
  ASSERT_TRUE(c.GoodFit.allocated());
  EXPECT_EQ(c.GoodFit.size(), c.nGenes);
  ASSERT_TRUE(c.Asymptote_data.allocated());
  DeAllocate_();
  EXPECT_FALSE(c.GoodFit.allocated());
  EXPECT_FALSE(c.Asymptote_data.allocated());
  kvtest::run_data(5, 9, 9);
  c.Verbosity = 0;
  kv::frontb.MaxGen = 30;
  kv::evolalgkv(nullptr);
  EXPECT_EQ(c.GoodFit.size(), 5 + 9 + 9);
  // The plan left allocated is the best vector's.
  for (int k = 1; k <= c.nCands; ++k) EXPECT_EQ(c.GoodFit(k), c.nUSE(k)) << k;
}

}  // namespace
