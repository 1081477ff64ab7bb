// kovarin-host run on the example data sets: the road of exports, the files it leaves, the
// checks of the data set before anything reaches the library. Every export is called and every
// file it writes is required.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "host/host_support.hpp"
#include "runtime/files.hpp"
#include "runtime/free_format.hpp"
#include "support/test_support.hpp"

using namespace hosttest;

namespace {

const char* const kRoad[] = {"VB_to_For_data_", "CalcNRM_", "GetSibGroups_", "Frontier_", "EvolAlgKVcall_", "DeAllocate_"};

int count_candidates(const fs::path& dataset, int sex) {
  int n = 0;
  for (const auto& r : rows(dataset / "animals.txt"))
    if (r[0] != "animal" && std::stoi(r[5]) > 0 && std::stoi(r[3]) == sex) ++n;
  return n;
}

class RunTest : public kvtest::TempDirTest {
 protected:
  void check_road(const std::string& name, const Result& r, const fs::path& work, bool consoleLine) {
    SCOPED_TRACE(name);
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char* exported : kRoad) {
      std::string ran = std::string("kovarin-host: ") + exported + " returned after";
      EXPECT_NE(r.output.find(ran), std::string::npos) << exported << "\n" << r.output;
      EXPECT_EQ(r.output.find(std::string(exported) + " is not exported"), std::string::npos) << r.output;
    }
    // Inputs copied, outputs as the exports write them.
    EXPECT_TRUE(fs::exists(work / "InpNRMmem.txt"));
    EXPECT_FALSE(fs::exists(work / "ErrorMessage.txt")) << kvtest::slurp(work / "ErrorMessage.txt");
    const char* log = consoleLine ? "ConsoleLine.txt" : "Console.txt";
    EXPECT_TRUE(fs::exists(work / log)) << log;
    EXPECT_TRUE(fs::exists(work / "CandNRM_MxF.txt"));
    EXPECT_TRUE(fs::exists(work / "FixedResults.txt"));
    for (const char* f : {"OutSummary.txt", "OutSireUse.txt", "OutGroups.txt", "OutMatingsDLL.txt"})
      EXPECT_TRUE(fs::exists(work / f)) << f;
    EXPECT_NE(r.output.find("kovarin-host: files in"), std::string::npos);
  }
};

TEST_F(RunTest, SmallExampleRunsTheRoadInLogMode) {
  fs::path ds = example("small");
  Result r = host({"run", ds.string(), "--workdir", "work", "--stop-after", "60"});
  check_road("small", r, "work", false);
  EXPECT_TRUE(fs::exists("work/InpOneGroup.txt"));
  int males = count_candidates(ds, 1), females = count_candidates(ds, 2);
  {
    // The intake counted the candidates from the host's sex and status arrays.
    std::string log = kvtest::slurp("work/Console.txt");
    char expect[64];
    std::snprintf(expect, sizeof expect, "Male candidates: %6d", males);
    EXPECT_NE(log.find(expect), std::string::npos) << log;
    std::snprintf(expect, sizeof expect, "Female candidates: %6d", females);
    EXPECT_NE(log.find(expect), std::string::npos) << log;
    EXPECT_EQ(log.find("out of synch"), std::string::npos) << "check values are in place";
    EXPECT_NE(r.output.find("Male candidates:"), std::string::npos) << "new Console.txt lines are shown";
  }
  EXPECT_EQ(kvtest::records("work/CandNRM_MxF.txt").size(), static_cast<std::size_t>(males * females));
  {
    // A whole main run: it stopped by its own rules and left the best plan reported.
    const std::string log = kvtest::slurp("work/Console.txt");
    EXPECT_NE(log.find("Stop criterion met at NewGen:"), std::string::npos) << log;
    EXPECT_NE(log.find("View matings in file OutMatings.txt"), std::string::npos);
    // The host shows the summary and the first mating rows the run left.
    EXPECT_NE(r.output.find("kovarin-host: OutSummary.txt:\n"), std::string::npos) << r.output;
    const auto summary = kvtest::records("work/OutSummary.txt");
    ASSERT_FALSE(summary.empty());
    EXPECT_NE(r.output.find(summary[0]), std::string::npos);
    const auto rows = kvtest::records("work/OutMatingsDLL.txt");
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(r.output.find("kovarin-host: OutMatingsDLL.txt"), std::string::npos) << r.output;
    std::string first = rows[0];
    while (!first.empty() && first.back() == ' ') first.pop_back();
    EXPECT_NE(r.output.find("  " + first + "\n"), std::string::npos) << r.output;
  }
}

