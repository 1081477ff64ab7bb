// Helpers of the BLUP tests: a data-file writer, a reader of "blup.out", random data sets, and
// an independent dense solve of Henderson's full animal-model equations.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "blup_evaluation/resources.hpp"
#include "support/test_support.hpp"

namespace blupt {

struct Data {
  int n = 0;
  std::vector<std::pair<std::string, int>> fixes;  // name, fit flag
  std::vector<std::pair<std::string, int>> covs;
  double vratio = 1.0;
  double xmiss = -999.0;
  std::vector<int> sire, dam;                   // 1..n at index i - 1
  std::vector<std::vector<std::string>> codes;  // per animal, per class effect
  std::vector<std::vector<double>> covv;        // per animal, per covariate
  std::vector<double> y;
  std::vector<int> number;  // animal number written (empty: 1..n)

  void add(int s, int d, std::vector<std::string> c, std::vector<double> cv, double yy) {
    ++n;
    sire.push_back(s);
    dam.push_back(d);
    codes.push_back(std::move(c));
    covv.push_back(std::move(cv));
    y.push_back(yy);
  }
  bool missing(int i) const { return std::fabs(y[i - 1] - xmiss) <= 1.0E-7; }
};

inline std::string num(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

inline std::string to_text(const Data& d) {
  std::string s = std::to_string(d.n) + " " + std::to_string(d.fixes.size()) + " " + std::to_string(d.covs.size()) +
                  "\n";
  if (d.fixes.empty())
    s += "none 0\n";
  else
    for (auto& f : d.fixes) s += f.first + " " + std::to_string(f.second) + "\n";
  if (d.covs.empty())
    s += "none 0\n";
  else
    for (auto& f : d.covs) s += f.first + " " + std::to_string(f.second) + "\n";
  s += num(d.vratio) + " " + num(d.xmiss) + "\n";
  for (int i = 1; i <= d.n; ++i) {
    const int numb = d.number.empty() ? i : d.number[i - 1];
    s += std::to_string(numb) + " " + std::to_string(d.sire[i - 1]) + " " + std::to_string(d.dam[i - 1]);
    for (auto& c : d.codes[i - 1]) {
      s += ' ';
      if (c.find(' ') == std::string::npos) {
        s += c;
      } else {
        s += '\'';
        s += c;
        s += '\'';
      }
    }
    for (double v : d.covv[i - 1]) {
      s += ' ';
      s += num(v);
    }
    s += ' ';
    s += num(d.y[i - 1]);
    s += '\n';
  }
  return s;
}

inline void write_data(const Data& d) { kvtest::write_file("blup.tmp", to_text(d)); }

// "blup.out" read back: fixed-effect lines per group and the animal lines.
struct Result {
  struct Group {
    std::string name;
    int count = 0;
    std::vector<std::pair<std::string, std::string>> lines;  // class, value text
  };
  std::vector<Group> groups;
  std::vector<double> ebv, f;  // index 1..n
  std::vector<std::string> pheno;
  std::string mse;
};

inline Result read_result(const std::string& path = "blup.out") {
  Result r;
  auto recs = kvtest::records(path);
  std::size_t k = 0;
  const std::string header = "              BLUP EBV          F       PHENOTYPE";
  while (k < recs.size() && recs[k] != header) {
    if (recs[k].size() <= 1) {
      ++k;
      continue;
    }
    Result::Group g;
    g.name = recs[k].substr(1, 14);
    g.count = std::stoi(recs[k].substr(15));
    ++k;
    while (k < recs.size() && recs[k].size() > 1) {
      g.lines.push_back({recs[k].substr(2, 14), recs[k].substr(16)});
      ++k;
    }
    r.groups.push_back(g);
  }
  ++k;
  r.ebv.push_back(0);
  r.f.push_back(0);
  r.pheno.push_back("");
  while (k < recs.size() && recs[k].size() >= 34) {
    r.ebv.push_back(std::stod(recs[k].substr(10, 12)));
    r.f.push_back(std::stod(recs[k].substr(22, 12)));
    r.pheno.push_back(recs[k].substr(34));
    ++k;
  }
  if (k + 2 < recs.size()) r.mse = recs[k + 2];
  return r;
}

// Tabular relationship matrix (0-based over animals 1..n), selfing included.
inline std::vector<std::vector<double>> tabular_A(const Data& d) {
  const int n = d.n;
  std::vector<std::vector<double>> A(n + 1, std::vector<double>(n + 1, 0.0));
  for (int i = 1; i <= n; ++i) {
    const int s = d.sire[i - 1], m = d.dam[i - 1];
    for (int j = 1; j < i; ++j) {
      double v = 0;
      if (s) v += 0.5 * A[j][s];
      if (m) v += 0.5 * A[j][m];
      A[i][j] = A[j][i] = v;
    }
    A[i][i] = 1.0 + ((s && m) ? 0.5 * A[s][m] : 0.0);
  }
  return A;
}

// Dense linear solve with partial pivoting (in place).
inline std::vector<double> dense_solve(std::vector<std::vector<double>> M, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(M[r][c]) > std::fabs(M[p][c])) p = r;
    std::swap(M[c], M[p]);
    std::swap(b[c], b[p]);
    for (std::size_t r = c + 1; r < n; ++r) {
      const double f = M[r][c] / M[c][c];
      if (f == 0) continue;
      for (std::size_t k = c; k < n; ++k) M[r][k] -= f * M[c][k];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> x(n);
  for (std::size_t c = n; c-- > 0;) {
    double s = b[c];
    for (std::size_t k = c + 1; k < n; ++k) s -= M[c][k] * x[k];
    x[c] = s / M[c][c];
  }
  return x;
}

inline std::vector<std::vector<double>> dense_inverse(const std::vector<std::vector<double>>& A) {
  const std::size_t n = A.size();
  std::vector<std::vector<double>> inv(n, std::vector<double>(n));
  for (std::size_t c = 0; c < n; ++c) {
    std::vector<double> e(n, 0.0);
    e[c] = 1.0;
    auto col = dense_solve(A, e);
    for (std::size_t r = 0; r < n; ++r) inv[r][c] = col[r];
  }
  return inv;
}

// Henderson's equations of the full animal model: every animal has an equation. Fixed part:
// the mean, sum-to-zero columns of each fitted class effect over its sorted classes (records
// with a phenotype), each fitted covariate centred on those records.
struct Dense {
  std::vector<double> fixed;  // solutions of the fixed columns, in file order
  std::vector<std::vector<std::string>> classes;  // per fitted class effect
  std::vector<double> ebv;    // 1..n
  std::vector<double> F;      // 1..n
  std::vector<double> xb;     // 1..n: the fixed part of each record's fit
  int nrec = 0;               // records with a phenotype
  // Mean squared error of the fit over the records with a phenotype, on nrec - fixed
  // columns degrees of freedom.
  double mse(const Data& d) const {
    long double sum = 0.0L;
    for (int i = 1; i <= d.n; ++i) {
      if (d.missing(i)) continue;
      const long double e = d.y[i - 1] - (ebv[i] + xb[i]);
      sum += e * e;
    }
    return static_cast<double>(sum / (nrec - static_cast<long double>(fixed.size())));
  }
};

inline Dense henderson(const Data& d) {
  const int n = d.n;
  Dense out;
  std::vector<std::vector<double>> X(n + 1);
  std::vector<int> rec;
  for (int i = 1; i <= n; ++i)
    if (!d.missing(i)) rec.push_back(i);
  for (int i = 1; i <= n; ++i) X[i].push_back(1.0);
  for (std::size_t k = 0; k < d.fixes.size(); ++k) {
    if (d.fixes[k].second == 0) continue;
    std::vector<std::string> cl;
    for (int i : rec) cl.push_back(d.codes[i - 1][k]);
    std::sort(cl.begin(), cl.end());
    cl.erase(std::unique(cl.begin(), cl.end()), cl.end());
    out.classes.push_back(cl);
    const std::size_t c = cl.size();
    for (int i = 1; i <= n; ++i) {
      const std::size_t m = std::find(cl.begin(), cl.end(), d.codes[i - 1][k]) - cl.begin();
      for (std::size_t l = 0; l + 1 < c; ++l) X[i].push_back(d.missing(i) ? 0.0 : (m == l ? 1.0 : (m == c - 1 ? -1.0 : 0.0)));
    }
  }
  for (std::size_t k = 0; k < d.covs.size(); ++k) {
    if (d.covs[k].second == 0) continue;
    double mean = 0;
    for (int i : rec) mean += d.covv[i - 1][k];
    mean /= rec.size();
    for (int i = 1; i <= n; ++i) X[i].push_back(d.missing(i) ? 0.0 : d.covv[i - 1][k] - mean);
  }
  const std::size_t p = X[1].size();
  auto A = tabular_A(d);
  std::vector<std::vector<double>> A0(n, std::vector<double>(n));
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) A0[i - 1][j - 1] = A[i][j];
  auto Ai = dense_inverse(A0);
  const std::size_t m = p + n;
  std::vector<std::vector<double>> C(m, std::vector<double>(m, 0.0));
  std::vector<double> r(m, 0.0);
  for (int i : rec) {
    for (std::size_t a = 0; a < p; ++a) {
      for (std::size_t b = 0; b < p; ++b) C[a][b] += X[i][a] * X[i][b];
      C[a][p + i - 1] += X[i][a];
      C[p + i - 1][a] += X[i][a];
      r[a] += X[i][a] * d.y[i - 1];
    }
    C[p + i - 1][p + i - 1] += 1.0;
    r[p + i - 1] += d.y[i - 1];
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) C[p + i][p + j] += d.vratio * Ai[i][j];
  auto s = dense_solve(C, r);
  out.fixed.assign(s.begin(), s.begin() + p);
  out.ebv.push_back(0);
  out.F.push_back(0);
  out.xb.push_back(0);
  out.nrec = static_cast<int>(rec.size());
  for (int i = 1; i <= n; ++i) {
    out.ebv.push_back(s[p + i - 1]);
    out.F.push_back(A[i][i] - 1.0);
    double f = 0.0;
    for (std::size_t a = 0; a < p; ++a) f += X[i][a] * s[a];
    out.xb.push_back(f);
  }
  return out;
}

// Solves the compacted equations of the last pass (kept by quindrel_run) exactly, by a dense
// solve, into res.sol.
inline void solve_kept_equations_exactly() {
  kv::resources& res = kv::evaluation().res;
  const auto& st = res.st;
  const int m = res.nfixeq + res.nparents;
  std::vector<std::vector<double>> C(m, std::vector<double>(m, 0.0));
  std::vector<double> r(m);
  long long q = 1;
  for (int row = 1; row <= st.maxRow; ++row) {
    for (int k = 0; k < st.IFIRST(row); ++k, ++q) {
      const int col = st.JAY(q);
      C[row - 1][col - 1] += st.value(q);
      if (col != row) C[col - 1][row - 1] += st.value(q);
    }
  }
  for (int e = 1; e <= m; ++e) {
    r[e - 1] = res.rhs(e);
    if (C[e - 1][e - 1] == 0.0) C[e - 1][e - 1] = 1.0;  // an equation without records
  }
  auto s = dense_solve(C, r);
  for (int e = 1; e <= m; ++e) res.sol(e) = s[e - 1];
}

// A random pedigree in generations with overlapping parents; `selfing` gives some animals the
// same sire and dam.
inline Data random_data(int n, unsigned seed, bool selfing, double missing_share = 0.2) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Data d;
  d.fixes = {{"herd", 1}, {"season", 0}};
  d.covs = {{"weight", 1}, {"age", 0}};
  d.vratio = 1.7;
  d.xmiss = -99.0;
  const char* herds[] = {"H10", "H9", "A", "b7", "Zed", "H2"};
  for (int i = 1; i <= n; ++i) {
    int s = 0, m = 0;
    if (i > 20) {
      if (u(g) < 0.9) s = 1 + static_cast<int>(u(g) * (i - 1));
      if (u(g) < 0.85) m = 1 + static_cast<int>(u(g) * (i - 1));
      if (selfing && s && u(g) < 0.05) m = s;
    }
    std::string herd = herds[static_cast<int>(u(g) * 6)];
    std::string season = "S";
    season += std::to_string(static_cast<int>(u(g) * 3));
    double w = 300 + 50 * u(g), age = 10 * u(g);
    double yy = u(g) < missing_share ? d.xmiss : 100 + 0.2 * w + 10 * u(g) + (herd == "A" ? 5 : 0);
    d.add(s, m, {herd, season}, {w, age}, yy);
  }
  return d;
}

}  // namespace blupt
