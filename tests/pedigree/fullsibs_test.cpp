// Pedigree statistics of the intake and the equivalent sib groups of male candidates.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data_fixture.hpp"
#include "kovarin.h"
#include "runtime/free_format.hpp"

namespace {

using pedtest::console;
using pedtest::DataSetTest;
using pedtest::Pedigree;
using pedtest::from;

std::string line(const kv::FreeRecord& r) {
  std::string s(1, ' ');
  s.append(r.str());
  return s;
}

class PedigreeStatistics : public DataSetTest {};

TEST_F(PedigreeStatistics, LargestFamilyAndMostMates) {
  // 5,6,7 = (1,2); 8 = (1,3); 9 = (1,0); 10 = (3,2); 11 = (4,2); 12 = (0,2).
  const Pedigree p = from({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 2}, {1, 2}, {1, 2}, {1, 3}, {1, 0}, {3, 2}, {4, 2}, {0, 2}});
  load(p, {}, {});
  auto& c = kv::common;
  c.Verbosity = 2;
  kv::getmaxfs(nullptr);
  EXPECT_EQ(c.MaxFS, 3);
  kv::FreeRecord r1, r2, r3;
  r1 << "  Maximum FS family size ... " << 3 << " for parents: " << c.id(1) << " " << c.id(2);
  r2 << " Max female mates of males=" << 3 << ", for male ID, seqID: " << c.id(1) << 1;
  r3 << " Max male mates of females=" << 4 << ", for female ID, seqID: " << c.id(2) << 2;
  EXPECT_EQ(console(), (std::vector<std::string>{line(r1), line(r2), line(r3)}));
}

TEST_F(PedigreeStatistics, DamsLineWhateverTheVerbosity) {
  const Pedigree p = from({{0, 0}, {0, 0}, {0, 0}, {1, 2}, {3, 2}});
  load(p, {}, {});
  auto& c = kv::common;
  c.Verbosity = 0;
  kv::getmaxfs(nullptr);
  EXPECT_EQ(c.MaxFS, 1);
  kv::FreeRecord r3;
  r3 << " Max male mates of females=" << 2 << ", for female ID, seqID: " << c.id(2) << 2;
  EXPECT_EQ(console(), (std::vector<std::string>{line(r3)}));
}

TEST_F(PedigreeStatistics, SingleMatesNameNobodyAndNoFullSibs) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> parents;
    int maxfs;
  };
  const std::vector<Case> cases = {
      {"one mate each", {{0, 0}, {0, 0}, {1, 2}, {1, 2}}, 2},
      {"no animal with both parents", {{0, 0}, {0, 0}, {1, 0}, {0, 2}}, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    load(from(k.parents), {}, {});
    auto& c = kv::common;
    c.Verbosity = 2;
    kv::getmaxfs(nullptr);
    EXPECT_EQ(c.MaxFS, k.maxfs);
    const auto recs = console();
    ASSERT_EQ(recs.size(), 3u);
    kv::FreeRecord r2, r3;
    r2 << " Max female mates of males=" << 1;
    r3 << " Max male mates of females=" << 1;
    EXPECT_EQ(recs[1], line(r2));
    EXPECT_EQ(recs[2], line(r3));
    kv::release_shared_arrays();
    kv::delete_file("Console.txt");
  }
}

TEST_F(PedigreeStatistics, FirstSireOfTheLargestCountIsNamed) {
  // Sires 1 and 2 both with two mates (3 and 4); 2 comes later.
  const Pedigree p = from({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {2, 3}, {2, 4}, {1, 3}, {1, 4}});
  load(p, {}, {});
  auto& c = kv::common;
  c.Verbosity = 2;
  kv::getmaxfs(nullptr);
  kv::FreeRecord r2;
  r2 << " Max female mates of males=" << 2 << ", for male ID, seqID: " << c.id(1) << 1;
  EXPECT_EQ(console()[1], line(r2));
}