TEST_F(RunTest, GroupsExampleRunsWithItsGroupFile) {
  Result r = host({"run", example("groups").string(), "--workdir", "work", "--stop-after", "60"});
  check_road("groups", r, "work", false);
  EXPECT_TRUE(fs::exists("work/InpGroups.txt"));
}

TEST_F(RunTest, MarkersExampleRunsAndReportsItsMarker) {
  Result r = host({"run", example("markers").string(), "--workdir", "work", "--stop-after", "60"});
  check_road("markers", r, "work", false);
  EXPECT_TRUE(fs::exists("work/OutMarkers.txt"));
  // Probabilities that sum to 1 draw no warning from the intake.
  EXPECT_EQ(kvtest::slurp("work/Console.txt").find("Geneprobs do not sum"), std::string::npos);
}

TEST_F(RunTest, ConsoleLineModeShowsEachLineAndStopsTheMainRunOnRequest) {
  Result r = host({"run", example("small").string(), "--workdir", "work", "--console-line", "--stop-after", "2"});
  check_road("console-line", r, "work", true);
  EXPECT_NE(r.output.find("Male candidates:"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("stop requested after 2.0 s"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("UpdatedOK"), std::string::npos) << r.output;
  EXPECT_TRUE(fs::exists("work/Update.txt"));
  EXPECT_FALSE(fs::exists("work/GUIflag")) << "the library takes the flag";
}

TEST_F(RunTest, LastStopsTheRoadEarlyButStillReleases) {
  Result r = host({"run", example("small").string(), "--workdir", "work", "--last", "VB_to_For_data_"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("calling CalcNRM_"), std::string::npos);
  EXPECT_FALSE(fs::exists("work/CandNRM_MxF.txt"));
  EXPECT_NE(r.output.find("DeAllocate_ returned after"), std::string::npos) << r.output;
}

TEST_F(RunTest, WithoutWorkdirTheRunGetsAFreshTemporaryDirectory) {
  Result r = host({"run", example("small").string(), "--last", "VB_to_For_data_"});
  ASSERT_EQ(r.status, 0) << r.output;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.output, m, std::regex("working in (\\S+)"))) << r.output;
  fs::path work = m[1].str();
  EXPECT_TRUE(fs::exists(work / "InpOneGroup.txt"));
  EXPECT_NE(work.lexically_normal(), fs::current_path().lexically_normal());
  fs::remove_all(work);
}

// ---- bad input ---------------------------------------------------------------------------

struct BadCase {
  const char* name;
  const char* base;     // example copied
  const char* file;     // file changed
  int line;             // 0: the file removed; else the line changed
  const char* from;     // regular expression, its first match replaced in the line
  const char* to;
  const char* message;  // regular expression the error must match
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

void edit_line(const fs::path& p, int line, const std::string& from, const std::string& to) {
  std::string text = kvtest::slurp(p), out;
  std::size_t pos = 0;
  for (int k = 1; pos <= text.size(); ++k) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(pos, end - pos);
    if (k == line) {
      std::string changed = std::regex_replace(l, std::regex(from), to, std::regex_constants::format_first_only);
      ASSERT_NE(changed, l) << "line " << line << ": " << l;
      l = changed;
    }
    out += l;
    if (end < text.size()) out += '\n';
    pos = end + 1;
  }
  kvtest::write_file(p, out);
}

class BadInputTest : public kvtest::TempDirTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadInputTest, IsRefusedWithFileLineAndStatus2BeforeTheLibraryIsCalled) {
  const BadCase& c = GetParam();
  copy_dir(example(c.base), "ds");
  if (c.line > 0)
    edit_line(fs::path("ds") / c.file, c.line, c.from, c.to);
  else
    fs::remove(fs::path("ds") / c.file);
  Result r = host({"run", "ds", "--workdir", "work"});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_TRUE(std::regex_search(r.output, std::regex(c.message))) << r.output;
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << "one line:\n" << r.output;
  EXPECT_FALSE(fs::exists("work")) << "nothing ran";
}

