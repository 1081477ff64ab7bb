// The population simulator: the data set it writes, its population structure, determinism.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "host/host_support.hpp"
#include "support/test_support.hpp"

using namespace hosttest;

namespace {

class SimulateTest : public kvtest::TempDirTest {
 protected:
  Result simulate(const std::string& out, std::vector<std::string> more) {
    std::vector<std::string> a = {"simulate", out};
    a.insert(a.end(), more.begin(), more.end());
    return host(a);
  }
  static long long num(const std::string& s) { return std::stoll(s); }
};

TEST_F(SimulateTest, AnimalsAreNumberedWithParentsFirstAndCandidatesInTheLastGeneration) {
  Result r = simulate("pop", {"--animals", "2000", "--generations", "5", "--candidates", "50", "--seed", "3"});
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* f : {"settings.txt", "animals.txt", "InpOneGroup.txt", "InpNRMmem.txt"})
    EXPECT_TRUE(fs::exists(fs::path("pop") / f)) << f;
  EXPECT_FALSE(fs::exists("pop/markers.txt"));
  EXPECT_FALSE(fs::exists("pop/InpGroups.txt"));
  EXPECT_FALSE(fs::exists("pop/blup.tmp"));

  auto a = rows("pop/animals.txt");
  ASSERT_EQ(a.size(), 2001u);
  EXPECT_EQ(a[0], (std::vector<std::string>{"animal", "sire", "dam", "sex", "subgroup", "status", "index", "Growth", "Fertility"}));
  int males = 0, females = 0, unknownParents = 0, missingEbv = 0;
  for (std::size_t i = 1; i < a.size(); ++i) {
    ASSERT_EQ(a[i].size(), 9u);
    long long id = num(a[i][0]), s = num(a[i][1]), d = num(a[i][2]), sex = num(a[i][3]), st = num(a[i][5]);
    ASSERT_EQ(id, static_cast<long long>(i));
    EXPECT_TRUE(s >= 0 && s < id && d >= 0 && d < id) << "animal " << id;
    EXPECT_TRUE(sex == 1 || sex == 2);
    if (id <= 400) {
      EXPECT_TRUE(s == 0 && d == 0) << "founder " << id;  // generation 0
    }
    if (id > 400 && (s == 0 || d == 0)) ++unknownParents;
    if (st > 0) {
      EXPECT_GT(id, 1600) << "candidates belong to the last generation";
      (sex == 1 ? males : females)++;
      for (int t = 7; t < 9; ++t) EXPECT_GT(std::stod(a[i][t]), -998.0) << "a candidate's breeding value is known";
    }
    for (int t = 7; t < 9; ++t) missingEbv += std::stod(a[i][t]) <= -998.0;
  }
  EXPECT_EQ(males, 25);
  EXPECT_EQ(females, 25);
  EXPECT_GT(unknownParents, 10);   // about 3 % of 1600
  EXPECT_LT(unknownParents, 150);
  EXPECT_GT(missingEbv, 0);

  auto inp = kvtest::records("pop/InpNRMmem.txt");
  ASSERT_EQ(inp.size(), 2u);
  EXPECT_EQ(inp[0], "2000");
}

TEST_F(SimulateTest, GenerationsHaveAFewHundredSiresAndFullSibFamiliesOfOneToEight) {
  Result r = simulate("pop", {"--animals", "40000", "--generations", "4", "--candidates", "100", "--traits", "1"});
  ASSERT_EQ(r.status, 0) << r.output;
  auto a = rows("pop/animals.txt");
  ASSERT_EQ(a.size(), 40001u);
  std::map<int, std::set<long long>> sires;
  std::map<std::pair<long long, long long>, int> family;
  for (std::size_t i = 10001; i < a.size(); ++i) {
    int gen = static_cast<int>((i - 1) / 10000);
    long long s = num(a[i][1]), d = num(a[i][2]);
    if (s) sires[gen].insert(s);
    if (s && d) ++family[{s, d}];
  }
  for (int g = 1; g <= 3; ++g) {
    EXPECT_GE(sires[g].size(), 250u) << "generation " << g;
    EXPECT_LE(sires[g].size(), 300u) << "generation " << g;
  }
  double sum = 0;
  for (const auto& [k, n] : family) sum += n;
  double mean = sum / family.size();
  EXPECT_GT(mean, 3.0);
  EXPECT_LT(mean, 8.0);
  // Overlapping generations: some parents of generation 3 were born in generation 0 or 1.
  int old = 0;
  for (std::size_t i = 30001; i < a.size(); ++i) old += num(a[i][1]) != 0 && num(a[i][1]) <= 20000;
  EXPECT_GT(old, 0);
}