TEST_F(PedigreeStatistics, FirstOfEqualLargestFamiliesInKeyOrderIsNamed) {
  // Families (3,4) = 5, 6 and (1,2) = 7, 8: equal in size; (1,2) comes first in key order.
  const Pedigree p = from({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {3, 4}, {3, 4}, {1, 2}, {1, 2}});
  load(p, {}, {});
  auto& c = kv::common;
  c.Verbosity = 2;
  kv::getmaxfs(nullptr);
  EXPECT_EQ(c.MaxFS, 2);
  ASSERT_FALSE(console().empty());
  EXPECT_EQ(console()[0], "    Maximum FS family size ...  2  for parents:          1          2");
}

// ---- equivalent sib groups --------------------------------------------------------------

struct Brother {
  int sire, dam;
  float index;
  int group = 1;
  float prob = 0.25f;  // allele 1 of marker 1
  bool progeny = false;
  float prob2 = -1.0f;  // allele 2 of marker 1; below 0: 1 - prob
  int maxuse = 5, minuse = 1, abs_minuse = 0;
};

struct GroupCase {
  const char* name;
  std::vector<Brother> males;
  std::vector<std::vector<int>> groups;  // male candidate numbers, in stored order
  bool with_marker = true;
};

class SibGroups : public DataSetTest {
 protected:
  void run(const GroupCase& k) {
    // Animals 1..6 founders, then one animal per male candidate.
    Pedigree p;
    for (int i = 0; i < 6; ++i) p.add(0, 0);
    std::vector<int> males;
    for (const auto& b : k.males) {
      p.add(b.sire, b.dam);
      males.push_back(p.n);
    }
    load(p, males, {});
    auto& c = kv::common;
    c.nMarkers = 0;
    if (k.with_marker) markers({2, 3});
    c.maxuse.allocate(1, c.nCands);
    c.minuse.allocate(1, c.nCands);
    c.abs_minuse.allocate(1, c.nCands);
    for (int m = 1; m <= c.nMaleCands; ++m) {
      const auto& b = k.males[m - 1];
      c.maxuse(m) = b.maxuse;
      c.minuse(m) = b.minuse;
      c.abs_minuse(m) = b.abs_minuse;
      c.Index(m, 1) = b.index;
      c.GroupBelongMale(m) = b.group;
      c.nProg(c.mcand(m)) = b.progeny ? 1 : 0;
      if (k.with_marker) {
        c.AlleleProb(m, 1, 1) = b.prob;
        c.AlleleProb(m, 1, 2) = b.prob2 < 0.0f ? 1.0f - b.prob : b.prob2;
        c.AlleleProb(m, 2, 3) = 0.5f;
      }
    }
    GetSibGroups_(nullptr);
  }
  std::vector<std::vector<int>> groups() {
    auto& c = kv::common;
    std::vector<std::vector<int>> out;
    for (int g = 1; g <= c.nFSgroups; ++g) {
      std::vector<int> members;
      for (int k = 1; k <= c.FSgroupSize(g); ++k) members.push_back(c.FSgroupMember(g, k));
      out.push_back(members);
    }
    return out;
  }
};

// 2^e (1 + 2^-20): just above half a unit in the last place of the limits below.
float tiny(int e) { return std::ldexp(1.0f + std::ldexp(1.0f, -20), e); }
// The next 4-byte real above x.
float above(float x) { return std::nextafter(x, 2.0f); }

