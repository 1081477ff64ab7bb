// Mixed-model equations of the single-trait reduced animal model: equations for the fixed part
// and for the parents only; the record of an animal without progeny is absorbed into its
// parents' equations with the weight of its Mendelian-sampling variance.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "blup_evaluation/resources.hpp"

namespace kv {

namespace {

// Accumulates the upper triangle element by element in the order of the calls, exactly as
// the row-list insert would (a new element takes the value, an existing one adds to it), and
// counts the distinct elements against the store's capacity. The fixed block is a dense
// triangle; every other element lives in an open-addressing table. The row lists themselves
// are never walked, so a long row (the mean's) costs nothing per insert.
class Accumulator {
 public:
  Accumulator(int nfixeq, int maxequations, long long nodes_allowed, std::size_t expected)
      : nfixeq_(nfixeq), maxequations_(maxequations), allowed_(nodes_allowed) {
    const std::size_t tri = static_cast<std::size_t>(nfixeq) * (static_cast<std::size_t>(nfixeq) + 1) / 2;
    ffv_.assign(tri, 0.0);
    ffon_.assign(tri, 0);
    std::size_t cap = 1024;
    while (cap < 2 * expected) cap <<= 1;
    keys_.assign(cap, 0);
    vals_.assign(cap, 0.0);
    mask_ = cap - 1;
  }

  // Adds v at (i, j); false when a new element would exceed the capacity.
  bool add(int i, int j, double v) {
    const int r = i < j ? i : j;
    const int c = i < j ? j : i;
    if (r > maxRow) {
      maxRow = r;
      if (r > maxequations_) QuietStorePolicy::too_many_rows();
    }
    if (c <= nfixeq_) {
      const std::size_t t = static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(c) / 2 +
                            static_cast<std::size_t>(r - 1);
      if (ffon_[t]) {
        ffv_[t] = ffv_[t] + v;
        return true;
      }
      if (count + 1 > allowed_) return false;
      ++count;
      ffon_[t] = 1;
      ffv_[t] = v;
      return true;
    }
    const std::uint64_t key = (static_cast<std::uint64_t>(r) << 32) | static_cast<std::uint32_t>(c);
    std::size_t h = slot(key);
    if (keys_[h] == key) {
      vals_[h] = vals_[h] + v;
      return true;
    }
    if (count + 1 > allowed_) return false;
    ++count;
    ++used_;
    keys_[h] = key;
    vals_[h] = v;
    if (2 * used_ > keys_.size()) grow();
    return true;
  }

  // Writes the row-contiguous form: per row, descending columns (the diagonal last),
  // IFIRST(r) = the row's count, JAY and value from position 1.
  void compact(BlupStore& st) {
    const int rows = maxRow;
    std::vector<long long> start(static_cast<std::size_t>(rows) + 2, 0);
    for (int c = 1; c <= nfixeq_; ++c)
      for (int r = 1; r <= c; ++r)
        if (ffon_[tri(c, r)]) ++start[static_cast<std::size_t>(r)];
    for (std::size_t h = 0; h < keys_.size(); ++h)
      if (keys_[h] != 0) ++start[static_cast<std::size_t>(keys_[h] >> 32)];
    for (int r = 1; r <= rows; ++r) st.IFIRST(r) = static_cast<int>(start[static_cast<std::size_t>(r)]);
    long long pos = 0;
    for (int r = 1; r <= rows + 1; ++r) {
      const long long cnt = start[static_cast<std::size_t>(r)];
      start[static_cast<std::size_t>(r)] = pos;
      pos += cnt;
    }
    std::vector<std::pair<int, double>> ent(static_cast<std::size_t>(pos));
    std::vector<long long> fillp(start.begin(), start.end());
    for (int c = 1; c <= nfixeq_; ++c)
      for (int r = 1; r <= c; ++r) {
        const std::size_t t = tri(c, r);
        if (ffon_[t]) ent[static_cast<std::size_t>(fillp[static_cast<std::size_t>(r)]++)] = {c, ffv_[t]};
      }
    for (std::size_t h = 0; h < keys_.size(); ++h) {
      if (keys_[h] == 0) continue;
      const int r = static_cast<int>(keys_[h] >> 32);
      const int c = static_cast<int>(keys_[h] & 0xffffffffu);
      ent[static_cast<std::size_t>(fillp[static_cast<std::size_t>(r)]++)] = {c, vals_[h]};
    }
    for (int r = 1; r <= rows; ++r) {
      auto b = ent.begin() + start[static_cast<std::size_t>(r)];
      auto e = ent.begin() + start[static_cast<std::size_t>(r) + 1];
      std::sort(b, e, [](const auto& a, const auto& z) { return a.first > z.first; });
    }
    for (long long q = 0; q < pos; ++q) {
      st.JAY(q + 1) = ent[static_cast<std::size_t>(q)].first;
      st.value(q + 1) = ent[static_cast<std::size_t>(q)].second;
    }
    st.maxRow = rows;
    st.nNodesUsed = static_cast<int>(pos);
    st.LastNode = static_cast<int>(pos);
  }