// Line 6 of animals.txt is animal 5, a founder; line 4 of settings.txt is MinGen; line 2 of
// genotypes.txt the first candidate; line 2 of markers.txt the marker.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(
        BadCase{"no_animals", "small", "animals.txt", 0, "", "", "ds/animals.txt: the data set has no animals.txt"},
        BadCase{"no_settings", "small", "settings.txt", 0, "", "", "ds/settings.txt: the data set has no settings.txt"},
        BadCase{"no_group_file", "small", "InpOneGroup.txt", 0, "", "", "ds/InpOneGroup.txt: the data set has no InpOneGroup.txt"},
        BadCase{"no_nrm_file", "small", "InpNRMmem.txt", 0, "", "", "ds/InpNRMmem.txt: the data set has no InpNRMmem.txt"},
        BadCase{"groups_without_file", "small", "settings.txt", 8, "UseGroups 0", "UseGroups 1", "ds/InpGroups.txt: .*UseGroups"},
        BadCase{"malformed_sire", "small", "animals.txt", 6, "^5 0", "5 x", "ds/animals.txt:6: sire 'x' is not an integer"},
        BadCase{"out_of_order", "small", "animals.txt", 6, "^5 ", "6 ", "ds/animals.txt:6: animal 6 out of order"},
        BadCase{"parent_after_progeny", "small", "animals.txt", 6, "^5 0", "5 9", "ds/animals.txt:6: sire 9 of animal 5 is not an earlier animal"},
        BadCase{"dam_is_itself", "small", "animals.txt", 6, "^5 0 0", "5 0 5", "ds/animals.txt:6: dam 5 of animal 5 is not an earlier animal"},
        BadCase{"short_row", "small", "animals.txt", 6, "^5 0 0 ", "5 0 ", "ds/animals.txt:6: expected 9 fields"},
        BadCase{"bad_index", "small", "animals.txt", 6, "^((\\S+ ){6})\\S+", "$1nan", "ds/animals.txt:6: index 'nan' is not a finite number"},
        BadCase{"negative_status", "small", "animals.txt", 6, "^((\\S+ ){5})\\S+", "$1-1", "ds/animals.txt:6: status -1"},
        BadCase{"unknown_setting", "small", "settings.txt", 4, "MinGen", "MinGenX", "ds/settings.txt:4: unknown setting 'MinGenX'"},
        BadCase{"derived_setting", "small", "settings.txt", 4, ".*", "nTraits 2", "ds/settings.txt:4: nTraits is taken from the data"},
        BadCase{"bad_setting_value", "small", "settings.txt", 4, "100", "many", "ds/settings.txt:4: MinGen 'many' is not an integer"},
        BadCase{"name_length", "small", "settings.txt", 21, "NameLen 12", "NameLen 13", "ds/settings.txt: NameLen must be 1..12"},
        BadCase{"no_genotypes", "markers", "genotypes.txt", 0, "", "", "ds/genotypes.txt: markers.txt needs a genotypes.txt"},
        BadCase{"genotype_row_for_wrong_animal", "markers", "genotypes.txt", 2, "^\\d+", "9", "ds/genotypes.txt:2: animal 9 found where candidate [0-9]+ was expected"},
        BadCase{"probability_above_one", "markers", "genotypes.txt", 2, "[01]\\.\\d+", "1.5", "ds/genotypes.txt:2: probability 1.5 is outside 0..1"},
        BadCase{"short_genotype_row", "markers", "genotypes.txt", 2, " \\S+$", "", "ds/genotypes.txt:2: expected the animal and 6 genotype probabilities"},
        BadCase{"too_many_alleles", "markers", "markers.txt", 2, " 3 ", " 101 ", "ds/markers.txt:2: a marker has 1..100 alleles"},
        BadCase{"bad_genotype_order", "markers", "markers.txt", 2, "unordered", "sorted", "ds/markers.txt:2: genotype order 'sorted'"}),
    [](const ::testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

TEST_F(RunTest, CandidateWithoutSexIsRefused) {
  copy_dir(example("small"), "ds");
  auto a = rows("ds/animals.txt");
  std::size_t k = 1;
  while (k < a.size() && std::stoi(a[k][5]) == 0) ++k;
  ASSERT_LT(k, a.size());
  edit_line("ds/animals.txt", static_cast<int>(k) + 1, "^(\\S+ \\S+ \\S+) [12] ", "$1 0 ");
  Result r = host({"run", "ds", "--workdir", "work"});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("animals.txt:" + std::to_string(k + 1) + ": candidate " + a[k][0] + " has sex 0"), std::string::npos)
      << r.output;
}

