// The plain literal forms as references that the fast forms must match bit for bit: the dense
// design matrix with the diminishing-gap sort of the class codes, and the set-up through the
// row-list insert followed by the in-place compaction.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "blup_evaluation/resources.hpp"
#include "blup_support.hpp"
#include "runtime/numeric.hpp"

namespace {

using kv::Name14;
kv::resources& res = kv::evaluation().res;
kv::xmatrix& xm = kv::evaluation().xm;

class Literal : public kvtest::TempDirTest {
 protected:
  void TearDown() override {
    kv::release_all_arrays();
    kvtest::TempDirTest::TearDown();
  }
};

bool missing(double y, double xmiss) { return std::fabs(y - xmiss) <= static_cast<double>(1.0E-7f); }

// Literal fixed part from the data as the file gives it.
struct LiteralX {
  int nfixeq = 0;
  std::vector<std::vector<double>> x;  // [i][k], 1-based
  std::vector<int> numeffects;         // per group, 1-based
  std::vector<std::vector<Name14>> names;
};

LiteralX literal_makex(const blupt::Data& d) {
  const int n = d.n;
  const int nfix = static_cast<int>(d.fixes.size());
  const int ncov = static_cast<int>(d.covs.size());
  std::vector<std::vector<Name14>> fix(nfix + 1, std::vector<Name14>(n + 1));
  std::vector<std::vector<double>> cov(ncov + 1, std::vector<double>(n + 1, 0.0));
  int nrec = 0;
  for (int i = 1; i <= n; ++i) {
    const bool miss = missing(d.y[i - 1], d.xmiss);
    for (int k = 1; k <= nfix; ++k) {
      fix[k][i] = Name14(d.fixes[k - 1].second == 0 ? std::string("0") : d.codes[i - 1][k - 1]);
      if (miss) fix[k][i] = Name14();
    }
    for (int k = 1; k <= ncov; ++k) cov[k][i] = miss ? 0.0 : d.covv[i - 1][k - 1];
    if (!miss) ++nrec;
  }
  int ncovfit = 0;
  for (auto& c : d.covs) ncovfit += c.second != 0;
  for (int k = 1; k <= ncov; ++k) {
    if (d.covs[k - 1].second == 0) continue;
    double s = 0;
    for (int i = 1; i <= n; ++i)
      if (!missing(d.y[i - 1], d.xmiss)) s = s + cov[k][i];
    const double m = s / nrec;
    for (int i = 1; i <= n; ++i)
      if (!missing(d.y[i - 1], d.xmiss)) cov[k][i] = cov[k][i] - m;
  }
  // Classes of each effect by the literal sort and scan.
  std::vector<std::vector<Name14>> effects(nfix + 1);
  int ncolx = 1;
  for (int j = 1; j <= nfix; ++j) {
    std::vector<Name14> hold(n + 1);
    for (int i = 1; i <= n; ++i) hold[i] = missing(d.y[i - 1], d.xmiss) ? Name14("missing") : fix[j][i];
    kv::gap_sort(
        n, [&](long long a, long long b) { return std::memcmp(hold[a].c.data(), hold[b].c.data(), 14) > 0; },
        [&](long long a, long long b) { std::swap(hold[a], hold[b]); });
    Name14 p("Oh no!");
    for (int i = 1; i <= n; ++i)
      if (!(hold[i] == p) && !(hold[i] == Name14("missing"))) {
        effects[j].push_back(hold[i]);
        p = hold[i];
      }
    const int c = static_cast<int>(effects[j].size());
    if (c > 1) ncolx += c - 1;
  }
  LiteralX L;
  L.nfixeq = ncolx + ncovfit;
  L.x.assign(n + 1, std::vector<double>(L.nfixeq + 1, 0.0));
  for (int i = 1; i <= n; ++i) L.x[i][1] = 1.0;
  L.numeffects = {0, 1};
  L.names = {{}, {Name14("Mean")}};
  int col = 1;
  for (int j = 1; j <= nfix; ++j) {
    const int c = static_cast<int>(effects[j].size());
    if (c > 0) {
      for (int i = 1; i <= n; ++i)
        for (int m = 1; m <= c; ++m) {
          if (!(fix[j][i] == effects[j][m - 1])) continue;
          if (m < c)
            L.x[i][col + m] = 1.0;
          else
            for (int l = 1; l < c; ++l) L.x[i][col + l] = -1.0;
        }
    }
    if (c > 1) col += c - 1;
    L.numeffects.push_back(c > 1 ? c : 1);
    L.names.push_back(c > 0 ? effects[j] : std::vector<Name14>{Name14()});
  }
  for (int k = 1; k <= ncov; ++k) {
    if (d.covs[k - 1].second == 0) continue;
    ++col;
    for (int i = 1; i <= n; ++i) L.x[i][col] = cov[k][i];
    L.numeffects.push_back(1);
    L.names.push_back({Name14(d.covs[k - 1].first)});
  }
  return L;
}

// Literal set-up through lnklst, over the dense design.
bool literal_setup(const LiteralX& L) {
  auto& st = res.st;
  st.clear(0);
  st.nelsabort = 0;
  res.rhs.fill(0.0);
  res.sol.fill(0.0);
  const int nfixeq = L.nfixeq;
  auto dd_of = [](int s, int d) {
    if (s == 0 && d == 0) return 1.0;
    long double t = 0.0L;
    if (s) t += res.diag(s);
    if (d) t += res.diag(d);
    return static_cast<double>(1.0L - 0.25L * t);
  };
  for (int i = 1; i <= res.n; ++i) {
    const int s = res.p1(i), d = res.p2(i);
    const bool parent = res.jx(i) == 1;
    const int ie = parent ? nfixeq + res.ipos(i) : 0;
    const int se = s ? nfixeq + res.ipos(s) : 0, de = d ? nfixeq + res.ipos(d) : 0;
    const double dd = dd_of(s, d);
    const double w = parent ? 1.0 : 1.0 / (dd * res.rvratio + 1.0);
    auto& x = L.x[i];
    if (!missing(res.y(i), res.xmiss)) {
      for (int k = 1; k <= nfixeq; ++k) {
        for (int l = 1; l <= k; ++l) {
          double v = w * x[k] * x[l];
          if (v != 0.0) st.lnklst(k, l, v);
          if (st.nelsabort) return false;
        }
        if (x[k] != 0.0) res.rhs(k) = res.rhs(k) + x[k] * w * res.y(i);
      }
      for (int k = 1; k <= nfixeq; ++k) {
        double t = w * x[k];
        if (t == 0.0) continue;
        if (parent) {
          st.lnklst(ie, k, t);
        } else {
          if (s) st.lnklst(se, k, 0.5 * t);
          if (d) st.lnklst(de, k, 0.5 * t);
        }
      }
      if (parent) {
        st.lnklst(ie, ie, w);
      } else {
        const double q = 0.25 * w;
        if (s) st.lnklst(se, se, q);
        if (s && d) st.lnklst(se, de, se == de ? 2.0 * q : q);
        if (d) st.lnklst(de, de, q);
      }
      if (parent)
        res.rhs(ie) = res.rhs(ie) + w * res.y(i);
      else {
        if (s) res.rhs(se) = res.rhs(se) + w * 0.5 * res.y(i);
        if (d) res.rhs(de) = res.rhs(de) + w * 0.5 * res.y(i);
      }
    }
    if (parent) {
      const double b = res.vratio * 1.0 / dd;
      const double h = -(b * 0.5), q = b * 0.25;
      if (s) {
        st.lnklst(se, se, q);
        st.lnklst(se, ie, h);
        if (d) {
          st.lnklst(de, de, q);
          st.lnklst(de, se, se == de ? 2.0 * q : q);
          st.lnklst(de, ie, h);
        }
      } else if (d) {
        st.lnklst(de, ie, h);
        st.lnklst(de, de, q);
      }
      st.lnklst(ie, ie, b);
    }
    if (st.nelsabort) return false;
  }
  return true;
}

// Data with every coding corner: byte order ("10" before "9"), the codes "missing" and
// "Oh no!" (a class in one effect, skipped as the smallest code in another), codes equal in
// their first 14 characters, an unfitted effect, covariate values that centre to exactly 0.
blupt::Data corner_data(bool selfing) {
  auto d = blupt::random_data(260, selfing ? 91u : 17u, selfing, 0.25);
  d.fixes.push_back({"grp", 1});
  d.fixes.push_back({"pen", 1});
  d.covs.push_back({"flat", 1});
  const char* grp[] = {"10", "9", "Oh no!", "missing", "A", "b"};
  const char* pen[] = {"Oh no!", "Z", "a", "missing", "ZZLongCodeOf14X1", "ZZLongCodeOf14X2"};
  for (int i = 1; i <= d.n; ++i) {
    d.codes[i - 1].push_back(grp[i % 6]);
    d.codes[i - 1].push_back(pen[(i * 7) % 6]);
    d.covv[i - 1].push_back(i % 4 == 0 ? 2.0 : (i % 4 == 1 ? 4.0 : 3.0));
  }
  return d;
}

class LiteralCase : public Literal, public ::testing::WithParamInterface<bool> {};

TEST_P(LiteralCase, FastFormsMatchLiteralBitForBit) {
  auto d = corner_data(GetParam());
  blupt::write_data(d);
  kv::quindrel_run(0, /*keep=*/true);
  ASSERT_EQ(res.fonly, 0);

  // Fixed part.
  auto L = literal_makex(d);
  ASSERT_EQ(res.nfixeq, L.nfixeq);
  ASSERT_EQ(xm.ngroups, static_cast<int>(L.numeffects.size()) - 1);
  for (int g = 1; g <= xm.ngroups; ++g) {
    ASSERT_EQ(xm.numeffects(g), L.numeffects[g]) << "group " << g;
    for (int m = 1; m <= xm.numeffects(g); ++m)
      EXPECT_EQ(xm.alleffect(g, m).view(), L.names[g][m - 1].view()) << "group " << g << " class " << m;
  }
  for (int i = 1; i <= res.n; ++i) {
    std::vector<double> row(L.nfixeq + 1, 0.0);
    for (long long q = xm.xbeg[i]; q < xm.xbeg[i + 1]; ++q) {
      EXPECT_NE(xm.xval[q], 0.0);
      row[xm.xcol[q]] = xm.xval[q];
      if (q > xm.xbeg[i]) {
        EXPECT_LT(xm.xcol[q - 1], xm.xcol[q]);
      }
    }
    for (int k = 1; k <= L.nfixeq; ++k) ASSERT_EQ(row[k], L.x[i][k]) << "record " << i << " column " << k;
  }
  // "Oh no!" is a class of grp (the digits sort before it) but not of pen; "missing" of none.
  bool ohno_in_grp = false, ohno_in_pen = false;
  for (int m = 1; m <= xm.numeffects(4); ++m) ohno_in_grp |= xm.alleffect(4, m) == Name14("Oh no!");
  for (int m = 1; m <= xm.numeffects(5); ++m) {
    ohno_in_pen |= xm.alleffect(5, m) == Name14("Oh no!");
    EXPECT_FALSE(xm.alleffect(5, m) == Name14("missing"));
  }
  EXPECT_TRUE(ohno_in_grp);
  EXPECT_FALSE(ohno_in_pen);
  EXPECT_EQ(xm.alleffect(4, 1), Name14("10"));
  EXPECT_EQ(xm.alleffect(4, 2), Name14("9"));
  EXPECT_EQ(xm.numeffects(5), 3);  // Z, ZZLongCodeOf14 (both long codes), a

  // Equations: the fast set-up's compacted form against lnklst + lnksrt.
  const int maxRow = res.st.maxRow;
  const int nnz = res.st.LastNode;
  std::vector<int> cnt(maxRow + 1), jay(nnz + 1);
  std::vector<double> val(nnz + 1), rhs(res.maxequations + 1);
  for (int r = 1; r <= maxRow; ++r) cnt[r] = res.st.IFIRST(r);
  for (int q = 1; q <= nnz; ++q) {
    jay[q] = res.st.JAY(q);
    val[q] = res.st.value(q);
  }
  for (int r = 1; r <= res.maxequations; ++r) rhs[r] = res.rhs(r);
  const std::vector<double> sol_fast = [] {
    std::vector<double> s(res.maxequations + 1);
    for (int r = 1; r <= res.maxequations; ++r) s[r] = res.sol(r);
    return s;
  }();
  const int sweeps_fast = res.nsweeps;

  ASSERT_TRUE(literal_setup(L));
  EXPECT_EQ(res.st.maxRow, maxRow);
  EXPECT_EQ(res.st.nNodesUsed, nnz);
  res.compacted = false;
  kv::iter8u();  // compacts through lnksrt first
  EXPECT_EQ(res.st.LastNode, nnz);
  for (int r = 1; r <= maxRow; ++r) ASSERT_EQ(res.st.IFIRST(r), cnt[r]) << "row " << r;
  for (int q = 1; q <= nnz; ++q) {
    ASSERT_EQ(res.st.JAY(q), jay[q]) << "node " << q;
    ASSERT_EQ(std::memcmp(&res.st.value(q), &val[q], sizeof(double)), 0) << "node " << q;
  }
  for (int r = 1; r <= res.maxequations; ++r) ASSERT_EQ(res.rhs(r), rhs[r]) << "rhs " << r;
  EXPECT_EQ(res.nsweeps, sweeps_fast);
  for (int r = 1; r <= res.maxequations; ++r) ASSERT_EQ(res.sol(r), sol_fast[r]) << "sol " << r;
}

INSTANTIATE_TEST_SUITE_P(Pedigrees, LiteralCase, ::testing::Values(false, true));

}  // namespace