TEST_F(SibGroups, Cases) {
  const std::vector<GroupCase> cases = {
      {"same sire, dams missing", {{1, 0, 1.0f}, {1, 0, 2.0f}}, {{2, 1}}},
      {"both parents missing", {{0, 0, 1.0f}, {0, 0, 2.0f}}, {}},
      {"only the dam known", {{0, 3, 1.0f}, {0, 3, 2.0f}}, {{2, 1}}},
      {"last family in key order", {{1, 2, 1.0f}, {4, 5, 1.0f}, {4, 5, 3.0f}}, {{3, 2}}},
      {"index differences too small", {{1, 2, 1.0f}, {1, 2, 1.0f}, {1, 2, 1.0000005f}}, {}},
      {"one index differs", {{1, 2, 1.0f}, {1, 2, 1.0f}, {1, 2, 1.5f}}, {{3, 1, 2}}},
      {"other male group", {{1, 2, 1.0f}, {1, 2, 2.0f, 2}, {1, 2, 3.0f}}, {{3, 1}}},
      {"allele probability too different", {{1, 2, 1.0f}, {1, 2, 2.0f, 1, 0.25002f}, {1, 2, 3.0f}}, {{3, 1}}},
      {"allele probability close enough", {{1, 2, 1.0f}, {1, 2, 2.0f, 1, 0.250005f}}, {{2, 1}}},
      // Differences taken without rounding: in 4 bytes both would round to the limit itself.
      {"allele probability just beyond the limit",
       {{1, 2, 1.0f, 1, tiny(-41), false, 0.5f}, {1, 2, 2.0f, 1, above(1.0E-5f), false, 0.5f}},
       {}},
      {"index difference just above the limit", {{1, 2, tiny(-44)}, {1, 2, above(1.0E-6f)}}, {{2, 1}}},
      // At the 4-byte limits themselves, and between them and the 8-byte 1.0E-5 and 1.0E-6.
      {"allele probability difference at the limit",
       {{1, 2, 1.0f, 1, 0.0f, false, 0.5f}, {1, 2, 2.0f, 1, 1.0E-5f, false, 0.5f}},
       {{2, 1}}},
      {"allele probability difference above the 4-byte limit, below 1.0E-5",
       {{1, 2, 1.0f, 1, 8.0E-13f, false, 0.5f}, {1, 2, 2.0f, 1, above(1.0E-5f), false, 0.5f}},
       {}},
      {"index difference at the limit", {{1, 2, 0.0f}, {1, 2, 1.0E-6f}}, {}},
      {"index difference above the 4-byte limit, below 1.0E-6", {{1, 2, 1.12E-13f}, {1, 2, above(1.0E-6f)}}, {{2, 1}}},
      {"no markers: probabilities ignored", {{1, 2, 1.0f, 1, 0.1f}, {1, 2, 2.0f, 1, 0.9f}}, {{2, 1}}, false},
      {"brother with progeny first opens the group", {{1, 2, 1.0f, 1, 0.25f, true}, {1, 2, 2.0f}}, {{2, 1}}},
      {"brother with progeny second stays out", {{1, 2, 1.0f}, {1, 2, 2.0f, 1, 0.25f, true}}, {}},
      {"every brother with progeny", {{1, 2, 1.0f, 1, 0.25f, true}, {1, 2, 2.0f, 1, 0.25f, true}}, {}},
      {"two groups in one family",
       {{1, 2, 1.0f, 1}, {1, 2, 2.0f, 2}, {1, 2, 3.0f, 1}, {1, 2, 4.0f, 2}},
       {{3, 1}, {4, 2}}},
      {"two families", {{1, 2, 1.0f}, {3, 4, 5.0f}, {1, 2, 2.0f}, {3, 4, 6.0f}}, {{3, 1}, {4, 2}}},
      // The tolerance is not transitive: the middle brother is close to both others, which are
      // not close to each other, and is in the group of each.
      {"brother in two groups",
       {{1, 2, 1.0f, 1, 0.25f}, {1, 2, 2.0f, 1, 0.250007f}, {1, 2, 3.0f, 1, 0.250014f}},
       {{2, 1}, {3, 2}}},
      // Brothers with other use limits are not interchangeable: each limit on its own.
      {"other maximum use stays out",
       {{1, 2, 1.0f}, {1, 2, 2.0f, 1, 0.25f, false, -1.0f, 9}, {1, 2, 3.0f}},
       {{3, 1}}},
      {"other minimum use stays out",
       {{1, 2, 1.0f}, {1, 2, 2.0f, 1, 0.25f, false, -1.0f, 5, 2}, {1, 2, 3.0f}},
       {{3, 1}}},
      {"other absolute minimum stays out",
       {{1, 2, 1.0f}, {1, 2, 2.0f, 1, 0.25f, false, -1.0f, 5, 1, 1}, {1, 2, 3.0f}},
       {{3, 1}}},
      {"equal limits other than the defaults",
       {{1, 2, 1.0f, 1, 0.25f, false, -1.0f, 2, 2, 1}, {1, 2, 2.0f, 1, 0.25f, false, -1.0f, 2, 2, 1}},
       {{2, 1}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    run(k);
    EXPECT_EQ(groups(), k.groups);
    kv::release_shared_arrays();
    kv::common.nFSgroups = 0;
  }
}

TEST_F(SibGroups, CountLineAndGapSortOrderOfEqualKeys) {
  // Keys out of order: members of the family come in the order the gap sort leaves them.
  GroupCase k{"mixed", {{3, 4, 1.0f}, {1, 2, 7.0f}, {3, 4, 2.0f}, {1, 2, 7.0f}, {3, 4, 2.0f}, {1, 2, 8.0f}}, {}};
  kv::common.Verbosity = 2;
  run(k);
  // Independent order: the same diminishing-gap exchange procedure on the keys.
  std::vector<long long> key = {0};
  for (const auto& b : k.males) key.push_back(b.sire * 100000000LL + b.dam);
  std::vector<int> rank = {0, 1, 2, 3, 4, 5, 6};
  const long long n = 6;
  for (long long gap = n / 2; gap > 0; gap /= 2) {
    long long limit = n - gap;
    for (;;) {
      long long last = 0;
      for (long long i = 1; i <= limit; ++i)
        if (key[rank[i]] > key[rank[i + gap]]) {
          std::swap(rank[i], rank[i + gap]);
          last = i;
        }
      if (last == 0) break;
      limit = last - gap;
    }
  }
  // Family (1,2) holds 2, 4, 6 in some order; the group is sorted by index descending with
  // the two 7.0 in member order.
  std::vector<int> fam12, fam34;
  for (int i = 1; i <= 6; ++i) (key[rank[i]] == 100000002LL ? fam12 : fam34).push_back(rank[i]);
  std::vector<int> g12 = {6};
  for (int m : fam12)
    if (m != 6) g12.push_back(m);
  std::vector<int> g34;
  for (int m : fam34)
    if (k.males[m - 1].index == 2.0f) g34.push_back(m);
  for (int m : fam34)
    if (k.males[m - 1].index != 2.0f) g34.push_back(m);
  EXPECT_EQ(groups(), (std::vector<std::vector<int>>{g12, g34}));
  kv::FreeRecord r;
  r << "Number of Equivalent sib groups: " << 2;
  EXPECT_EQ(console(), (std::vector<std::string>{line(r)}));
  EXPECT_EQ(kv::common.MaxHalfSibs, 3);
}

// MaxHalfSibs counts, per animal, the male candidates naming it as sire and those naming it as
// dam; the family and group arrays are that wide.
TEST_F(SibGroups, HalfSibCountTakesSireAndDamSlots) {
  struct Case {
    const char* name;
    GroupCase k;
    int half_sibs;
  };
  const std::vector<Case> cases = {
      {"three brothers by one dam, sire unknown",
       {"dam", {{0, 3, 1.0f}, {0, 3, 2.0f}, {0, 3, 3.0f}}, {{3, 2, 1}}, false},
       3},
      {"animal 1 sire of two and dam of one",
       {"both", {{1, 2, 1.0f}, {1, 2, 2.0f}, {4, 1, 3.0f}}, {{2, 1}}, false},
       3},
      {"two by one sire, two by another dam",
       {"apart", {{1, 2, 1.0f}, {1, 2, 2.0f}, {4, 5, 1.0f}, {4, 5, 3.0f}}, {{2, 1}, {4, 3}}, false},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run(c.k);
    EXPECT_EQ(kv::common.MaxHalfSibs, c.half_sibs);
    EXPECT_EQ(kv::common.FSgroupMember.ubound(2), c.half_sibs);
    EXPECT_EQ(groups(), c.k.groups);
    kv::release_shared_arrays();
    kv::common.nFSgroups = 0;
  }
}

TEST_F(SibGroups, TooManyAnimalsStops) {
  load(from({{0, 0}, {0, 0}, {1, 2}, {1, 2}}), {3, 4}, {});
  kv::common.nAnimals = 100000000;
  EXPECT_EXIT(GetSibGroups_(nullptr), ::testing::ExitedWithCode(1), "Too many animals for GetSibGroups\\.");
  EXPECT_FALSE(kvtest::exists("ErrorMessage.txt"));
  kv::common.nAnimals = 0;
}

}  // namespace