TEST_F(RunTest, UsageErrorsExitWithStatus2) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "usage:"},
      {{"dance"}, "unknown command dance"},
      {{"run"}, "run needs a data set directory"},
      {{"run", "no-such-dir"}, "no-such-dir: not a data set directory"},
      {{"run", example("small").string(), "--verbosity", "loud"}, "--verbosity needs a number"},
      {{"run", example("small").string(), "--last", "Everything_"}, "--last names one of"},
      {{"run", example("small").string(), "--library", "nowhere"}, "nowhere: library not found"},
      {{"request", example("small").string()}, "request needs a data set and the work directory"},
      {{"blup"}, "blup needs the directory"},
  };
  for (const auto& c : cases) {
    Result r = host(c.args);
    EXPECT_EQ(r.status, 2) << c.message << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
}

// ---- the host's requests -----------------------------------------------------------------

TEST_F(RunTest, RequestWritesTheCurrentSettingsWithAStopRequestThenTheFlag) {
  fs::create_directory("work");
  Result r = host({"request", example("small").string(), "work", "--stop"});
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(fs::exists("work/GUIflag"));
  auto rec = kvtest::records("work/Update.txt");
  ASSERT_EQ(rec.size(), 15u);
  const char* labels[] = {"BalanceStrategy", "WtCoancestry", "TargetCoancestry", "TargetDegrees", "WtProgenyMeanF",
                          "MaxFThreshold", "MaxFWeight", "ConvCriterion", "NoChangeCriterion", "MinGenConv",
                          "MinGen", "MaxGen", "PrintRequest", "StopRequest", "ControlsUpdated"};
  std::map<std::string, std::string> settings = hosttest::settings(example("small") / "settings.txt");
  for (int k = 0; k < 15; ++k) {
    std::istringstream s(rec[k]);
    std::string value, label, rest;
    s >> value >> label;
    EXPECT_EQ(label, labels[k]) << "every value carries its text";
    EXPECT_FALSE(s >> rest);
    if (k < 12) {
      ASSERT_TRUE(settings.count(label)) << label;
      if (k >= 1 && k <= 8)
        EXPECT_EQ(std::strtof(value.c_str(), nullptr), std::strtof(settings[label].c_str(), nullptr)) << label;
      else
        EXPECT_EQ(value, settings[label]) << label;
    }
  }
  EXPECT_EQ(rec[12].substr(0, 2), "0 ");
  EXPECT_EQ(rec[13].substr(0, 2), "1 ");
  EXPECT_EQ(rec[14].substr(0, 2), "0 ");

  ASSERT_EQ(host({"request", example("small").string(), "work", "--print"}).status, 0);
  rec = kvtest::records("work/Update.txt");
  EXPECT_EQ(rec[12].substr(0, 2), "1 ");
  EXPECT_EQ(rec[13].substr(0, 2), "0 ");
}