  int maxRow = 0;
  long long count = 0;

 private:
  static std::size_t tri(int c, int r) {
    return static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(c) / 2 + static_cast<std::size_t>(r - 1);
  }
  std::size_t slot(std::uint64_t key) const {
    std::size_t h = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 17) & mask_;
    while (keys_[h] != 0 && keys_[h] != key) h = (h + 1) & mask_;
    return h;
  }
  void grow() {
    std::vector<std::uint64_t> ok;
    std::vector<double> ov;
    ok.swap(keys_);
    ov.swap(vals_);
    keys_.assign(ok.size() * 2, 0);
    vals_.assign(ok.size() * 2, 0.0);
    mask_ = keys_.size() - 1;
    for (std::size_t h = 0; h < ok.size(); ++h) {
      if (ok[h] == 0) continue;
      const std::size_t s = slot(ok[h]);
      keys_[s] = ok[h];
      vals_[s] = ov[h];
    }
  }

  int nfixeq_;
  int maxequations_;
  long long allowed_;
  std::vector<double> ffv_;
  std::vector<unsigned char> ffon_;
  std::vector<std::uint64_t> keys_;
  std::vector<double> vals_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
};

// 1 - 0.25 x (sum of 1 + F over the known parents); 1 when both are missing.
double mendelian_factor(const Array1<double>& diag, int s, int d) {
  if (s == 0 && d == 0) return 1.0;
  long double t = 0.0L;
  if (s != 0) t += diag(s);
  if (d != 0) t += diag(d);
  return static_cast<double>(1.0L - 0.25L * t);
}

}  // namespace

