// The plan reports beyond the hand plan: the re-dealing of uses within full-sib groups, the
// backup slots of the mating list, the sort order, plans without matings, dams without a group,
// many female groups, the group-count check, the weight read off the frontier, missing values.
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "reports/reports_fixture.hpp"
#include "runtime/numeric.hpp"

namespace {

using rptest::blanks;
using rptest::file_of;
using rptest::PlanSpec;

class Reports : public rptest::ReportsTest {};

// A plan of nM sires and nF dams without traits or markers: sire m has index 10 + m, dams
// index 5; matings given as (sire, dam).
PlanSpec simple_plan(int nM, int nF, std::vector<std::pair<int, int>> matings) {
  PlanSpec s;
  s.nAnimals = nM + nF;
  s.sire.assign(s.nAnimals + 1, 0);
  s.dam.assign(s.nAnimals + 1, 0);
  for (int k = 1; k <= nM; ++k) {
    s.males.push_back(k);
    s.index.push_back(10.0f + k);
  }
  for (int k = 1; k <= nF; ++k) {
    s.females.push_back(nM + k);
    s.index.push_back(5.0f);
  }
  s.matings = std::move(matings);
  return s;
}

void group_all(PlanSpec& s, int ngm, int ngf) {
  s.groups = true;
  s.gm.assign(s.males.size(), 1);
  s.gf.assign(s.females.size(), 1);
  s.canBackup.assign(ngm, 1);
  s.printBackups.assign(ngf, 0);
}

// ---------------------------------------------------------------- re-dealing

struct Redeal {
  const char* name;
  std::vector<std::vector<int>> groups;
  std::vector<std::pair<int, int>> matings;
  std::vector<int> sires;  // Selsire afterwards
  std::vector<int> uses;   // nUSE of the males afterwards
};

class Redealing : public rptest::ReportsTest, public ::testing::WithParamInterface<Redeal> {};

TEST_P(Redealing, GivesTheFirstBrotherTheLargestUse) {
  const auto& p = GetParam();
  PlanSpec s = simple_plan(5, 4, p.matings);
  s.fsGroups = p.groups;
  rptest::build(s);
  std::vector<int> before;
  for (int i = 1; i <= kv::common.Matings; ++i) before.push_back(kv::common.Selsire(i));
  const bool moved = kv::ranksibstoprint();
  const auto& c = kv::common;
  for (int i = 1; i <= c.Matings; ++i) EXPECT_EQ(c.Selsire(i), p.sires[i - 1]) << "mating " << i;
  for (int m = 1; m <= 5; ++m) EXPECT_EQ(c.nUSE(m), p.uses[m - 1]) << "male " << m;
  // Every sire's use is his number of matings, and a change of sire is reported.
  for (int m = 1; m <= 5; ++m) {
    int n = 0;
    for (int i = 1; i <= c.Matings; ++i) n += c.Selsire(i) == m;
    EXPECT_EQ(c.nUSE(m), n) << "male " << m;
  }
  EXPECT_EQ(moved, before != p.sires);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, Redealing,
    ::testing::Values(
        // brothers listed A = 1, B = 2, C = 3 with 2, 5 and 0 matings: A takes B's five, B A's two
        Redeal{"ThreeBrothers",
               {{1, 2, 3}},
               {{1, 1}, {2, 1}, {2, 2}, {1, 3}, {2, 3}, {2, 4}, {2, 4}, {4, 2}},
               {2, 1, 1, 2, 1, 1, 1, 4},
               {5, 2, 0, 1, 0}},
        // equal uses keep their matings
        Redeal{"EqualUses", {{2, 1}}, {{1, 1}, {2, 2}, {1, 3}, {2, 4}}, {1, 2, 1, 2}, {2, 2, 0, 0, 0}},
        // already in order: nothing moves
        Redeal{"InOrder", {{3, 1}}, {{3, 1}, {3, 2}, {1, 3}}, {3, 3, 1}, {1, 0, 2, 0, 0}},
        // two groups; the member listed second of group 2 had the larger use
        Redeal{"TwoGroups",
               {{1, 2}, {5, 4}},
               {{2, 1}, {2, 2}, {1, 3}, {4, 4}, {4, 1}, {5, 2}},
               {1, 1, 2, 5, 5, 4},
               {2, 1, 0, 1, 2}},
        // no groups formed: nothing changes
        Redeal{"NoGroups", {}, {{2, 1}, {2, 2}, {1, 3}}, {2, 2, 1}, {1, 2, 0, 0, 0}},
        // brother 2 in two groups (close to 1 and to 3, which are not close to each other): the
        // second group re-deals the plan the first one left, 2 holding 1's two matings then,
        // so 2 (listed first) takes 3's three and 3 takes the two
        Redeal{"BrotherInTwoGroups",
               {{1, 2}, {2, 3}},
               {{1, 1}, {2, 1}, {2, 2}, {3, 3}, {1, 3}, {2, 3}, {2, 4}, {3, 4}, {2, 4}, {3, 1}},
               {3, 1, 1, 2, 3, 1, 1, 2, 1, 2},
               {5, 3, 2, 0, 0}},
        // a member listed twice in one group takes one share
        Redeal{"MemberListedTwice", {{1, 2, 1}}, {{2, 1}, {2, 2}, {1, 3}}, {1, 1, 2}, {2, 1, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The reports print the re-dealt plan and keep it.
TEST_F(Reports, PrintsAndKeepsTheRedealtPlan) {
  PlanSpec s = simple_plan(3, 2, {{1, 1}, {2, 1}, {2, 2}});
  s.fsGroups = {{1, 2}};
  rptest::build(s);
  kv::printmatings(genes());
  const auto rows = kvtest::records("OutMatingsDLL.txt");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].substr(0, 21), "         1          4");
  EXPECT_EQ(rows[2].substr(0, 21), "         1          5");
  EXPECT_EQ(rows[3].substr(0, 21), "         2          4");
  EXPECT_EQ(kv::common.nUSE(1), 2);
  EXPECT_EQ(kv::common.nUSE(2), 1);
  EXPECT_EQ(kv::common.Selsire(1), 2);
}

// The summary describes the printed, re-dealt plan: three sires (index 12, 11, 10; 1 and 2
// equivalent brothers, related by 0.5 and each by 0.25 to dam 1; sire 3 related by 0.5 to dam
// 2) and four dams (index 5 to 8). The optimiser's plan gives brother 2 three matings and
// brother 1 one; the reports give brother 1 the three. Gain 104/12 instead of 102/12, the same
// x'Ax (5.5 x 2 + 24) / 144 and progeny inbreeding; the fitness is the plan's own under the run's
// strategy, limits and penalties included.
TEST_F(Reports, SummaryDescribesTheRedealtPlan) {
  struct Case {
    const char* name;
    int strategy;
  };
  for (const Case k : {Case{"weighted coancestry", 0}, Case{"soft coancestry limit", 2}}) {
    SCOPED_TRACE(k.name);
    kv::release_shared_arrays();
    PlanSpec s;
    s.nAnimals = 7;
    s.sire.assign(8, 0);
    s.dam.assign(8, 0);
    s.males = {1, 2, 3};
    s.females = {4, 5, 6, 7};
    s.index = {12.0f, 11.0f, 10.0f, 5.0f, 6.0f, 7.0f, 8.0f};
    s.matings = {{2, 1}, {2, 2}, {2, 3}, {1, 4}, {3, 1}, {3, 2}};
    s.rel = {{1, 2, 0.5f}, {1, 4, 0.25f}, {2, 4, 0.25f}, {3, 5, 0.5f}};
    s.fsGroups = {{1, 2}};
    rptest::build(s);
    auto& c = kv::common;
    c.BalanceStrategy = k.strategy;
    c.WtCoancestry = -2.0f;
    c.TargetCoancestry = 0.1f;
    c.TargetDegrees = 30.0f;
    c.MaxFThreshold = 0.1f;
    c.FrGLo = 8.0f;
    c.FrGHi = 9.0f;
    c.FrAxLo = 0.2f;
    c.FrAxHi = 0.3f;
    kv::frontb.nFront = 0;  // no table to read a weight off
    // The run evaluated its plan and scored it before the reports.
    kv::results();
    ASSERT_EQ(c.xG, kv::f4(102.0 / 12));
    c.BestFitness = -5;

    kv::printmatings(genes());
    std::map<std::string, double> v;
    for (const auto& r : kvtest::records("OutSummary.txt")) v[r.substr(0, 33)] = std::stod(r.substr(33));
    auto at = [&](const std::string& label) { return v.at(std::string(33 - label.size(), ' ') + label); };

    // The mean over the printed rows.
    double rowSum = 0;
    int rows = 0;
    for (const auto& r : kvtest::records("OutMatingsDLL.txt"))
      if (r.compare(0, 6, "  Sire") != 0) {
        rowSum += 0.5 * (std::stod(r.substr(31, 10)) + std::stod(r.substr(41, 10)));
        ++rows;
      }
    ASSERT_EQ(rows, 6);
    const double xG = kv::widen(kv::f4(104.0 / 12)), xAx = kv::widen(kv::f4(35.0 / 144));
    EXPECT_NEAR(at("Achieved Mean Progeny Index:"), rowSum / rows, 1.0E-6);
    EXPECT_NEAR(at("Achieved Mean Progeny Index:"), xG, 1.0E-6);
    EXPECT_NEAR(at("Achieved Coancestry:"), 0.5 * xAx, 1.0E-6);
    const double axHi = 0.3f, axLo = 0.2f;
    const double deg = kv::widen(kv::f4(kv::widen(57.2957726f) * std::atan(((axHi - xAx) / (axHi - axLo)) / ((xG - 8.0) / 1.0))));
    EXPECT_NEAR(at("Achieved degrees:"), deg, 1.0E-6);
    EXPECT_NEAR(at("Achieved Std Dev Progeny Index:"), std::sqrt(10.0 / 3 / 5), 1.0E-6);
    EXPECT_NEAR(at("Achieved Progeny Mean F:"), 0.375 / 6, 1.0E-6);
    EXPECT_NEAR(at("Maximum F achieved:"), 0.25, 1.0E-6);
    EXPECT_NEAR(at("Proportion of matings over MaxF:"), 2.0 / 6, 1.0E-6);
    EXPECT_NEAR(at("Random mating F:"), 2.0 / 36, 1.0E-6);
    EXPECT_NEAR(at("Selected sires:"), 3, 0);
    double fitness = 0;
    if (k.strategy == 0) {
      fitness = xG - 2.0 * 0.5 * xAx;
    } else {
      const double t = 30.0 * kv::widen(0.0174532942f);
      const double g = (xG - 8.0) / (std::cos(t) * 1.0);
      const double u = 1 + 100 * (0.5 * xAx - kv::widen(0.1f)) / ((axHi - axLo) / 2);
      fitness = g - (0.005 / kv::widen(kv::f4(std::cos(t)))) * u * u;
    }
    EXPECT_NEAR(at("Fitness:"), fitness, 1.0E-9);
    // The plan kept: brother 1 with the three matings.
    EXPECT_EQ(c.nUSE(1), 3);
    EXPECT_EQ(c.nUSE(2), 1);
  }
}

// ---------------------------------------------------------------- backup slots

// The backup block of a mating row (after its 59 fixed columns): entries of 48 characters and
// placeholders of 13, in order.
struct Block {
  std::vector<std::string> entries;
  int placeholders = 0;
  bool tail_ok = true;
};

Block backup_block(const std::string& row) {
  Block b;
  size_t pos = 59;
  for (int slot = 0; slot < 9 && pos < row.size(); ++slot) {
    if (row.compare(pos, 13, " 0 0 0 0 0 0 ") == 0) {
      ++b.placeholders;
      pos += 13;
    } else {
      b.entries.push_back(row.substr(pos, 48));
      pos += 48;
    }
  }
  b.tail_ok = pos == row.size();
  return b;
}

double score_of(const std::string& entry) { return std::stod(entry.substr(23, 12)); }
double pc_of(const std::string& entry) { return std::stod(entry.substr(35, 8)); }
std::string id_of(const std::string& entry) { return entry.substr(0, 10); }

struct Slots {
  const char* name;
  int nM;               // males, all in male group 1 unless `alone`
  bool canBackup;       // male group 1 may supply backups
  bool alone;           // the chosen sire alone in his group (the others in group 2)
  bool equalScores;     // every male with the same index: every variation scores the same
  int entries;          // listed backups of the mating of sire 1 with dam 1
  bool sireWorst = false;  // the chosen sire has the lowest index: the plan is the worst
};

class BackupSlots : public rptest::ReportsTest, public ::testing::WithParamInterface<Slots> {};

TEST_P(BackupSlots, FillNineSlotsBestFirst) {
  const auto& p = GetParam();
  PlanSpec s = simple_plan(p.nM, 2, {{1, 1}, {1, 2}});
  group_all(s, 2, 2);
  s.gf = {1, 2};
  s.printBackups = {1, 0};
  s.canBackup = {p.canBackup ? 1 : 0, 1};
  if (p.alone)
    for (int m = 2; m <= p.nM; ++m) s.gm[m - 1] = 2;
  // The chosen sire has the best index, so every backup scores below the plan and the lowest
  // eligible male (number 2) is the worst; with equal indexes and no weight on coancestry
  // every variation scores as the plan.
  s.index[0] = p.equalScores ? 10.0f : p.sireWorst ? 1.0f : 30.0f;
  if (p.equalScores)
    for (int m = 0; m < p.nM; ++m) s.index[m] = 10.0f;
  rptest::build(s);
  auto& c = kv::common;
  c.WtCoancestry = p.equalScores ? 0.0f : -1.0f;
  kv::printmatings(genes());
  const auto rows = kvtest::records("OutMatingsDLL.txt");
  ASSERT_EQ(rows.size(), 3u);
  const Block b = backup_block(rows[1]);
  EXPECT_TRUE(b.tail_ok);
  EXPECT_EQ(static_cast<int>(b.entries.size()), p.entries);
  EXPECT_EQ(b.placeholders, 9 - p.entries);
  // The male of index 10 + m listed: the better index scores higher, so males come best first,
  // never the chosen sire himself.
  for (size_t k = 0; k < b.entries.size(); ++k) {
    EXPECT_NE(id_of(b.entries[k]), "         1");
    if (k > 0) {
      EXPECT_LE(score_of(b.entries[k]), score_of(b.entries[k - 1]));
    }
    // the plan itself as the worst: score(0) - worst is 0 and every Pc 100
    if (p.equalScores || p.sireWorst) {
      EXPECT_EQ(b.entries[k].substr(35, 8), "   100.0");
    }
  }
  if (!p.equalScores && !p.sireWorst && b.entries.size() >= 2) {
    EXPECT_EQ(id_of(b.entries[0]), blanks(10 - static_cast<int>(std::to_string(p.nM).size())) + std::to_string(p.nM));
    // the worst eligible male is 0, the plan itself 100
    if (static_cast<int>(b.entries.size()) == p.nM - 1) {
      EXPECT_EQ(pc_of(b.entries.back()), 0.0);
    }
  }
  // The dam of female group 2 lists none: nine placeholders.
  const Block none = backup_block(rows[2]);
  EXPECT_TRUE(none.entries.empty());
  EXPECT_EQ(none.placeholders, 9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackupSlots,
    ::testing::Values(Slots{"GroupMayNotSupply", 6, false, false, false, 0},
                      Slots{"SireAlone", 6, true, true, false, 0},
                      Slots{"FourEligible", 4, true, false, false, 3},
                      Slots{"TwelveEligible", 12, true, false, false, 9},
                      Slots{"TenEligible", 10, true, false, false, 9},
                      Slots{"AllEqual", 5, true, false, true, 4},
                      Slots{"ChosenSireWorst", 5, true, false, false, 4, true}),
    [](const auto& info) { return std::string(info.param.name); });

// With equal indexes the lowest candidate number comes first among equal scores.
TEST_F(Reports, EqualScoresListTheLowestNumberFirst) {
  PlanSpec s = simple_plan(4, 1, {{3, 1}});
  group_all(s, 1, 1);
  s.printBackups = {1};
  for (int m = 0; m < 4; ++m) s.index[m] = 7.0f;
  rptest::build(s);
  kv::printmatings(genes());
  const Block b = backup_block(kvtest::records("OutMatingsDLL.txt")[1]);
  ASSERT_EQ(b.entries.size(), 3u);
  EXPECT_EQ(id_of(b.entries[0]), "         1");
  EXPECT_EQ(id_of(b.entries[1]), "         2");
  EXPECT_EQ(id_of(b.entries[2]), "         4");
}

// Scores below -999990 are never listed: with a large allocation penalty in the plan's
// start value the slots stay empty.
TEST_F(Reports, ScoresBelowTheListingFloor) {
  for (const auto& [penalty, entries] : {std::pair{-1000006.0, 0}, std::pair{-999980.0, 3}}) {
    kv::release_shared_arrays();
    PlanSpec s = simple_plan(4, 1, {{1, 1}});
    group_all(s, 1, 1);
    s.printBackups = {1};
    rptest::build(s);
    kv::common.MatingPenalty = penalty;  // scores -999998 to -999996.5, or about -999972
    kv::printmatings(genes());
    const Block b = backup_block(kvtest::records("OutMatingsDLL.txt")[1]);
    EXPECT_EQ(static_cast<int>(b.entries.size()), entries) << penalty;
    EXPECT_EQ(b.placeholders, 9 - entries);
  }
}

// A backup already at his maxuse shows the over-use flag.
TEST_F(Reports, OverUseFlag) {
  PlanSpec s = simple_plan(3, 3, {{1, 1}, {2, 2}, {3, 3}});
  group_all(s, 1, 1);
  s.printBackups = {1};
  s.maxuse = {3, 1, 2, 1, 1, 1};
  rptest::build(s);
  kv::printmatings(genes());
  const Block b = backup_block(kvtest::records("OutMatingsDLL.txt")[1]);
  ASSERT_EQ(b.entries.size(), 2u);
  // male 3 (index 13, maxuse 2, one use) first, then male 2 (maxuse 1, one use: over)
  EXPECT_EQ(id_of(b.entries[0]), "         3");
  EXPECT_EQ(b.entries[0].substr(43, 2), " 0");
  EXPECT_EQ(id_of(b.entries[1]), "         2");
  EXPECT_EQ(b.entries[1].substr(43, 2), " 1");
}

// No group lists backups: the heading has no backup columns and the rows no backup block.
TEST_F(Reports, NoBackupColumnsWithoutAListingGroup) {
  PlanSpec s = simple_plan(2, 2, {{2, 1}, {1, 2}});
  rptest::build(s);
  kv::printmatings(genes());
  EXPECT_EQ(kvtest::slurp("OutMatingsDLL.txt"),
            file_of({"  SireID     DamID    GrpS GrpD    IndexS    IndexD    F ",
                     "         1          4    0    0   11.0000    5.0000 0.0000 ",
                     "         2          3    0    0   12.0000    5.0000 0.0000 "}));
}

// A value above 0 other than 1 puts the backup columns in the heading, while its dams get
// placeholders only.
TEST_F(Reports, PrintBackupsTwoGivesPlaceholders) {
  PlanSpec s = simple_plan(3, 1, {{1, 1}});
  group_all(s, 1, 1);
  s.printBackups = {2};
  rptest::build(s);
  kv::printmatings(genes());
  const auto rows = kvtest::records("OutMatingsDLL.txt");
  EXPECT_EQ(rows[0].size(), 57u + 9 * 37);
  EXPECT_EQ(backup_block(rows[1]).placeholders, 9);
}

// ---------------------------------------------------------------- order and sire use

// Sires in identifier order, within a sire the dams in identifier order: dam 5 before dam 17,
// sire 9 before sire 10 (right-aligned identifiers compare as text).
TEST_F(Reports, MatingOrderBySireThenDam) {
  PlanSpec s;
  s.nAnimals = 20;
  s.sire.assign(21, 0);
  s.dam.assign(21, 0);
  s.males = {9, 10};
  s.females = {5, 17, 18};
  s.index = {1, 2, 3, 4, 5};
  s.matings = {{2, 3}, {1, 2}, {2, 1}, {1, 1}, {1, 3}};
  rptest::build(s);
  kv::printmatings(genes());
  const auto rows = kvtest::records("OutMatingsDLL.txt");
  ASSERT_EQ(rows.size(), 6u);
  const char* want[] = {"         9          5", "         9         17", "         9         18",
                        "        10          5", "        10         18"};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(rows[k + 1].substr(0, 21), want[k]);
  // one group: one column, headed "Group 1"
  const auto use = kvtest::records("OutSireUse.txt");
  ASSERT_EQ(use.size(), 4u);
  EXPECT_EQ(use[0], "  Sire     Grp  index grandsire  maxuse uses Group 1 ");
  EXPECT_EQ(use[1], "         9   0   1.00  ?            100     3      3");
  EXPECT_EQ(use[2], "        10   0   2.00  ?            100     2      2");
  EXPECT_EQ(use[3], blanks(24) + "   TOTAL:" + blanks(6) + "     5      5");
}

// The gap sort of the mating order against a plain sort by the same keys, on plans with
// repeated sire-dam pairs: equal keys are equal rows, so the file is the sorted key list.
TEST_F(Reports, MatingOrderIsTheSortedKeys) {
  std::mt19937 rng(5);
  std::vector<std::pair<int, int>> matings;
  for (int i = 0; i < 97; ++i) matings.push_back({1 + static_cast<int>(rng() % 9), 1 + static_cast<int>(rng() % 12)});
  rptest::build(simple_plan(9, 12, matings));
  kv::printmatings(genes());
  std::vector<std::string> keys;
  for (const auto& [m, f] : matings) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%10d %10d", m, 9 + f);
    keys.push_back(buf);
  }
  std::sort(keys.begin(), keys.end());
  const auto rows = kvtest::records("OutMatingsDLL.txt");
  ASSERT_EQ(rows.size(), keys.size() + 1);
  for (size_t k = 0; k < keys.size(); ++k) EXPECT_EQ(rows[k + 1].substr(0, 21), keys[k]);
}

// A dam in no female group counts in her sire's total only; with 101 female groups every row
// and the total record carry all 101 columns, the heading numbers the groups in full.
TEST_F(Reports, DamWithoutGroupAndManyFemaleGroups) {
  PlanSpec s = simple_plan(2, 3, {{1, 1}, {1, 2}, {2, 3}, {1, 3}});
  group_all(s, 1, 101);
  s.gf = {101, 1, 100};
  rptest::build(s);
  kv::common.GroupBelongFemale(2) = 0;
  kv::common.NumberInFemaleGroup(1) = 0;
  kv::printmatings(genes());
  const auto use = kvtest::records("OutSireUse.txt");
  ASSERT_EQ(use.size(), 4u);
  std::string heading = "  Sire     Grp  index grandsire  maxuse uses ";
  for (int g = 1; g <= 101; ++g) heading += " Group" + std::to_string(g);
  EXPECT_EQ(use[0], heading + " ");
  auto row = [](const std::string& head, int uses, int g100, int g101) {
    std::string r = head + "     " + std::to_string(uses);
    for (int g = 1; g <= 101; ++g) r += "      " + std::to_string(g == 100 ? g100 : g == 101 ? g101 : 0);
    return r;
  };
  EXPECT_EQ(use[1], row("         1   0  11.00  ?            100", 3, 1, 1));
  EXPECT_EQ(use[2], row("         2   0  12.00  ?            100", 1, 1, 0));
  EXPECT_EQ(use[3], row(blanks(24) + "   TOTAL:" + blanks(6), 4, 2, 1));
  // the dam without group lists no backups and belongs to no female group row
  const auto groups = kvtest::records("OutGroups.txt");
  ASSERT_EQ(groups.size(), 2u + 1 + 101);
  EXPECT_EQ(groups[2 + 1].substr(0, 28), "   2       1       0       0");
  EXPECT_EQ(groups[2 + 1 + 99].substr(0, 28), "   2     100       1       2");
  EXPECT_EQ(groups[2 + 1 + 100].substr(0, 28), "   2     101       1       1");
}

// ---------------------------------------------------------------- groups

// A male group whose count disagrees with the members found: "Error here" on standard output
// and in "Console.txt" once per block (index and each marker), and the row is still written.
TEST_F(Reports, GroupCountMismatch) {
  PlanSpec s = simple_plan(3, 1, {{1, 1}});
  group_all(s, 2, 1);
  s.gm = {1, 1, 2};
  s.numberMale = {3, 1};
  s.markers = {{"M1", {"a", "b"}}, {"M2", {"a", "b"}}};
  s.prob.assign(4, {{0.5f, 0.5f}, {1.0f, 0.0f}});
  rptest::build(s);
  ::testing::internal::CaptureStdout();
  kv::printmatings(genes());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, " Error here\n Error here\n Error here\n");
  EXPECT_EQ(kvtest::slurp("Console.txt"), file_of({" Error here", " Error here", " Error here"}));
  const auto groups = kvtest::records("OutGroups.txt");
  ASSERT_EQ(groups.size(), 5u);
  EXPECT_EQ(groups[2].substr(0, 28), "   1       1       3       1");
}

// Sub-group codes, 20 to a record, the rest on the next after three blanks; a group with one
// candidate has StDev 0 and Delta 0.
TEST_F(Reports, SubGroupCodesTwentyToARecord) {
  PlanSpec s = simple_plan(1, 1, {{1, 1}});
  group_all(s, 1, 1);
  std::vector<int> codes;
  for (int k = 1; k <= 23; ++k) codes.push_back(100 + k);
  s.subMale = {codes};
  s.subFemale = {{7}};
  rptest::build(s);
  kv::printmatings(genes());
  const auto groups = kvtest::records("OutGroups.txt");
  ASSERT_EQ(groups.size(), 5u);
  std::string first = "   1       1       1       1     11.0000     11.0000      0.0000      0.0000   ";
  for (int k = 1; k <= 20; ++k) first += "  " + std::to_string(100 + k);
  EXPECT_EQ(groups[2], first);
  EXPECT_EQ(groups[3], "     121  122  123");
  EXPECT_EQ(groups[4], "   2       1       1       1      5.0000      5.0000      0.0000      0.0000       7");
}

// ---------------------------------------------------------------- summary

// With a balance strategy above 0 the summary shows the weight read off the frontier for the
// achieved angle (here the angle of a row, whose weight is taken as it stands); with strategy
// 0 the run's own weight.
TEST_F(Reports, CoancestryWeightOffTheFrontier) {
  for (int strategy : {0, 3}) {
    kv::release_shared_arrays();
    rptest::build(simple_plan(2, 2, {{1, 1}, {2, 2}}));
    auto& c = kv::common;
    auto& fb = kv::frontb;
    fb.nFront = 3;
    const float rows[3][5] = {{0, 0, -1.5f, 12, 0.3f}, {-1, 30, -7.5f, 11, 0.2f}, {90, 89.9f, -20, 10, 0.1f}};
    for (int r = 1; r <= 3; ++r)
      for (int k = 1; k <= 5; ++k) fb.Front(r, k) = rows[r - 1][k - 1];
    c.BalanceStrategy = strategy;
    c.Deg = 30;
    c.WtCoancestry = -2;
    kv::printmatings(genes());
    EXPECT_EQ(kvtest::records("OutSummary.txt")[11],
              "  Effective weight on Coancestry:" + std::string(strategy ? "                -7.500000" : "                -2.000000"));
    EXPECT_EQ(c.WtCoancestry, strategy ? -7.5f : -2.0f);
  }
}

// A trait for which no selected dam has a value shows a dam mean that is not a number.
TEST_F(Reports, TraitWithoutDamValues) {
  PlanSpec s = simple_plan(1, 2, {{1, 1}, {1, 2}});
  s.traitNames = {"LongTraitName"};
  s.ebv = {{2.5f}, {-999.0f}, {-998.0f}};
  rptest::build(s);
  kv::printmatings(genes());
  const auto use = kvtest::records("OutSireUse.txt");
  EXPECT_EQ(use[1], blanks(26) + "LongTrai:      2.500       NaN       NaN");
  EXPECT_EQ(kv::common.EBV(-2, 1), 0.0f);
  EXPECT_TRUE(std::isnan(kv::common.EBV(0, 1)));
}

// A single mating: the progeny index deviation is 0/0.
TEST_F(Reports, SingleMatingDeviationIsNotANumber) {
  rptest::build(simple_plan(1, 1, {{1, 1}}));
  kv::printmatings(genes());
  EXPECT_EQ(kvtest::records("OutSummary.txt")[16], "  Achieved Std Dev Progeny Index:           NaN");
}

// ---------------------------------------------------------------- no matings

// Without matings every file is written from what exists, the sire-use table holds its
// heading and a zero total, and "Console.txt" gets the record of the count.
TEST_F(Reports, NoMatings) {
  PlanSpec s = simple_plan(2, 2, {});
  group_all(s, 1, 2);
  s.gf = {1, 2};
  s.printBackups = {1, 0};
  s.markers = {{"M1", {"a", "b"}}};
  s.prob.assign(4, {{0.5f, 0.5f}});
  rptest::build(s);
  kv::printmatings(genes());
  EXPECT_EQ(kvtest::slurp("Console.txt"), file_of({" 0  matings used !!!"}));
  EXPECT_EQ(kvtest::records("OutSummary.txt")[4], "                    Matings used:     0");
  EXPECT_EQ(kvtest::records("OutSummary.txt")[17], "      Lowest selected male index:   9999.000000");
  const auto use = kvtest::records("OutSireUse.txt");
  ASSERT_EQ(use.size(), 2u);
  EXPECT_EQ(use[1], blanks(24) + "   TOTAL:" + blanks(6) + "     0      0      0");
  EXPECT_EQ(kvtest::records("OutMatingsDLL.txt").size(), 1u);
  const auto markers = kvtest::records("OutMarkers.txt");
  ASSERT_EQ(markers.size(), 11u);
  EXPECT_EQ(markers[3], "    1    a   a           NaN");
}

// Without markers "OutMarkers.txt" is not written: an earlier copy stays as it was.
TEST_F(Reports, MarkersFileLeftWithoutMarkers) {
  kvtest::write_file("OutMarkers.txt", "earlier\r\n");
  rptest::build(simple_plan(2, 2, {{1, 1}}));
  kv::printmatings(genes());
  EXPECT_EQ(kvtest::slurp("OutMarkers.txt"), "earlier\r\n");
  EXPECT_TRUE(kvtest::exists("OutMatingsDLL.txt"));
}

}  // namespace