namespace {

// The diagonal of a parent without a record of its own and whose progeny carry no record is
// its own term of lambda times the inverse relationship matrix alone: lambda / dd, formed by
// one division. Animal 7 has parents with 1 + F summing to 2.25 (dd = 0.4375), animal 8 one
// known parent with 1 + F = 1.25 (dd = 0.6875); the ratios are ones where lambda times the
// reciprocal of dd rounds differently.
TEST_F(Literal, ParentDiagonalIsRatioOverMendelianFactor) {
  for (double vratio : {1.7, 0.13, 3.3}) {
    blupt::Data d;
    d.vratio = vratio;
    d.add(0, 0, {}, {}, 1.0);
    d.add(0, 0, {}, {}, 2.0);
    d.add(1, 2, {}, {}, 3.0);
    d.add(1, 2, {}, {}, 2.5);
    d.add(3, 4, {}, {}, 4.0);  // F = 0.25
    d.add(0, 0, {}, {}, 1.5);
    d.add(5, 6, {}, {}, d.xmiss);
    d.add(5, 0, {}, {}, d.xmiss);
    d.add(7, 0, {}, {}, d.xmiss);
    d.add(8, 0, {}, {}, d.xmiss);
    blupt::write_data(d);
    kv::quindrel_run(0, /*keep=*/true);
    auto diagonal = [](int animal) {
      const int row = res.nfixeq + res.ipos(animal);
      long long q = 0;
      for (int r = 1; r <= row; ++r) q += res.st.IFIRST(r);
      EXPECT_EQ(res.st.JAY(static_cast<int>(q)), row);
      return res.st.value(static_cast<int>(q));
    };
    ASSERT_EQ(res.diag(5), 1.25);
    const double b7 = diagonal(7), b8 = diagonal(8);
    const double want7 = vratio / 0.4375, want8 = vratio / 0.6875;
    EXPECT_EQ(std::memcmp(&b7, &want7, sizeof(double)), 0) << vratio;
    EXPECT_EQ(std::memcmp(&b8, &want8, sizeof(double)), 0) << vratio;
    kv::release_all_arrays();
  }
  // The cases discriminate: the reciprocal form differs for at least one of them.
  volatile double one = 1.0;
  EXPECT_NE(1.7 * (one / 0.4375), 1.7 / 0.4375);
  EXPECT_NE(0.13 * (one / 0.6875), 0.13 / 0.6875);
}

}  // namespace
