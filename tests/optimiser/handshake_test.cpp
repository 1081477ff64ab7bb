// The run's handshake with its host through the real export: in console-line mode the host's
// callback drops "Update.txt" and "GUIflag" at a chosen line and sees exactly what follows; in
// log mode the files wait for the first generation.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "kovarin.h"
#include "mate_selection/reports/histograms.hpp"
#include "mate_selection/optimiser/evolution.hpp"
#include "runtime/platform.hpp"
#include "optimiser_fixture.hpp"
#include "run_support.hpp"

namespace {

using kvtest::LineHost;
using kvtest::starts_with;
using kvtest::Update;

// Names of the traits, markers and alleles for the reports of a run whose data set gained
// traits or markers after it was built.
void report_names() {
  auto& c = kv::common;
  c.TraitName.deallocate();
  c.MarkerName.deallocate();
  c.AlleleName.deallocate();
  c.TraitName.allocate(1, c.nTraits);
  c.MarkerName.allocate(1, c.nMarkers);
  c.AlleleName.allocate(1, c.nMarkers, 1, std::max(1, c.maxAlleles));
  for (int t = 1; t <= c.nTraits; ++t) c.TraitName(t) = "Trait";
  for (int m = 1; m <= c.nMarkers; ++m) {
    c.MarkerName(m) = "Marker";
    for (int a = 1; a <= c.maxAlleles; ++a) c.AlleleName(m, a) = a == 1 ? "A" : "B";
  }
}

// The handshake's waits, in seconds, as the library asked for them: the tests follow the
// retries without spending the time.
std::vector<int>& waits() {
  static std::vector<int> w;
  return w;
}
void recording_sleeper(int seconds) { waits().push_back(seconds); }

class Handshake : public kvtest::OptimiserTest {
 protected:
  LineHost host;
  void SetUp() override {
    OptimiserTest::SetUp();
    kvtest::run_data(6, 12, 12);
    kv::common.ConsoleLineMode = true;
    kv::common.Verbosity = 1;
    waits().clear();
    kv::set_sleeper(recording_sleeper);
  }
  void TearDown() override {
    kv::set_sleeper(nullptr);
    OptimiserTest::TearDown();
  }
  // Every plan scores 0: no improvement after the first generation, so that the short line
  // of every tenth generation is sent.
  void flat_fitness() {
    auto& c = kv::common;
    for (int k = 1; k <= c.nCands; ++k) c.Gcand(k) = 0;
    c.WtCoancestry = 0;
  }
  // The update at the first plot point (generation 1), a stop at the line of generation 10.
  void script(const Update& first) {
    auto step = std::make_shared<int>(0);
    host.on_line = [this, first, step](const std::string& l) {
      if (*step == 0 && starts_with(l, "PlotPoint ")) {
        first.drop();
        *step = 1;
      } else if (*step == 1 && starts_with(l, "     10 ")) {
        Update u = Update::current();
        u.stop = 1;
        u.drop();
        *step = 2;
      }
    };
  }
  int echoes() const {
    int n = 0;
    for (const auto& l : host.lines) n += l.size() > 1 && l[0] == ' ' && (std::isdigit(l[1]) || l[1] == '-');
    return n;
  }
};

TEST_F(Handshake, FlagWithoutTheUpdateFileIsLeftForTheNextGeneration) {
  flat_fitness();
  int step = 0;
  host.on_line = [&](const std::string& l) {
    if (step == 0 && starts_with(l, "PlotPoint ")) {
      kvtest::write_file("GUIflag", "");
      step = 1;
    } else if (step == 1 && starts_with(l, "     10     10")) {
      EXPECT_TRUE(kvtest::exists("GUIflag"));
      EXPECT_EQ(host.count("UpdatedOK"), 0);
      Update u = Update::current();
      u.stop = 1;
      kvtest::write_file("Update.txt", u.text());  // the flag is already there
      step = 2;
    }
  };
  EvolAlgKVcall_(LineHost::callback);
  EXPECT_EQ(step, 2);
  EXPECT_EQ(kv::common.Gen, 11);
  EXPECT_EQ(host.count("UpdatedOK"), 1);
  EXPECT_FALSE(kvtest::exists("GUIflag"));
  EXPECT_TRUE(kvtest::exists("Update.txt")) << "the library keeps the file";
}

// Each case changes the settings at generation 2; a stop follows at generation 11.
struct UpdateCase {
  const char* name;
  std::function<void(Update&)> change;
  std::vector<std::string> echoes;  // in order
  bool restart;
  std::function<void()> check;
};

void PrintTo(const UpdateCase& k, std::ostream* os) { *os << k.name; }

class HandshakeUpdates : public Handshake, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(HandshakeUpdates, ChangesEchoesAndRestart) {
  const UpdateCase& k = GetParam();
  Update u = Update::current();
  k.change(u);
  script(u);
  EvolAlgKVcall_(LineHost::callback);
  auto& c = kv::common;
  EXPECT_EQ(host.count("UpdatedOK"), 2);
  std::vector<std::string> echo;
  for (const auto& l : host.lines)
    if (l.size() > 1 && l[0] == ' ' && (std::isdigit(static_cast<unsigned char>(l[1])) || l[1] == '-')) echo.push_back(l);
  EXPECT_EQ(echo, k.echoes);
  EXPECT_EQ(host.count("Changing goalposts ..."), k.restart ? 1 : 0);
  EXPECT_EQ(host.count("Changing goalposts (Frontier"), 0);
  // The update is read at generation 2; after a restart NewGen counts from 1 there.
  EXPECT_EQ(c.Gen, 11);
  EXPECT_EQ(c.NewGen, k.restart ? 10 : 11);
  if (k.restart) {
    // The restart's first generation is an improvement whatever the fitness does.
    const int at = host.find("Changing goalposts ...");
    bool plotAfter = false;
    for (int j = at; j < static_cast<int>(host.lines.size()) && !plotAfter; ++j)
      plotAfter = starts_with(host.lines[j], "PlotPoint       2      1");
    EXPECT_TRUE(plotAfter);
  }
  if (k.check) k.check();
}

const kv::commonbits& C() { return kv::common; }

INSTANTIATE_TEST_SUITE_P(
    Cases, HandshakeUpdates,
    ::testing::Values(
        UpdateCase{"same_settings", [](Update&) {}, {}, false, [] { EXPECT_EQ(C().BalanceStrategy, 0); }},
        UpdateCase{"weight_under_strategy_0", [](Update& u) { u.wt = -5; }, {" -20.0000000 -5.00000000"}, true,
                   [] { EXPECT_EQ(C().WtCoancestry, -5.0f); }},
        UpdateCase{"weight_ignored_under_strategy_3",
                   [](Update& u) {
                     u.strategy = 3;
                     u.wt = -5;
                   },
                   {}, true,
                   [] {
                     EXPECT_EQ(C().BalanceStrategy, 3);
                     EXPECT_EQ(C().WtCoancestry, -20.0f);
                   }},
        UpdateCase{"target_degrees_0_becomes_negative", [](Update& u) { u.targetDeg = 0; }, {" 30.0000000 -9.99999975E-06"},
                   true, [] { EXPECT_EQ(C().TargetDegrees, -1.0e-5f); }},
        UpdateCase{"target_degrees_limited_to_89_9", [](Update& u) { u.targetDeg = 95; }, {" 30.0000000 89.9000015"}, true,
                   [] { EXPECT_EQ(C().TargetDegrees, 89.9f); }},
        UpdateCase{"difference_within_a_millionth_is_no_change", [](Update& u) { u.targetCoan += 5.0e-7f; }, {}, false, nullptr},
        UpdateCase{"four_real_settings",
                   [](Update& u) {
                     u.targetCoan = 0.125f;
                     u.wtMeanF = -3;
                     u.maxFThreshold = 0.25f;
                     u.maxFWeight = -2;
                   },
                   {" 0.00000000E+00 0.125000000", " 0.00000000E+00 -3.00000000", " 0.00000000E+00 0.250000000",
                    " 0.00000000E+00 -2.00000000"},
                   true,
                   [] {
                     EXPECT_EQ(C().TargetCoancestry, 0.125f);
                     EXPECT_EQ(C().WtProgenyMeanF, -3.0f);
                     EXPECT_EQ(C().MaxFThreshold, 0.25f);
                     EXPECT_EQ(C().MaxFWeight, -2.0f);
                   }},
        UpdateCase{"stop_settings_are_taken_silently",
                   [](Update& u) {
                     u.conv = 97.5f;
                     u.noChange = 12;
                     u.minGenConv = 7;
                     u.minGen = 8;
                     u.maxGen = 9000;
                   },
                   {}, false,
                   [] {
                     EXPECT_EQ(C().ConvCriterion, 97.5f);
                     EXPECT_EQ(C().NoChangeCriterion, 12.0f);
                     EXPECT_EQ(kv::frontb.MinGenConv, 7);
                     EXPECT_EQ(kv::frontb.MinGen, 8);
                     EXPECT_EQ(kv::frontb.MaxGen, 9000);
                   }},
        UpdateCase{"controls_restart_even_unchanged", [](Update& u) { u.controls = 1; }, {}, true,
                   [] { EXPECT_EQ(C().NoMarkerWts, 1); }},
        UpdateCase{"print_request_only_when_1", [](Update& u) { u.print = 2; }, {}, false,
                   [] { EXPECT_EQ(C().PrintNowRequest, 0); }}),
    [](const ::testing::TestParamInfo<UpdateCase>& i) { return std::string(i.param.name); });

// A stop in the same file as a change: the values are taken, but the run is not restarted
// and ends after this generation.
TEST_F(Handshake, StopWithChangesTakesTheValuesWithoutARestart) {
  auto& c = kv::common;
  for (bool controls : {false, true}) {
    SCOPED_TRACE(controls ? "with controls" : "weight");
    host.lines.clear();
    std::filesystem::remove("GUIflag");
    c.WtCoancestry = -20;
    Update u = Update::current();
    u.wt = -4;
    u.controls = controls ? 1 : 0;
    u.stop = 1;
    int gen = 0;
    host.on_line = [&](const std::string& l) {
      if (gen == 0 && starts_with(l, "PlotPoint ")) {
        u.drop();
        gen = 1;
      }
    };
    EvolAlgKVcall_(LineHost::callback);
    EXPECT_EQ(c.WtCoancestry, -4.0f);
    EXPECT_EQ(c.Gen, 2);
    EXPECT_EQ(c.NewGen, 2) << "NewGen keeps counting";
    EXPECT_EQ(host.count("Changing goalposts"), 0);
    EXPECT_EQ(host.count("Trait and/or marker distribution control updated"), controls ? 1 : 0);
    EXPECT_TRUE(host.has(" -20.0000000 -4.00000000"));
    EXPECT_EQ(host.count("UpdatedOK"), 1);
  }
}

// A box that the plans have outgrown is widened at the restart, and the frontier table is
// sent whatever the weeding found.
TEST_F(Handshake, RestartWidensTheBoxToThePlansMetOutsideIt) {
  auto& c = kv::common;
  auto& fb = kv::frontb;
  c.FrGHi = 1;  // every plan has more gain than the box holds
  fb.nFront = 2;
  fb.Front(1, 1) = 0;
  fb.Front(1, 2) = 0;
  fb.Front(1, 4) = 1;
  fb.Front(1, 5) = 1;
  fb.Front(2, 1) = 90;
  fb.Front(2, 2) = 89.9f;
  fb.Front(2, 4) = 0;
  fb.Front(2, 5) = 0;
  Update u = Update::current();
  u.wt = -10;
  float seen = 0;
  int step = 0;
  host.on_line = [&](const std::string& l) {
    if (step == 0 && starts_with(l, "PlotPoint ")) {
      u.drop();
      step = 1;
    } else if (step == 1 && l == "UpdatedOK") {
      Update::drop_stop();
      step = 2;
    } else if (step == 1 && starts_with(l, "PlotFront ")) {
      seen = c.FrGHi;
    }
  };
  EvolAlgKVcall_(LineHost::callback);
  EXPECT_EQ(host.count("Changing goalposts (Frontier boundaries adjusted - Fitness may change)..."), 1);
  EXPECT_GT(c.FrGHi, 1.0f);
  EXPECT_GT(seen, 1.0f) << "the table is sent after the box has grown";
  const int at = host.find("Changing goalposts (Frontier boundaries adjusted - Fitness may change)...");
  ASSERT_GT(at, 1);
  EXPECT_TRUE(starts_with(host.lines[at - 1], "PlotFront ")) << "the table comes before the message";
  fb.nFront = 0;
}

// Marker control rows keep their weights in the marker weight array; rows switched off lose
// their weight; without any weight the marker rows stay out of the fitness.
TEST_F(Handshake, ControlRowsAndMarkerWeights) {
  auto& c = kv::common;
  c.nTraits = 1;
  c.nMarkers = 1;
  c.maxAlleles = 2;
  c.nMarkerTerms = 5;
  const int rows = 6;
  for (auto* a : {&c.TCinvoked, &c.TCtype, &c.nAlleles}) a->deallocate();
  for (auto* a : {&c.TCweight, &c.TCvalue1, &c.TCvalue2, &c.TCvalue3}) a->deallocate();
  c.EBV.deallocate();
  c.AlleleProb.deallocate();
  c.MarkerWt.deallocate();
  c.M_A.deallocate();
  c.TCinvoked.allocate(1, rows);
  c.TCtype.allocate(1, rows);
  c.TCweight.allocate(1, rows);
  c.TCvalue1.allocate(1, rows);
  c.TCvalue2.allocate(1, rows);
  c.TCvalue3.allocate(1, rows);
  c.nAlleles.allocate(1, 1);
  c.nAlleles(1) = 2;
  c.MarkerWt.allocate(1, 1, 0, 2, 0, 2);
  c.MarkerWt(1, 2, 2) = 0.5f;  // the host's genotype weight of pair (2, 2)
  c.M_A.allocate(0, 2, 1, rows);
  c.M_A(0, 2) = 1;
  c.M_A(1, 2) = 1;
  c.M_A(2, 2) = 999;
  for (int a = 1, row = 3; a <= 2; ++a)
    for (int b = 1; b <= 2; ++b, ++row) {
      c.M_A(0, row) = 1;
      c.M_A(1, row) = a;
      c.M_A(2, row) = b;
    }
  c.EBV.allocate(-6, c.nCands, 0, 1);
  c.EBV(-4, 1) = 10;
  for (int k = 1; k <= c.nCands; ++k) c.EBV(k, 1) = static_cast<float>(k % 5);
  c.AlleleProb.allocate(-2, c.nCands, 1, 1, 1, 2);
  for (int k = 1; k <= c.nCands; ++k) {
    c.AlleleProb(k, 1, 1) = (k % 3) / 2.0f;
    c.AlleleProb(k, 1, 2) = 1 - c.AlleleProb(k, 1, 1);
  }
  c.NoMarkerWts = 1;
  report_names();
  kv::histogramsprepare();
  Update first = Update::current();
  first.controls = 1;
  first.rows = {"1 1 0.5 0 0 0",   // trait
                "0 1 0.7 1 2 3",   // whole marker, off: weight 0
                "1 2 0.3 0 0 0",   // (1, 1)
                "1 2 0.5 0 0 0",   // (1, 2)
                "0 2 0.9 0 0 0",   // (2, 1), off
                "1 3 0.5 0 0 0"};  // (2, 2): the weight it had
  Update second = Update::current();
  second.controls = 1;
  second.rows = {"0 1 0 0 0 0", "0 1 0 0 0 0", "1 2 0 0 0 0", "0 2 0.5 0 0 0", "0 2 0 0 0 0", "1 3 1.0e-6 0 0 0"};
  second.stop = 1;
  int step = 0;
  std::vector<std::string> firstEchoes;
  host.on_line = [&](const std::string& l) {
    if (step == 0 && starts_with(l, "PlotPoint ")) {
      first.drop();
      step = 1;
    } else if (step == 1 && l == "UpdatedOK") {
      EXPECT_EQ(c.NoMarkerWts, 0);
      EXPECT_EQ(c.TCinvoked(1), 1);
      EXPECT_EQ(c.TCtype(6), 3);
      EXPECT_EQ(c.TCweight(2), 0.0f) << "a row switched off loses its weight";
      EXPECT_EQ(c.TCvalue3(2), 3.0f);
      EXPECT_EQ(c.TCweight(5), 0.0f);
      EXPECT_EQ(c.MarkerWt(1, 0, 0), 0.0f);
      EXPECT_EQ(c.MarkerWt(1, 1, 1), 0.3f);
      EXPECT_EQ(c.MarkerWt(1, 1, 2), 0.5f);
      EXPECT_EQ(c.MarkerWt(1, 2, 2), 0.5f);
      second.drop();
      step = 2;
    }
  };
  EvolAlgKVcall_(LineHost::callback);
  ASSERT_EQ(step, 2);
  const int updated = host.find("Trait and/or marker distribution control updated");
  ASSERT_GE(updated, 0);
  // Echoes of the marker weights only, in row order: (1, 1) and (1, 2) of the first file; then
  // (1, 1) and (1, 2) back to 0 and (2, 2) to 1e-6 in the second.
  std::vector<std::string> echo;
  for (const auto& l : host.lines)
    if (l.size() > 1 && l[0] == ' ' && (std::isdigit(static_cast<unsigned char>(l[1])) || l[1] == '-')) echo.push_back(l);
  EXPECT_EQ(echo, (std::vector<std::string>{" 0.00000000E+00 0.300000012", " 0.00000000E+00 0.500000000", " 0.300000012 0.00000000E+00",
                                            " 0.500000000 0.00000000E+00", " 0.500000000 9.99999997E-07"}));
  EXPECT_EQ(c.NoMarkerWts, 1) << "weights of 1e-5 or less count as none";
  EXPECT_EQ(c.MarkerWt(1, 2, 2), 1.0e-6f);
}

// In log mode the files that wait before the run are read at its first generation; a lowered
// MaxGen takes effect at the stop rules of the same generation and later checks, and a MinGen
// above it at the first check at or after MinGen.
TEST_F(Handshake, LoweredMaxGenStopsAtTheNextStopCheck) {
  struct Case {
    int printInterval, maxGen, gen, minGen;
  } cases[] = {{1, 1, 1, 0}, {1, 3, 3, 0}, {10, 3, 10, 0}, {10, 50, 100, 100}, {7, 50, 105, 100}};
  auto& c = kv::common;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.maxGen);
    kvtest::run_data(6, 12, 12);
    flat_fitness();
    c.Verbosity = 0;
    c.PrintInterval = k.printInterval;
    kv::frontb.MinGen = k.minGen;
    Update u = Update::current();
    u.maxGen = k.maxGen;
    u.drop();
    std::filesystem::remove("Console.txt");
    EvolAlgKVcall_(nullptr);
    EXPECT_EQ(c.Gen, k.gen);
    EXPECT_EQ(kv::frontb.MaxGen, k.maxGen);
    EXPECT_EQ(kvtest::records("Console.txt"),
              (std::vector<std::string>{" UpdatedOK", " Getting backup sires and printing ...",
                                        " View matings in file OutMatings.txt"}));
  }
}