TEST_F(SimulateTest, DiscreteGenerationsTakeParentsFromThePreviousGenerationOnly) {
  ASSERT_EQ(simulate("pop", {"--animals", "3000", "--generations", "3", "--candidates", "10", "--discrete"}).status, 0);
  auto a = rows("pop/animals.txt");
  for (std::size_t i = 2001; i < a.size(); ++i) {
    for (int p = 1; p <= 2; ++p) {
      long long x = num(a[i][p]);
      if (x) {
        EXPECT_GT(x, 1000) << "animal " << i;
      }
    }
  }
}

TEST_F(SimulateTest, TheSameSeedGivesTheSameFilesAndAnotherSeedOthers) {
  std::vector<std::string> opts = {"--animals", "600", "--generations", "4", "--candidates", "30",
                                   "--markers", "2", "--groups", "--blup"};
  auto with_seed = [&](std::vector<std::string> o, const char* seed) {
    o.push_back("--seed");
    o.push_back(seed);
    return o;
  };
  ASSERT_EQ(simulate("a", with_seed(opts, "5")).status, 0);
  ASSERT_EQ(simulate("b", with_seed(opts, "5")).status, 0);
  ASSERT_EQ(simulate("c", with_seed(opts, "6")).status, 0);
  for (const char* f : {"settings.txt", "animals.txt", "markers.txt", "genotypes.txt", "InpGroups.txt", "InpNRMmem.txt", "blup.tmp"}) {
    ASSERT_TRUE(fs::exists(fs::path("a") / f)) << f;
    EXPECT_EQ(kvtest::slurp(fs::path("a") / f), kvtest::slurp(fs::path("b") / f)) << f;
  }
  EXPECT_NE(kvtest::slurp("a/animals.txt"), kvtest::slurp("c/animals.txt"));
  EXPECT_NE(kvtest::slurp("a/blup.tmp"), kvtest::slurp("c/blup.tmp"));
}

TEST_F(SimulateTest, MarkersHaveGenotypeProbabilitiesForEveryCandidateSummingToOne) {
  ASSERT_EQ(simulate("pop", {"--animals", "500", "--generations", "5", "--candidates", "40", "--markers", "2", "--alleles", "4"}).status, 0);
  auto m = rows("pop/markers.txt");
  // comment, then per marker: name line, allele names, 4 weight rows
  ASSERT_EQ(m.size(), 1u + 2 * 6);
  EXPECT_EQ(m[1], (std::vector<std::string>{"Marker1", "4", "unordered"}));
  EXPECT_EQ(m[2], (std::vector<std::string>{"A", "B", "C", "D"}));
  std::set<long long> cands;
  for (const auto& row : rows("pop/animals.txt"))
    if (row[0] != "animal" && num(row[5]) > 0) cands.insert(num(row[0]));
  auto g = rows("pop/genotypes.txt");
  ASSERT_EQ(g.size(), cands.size() + 1);
  auto it = cands.begin();
  for (std::size_t k = 1; k < g.size(); ++k, ++it) {
    ASSERT_EQ(num(g[k][0]), *it);
    ASSERT_EQ(g[k].size(), 1u + 2 * 10);
    for (int mk = 0; mk < 2; ++mk) {
      float sum = 0.0f;  // summed as the intake sums them
      for (int j = 0; j < 10; ++j) {
        double p = std::stod(g[k][1 + mk * 10 + j]);
        EXPECT_GE(p, 0.0);
        EXPECT_LE(p, 1.0);
        sum += static_cast<float>(p);
      }
      EXPECT_LE(std::fabs(sum - 1.0f), 1.0e-6f) << "animal " << g[k][0];
    }
  }
}

TEST_F(SimulateTest, GroupsGiveSubGroupCodesOfTheGroupFile) {
  ASSERT_EQ(simulate("pop", {"--animals", "800", "--generations", "4", "--candidates", "80", "--groups"}).status, 0);
  EXPECT_TRUE(fs::exists("pop/InpGroups.txt"));
  EXPECT_NE(kvtest::slurp("pop/settings.txt").find("UseGroups 1"), std::string::npos);
  std::set<long long> maleCodes, femaleCodes;
  for (const auto& row : rows("pop/animals.txt")) {
    if (row[0] == "animal" || num(row[5]) == 0) continue;
    (num(row[3]) == 1 ? maleCodes : femaleCodes).insert(num(row[4]));
    EXPECT_EQ(num(row[5]), 1) << "group maxima apply when every status is 1";
  }
  EXPECT_EQ(maleCodes, (std::set<long long>{1, 2}));
  EXPECT_EQ(femaleCodes, (std::set<long long>{11, 12}));
}