// A main run that would go on for ever, asked from outside (as a second host process) first
// to print its best plan and then to stop.
TEST_F(RunTest, PrintAndStopRequestsReachARunningMainRun) {
  copy_dir(example("small"), "ds");
  replace_in("ds/settings.txt", "MinGen 100", "MinGen 100000000");
  replace_in("ds/settings.txt", "MaxGen 2000", "MaxGen 100000000");
  fs::create_directory("work");
  // The backstop of --stop-after ends the run should the requests never arrive.
  Result run;
  std::thread t([&] { run = host({"run", "ds", "--workdir", "work", "--verbosity", "1", "--stop-after", "120"}); });
  auto wait_for = [](const std::string& text, int count) {
    for (int k = 0; k < 1200; ++k) {
      const std::string log = kvtest::slurp("work/Console.txt");
      int n = 0;
      for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
      if (n >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  const bool started = wait_for("Gen NewGen Sires", 1);
  EXPECT_TRUE(started);
  if (started) {
    EXPECT_EQ(host({"request", "ds", "work", "--print"}).status, 0);
    EXPECT_TRUE(wait_for("PrintedOK", 1));
    EXPECT_TRUE(wait_for("UpdatedOK", 1));
    EXPECT_EQ(host({"request", "ds", "work", "--stop"}).status, 0);
  }
  t.join();
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("stop requested after"), std::string::npos) << "the request stopped the run";
  EXPECT_NE(run.output.find("kovarin-host: EvolAlgKVcall_ returned after"), std::string::npos);
  const std::string log = kvtest::slurp("work/Console.txt");
  int updated = 0;
  for (std::size_t at = log.find("UpdatedOK"); at != std::string::npos; at = log.find("UpdatedOK", at + 1)) ++updated;
  EXPECT_EQ(updated, 2);
  EXPECT_EQ(log.find("Stop criterion met"), std::string::npos) << "only the request ends this run";
  const std::size_t printed = log.find("PrintedOK");
  ASSERT_NE(printed, std::string::npos);
  EXPECT_NE(log.find("Getting backup sires and printing ...", printed), std::string::npos) << "the end-of-run reports follow";
  EXPECT_FALSE(fs::exists("work/GUIflag"));
}

}  // namespace

// ---- fatal stops of the library ----------------------------------------------------------

TEST_F(RunTest, FatalStopOfTheLibraryIsReportedWithItsStatusAndTheFilesLeft) {
  copy_dir(example("groups"), "ds");
  // A permission entry of 2 in the last row of the matrix: the group set-up ends the process.
  std::string g = kvtest::slurp("ds/InpGroups.txt");
  auto at = g.rfind("1 1");
  ASSERT_NE(at, std::string::npos);
  ASSERT_GT(at, g.find("MatePermit"));
  g.replace(at, 3, "1 2");
  kvtest::write_file("ds/InpGroups.txt", g);
  Result r = host({"run", "ds", "--workdir", "work"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Mate permission matrix entries should be 0 or 1 only."), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("the run ended with exit status 1"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("kovarin-host: files in"), std::string::npos);
  EXPECT_EQ(r.output.find("calling CalcNRM_"), std::string::npos);
}

TEST_F(RunTest, ErrorMessageOfAFatalStopIsShown) {
  copy_dir(example("small"), "ds");
  // Room for the diagonal alone: the first related pair fills the list.
  kvtest::write_file("ds/InpNRMmem.txt", "400\r\n0.0001\r\n");
  Result r = host({"run", "ds", "--workdir", "work"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("ErrorMessage.txt:  Increase NRMfillProp and/or xNRMlimit."), std::string::npos) << r.output;
}

TEST_F(RunTest, UpdateFileReadsBackThroughTheLibrarysReaderAsTheSettings) {
  fs::create_directory("work");
  ASSERT_EQ(host({"request", example("groups").string(), "work", "--stop"}).status, 0);
  fs::current_path("work");
  kv::DataPath = "";  // bare names in the current directory
  kv::FreeReader in("Update.txt");
  ASSERT_TRUE(in.is_open());
  kv::Text<2048> text;
  int balance = -1, minGenConv = -1, minGen = -1, maxGen = -1, print = -1, stop = -1, controls = -1;
  float r[9] = {};
  EXPECT_EQ(in(balance, text), kv::ReadStatus::Ok);
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(in(r[k], text), kv::ReadStatus::Ok) << "record " << k + 1;
  for (int* v : {&minGenConv, &minGen, &maxGen, &print, &stop, &controls}) EXPECT_EQ(in(*v, text), kv::ReadStatus::Ok);
  EXPECT_EQ(text.view().substr(0, 15), "ControlsUpdated");
  fs::current_path("..");
  std::map<std::string, std::string> s = settings(example("groups") / "settings.txt");
  EXPECT_EQ(balance, std::stoi(s["BalanceStrategy"]));
  const char* reals[] = {"", "WtCoancestry", "TargetCoancestry", "TargetDegrees", "WtProgenyMeanF",
                         "MaxFThreshold", "MaxFWeight", "ConvCriterion", "NoChangeCriterion"};
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(r[k], std::strtof(s[reals[k]].c_str(), nullptr)) << reals[k];
  EXPECT_EQ(minGenConv, std::stoi(s["MinGenConv"]));
  EXPECT_EQ(minGen, std::stoi(s["MinGen"]));
  EXPECT_EQ(maxGen, std::stoi(s["MaxGen"]));
  EXPECT_EQ(print, 0);
  EXPECT_EQ(stop, 1);
  EXPECT_EQ(controls, 0);
}
