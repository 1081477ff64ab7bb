// CalcNRM_: the stored list, the male x female matrix and its file, the console lines and the
// coancestries, against a tabular matrix on the truncated pedigree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "data_fixture.hpp"
#include "kovarin.h"
#include "plain_recursion.hpp"
#include "runtime/free_format.hpp"

namespace {

using pedtest::console;
using pedtest::DataSetTest;
using pedtest::Pedigree;
using pedtest::PlainRecursion;
using pedtest::from;

// Tabular relationships on the truncated pedigree (after CalcNRM_ built it), memo range
// relating to itself by the full pedigree's diag.
std::vector<double> truncated_table(int nmem) {
  auto& c = kv::common;
  const int n = c.nAnimals;
  std::vector<double> A(static_cast<std::size_t>(n + 1) * (n + 1), 0.0);
  auto a = [&](int x, int y) -> double& { return A[static_cast<std::size_t>(x) * (n + 1) + y]; };
  for (int i = 1; i <= n; ++i) {
    const int s = c.seqsireFewGens(i), d = c.seqdamFewGens(i);
    for (int j = 1; j < i; ++j) a(i, j) = a(j, i) = 0.5 * ((s ? a(j, s) : 0.0) + (d ? a(j, d) : 0.0));
    a(i, i) = i <= nmem ? static_cast<double>(c.diag(i)) : 1.0 + ((s && d) ? 0.5 * a(s, d) : 0.0);
  }
  return A;
}

// A console record as the channel writes it (one blank, then the line), trailing blanks of the
// 2048-character MsgLine dropped.
std::string free_line(const kv::FreeRecord& r) {
  std::string s(1, ' ');
  s.append(r.str());
  return s;
}

class CalcNRM : public DataSetTest {
 protected:
  void run() { CalcNRM_(nullptr); }
};

TEST_F(CalcNRM, ListMatrixFileAndCoancestriesMatchTable) {
  const Pedigree p = pedtest::random_pedigree(400, 17, true, 12, 60);
  std::vector<int> males, females;
  for (int i = 330; i <= 400; i += 4) males.push_back(i);
  for (int i = 331; i <= 400; i += 5) females.push_back(i);
  // The whole pedigree without a memo would exhaust the evaluation budget; with the memo
  // every pair finishes.
  for (int gens : {0, 2, 1000}) {
    for (int nmem : {gens < 1000 ? 0 : 300, 150}) {
      SCOPED_TRACE(::testing::Message() << "gens " << gens << " nmem " << nmem);
      load(p, males, females);
      auto& c = kv::common;
      c.nFewGens = gens;
      c.xNRMlimit = 0.01f;
      nrm_file(nmem, 1.0);
      run();
      ASSERT_EQ(kv::nrmmem.nCutShort, 0);
      const auto A = truncated_table(nmem);
      auto rel = [&](int i, int j) {
        return A[static_cast<std::size_t>(pedtest::cand_animal(i)) * (c.nAnimals + 1) + pedtest::cand_animal(j)];
      };
      const int nC = c.nCands, nM = c.nMaleCands, nF = c.nFemaleCands;
      EXPECT_EQ(c.nReserve, static_cast<long long>(0.5 * nC * (nC + 1)));
      long long k = 0;
      for (int i = 1; i <= nC; ++i) {
        for (int j = i + 1; j <= nC; ++j) {
          if (i <= nM && j > nM) {
            ASSERT_NEAR(c.candNRM_MxF(i, j - nM), rel(i, j), 1e-5);
          }
          if (rel(i, j) > 0.01 + 1e-5) {
            ++k;
            ASSERT_LE(k, c.nOffDiag);
            ASSERT_EQ(c.ix(k), i);
            ASSERT_EQ(c.jx(k), j);
            ASSERT_NEAR(c.DenseNRM(k), rel(i, j), 1e-5);
          } else if (rel(i, j) < 0.01 - 1e-5) {
            // not stored
          } else {
            GTEST_SKIP() << "relationship at the threshold";
          }
        }
      }
      ASSERT_EQ(k, c.nOffDiag);
      for (int i = 1; i <= nC; ++i) {
        EXPECT_NEAR(c.DenseNRM(c.nOffDiag + i), rel(i, i), 1e-5);
        EXPECT_EQ(c.ix(c.nOffDiag + i), 0);
      }
      for (long long q = c.nOffDiag + nC + 1; q <= c.nReserve; ++q) ASSERT_EQ(c.DenseNRM(q), 0.0f);
      // File: male-major, one free-format value per record.
      const auto recs = kvtest::records("CandNRM_MxF.txt");
      ASSERT_EQ(recs.size(), static_cast<std::size_t>(nM) * nF);
      for (int i = 1; i <= nM; ++i)
        for (int j = 1; j <= nF; ++j) {
          kv::FreeRecord r;
          r << c.candNRM_MxF(i, j);
          ASSERT_EQ(recs[static_cast<std::size_t>(i - 1) * nF + (j - 1)], r.str());
        }
      // Coancestries from the stored list at equal use (pairs at or below xNRMlimit left out).
      std::vector<double> coan(nC + 1, 0.0);
      auto w = [&](int i) { return i <= nM ? 1.0 / (2.0 * nM) : 1.0 / (2.0 * nF); };
      for (int i = 1; i <= nC; ++i)
        for (int j = 1; j <= nC; ++j) {
          const double r = i == j ? rel(i, i) : rel(std::min(i, j), std::max(i, j));
          if (i == j || r > 0.01) coan[i] += 0.5 * w(j) * r;
        }
      double all = 0.0;
      for (int i = 1; i <= nC; ++i) {
        EXPECT_NEAR(c.Coan_Cands(i), coan[i], 1e-5) << i;
        all += w(i) * coan[i];
      }
      EXPECT_NEAR(c.Coan_Cands(0), all, 1e-5);
      EXPECT_FALSE(kv::nrmmem.xnumrelmatHold.allocated());
      kv::release_shared_arrays();
    }
  }
}

// Coancestries from the stored list in its order, each product and sum formed in double
// precision and stored as a 4-byte real; contributions 1/6 and 1/10 are not exact in 4 bytes,
// so rounding each product first would change the sums.
TEST_F(CalcNRM, CoancestriesRoundOncePerAddition) {
  const Pedigree p = pedtest::random_pedigree(200, 29, false, 8, 30);
  load(p, {190, 193, 196}, {191, 194, 197, 199, 200});
  auto& c = kv::common;
  c.nFewGens = 6;
  nrm_file(100, 1.0);
  run();
  ASSERT_GT(c.nOffDiag, 3);
  const int nC = c.nCands, nM = c.nMaleCands, nF = c.nFemaleCands;
  std::vector<float> w(nC + 1), coan(nC + 1, 0.0f);
  for (int k = 1; k <= nC; ++k) w[k] = static_cast<float>(k <= nM ? 1.0 / (2.0 * nM) : 1.0 / (2.0 * nF));
  auto add = [](float& to, float a, float b) {
    to = static_cast<float>(static_cast<double>(to) + static_cast<double>(a) * static_cast<double>(b));
  };
  for (long long k = 1; k <= c.nOffDiag; ++k) {
    add(coan[c.ix(k)], w[c.jx(k)], c.DenseNRM(k));
    add(coan[c.jx(k)], c.DenseNRM(k), w[c.ix(k)]);
  }
  for (int k = 1; k <= nC; ++k) add(coan[k], w[k], c.DenseNRM(c.nOffDiag + k));
  double all = 0.0;
  for (int k = 1; k <= nC; ++k) {
    coan[k] = coan[k] * 0.5f;
    EXPECT_EQ(c.Coan_Cands(k), coan[k]) << k;
    all = all + static_cast<double>(w[k]) * static_cast<double>(coan[k]);
  }
  EXPECT_EQ(c.Coan_Cands(0), static_cast<float>(all));
}

// 3 = (1,2) and 4 = (1,0) are half sibs: a(3,4) = 0.25 exactly.
TEST_F(CalcNRM, ThresholdIsStrictlyAboveLimit) {
  const Pedigree p = from({{0, 0}, {0, 0}, {1, 2}, {1, 0}});
  for (float limit : {0.25f, 0.2499999f}) {
    load(p, {3}, {4});
    auto& c = kv::common;
    c.nFewGens = 5;
    c.xNRMlimit = limit;
    nrm_file(0, 1.0);
    run();
    EXPECT_EQ(c.candNRM_MxF(1, 1), 0.25f);
    EXPECT_EQ(c.nOffDiag, limit == 0.25f ? 0 : 1);
    EXPECT_EQ(c.xNRMlimit, limit);
    kv::release_shared_arrays();
  }
}

TEST_F(CalcNRM, LimitRaisedAndZeroRelationshipsNeverStored) {
  const Pedigree p = from({{0, 0}, {0, 0}, {0, 0}});
  for (float limit : {0.0f, -1.0f, 5.0E-6f}) {
    load(p, {1, 2}, {3});
    auto& c = kv::common;
    c.xNRMlimit = limit;
    nrm_file(0, 1.0);
    run();
    EXPECT_EQ(c.xNRMlimit, 1.0E-5f);
    EXPECT_EQ(c.nOffDiag, 0);
    kv::release_shared_arrays();
  }
}

TEST_F(CalcNRM, ConsoleLinesAndMemoLowering) {
  const Pedigree p = from({{0, 0}, {0, 0}, {1, 2}, {1, 2}});
  load(p, {3}, {4});
  auto& c = kv::common;
  c.Verbosity = 3;
  c.nFewGens = 1;
  nrm_file(99, 1.0);
  run();
  const auto recs = console();
  ASSERT_GE(recs.size(), 6u);
  kv::FreeRecord l1;
  l1 << 4 << " out of " << 4 << " animals in NRMmem";
  EXPECT_EQ(recs[0], free_line(l1));
  EXPECT_EQ(kv::nrmmem.nNRMmem, 4);
  kv::FreeRecord l2;
  l2 << 100 << 3LL << " percent, elements reserved for DenseNRM";
  EXPECT_EQ(recs[1], free_line(l2));
  kv::FreeRecord l3;
  l3 << "CandNRM generating off-diagonals: Pass" << 1 << " ...";
  EXPECT_EQ(recs[2], free_line(l3));
  EXPECT_EQ(c.nReserve, 3);
}

TEST_F(CalcNRM, SummaryLinesAndCutShortWarning) {
  const Pedigree p = from({{0, 0}, {0, 0}, {1, 2}, {1, 2}});
  load(p, {3}, {4});
  auto& c = kv::common;
  c.Verbosity = 3;
  c.nFewGens = 1;
  nrm_file(0, 1.0);
  run();
  const auto recs = console();
  ASSERT_EQ(recs.size(), 6u);
  kv::FreeRecord l4;
  l4 << "CandNRM generating diagonals ...";
  EXPECT_EQ(recs[3], free_line(l4));
  // nOffDiag 1 in I10, the text in A25, seconds F15.5, " CPU seconds" in A15.
  ASSERT_EQ(recs[4].size(), 1u + 10 + 25 + 15 + 15) << recs[4];
  EXPECT_EQ(recs[4].substr(0, 11), "          1");
  EXPECT_EQ(recs[4].substr(11, 25), "  Non-zero off diagonals.");
  EXPECT_EQ(recs[4].substr(51), "    CPU seconds");
  // 100 * (2 * 1 + 2) / 4 = 100.
  EXPECT_EQ(recs[5], "    Percent fill of candNRM ...100.00000000");
  EXPECT_EQ(c.DenseNRM(1), 0.5f);
  EXPECT_EQ(c.DenseNRM(2), 1.0f);
  EXPECT_EQ(c.DenseNRM(3), 1.0f);
}

TEST_F(CalcNRM, CutShortWarningCountsSpentEvaluations) {
  // A long line of animals, each by the previous one and a founder; deep enough that
  // 5,000,000 evaluations cannot finish a pair without the memo.
  Pedigree p;
  p.add(0, 0);
  p.add(0, 0);
  for (int i = 3; i <= 60; ++i) p.add(i - 1, i - 2);
  load(p, {59}, {60});
  auto& c = kv::common;
  c.Verbosity = 1;
  c.nFewGens = 100;
  nrm_file(0, 1.0);
  run();
  EXPECT_GT(kv::nrmmem.nCutShort, 0);
  const auto recs = console();
  ASSERT_EQ(recs.size(), 1u);
  kv::FreeRecord w;
  w << "  Warning: " << static_cast<long long>(kv::nrmmem.nCutShort) << " calculations cut short at recursion limit.";
  EXPECT_EQ(recs[0], free_line(w));
}

// The stored list, the matrix and the count of cut-off evaluations as the recursion gives them
// pair by pair at the budget of 5,000,000, bit for bit: a line of close inbreeding whose deepest
// pairs exhaust the budget, pairs of the memo range asked for directly, and pairs between.
TEST_F(CalcNRM, ListAndMatrixAreTheRecursionsBitForBit) {
  Pedigree p = from({{0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}, {3, 4}});
  for (int i = 7; i <= 44; ++i) p.add(i - 1, i - 2);
  for (const int nmem : {0, 8}) {
    SCOPED_TRACE(nmem);
    load(p, {5, 12, 20, 43}, {6, 13, 21, 44});
    auto& c = kv::common;
    c.nFewGens = 100;
    c.xNRMlimit = 0.3f;
    nrm_file(nmem, 1.0);
    run();
    PlainRecursion ref(nmem, 5000000);
    const int nC = c.nCands, nM = c.nMaleCands;
    long long k = 0, cut_pairs = 0, whole_pairs = 0;
    auto same = [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    for (int i = 1; i <= nC; ++i)
      for (int j = i + 1; j <= nC; ++j) {
        ref.nRec = 0;
        const long long cuts = ref.nCut;
        const float r = ref.rel(pedtest::cand_animal(i), pedtest::cand_animal(j));
        (ref.nCut > cuts ? cut_pairs : whole_pairs) += 1;
        if (i <= nM && j > nM) {
          ASSERT_TRUE(same(c.candNRM_MxF(i, j - nM), r)) << i << " " << j;
        }
        if (r > c.xNRMlimit) {
          ++k;
          ASSERT_LE(k, c.nOffDiag);
          ASSERT_EQ(c.ix(k), i);
          ASSERT_EQ(c.jx(k), j);
          ASSERT_TRUE(same(c.DenseNRM(k), r)) << i << " " << j;
        }
      }
    EXPECT_EQ(k, c.nOffDiag);
    for (int i = 1; i <= nC; ++i) {
      ref.nRec = 0;
      EXPECT_TRUE(same(c.DenseNRM(c.nOffDiag + i), ref.rel(pedtest::cand_animal(i), pedtest::cand_animal(i)))) << i;
    }
    EXPECT_EQ(kv::nrmmem.nCutShort, ref.nCut);
    EXPECT_GT(cut_pairs, 0);
    EXPECT_GT(whole_pairs, cut_pairs);
    kv::release_shared_arrays();
  }
}

// A line of 2,100 generations in a window that holds it all: no loop, whatever the depth.
TEST_F(CalcNRM, LongLineOfDescentIsNoLoop) {
  Pedigree p;
  p.add(0, 0);
  for (int i = 2; i <= 2101; ++i) p.add(i - 1, 0);
  load(p, {1, 2101}, {2100});
  auto& c = kv::common;
  c.nFewGens = 2100;
  nrm_file(0, 1.0);
  run();
  EXPECT_FALSE(kv::file_exists("ErrorMessage.txt"));
  EXPECT_EQ(c.candNRM_MxF(1, 1), 0.0f);  // 0.5^2099 is below every 4-byte real
  EXPECT_EQ(c.candNRM_MxF(2, 1), 0.5f);
  EXPECT_EQ(c.nOffDiag, 1);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(c.DenseNRM(c.nOffDiag + k), 1.0f);
  EXPECT_EQ(kv::nrmmem.nCutShort, 0);
}

TEST_F(CalcNRM, MissingMemorySettingsFileIsFatal) {
  const Pedigree p = from({{0, 0}, {0, 0}});
  load(p, {1}, {2});
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "The InpNRMmem.txt file cannot be found - Stopping now.");
  EXPECT_EQ(kvtest::records("ErrorMessage.txt"),
            (std::vector<std::string>{" The InpNRMmem.txt file cannot be found - Stopping now."}));
}

TEST_F(CalcNRM, ListFullIsFatal) {
  struct Case {
    std::vector<std::pair<int, int>> parents;
    double fill;
    const char* why;
  };
  // Three candidates (3, 5 male, 4 female); the triangle has 6 cells.
  const std::vector<std::pair<int, int>> sibs = {{0, 0}, {0, 0}, {1, 2}, {1, 2}, {0, 0}};
  const std::vector<std::pair<int, int>> unrelated = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
  for (const Case& k : {Case{sibs, 0.5, "room for the diagonal alone, one off-diagonal"},
                        Case{unrelated, 0.34, "no off-diagonal, room for two diagonals"}}) {
    SCOPED_TRACE(k.why);
    load(from(k.parents), {3, 5}, {4});
    kv::common.nFewGens = 1;
    nrm_file(0, k.fill);
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "Increase NRMfillProp and/or xNRMlimit\\.");
    EXPECT_EQ(kvtest::records("ErrorMessage.txt"), (std::vector<std::string>{" Increase NRMfillProp and/or xNRMlimit."}));
    kv::release_shared_arrays();
    kv::delete_file("ErrorMessage.txt");
  }
  // One more cell: fits.
  load(from(sibs), {3, 5}, {4});
  kv::common.nFewGens = 1;
  nrm_file(0, 4.01 / 6.0);
  run();
  EXPECT_EQ(kv::common.nReserve, 4);
  EXPECT_EQ(kv::common.nOffDiag, 1);
}