// Records that cannot be read leave their values; the other records are read.
TEST_F(Handshake, MalformedRecordsKeepTheirValues) {
  auto& c = kv::common;
  c.ConsoleLineMode = false;
  c.Verbosity = 0;
  Update u = Update::current();
  u.stop = 1;
  std::string text = u.text();
  text[0] = 'x';                                // record 1: "x" is no integer
  text[text.find("-20 WtCoancestry") + 2] = 'e';  // record 2: "-2e" is no real
  const std::size_t maxGen = text.find("200 MaxGen");
  text[maxGen] = '0';  // record 12: "077", read
  text[maxGen + 1] = '7';
  text[maxGen + 2] = '7';
  kvtest::write_file("Update.txt", text);
  kvtest::write_file("GUIflag", "");
  EvolAlgKVcall_(nullptr);
  EXPECT_EQ(c.Gen, 1);
  EXPECT_EQ(c.BalanceStrategy, 0);
  EXPECT_EQ(c.WtCoancestry, -20.0f);
  EXPECT_EQ(kv::frontb.MaxGen, 77);
}

// A file cut short: every missing record is an end-of-file error, and the tenth ends the
// process; control rows that are missing leave the rows as they were.
TEST_F(Handshake, TruncatedFileFollowsTheReadingRules) {
  auto& c = kv::common;
  c.ConsoleLineMode = false;
  c.Verbosity = 0;
  Update u = Update::current();
  std::string text = u.text();
  std::size_t cut = 0;
  for (int k = 0; k < 3; ++k) cut = text.find("\r\n", cut) + 2;
  kvtest::write_file("Update.txt", text.substr(0, cut));
  kvtest::write_file("GUIflag", "");
  EXPECT_EXIT(EvolAlgKVcall_(nullptr), ::testing::ExitedWithCode(1),
              "End of file reading item 1 of list input from Update\\.txt\n$");

  // Controls announced, one trait row promised and none sent: three reads at the end.
  std::filesystem::remove("GUIflag");
  c.nTraits = 1;
  c.EBV.deallocate();
  c.EBV.allocate(-6, c.nCands, 0, 1);
  c.EBV(-4, 1) = 1;
  report_names();
  kv::histogramsprepare();
  c.TCinvoked.deallocate();
  c.TCinvoked.allocate(1, 1);
  c.TCtype.allocate(1, 1);
  c.TCweight.allocate(1, 1);
  c.TCvalue1.allocate(1, 1);
  c.TCvalue2.allocate(1, 1);
  c.TCvalue3.allocate(1, 1);
  c.TCtype(1) = 4;
  u.controls = 1;
  u.stop = 1;
  u.drop();
  EvolAlgKVcall_(nullptr);
  EXPECT_EQ(c.Gen, 1);
  EXPECT_EQ(c.TCtype(1), 4);
  EXPECT_EQ(c.TCinvoked(1), 0);
}