bool setup_equations() {
  resources& res = evaluation().res;
  xmatrix& xm = evaluation().xm;
  BlupStore& st = res.st;
  // Clear the store. The node arrays are not cleared: the compacted form written below sets
  // every position that the solver reads (1..number of elements), and touching the whole
  // capacity would only cost memory. The row heads are cleared.
  st.IFIRST.fill(0);
  st.maxRow = 0;
  st.nNodesUsed = 0;
  st.LastNode = 0;
  st.nelsabort = 0;
  res.rhs.fill(0.0);
  res.sol.fill(0.0);
  res.compacted = false;

  const int n = res.n, nfixeq = res.nfixeq;
  const double vratio = res.vratio, rvratio = res.rvratio;
  Accumulator acc(nfixeq, res.maxequations, static_cast<long long>(st.Nels) - 1,
                  static_cast<std::size_t>(res.nrec) * 8 + static_cast<std::size_t>(res.nparents) * 4);
  auto add = [&](int a, int b, double v) {
    if (acc.add(a, b, v)) return true;
    st.nelsabort = 1;
    return false;
  };

  for (int i = 1; i <= n; ++i) {
    const int s = res.p1(i), d = res.p2(i);
    const bool parent = res.jx(i) == 1;
    const int ie = parent ? nfixeq + res.ipos(i) : 0;
    const int se = s != 0 ? nfixeq + res.ipos(s) : 0;
    const int de = d != 0 ? nfixeq + res.ipos(d) : 0;
    const double dd = mendelian_factor(res.diag, s, d);
    const double w = parent ? 1.0 : 1.0 / (dd * rvratio + 1.0);

    if (!phenotype_missing(res.y(i), res.xmiss)) {
      const double yi = res.y(i);
      const std::size_t b0 = static_cast<std::size_t>(xm.xbeg[static_cast<std::size_t>(i)]);
      const std::size_t b1 = static_cast<std::size_t>(xm.xbeg[static_cast<std::size_t>(i) + 1]);
      // Fixed block and its right-hand sides.
      for (std::size_t a = b0; a < b1; ++a) {
        const int k = xm.xcol[a];
        const double xk = xm.xval[a];
        for (std::size_t b = b0; b <= a; ++b) {
          const double v = w * xk * xm.xval[b];
          if (v != 0.0 && !add(k, xm.xcol[b], v)) return false;
        }
        res.rhs(k) = res.rhs(k) + xk * w * yi;
      }
      // Fixed x animal.
      for (std::size_t a = b0; a < b1; ++a) {
        const int k = xm.xcol[a];
        const double t = w * xm.xval[a];
        if (t == 0.0) continue;
        if (parent) {
          if (!add(ie, k, t)) return false;
        } else {
          if (s != 0 && !add(se, k, 0.5 * t)) return false;
          if (d != 0 && !add(de, k, 0.5 * t)) return false;
        }
      }
      // Animal block. When sire and dam are the same parent, the cross term lands on its
      // diagonal twice (both triangles), so the parent receives the whole weight.
      if (parent) {
        if (!add(ie, ie, w)) return false;
      } else {
        const double q = 0.25 * w;
        if (s != 0 && !add(se, se, q)) return false;
        if (s != 0 && d != 0 && !add(se, de, se == de ? 2.0 * q : q)) return false;
        if (d != 0 && !add(de, de, q)) return false;
      }
      // Right-hand sides of the animal equations.
      if (parent) {
        res.rhs(ie) = res.rhs(ie) + w * yi;
      } else {
        if (s != 0) res.rhs(se) = res.rhs(se) + w * 0.5 * yi;
        if (d != 0) res.rhs(de) = res.rhs(de) + w * 0.5 * yi;
      }
    }

    // The parent's part of lambda times the inverse relationship matrix: b = lambda / dd, one
    // division (not lambda times the reciprocal, which rounds twice).
    if (parent) {
      const double bb = vratio / dd;
      const double h = -(bb * 0.5);
      const double q = bb * 0.25;
      if (s != 0) {
        if (!add(se, se, q) || !add(se, ie, h)) return false;
        if (d != 0) {
          if (!add(de, de, q) || !add(de, se, se == de ? 2.0 * q : q) || !add(de, ie, h)) return false;
        }
      } else if (d != 0) {
        if (!add(de, ie, h) || !add(de, de, q)) return false;
      }
      if (!add(ie, ie, bb)) return false;
    }
  }

  acc.compact(st);
  res.compacted = true;
  return true;
}

void lnksrt() {
  resources& res = evaluation().res;
  BlupStore& st = res.st;
  int pos = 0;
  for (int r = 1; r <= st.maxRow; ++r) {
    int k = st.IFIRST(r);
    int c = 0;
    while (k != 0) {
      ++pos;
      while (k > 0 && k < pos) {
        const int k2 = st.NEXT(k);
        st.NEXT(k) = 0;
        k = k2;
      }
      const int m = st.NEXT(k);
      if (k != pos) {
        std::swap(st.value(pos), st.value(k));
        std::swap(st.JAY(pos), st.JAY(k));
        st.NEXT(k) = st.NEXT(pos);
        st.NEXT(pos) = k;
      }
      ++c;
      k = m;
    }
    st.IFIRST(r) = c;
  }
  st.LastNode = pos;
  res.compacted = true;
}