TEST_F(CalcNRM, SingleCandidateAndOneSexOnly) {
  const Pedigree p = from({{0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}});
  load(p, {5}, {});
  auto& c = kv::common;
  c.nFewGens = 3;
  nrm_file(0, 1.0);
  kvtest::write_file("CandNRM_MxF.txt", "old\r\n");
  run();
  EXPECT_EQ(c.nOffDiag, 0);
  EXPECT_EQ(c.DenseNRM(1), 1.25f);
  EXPECT_EQ(c.Coan_Cands(1), 0.5f * (0.5f * 1.25f));
  EXPECT_EQ(c.Coan_Cands(0), 0.5f * c.Coan_Cands(1));
  EXPECT_EQ(kvtest::slurp("CandNRM_MxF.txt"), "");  // rewritten with no record
}

TEST_F(CalcNRM, MatrixFileNotWrittenAtSixMillionPairs) {
  struct Case {
    int males, females;
    bool written;
  };
  for (const Case& k : {Case{2000, 3000, false}, Case{1013, 5923, true}}) {
    SCOPED_TRACE(k.males);
    Pedigree p;
    for (int i = 0; i < k.males + k.females; ++i) p.add(0, 0);
    std::vector<int> males, females;
    for (int i = 1; i <= k.males; ++i) males.push_back(i);
    for (int i = k.males + 1; i <= p.n; ++i) females.push_back(i);
    load(p, males, females);
    kv::common.Verbosity = 1;
    nrm_file(p.n, 0.001);
    kvtest::write_file("CandNRM_MxF.txt", "old\r\n");
    run();
    const auto recs = console();
    if (k.written) {
      EXPECT_TRUE(recs.empty());
      const std::string all = kvtest::slurp("CandNRM_MxF.txt");
      std::size_t lines = 0;
      for (std::size_t q = all.find("\r\n"); q != std::string::npos; q = all.find("\r\n", q + 2)) ++lines;
      EXPECT_EQ(lines, 5999999u);
    } else {
      EXPECT_EQ(kvtest::slurp("CandNRM_MxF.txt"), "old\r\n");
      // Sent as a literal line: the channel's one blank, then the text as it stands, unpadded.
      EXPECT_EQ(kvtest::records("Console.txt"),
                (std::vector<std::string>{"   Warning:  Too many candidates ... CandNRM_MxF.txt not written to disk"}));
    }
    kv::release_shared_arrays();
    kv::delete_file("Console.txt");
  }
}