// Natural-mating sires (code 2) may serve either female group, so the rule that ties each of
// them to one group in a plan has a choice to make; AI sires serve both groups freely.
TEST_F(SimulateTest, NaturalMatingSiresMayServeBothFemaleGroups) {
  ASSERT_EQ(simulate("pop", {"--animals", "800", "--generations", "4", "--candidates", "80", "--groups"}).status, 0);
  const auto g = rows("pop/InpGroups.txt");
  auto after = [&](const std::string& header, std::size_t k) {
    for (std::size_t r = 0; r + k < g.size(); ++r)
      if (!g[r].empty() && g[r][0] == header) return g[r + k];
    ADD_FAILURE() << header << " not in InpGroups.txt";
    return std::vector<std::string>{};
  };
  EXPECT_EQ(after("NatMatingMale", 1), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(after("MatePermit", 1), (std::vector<std::string>{"1", "1"}));
  EXPECT_EQ(after("MatePermit", 2), (std::vector<std::string>{"1", "1"}));
}

// The generation limits are the host's defaults, as a data set without them would run.
TEST_F(SimulateTest, SettingsCarryTheDefaultGenerationLimits) {
  ASSERT_EQ(simulate("pop", {"--animals", "400", "--generations", "4", "--candidates", "20"}).status, 0);
  std::map<std::string, std::string> s;
  for (const auto& row : rows("pop/settings.txt"))
    if (row.size() == 2 && row[0][0] != '#') s[row[0]] = row[1];
  const std::map<std::string, std::string> want = {{"MinGenConv", "200"},   {"MinGen", "100"},    {"MaxGen", "2000"},
                                                   {"PrintInterval", "50"}, {"FrontGens0", "200"}, {"FrontGens90", "200"},
                                                   {"FrontGensPoint", "100"}, {"nFitImprovements", "10"}};
  for (const auto& [name, value] : want) EXPECT_EQ(s[name], value) << name;
}

TEST_F(SimulateTest, SelfingBreedsOneAnimalFromOneParent) {
  ASSERT_EQ(simulate("pop", {"--animals", "600", "--generations", "3", "--candidates", "20", "--selfing"}).status, 0);
  int selfed = 0;
  for (const auto& row : rows("pop/animals.txt"))
    if (row[0] != "animal" && row[1] != "0" && row[1] == row[2]) ++selfed;
  EXPECT_EQ(selfed, 1);
}

TEST_F(SimulateTest, BlupFileHasOneRecordPerAnimalWithClassesCovariatesAndMissingPhenotypes) {
  ASSERT_EQ(simulate("pop", {"--animals", "1000", "--generations", "4", "--candidates", "20", "--blup", "--classes", "7,3",
                             "--unfitted", "1", "--covariates", "2", "--missing", "0.2"})
                .status,
            0);
  auto b = rows("pop/blup.tmp");
  ASSERT_EQ(b.size(), 1u + 2 + 2 + 1 + 1000);
  EXPECT_EQ(b[0], (std::vector<std::string>{"1000", "2", "2"}));
  EXPECT_EQ(b[1], (std::vector<std::string>{"herd", "1"}));
  EXPECT_EQ(b[2], (std::vector<std::string>{"season", "0"}));  // the last effect not fitted
  EXPECT_EQ(b[3][1], "1");
  EXPECT_EQ(b[4][1], "1");
  double xmiss = std::stod(b[5][1]);
  std::set<std::string> herds;
  int missing = 0;
  auto a = rows("pop/animals.txt");
  for (int i = 1; i <= 1000; ++i) {
    const auto& r = b[5 + i];
    ASSERT_EQ(r.size(), 3u + 2 + 2 + 1);
    EXPECT_EQ(num(r[0]), i);
    EXPECT_EQ(r[1], a[i][1]) << "same pedigree as animals.txt";
    EXPECT_EQ(r[2], a[i][2]);
    herds.insert(r[3]);
    EXPECT_LE(r[3].size(), 14u);
    missing += std::fabs(std::stod(r[7]) - xmiss) < 1e-7;
  }
  EXPECT_EQ(herds.size(), 7u);
  EXPECT_GT(missing, 120);
  EXPECT_LT(missing, 280);
  // The library's input files end their records in CR LF.
  EXPECT_EQ(kvtest::slurp("pop/blup.tmp").substr(0, 12), "1000 2 2\r\nhe");
}

TEST_F(SimulateTest, BadOptionsAreRefusedWithStatus2) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"simulate", "p", "--generations", "3", "--candidates", "4"}, "needs --animals"},
      {{"simulate", "p", "--animals", "100", "--generations", "5", "--candidates", "60"}, "too few for 60 candidates"},
      {{"simulate", "p", "--animals", "x", "--generations", "5", "--candidates", "6"}, "--animals needs a whole number"},
      {{"simulate", "p", "--animals", "100", "--generations", "5", "--candidates", "6", "--bogus"}, "unknown option --bogus"},
      {{"simulate", "p", "--animals", "100", "--generations", "2", "--candidates", "6", "--selfing"}, "at least 3 generations"},
  };
  for (const auto& c : cases) {
    Result r = host(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
  EXPECT_FALSE(fs::exists("p/animals.txt"));
}

}  // namespace