void iter8u() {
  resources& res = evaluation().res;
  BlupStore& st = res.st;
  const int me = res.maxequations;
  Array1<double> dsol{"dsol"};
  Array1<double> acc{"acc"};
  dsol.allocate(1, me);
  acc.allocate(0, me);
  if (!res.compacted) lnksrt();

  const int rows = st.maxRow;
  const int* jay = st.JAY.data();  // position q at jay[q]
  const double* val = st.value.data() - 1;
  double* sol = res.sol.data() - 1;
  const double* rhs = res.rhs.data() - 1;
  double* a = acc.data();
  double* ds = dsol.data() - 1;

  bool restarted = false;
  double prev = 0.0;
  res.nsweeps = 0;
  for (;;) {
    double omega = 1.0;
    for (int r = 1; r <= me; ++r) ds[r] = 0.0;
    long double S = 0.0L;
    for (int r = 1; r <= rows; ++r) S += static_cast<long double>(rhs[r]) * rhs[r];
    const double rS = 1.0 / static_cast<double>(S);
    bool again = false;
    for (int sweep = 1; sweep <= 1100; ++sweep) {
      ++res.nsweeps;
      long double ssq = 0.0L;
      long long p = 1;
      for (int r = 1; r <= rows; ++r) {
        const int c = st.IFIRST(r);
        if (c >= 1) {
          const long long dpos = p + c - 1;
          if (c - 1 > 0) {
            long double t = 0.0L;
            for (long long q = p; q < dpos; ++q) t += static_cast<long double>(val[q] * sol[jay[q]]);
            a[r] = static_cast<double>(a[r] + t);
          }
          const double e = rhs[r] - a[r];
          ssq += static_cast<long double>(e) * e;
          const double dcor = e / val[dpos];
          const double cand = dcor * ds[r] > 0.0 ? sol[r] + omega * dcor : sol[r] + dcor;
          if (sweep >= 3) sol[r] = cand;
          ds[r] = dcor;
          a[r] = 0.0;
          const double sr = sol[r];
          for (long long q = p; q <= dpos; ++q) a[jay[q]] = a[jay[q]] + sr * val[q];
        }
        p += c;
      }
      const double norm = std::sqrt(static_cast<double>(ssq) * rS);
      if (sweep > 5) omega = static_cast<double>(1.35f);
      const bool rose = restarted && norm > prev;
      prev = norm;
      res.lastnorm = norm;
      if (rose || norm < static_cast<double>(1.0E-5f)) break;
      if (!restarted && norm > 2.0 && sweep > 5) {
        for (int r = 1; r <= me; ++r) sol[r] = 0.0;
        for (int r = 0; r <= me; ++r) a[r] = 0.0;
        restarted = true;
        again = true;
        break;
      }
    }
    if (!again) break;
  }
  res.restarted = restarted;
}

void backsolve() {
  resources& res = evaluation().res;
  xmatrix& xm = evaluation().xm;
  const int n = res.n, nfixeq = res.nfixeq;
  res.ebv(0) = 0.0;
  for (int p = 1; p <= res.nparents; ++p) res.ebv(res.iback(p)) = res.sol(nfixeq + p);
  for (int i = 1; i <= n; ++i) {
    if (res.jx(i) == 1) continue;
    const int s = res.p1(i), d = res.p2(i);
    const double dd = mendelian_factor(res.diag, s, d);
    const std::size_t b0 = static_cast<std::size_t>(xm.xbeg[static_cast<std::size_t>(i)]);
    const std::size_t b1 = static_cast<std::size_t>(xm.xbeg[static_cast<std::size_t>(i) + 1]);
    long double fit = 0.0L;
    for (std::size_t q = b0; q < b1; ++q) fit += static_cast<long double>(xm.xval[q] * res.sol(xm.xcol[q]));
    const double r = static_cast<double>(res.y(i) - fit);
    const double g = dd / (res.vratio + dd);
    const bool missing = phenotype_missing(res.y(i), res.xmiss);
    if (s == 0 && d == 0) {
      res.ebv(i) = missing ? 0.0 : g * r;
    } else {
      const double es = res.ebv(s), ed = res.ebv(d);
      const double pa = (ed + es) * 0.5;
      res.ebv(i) = missing ? pa : pa + (r - 0.5 * es - 0.5 * ed) * g;
    }
  }
}

void meansquarederror() {
  resources& res = evaluation().res;
  xmatrix& xm = evaluation().xm;
  long double sum = 0.0L;
  for (int i = 1; i <= res.n; ++i) {
    if (phenotype_missing(res.y(i), res.xmiss)) continue;
    const std::size_t b0 = static_cast<std::size_t>(xm.xbeg[static_cast<std::size_t>(i)]);
    const std::size_t b1 = static_cast<std::size_t>(xm.xbeg[static_cast<std::size_t>(i) + 1]);
    long double fit = res.ebv(i);
    for (std::size_t q = b0; q < b1; ++q) fit += static_cast<long double>(res.sol(xm.xcol[q]) * xm.xval[q]);
    const long double e = res.y(i) - fit;
    sum += e * e;
  }
  res.mse = static_cast<double>(sum / static_cast<long double>(res.nrec - res.nfixeq));
}

}  // namespace kv