TEST_F(CalcNRM, MemoRangeAboveItsBoundIsLowered) {
  // 40,000 founders: a memo of all of them would need more than 2^31 bytes.
  Pedigree p;
  for (int i = 0; i < 40000; ++i) p.add(0, 0);
  load(p, {39999}, {40000});
  auto& c = kv::common;
  c.Verbosity = 2;
  nrm_file(50000, 1.0);
  run();
  EXPECT_EQ(kv::nrmmem.nNRMmem, 32766);
  const auto recs = console();
  ASSERT_GE(recs.size(), 2u);
  kv::FreeRecord w, l;
  w << "  Warning: nNRMmem lowered from" << 40000 << "to" << 32766;
  l << 32766 << " out of " << 40000 << " animals in NRMmem";
  EXPECT_EQ(recs[0], free_line(w));
  EXPECT_EQ(recs[1], free_line(l));
  EXPECT_EQ(c.candNRM_MxF(1, 1), 0.0f);
  EXPECT_EQ(c.DenseNRM(1), 1.0f);
  EXPECT_EQ(c.DenseNRM(2), 1.0f);
}

// The fill proportion: above 1 (infinity and values whose product no count holds included)
// it is held at 1, below 0 at 0; one that is not a number is refused.
TEST_F(CalcNRM, FillProportionHeldWithinZeroAndOne) {
  // Two off-diagonals above the limit: 6 with each of its parents.
  const Pedigree p = from({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 2}});
  struct Case {
    const char* text;
    long long reserve;  // 5 candidates: 15 cells
    int percent;
  };
  for (const Case& k : {Case{"1.5", 15, 100}, Case{"1e5", 15, 100}, Case{"1e16", 15, 100}, Case{"1e30", 15, 100},
                        Case{"3.4e38", 15, 100}, Case{"Inf", 15, 100}, Case{"1.0", 15, 100}, Case{"0.999", 14, 100},
                        Case{"0.5", 7, 50}}) {
    SCOPED_TRACE(k.text);
    load(p, {1, 6}, {2, 3, 4});
    auto& c = kv::common;
    c.Verbosity = 2;
    c.nFewGens = 2;
    kvtest::write_file("InpNRMmem.txt", std::string("0\r\n") + k.text + "\r\n");
    run();
    EXPECT_EQ(c.nReserve, k.reserve);
    EXPECT_EQ(c.nOffDiag, 2);
    kv::FreeRecord l;
    l << k.percent << k.reserve << " percent, elements reserved for DenseNRM";
    EXPECT_EQ(console().at(1), free_line(l));
    EXPECT_EQ(c.DenseNRM(c.nOffDiag + 5), 1.0f);
    kv::release_shared_arrays();
    kv::delete_file("Console.txt");
  }
  // Below 0: nothing reserved, so the first stored value finds the list full.
  for (const char* text : {"-0.5", "-1e30", "-Inf"}) {
    SCOPED_TRACE(text);
    load(p, {1, 6}, {2, 3, 4});
    kv::common.Verbosity = 2;
    kvtest::write_file("InpNRMmem.txt", std::string("0\r\n") + text + "\r\n");
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "Increase NRMfillProp and/or xNRMlimit\\.");
    EXPECT_EQ(kvtest::records("ErrorMessage.txt"), (std::vector<std::string>{" Increase NRMfillProp and/or xNRMlimit."}));
    kv::FreeRecord l;
    l << 0 << 0LL << " percent, elements reserved for DenseNRM";
    EXPECT_EQ(console().at(1), free_line(l));
    kv::release_shared_arrays();
    kv::delete_file("ErrorMessage.txt");
    kv::delete_file("Console.txt");
  }
  for (const char* text : {"NaN", "-NaN"}) {
    SCOPED_TRACE(text);
    load(p, {1, 6}, {2, 3, 4});
    kvtest::write_file("InpNRMmem.txt", std::string("0\r\n") + text + "\r\n");
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "NRMfillProp in InpNRMmem\\.txt is not a number");
    const std::string sign = text[0] == '-' ? "-" : "";
    EXPECT_EQ(kvtest::records("ErrorMessage.txt"),
              (std::vector<std::string>{" NRMfillProp in InpNRMmem.txt is not a number: " + sign +
                                        "NaN (a proportion from 0 to 1 is allowed) - Stopping now."}));
    kv::release_shared_arrays();
    kv::delete_file("ErrorMessage.txt");
  }
}

}  // namespace