// A local socket stands for a file that exists but cannot be opened.
void make_socket(const char* path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path, sizeof a.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(fd);
}

// Files that stay locked: twenty retries a second apart, the retry lines (the flag's from the
// sixth, the update file's from the first), then the stop message with nothing written
// before it. Each wait is shown on standard error, so that the stop is seen to follow twenty
// waits of one second.
struct LockCase {
  const char* name;
  void (*lock)();
  const char* retry;
  int firstLine;
  const char* stopMessage;
};

void PrintTo(const LockCase& k, std::ostream* os) { *os << k.name; }

class HandshakeLocked : public Handshake, public ::testing::WithParamInterface<LockCase> {};

TEST_P(HandshakeLocked, EndsTheRunAfterTwentyRetries) {
  const LockCase& k = GetParam();
  auto& c = kv::common;
  c.ConsoleLineMode = false;
  c.Verbosity = 0;
  kvtest::write_file("Update.txt", Update::current().text());
  k.lock();
  kv::set_sleeper([](int seconds) { std::fprintf(stderr, "waited %d s\n", seconds); });
  EXPECT_EXIT(EvolAlgKVcall_(nullptr), ::testing::ExitedWithCode(1), std::string("^(waited 1 s\n){20}") + k.stopMessage);
  std::vector<std::string> want;
  for (int n = k.firstLine; n <= 20; ++n) want.push_back(kvtest::msg_record(k.retry + std::to_string(n)));
  EXPECT_EQ(kvtest::records("Console.txt"), want);
  EXPECT_FALSE(kvtest::exists("ErrorMessage.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandshakeLocked,
    ::testing::Values(
        LockCase{"flag_cannot_be_opened", [] { make_socket("GUIflag"); }, " GUIflag open retry #  ", 6,
                 "Cannot open GUIflag - Stopping now\\.\n$"},
        LockCase{"flag_cannot_be_deleted",
                 [] {
                   std::filesystem::create_directory("GUIflag");
                   kvtest::write_file("GUIflag/keep", "");
                 },
                 " GUIflag delete retry #  ", 6, "Cannot delete GUIflag - Stopping now\\.\n$"},
        LockCase{"update_file_cannot_be_opened",
                 [] {
                   std::filesystem::remove("Update.txt");
                   make_socket("Update.txt");
                   kvtest::write_file("GUIflag", "");
                 },
                 " Update.txt retry #  ", 1, "Cannot open Update\\.txt - Stopping now\\.\n$"},
        // a directory of that name opens as an empty file, but it is no file the host wrote
        LockCase{"update_file_is_a_directory",
                 [] {
                   std::filesystem::remove("Update.txt");
                   std::filesystem::create_directory("Update.txt");
                   kvtest::write_file("GUIflag", "");
                 },
                 " Update.txt retry #  ", 1, "Cannot open Update\\.txt - Stopping now\\.\n$"}),
    [](const ::testing::TestParamInfo<LockCase>& i) { return std::string(i.param.name); });

// A file freed while the library waits (the host frees it from inside the retry line it is
// sent): the handshake goes on from where it waited, and a flag that vanished counts as taken.
TEST_F(Handshake, FilesFreedDuringTheWaitAreTaken) {
  struct Case {
    const char* name;
    const char* locked;
    const char* freeAt;
    std::vector<std::string> retries;
    int waits;               // of one second each
    bool directory = false;  // a directory in place of the file, not a socket
  } cases[] = {
      {"flag gone while it could not be opened", "GUIflag", " GUIflag open retry #  7",
       {" GUIflag open retry #  6", " GUIflag open retry #  7"}, 7},
      {"update file readable after two retries", "Update.txt", " Update.txt retry #  2",
       {" Update.txt retry #  1", " Update.txt retry #  2"}, 2},
      {"update file a directory until two retries", "Update.txt", " Update.txt retry #  2",
       {" Update.txt retry #  1", " Update.txt retry #  2"}, 2, true},
  };
  auto& c = kv::common;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    kvtest::run_data(6, 12, 12);
    c.ConsoleLineMode = true;
    c.Verbosity = 0;
    host.lines.clear();
    waits().clear();
    std::filesystem::remove_all("GUIflag");
    std::filesystem::remove("Update.txt");
    Update u = Update::current();
    u.stop = 1;
    u.maxGen = 33;
    const bool update = std::string(k.locked) == "Update.txt";
    if (update)
      kvtest::write_file("GUIflag", "");
    else
      kvtest::write_file("Update.txt", u.text());
    if (k.directory)
      std::filesystem::create_directory(k.locked);
    else
      make_socket(k.locked);
    host.on_line = [&](const std::string& l) {
      if (l != k.freeAt) return;
      std::filesystem::remove(k.locked);
      if (update) kvtest::write_file("Update.txt", u.text());
    };
    EvolAlgKVcall_(LineHost::callback);
    auto want = k.retries;
    for (const char* l : {"UpdatedOK", "PlotPoint ", "Getting backup sires and printing ...", "View matings in file OutMatings.txt"})
      want.push_back(l);
    auto got = host.lines;
    for (auto& l : got)
      if (starts_with(l, "PlotPoint ")) l = "PlotPoint ";
    EXPECT_EQ(got, want);
    EXPECT_EQ(c.Gen, 1);
    EXPECT_EQ(kv::frontb.MaxGen, 33);
    EXPECT_FALSE(kvtest::exists("GUIflag"));
    EXPECT_EQ(waits(), std::vector<int>(k.waits, 1));
  }
}

}  // namespace
