// The printed plan of a whole road on the small example, with full brothers whose limits or
// index values make the re-dealing of their matings matter, and with use limits that the
// one-group file sets above the maxima: every candidate's count in "OutMatingsDLL.txt" within
// the limits derived here from the data set, and the summary describing the rows printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/host_support.hpp"
#include "support/test_support.hpp"

using namespace hosttest;

namespace {

struct Candidate {
  int sex = 0, status = 0, sire = 0, dam = 0;
  double index = 0;
  int maxuse = 0, minuse = 0, abs_minuse = 0;
};

// The candidates of a data set with the limits of one-group mode: a sex keeps the host's
// maxima when one of its candidates has a status above 1, otherwise takes the file's maximum;
// the minima come from the file, at most the maximum.
std::map<int, Candidate> candidates(const fs::path& ds) {
  std::map<int, Candidate> out;
  for (const auto& r : rows(ds / "animals.txt")) {
    if (r[0] == "animal" || std::stoi(r[5]) <= 0) continue;
    Candidate c;
    c.sire = std::stoi(r[1]);
    c.dam = std::stoi(r[2]);
    c.sex = std::stoi(r[3]);
    c.status = std::stoi(r[5]);
    c.index = std::stod(r[6]);
    out[std::stoi(r[0])] = c;
  }
  std::vector<int> lim;  // ABS_MinuseMale, MinuseMale, MaxuseMale, then the same for females
  for (const auto& r : rows(ds / "InpOneGroup.txt"))
    if (std::isdigit(static_cast<unsigned char>(r[0][0]))) lim.push_back(std::stoi(r[0]));
  EXPECT_EQ(lim.size(), 6u);
  for (int sex = 1; sex <= 2; ++sex) {
    bool above = false;
    for (const auto& [a, c] : out) above = above || (c.sex == sex && c.status > 1);
    const int* l = lim.data() + 3 * (sex - 1);
    for (auto& [a, c] : out) {
      if (c.sex != sex) continue;
      c.maxuse = above || c.status != 1 ? c.status : l[2];
      c.abs_minuse = std::min(l[0], c.maxuse);
      c.minuse = std::min(l[1], c.maxuse);
    }
  }
  return out;
}

double summary_value(const fs::path& work, const std::string& label) {
  for (const auto& r : kvtest::records(work / "OutSummary.txt"))
    if (r.size() > 33 && r.compare(0, 33, std::string(33 - label.size(), ' ') + label) == 0) return std::stod(r.substr(33));
  ADD_FAILURE() << "no summary record " << label;
  return 0;
}

// Progeny inbreeding under random mating of the used parents, from the male x female
// relationships of "CandNRM_MxF.txt" (females fastest, candidates in the order of
// "FixedResults.txt"): the sum of A(s, d) / 2 x uses of s x uses of d over matings squared.
double random_mating_f(const std::map<int, Candidate>& cands, std::map<int, int>& count, int matings) {
  std::vector<int> males, females;
  for (const auto& f : rows("work/FixedResults.txt"))
    if (f.size() == 9) (cands.at(std::stoi(f[1])).sex == 1 ? males : females).push_back(std::stoi(f[1]));
  const auto a = rows("work/CandNRM_MxF.txt");
  EXPECT_EQ(a.size(), males.size() * females.size());
  if (a.size() != males.size() * females.size()) return 0;
  double t = 0;
  for (size_t s = 0; s < males.size(); ++s)
    for (size_t d = 0; d < females.size(); ++d)
      t += 0.5 * std::stod(a[s * females.size() + d][0]) * count[males[s]] * count[females[d]];
  return t / (static_cast<double>(matings) * matings);
}

// Runs the whole road on the data set and checks the printed plan against its limits.
void check_printed_plan(const fs::path& ds) {
  Result r = host({"run", ds.string(), "--workdir", "work", "--verbosity", "0"});
  ASSERT_EQ(r.status, 0) << r.output;
  const auto cands = candidates(ds);

  // The limits the library took, as "FixedResults.txt" lists them.
  {
    const auto fixed = rows("work/FixedResults.txt");
    int listed = 0;
    for (const auto& f : fixed) {
      if (f.size() != 9) continue;
      const auto c = cands.find(std::stoi(f[1]));
      ASSERT_NE(c, cands.end()) << f[1];
      EXPECT_EQ(std::stoi(f[5]), c->second.maxuse) << "maxuse of " << f[1];
      EXPECT_EQ(std::stoi(f[6]), c->second.abs_minuse) << "abs_minuse of " << f[1];
      EXPECT_EQ(std::stoi(f[7]), c->second.minuse) << "minuse of " << f[1];
      ++listed;
    }
    EXPECT_EQ(listed, static_cast<int>(cands.size()));
  }

  // Every candidate's count in the mating list within its limits.
  std::map<int, int> count;
  double sum = 0;
  int matings = 0;
  for (const auto& row : rows("work/OutMatingsDLL.txt")) {
    if (row[0] == "SireID") continue;
    const int s = std::stoi(row[0]), d = std::stoi(row[1]);
    ASSERT_TRUE(cands.count(s) && cands.count(d)) << s << " x " << d;
    ++count[s];
    ++count[d];
    sum += 0.5 * (cands.at(s).index + cands.at(d).index);
    ++matings;
  }
  ASSERT_GT(matings, 0);
  int sires = 0, dams = 0;
  for (const auto& [a, c] : cands) {
    const int n = count.count(a) ? count.at(a) : 0;
    EXPECT_LE(n, c.maxuse) << "candidate " << a;
    EXPECT_GE(n, c.abs_minuse) << "candidate " << a;
    if (n > 0) {
      EXPECT_GE(n, c.minuse) << "candidate " << a;
      ++(c.sex == 1 ? sires : dams);
    }
  }

  // The summary describes these rows.
  EXPECT_EQ(summary_value("work", "Matings used:"), matings);
  EXPECT_EQ(summary_value("work", "Selected sires:"), sires);
  EXPECT_EQ(summary_value("work", "Selected dams:"), dams);
  EXPECT_NEAR(summary_value("work", "Achieved Mean Progeny Index:"), sum / matings, 2.0E-6);
  EXPECT_NEAR(summary_value("work", "Random mating F:"), random_mating_f(cands, count, matings), 2.0E-6);

  // Brothers of one family with the same limits: the better index has at least the uses of
  // the worse one.
  for (const auto& [a, c] : cands)
    for (const auto& [b, e] : cands)
      if (c.sex == 1 && e.sex == 1 && c.sire == e.sire && c.dam == e.dam && c.sire + c.dam > 0 &&
          c.maxuse == e.maxuse && c.index > e.index + 1.0E-6) {
        EXPECT_GE(count[a], count[b]) << "brothers " << a << " and " << b;
      }
}

// Sets the index (and the status, when given) of one animal of "animals.txt".
void set_index(const fs::path& ds, int animal, const char* index, int status = 0) {
  std::string out;
  for (auto w : rows(ds / "animals.txt")) {
    if (w[0] == std::to_string(animal)) {
      if (status > 0) w[5] = std::to_string(status);
      w[6] = index;
    }
    std::string l;
    for (const auto& x : w) l += (l.empty() ? "" : " ") + x;
    out += l + "\n";
  }
  kvtest::write_file(ds / "animals.txt", out);
}

class PlanLimits : public kvtest::TempDirTest {
 protected:
  void SetUp() override {
    kvtest::TempDirTest::SetUp();
    copy_dir(example("small"), "ds");
  }
};

// Full brothers 341 (status 1) and 343 (status 9): the better-indexed one may not take the
// other's nine matings.
TEST_F(PlanLimits, BrothersWithOtherMaximaKeepTheirOwnMatings) {
  set_index("ds", 341, "9.0000");
  set_index("ds", 343, "8.9000");
  check_printed_plan("ds");
}

// Three brothers with equal limits in a short run: the re-dealt plan is the printed one, and
// the summary describes it.
TEST_F(PlanLimits, RedealtBrothersAreWhatTheSummaryDescribes) {
  set_index("ds", 341, "6.3000", 5);
  set_index("ds", 343, "6.2000", 5);
  set_index("ds", 348, "6.2500", 5);
  replace_in("ds/settings.txt", "MaxGen 2000", "MaxGen 15");
  replace_in("ds/settings.txt", "MinGen 100", "MinGen 5");
  replace_in("ds/settings.txt", "RandomSeed 11", "RandomSeed 1");
  check_printed_plan("ds");
}

// A minimum use above the maximum in one-group mode is lowered to it: dams with MaxuseFemale
// 1 and MinuseFemale 2 are mated once, and a sire with status 1 (the host's maxima stand for
// the males) is not used four times for MinuseMale 4.
TEST_F(PlanLimits, OneGroupMinimaAboveTheMaximaAreLowered) {
  kvtest::write_file("ds/InpOneGroup.txt",
                     "ABS_MinuseMale\r\n0\r\nMinuseMale\r\n4\r\nMaxuseMale\r\n10\r\nABS_MinuseFemale\r\n0\r\n"
                     "MinuseFemale\r\n2\r\nMaxuseFemale\r\n1\r\n");
  check_printed_plan("ds");
}

// Female-group targets that all round to 0 leave no mating to plan: the intake refuses the data
// set (a main run of it would never end).
TEST_F(PlanLimits, TargetsRoundingToNoMatingAreRefusedAtIntake) {
  fs::remove_all("ds");
  copy_dir(example("groups"), "ds");
  replace_in("ds/InpGroups.txt", "MatePropFemale\r\n1.0 0.8", "MatePropFemale\r\n0.01 0.01");
  Result r = host({"run", "ds", "--workdir", "work", "--verbosity", "0"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(kvtest::records("work/ErrorMessage.txt"),
            std::vector<std::string>{" No matings to plan: the target matings of the female groups (MatePropFemale x "
                                     "the group's female candidates, rounded) sum to 0 - Stopping now."});
  EXPECT_EQ(r.output.find("calling CalcNRM_"), std::string::npos) << r.output;
}

}  // namespace
