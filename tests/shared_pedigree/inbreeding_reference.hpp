// Independent truths and plain reference versions for the inbreeding tests: the dense tabular
// relationship matrix, the literal top-down listing (every insert searched from the row head)
// and the literal ancestor tracing (linear search for the largest ancestor, whole arrays
// cleared per animal).
#pragma once

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "shared_pedigree/rowlist_store.hpp"
#include "runtime/bounded_array.hpp"

namespace pedtest {

struct Pedigree {
  int n = 0;
  std::vector<int> sire{0}, dam{0};  // element 0 unused
  void add(int s, int d) {
    sire.push_back(s);
    dam.push_back(d);
    ++n;
  }
  void to_arrays(kv::Array1<int>& s, kv::Array1<int>& d, int lo = 0) const {
    s.allocate(lo, n);
    d.allocate(lo, n);
    for (int i = 1; i <= n; ++i) {
      s(i) = sire[i];
      d(i) = dam[i];
    }
  }
};

// A pedigree from (sire, dam) pairs of animals 1, 2, ...
inline Pedigree from(const std::vector<std::pair<int, int>>& parents) {
  Pedigree p;
  for (auto [s, d] : parents) p.add(s, d);
  return p;
}

// Random pedigree with overlapping generations: parents drawn from the animals of the last
// `window` numbers, some missing; families of full sibs; selfing only when allowed.
inline Pedigree random_pedigree(int n, unsigned seed, bool allow_selfing, int nfounders = 12, int window = 60) {
  std::mt19937 g(seed);
  Pedigree p;
  for (int i = 1; i <= nfounders && i <= n; ++i) p.add(0, 0);
  while (p.n < n) {
    const int i = p.n + 1;
    const int lo = i - window > 1 ? i - window : 1;
    std::uniform_int_distribution<int> pick(lo, i - 1);
    int s = pick(g), d = pick(g);
    const int miss = static_cast<int>(g() % 20);
    if (miss == 0) s = 0;
    if (miss == 1) d = 0;
    if (miss == 2) s = d = 0;
    if (!allow_selfing && s != 0 && s == d) d = (d > 1) ? d - 1 : 0;
    if (allow_selfing && g() % 15 == 0 && s != 0) d = s;
    const int family = 1 + static_cast<int>(g() % 4);
    for (int k = 0; k < family && p.n < n; ++k) p.add(s, d);
  }
  return p;
}

// Discrete generations of `size` animals, parents drawn at random from the generation before
// (no selfing): many needed relationships for few animals.
inline Pedigree generations_pedigree(int size, int gens, unsigned seed) {
  std::mt19937 g(seed);
  Pedigree p;
  for (int i = 0; i < size; ++i) p.add(0, 0);
  for (int t = 1; t < gens; ++t) {
    const int lo = (t - 1) * size + 1;
    std::uniform_int_distribution<int> pick(lo, lo + size - 1);
    for (int i = 0; i < size; ++i) {
      const int s = pick(g);
      int d = pick(g);
      if (d == s) d = s == lo ? s + 1 : s - 1;
      p.add(s, d);
    }
  }
  return p;
}

// Dense tabular relationship matrix in double precision: the independent truth.
inline std::vector<double> tabular_matrix(const Pedigree& p) {
  const int n = p.n;
  std::vector<double> A(static_cast<std::size_t>(n + 1) * (n + 1), 0.0);
  auto a = [&](int x, int y) -> double& { return A[static_cast<std::size_t>(x) * (n + 1) + y]; };
  for (int i = 1; i <= n; ++i) {
    const int s = p.sire[i], d = p.dam[i];
    for (int j = 1; j < i; ++j) {
      const double v = 0.5 * ((s ? a(j, s) : 0.0) + (d ? a(j, d) : 0.0));
      a(i, j) = v;
      a(j, i) = v;
    }
    a(i, i) = 1.0 + ((s && d) ? 0.5 * a(s, d) : 0.0);
  }
  return A;
}

inline std::vector<double> tabular_diag(const Pedigree& p) {
  const auto A = tabular_matrix(p);
  std::vector<double> out(p.n + 1, 0.0);
  for (int i = 1; i <= p.n; ++i) out[i] = A[static_cast<std::size_t>(i) * (p.n + 1) + i];
  return out;
}

// The tabular rule in the arithmetic of the needed-relationships method: a(x, y), x < y, is
// (a(x, dam y) + a(x, sire y)) / 2 formed in extended precision and rounded to Real; the
// diagonal is 0.5 a(s, d) + 1 in Real. The method computes each listed relationship exactly
// like this, so its results must match bit for bit.
template <class Real>
std::vector<Real> tabular_diag_rounded(const Pedigree& p) {
  const int n = p.n;
  std::vector<Real> A(static_cast<std::size_t>(n + 1) * (n + 1), Real(0));
  auto a = [&](int x, int y) -> Real& { return A[static_cast<std::size_t>(x) * (n + 1) + y]; };
  std::vector<Real> dg(n + 1, Real(0));
  for (int i = 1; i <= n; ++i) {
    const int s = p.sire[i], d = p.dam[i];
    dg[i] = (s && d) ? Real(0.5) * a(s, d) + Real(1.0) : Real(1.0);
    a(i, i) = dg[i];
    for (int j = 1; j < i; ++j) {
      const Real v = static_cast<Real>((static_cast<long double>(a(j, d)) + a(j, s)) * 0.5L);
      a(i, j) = v;
      a(j, i) = v;
    }
    a(i, 0) = a(0, i) = Real(0);
  }
  return dg;
}

// Literal listing and computation: every insert searched from the row head, node number
// carried through a separate array (the store must be created and all 0).
template <class Real, class Policy>
void literal_xnrm(kv::RowListStore<Real, Policy>& st, kv::Array1<Real>& wrk, int n, const kv::Array1<int>& sire,
                  const kv::Array1<int>& dam, kv::Array1<Real>& diag) {
  st.maxRow = 0;
  st.nNodesUsed = 2;
  std::vector<int> node(n + 1, 0);
  for (int i = 1; i <= n; ++i) {
    const int s = sire(i), d = dam(i);
    if (s == 0 || d == 0) {
      diag(i) = Real(1.0);
    } else {
      st.lnklst(s, d, Real(0));
      if (st.nelsabort == 1) return;
      node[i] = st.LastNode;
    }
  }
  const int R = st.maxRow;
  for (int r = R; r >= 1; --r) {
    for (int k = st.IFIRST(r); k != 0; k = st.NEXT(k)) {
      const int j = st.JAY(k);
      if (sire(j) != r) st.lnklst(r, sire(j), Real(0));
      if (st.nelsabort == 1) return;
      if (dam(j) != r) st.lnklst(r, dam(j), Real(0));
      if (st.nelsabort == 1) return;
    }
  }
  st.flippt();
  for (int i = 1; i <= n; ++i) {
    for (int k = st.ib4(i); k != 0; k = st.NEXT(k)) wrk(st.JAY(k)) = st.value(k);
    if (node[i] > 0) diag(i) = Real(0.5) * st.value(node[i]) + Real(1.0);
    wrk(i) = diag(i);
    int k = st.IFIRST(i);
    while (k != 0) {
      const int j = st.JAY(k);
      const Real v = static_cast<Real>((static_cast<long double>(wrk(dam(j))) + wrk(sire(j))) * 0.5L);
      wrk(j) = v;
      st.value(k) = v;
      const int nx = st.NEXT(k);
      st.NEXT(k) = st.ib4(j);
      st.ib4(j) = k;
      st.JAY(k) = i;
      k = nx;
    }
  }
}

// Literal ancestor tracing: linear search for the largest ancestor and for each parent,
// ANC and V cleared completely for every animal.
template <class Real>
std::vector<Real> literal_meuwissen(const Pedigree& p) {
  const int n = p.n;
  std::vector<Real> diag(n + 1, Real(0));
  diag[0] = Real(-1.0);
  std::vector<int> ANC(n + 2, 0);
  std::vector<float> U(n + 1, 0.0f), V(n + 1, 0.0f);
  for (int i = 1; i <= n; ++i) {
    long double sum = 0.0L;
    std::fill(ANC.begin(), ANC.end(), 0);
    std::fill(V.begin(), V.end(), 0.0f);
    ANC[1] = i;
    V[i] = 1.0f;
    int count = 1;
    // formed in double precision from the parents' F values, then rounded to 4 bytes
    U[i] = static_cast<float>(0.5 - (static_cast<double>(diag[p.dam[i]]) + static_cast<double>(diag[p.sire[i]])) * 0.25);
    while (count > 0) {
      int pos = 1;
      for (int q = 2; q <= count; ++q)
        if (ANC[q] > ANC[pos]) pos = q;
      const int j = ANC[pos];
      for (int par : {p.sire[j], p.dam[j]}) {
        if (par <= 0) continue;
        int q = 1;
        while (q <= count && ANC[q] != par) ++q;
        if (q > count) count = q;
        ANC[q] = par;
        V[par] = V[par] + 0.5f * V[j];
      }
      sum = sum + static_cast<long double>(V[j]) * V[j] * U[j];
      --count;
      for (int q = pos; q <= count; ++q) ANC[q] = ANC[q + 1];
    }
    diag[i] = static_cast<Real>(sum - 1.0L);
  }
  for (int i = 1; i <= n; ++i) diag[i] = diag[i] + Real(1.0);
  return diag;
}

}  // namespace pedtest
