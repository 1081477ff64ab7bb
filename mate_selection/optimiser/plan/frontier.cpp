// The gain-coancestry frontier table: offering a plan to it, inserting and weeding points,
// reading coordinates and the coancestry weight off it.
#include <array>
#include <cmath>
#include <string>

#include "mate_selection/host_interface/state/console.hpp"
#include "mate_selection/optimiser/plan/optimiser.hpp"
#include "runtime/fixed_format.hpp"
#include "runtime/numeric.hpp"

namespace kv {

namespace {

constexpr float kDegPerRad = 57.2957726f;
constexpr float kRadPerDeg = 0.0174532942f;

void recompute_inner_angles() {
  auto& fb = frontb;
  for (int k = 2; k <= fb.nFront - 1; ++k) fb.Front(k, kAngle) = achieved_angle(fb.Front(k, kG), fb.Front(k, kAx));
}

// How far an inner row lies inside the chord between its neighbours, in box units.
double depth_inside(int j) {
  const auto& c = common;
  const auto& F = frontb.Front;
  const double RA = widen(c.FrAxHi) - c.FrAxLo, RG = widen(c.FrGHi) - c.FrGLo;
  const int L = j - 1, U = j + 1;
  const double AL = F(L, kAngle), AU = F(U, kAngle), Aj = F(j, kAngle);
  if (AL == AU) return HUGE_VAL;
  const double t = (Aj - AU) / (AL - AU);
  const double CAx = F(U, kAx) + (widen(F(L, kAx)) - F(U, kAx)) * t;
  const double CG = F(U, kG) + (widen(F(L, kG)) - F(U, kG)) * t;
  const double dAx = (F(j, kAx) - CAx) / RA, dG = (CG - F(j, kG)) / RG;
  const double d = dAx > dG ? dAx : dG;
  return std::isnan(d) ? HUGE_VAL : d;
}

void remove_row(int j) {
  auto& fb = frontb;
  for (int k = j; k < fb.nFront; ++k)
    for (int col = 1; col <= 5; ++col) fb.Front(k, col) = fb.Front(k + 1, col);
  fb.nFront -= 1;
}

}  // namespace

float clamp_deg(float deg) {
  if (deg < 0.01f) return 0.01f;
  if (deg > 89.9f) return 89.9f;
  return deg;
}

float achieved_angle(float g, float ax) {
  const auto& c = common;
  const double gn = (widen(g) - c.FrGLo) / (widen(c.FrGHi) - c.FrGLo);
  const double an = (widen(c.FrAxHi) - ax) / (widen(c.FrAxHi) - c.FrAxLo);
  const double q = an / gn;
  if (std::isinf(q)) return 90.0f;
  return f4(widen(kDegPerRad) * widen(f4(std::atan(q))));
}

void updatefrontier(int force, ConsoleCallback cb) {
  auto& c = common;
  auto& fb = frontb;
  if (fb.nFront < 2) return;  // no frontier built in this process yet
  fb.Front(1, kG) = c.FrGHi;
  fb.Front(1, kAx) = c.FrAxHi;
  fb.Front(fb.nFront, kG) = c.FrGLo;
  fb.Front(fb.nFront, kAx) = c.FrAxLo;
  recompute_inner_angles();
  c.Deg = clamp_deg(achieved_angle(c.xG, c.xAx));
  if (c.BalanceStrategy > 0) findweightonxax2();
  fb.iFrontNew = fb.nFront + 1;
  for (int k = 2; k <= fb.nFront; ++k)
    if (c.Deg < fb.Front(k, kAngle)) {
      fb.iFrontNew = k;
      break;
    }
  insertandweed(force, cb);
}

namespace {

// The offered plan (c.Deg, c.WtCoancestry, c.xG, c.xAx) goes into the table of N - 1 rows by
// its angle: before the first inner row whose angle lies above it, never before row 1, and
// as row N when none does. Returns its row.
int insert_offered_plan(int N) {
  const auto& c = common;
  auto& fb = frontb;
  auto& F = fb.Front;
  int k = 0;
  for (int r = 2; r <= N - 1; ++r)
    if (c.Deg < F(r, kAngle)) {
      k = r;
      break;
    }
  if (k > 0) {
    for (int r = N; r > k; --r)
      for (int col = 1; col <= 5; ++col) F(r, col) = F(r - 1, col);
  } else {
    k = N;
  }
  F(k, kTarget) = f4(fb.FrontDeg);
  F(k, kAngle) = c.Deg;
  F(k, kWeight) = c.WtCoancestry;
  F(k, kG) = c.xG;
  F(k, kAx) = c.xAx;
  return k;
}

// The end rows take the extremes of the table: row 1 the largest gain and coancestry, row N
// the smallest, each end kept 0.001 beyond its neighbour in coancestry. Whether an end moved
// by more than the tolerance.
bool refresh_ends(int N) {
  auto& F = frontb.Front;
  float gMax = F(1, kG), gMin = F(1, kG), aMax = F(1, kAx), aMin = F(1, kAx);
  for (int r = 2; r <= N; ++r) {
    gMax = std::max(gMax, F(r, kG));
    gMin = std::min(gMin, F(r, kG));
    aMax = std::max(aMax, F(r, kAx));
    aMin = std::min(aMin, F(r, kAx));
  }
  const double tol = 1.0E-7;
  const bool endsChanged = widen(F(1, kG)) < widen(gMax) - tol || widen(F(1, kAx)) < widen(aMax) - tol ||
                           widen(F(N, kG)) > widen(gMin) + tol || widen(F(N, kAx)) > widen(aMin) + tol;

  F(1, kG) = gMax;
  F(1, kAx) = aMax;
  F(N, kG) = gMin;
  F(N, kAx) = aMin;
  if (widen(F(1, kAx)) < widen(F(2, kAx)) + 0.001) F(1, kAx) = f4(widen(F(2, kAx)) + 0.001);
  if (widen(F(N, kAx)) > widen(F(N - 1, kAx)) - 0.001) F(N, kAx) = f4(widen(F(N - 1, kAx)) - 0.001);
  return endsChanged;
}

// The table as progress lines while the frontier is built: target angle, angle, gain and group
// coancestry of each row.
void list_table(int N, ConsoleCallback cb) {
  const auto& F = frontb.Front;
  for (int r = 1; r <= N; ++r) {
    FixedRecord rec;
    rec.F(F(r, kTarget), 8, 2).F(F(r, kAngle), 8, 2).F(F(r, kG), 12, 6).F(0.5 * F(r, kAx), 12, 6);
    send_line(rec, cb);
  }
}

// The new point in row m is flagged when another row holds the same gain and coancestry.
void flag_duplicate(int N, int m) {
  const auto& F = frontb.Front;
  auto& flag = frontb.WeedFlag;
  for (int r = 1; r <= N; ++r) {
    if (r == m) continue;
    if (std::fabs(widen(F(r, kG)) - F(m, kG)) + std::fabs(widen(F(r, kAx)) - F(m, kAx)) < 1.0E-6) {
      flag[m] = 1;
      break;
    }
  }
}

// The new point in row m is flagged when it lies inside the frontier the other rows draw.
// Otherwise every inner row that lies inside the chord between its nearest unflagged
// neighbours, by more than a margin that grows with its distance from them in angle, is
// flagged, round after round, until a round flags no new row or every inner row is flagged.
void weed_inside(int N, int m) {
  const auto& c = common;
  const auto& F = frontb.Front;
  auto& flag = frontb.WeedFlag;
  float CoordAx = 0, CoordG = 0;
  get_coords(F(m, kAngle), CoordAx, CoordG, N - 1);
  if (F(m, kAx) > CoordAx || F(m, kG) < CoordG) {
    flag[m] = 1;
    return;
  }
  const double RA = widen(c.FrAxHi) - c.FrAxLo, RG = widen(c.FrGHi) - c.FrGLo;
  for (;;) {
    bool fresh = false;
    for (int j = 2; j <= N - 1; ++j) {
      int L = j - 1;
      while (L > 1 && flag[L]) --L;
      int U = j + 1;
      while (U < N && flag[U]) ++U;  // no clear row after j: the last row serves
      const double AL = F(L, kAngle), AU = F(U, kAngle), Aj = F(j, kAngle);
      const double CAx = F(U, kAx) + (widen(F(L, kAx)) - F(U, kAx)) * (Aj - AU) / (AL - AU);
      const double CG = F(U, kG) + (widen(F(L, kG)) - F(U, kG)) * (Aj - AU) / (AL - AU);
      const double d = std::min(Aj - AL, AU - Aj);
      if (F(j, kAx) > CAx + RA * 0.001 * d || F(j, kG) < CG - RG * 0.001 * d) {
        if (!flag[j]) fresh = true;
        flag[j] = 1;
      }
    }
    int nFlagged = 0;
    for (int r = 1; r <= N; ++r) nFlagged += flag[r] != 0;
    if (!fresh || nFlagged == N - 2) break;
  }
}

// Drops the flagged inner rows; row 1 and row N always stay. Returns the row the new point
// (row m before) holds afterwards, 0 when it was dropped.
int compact_table(int N, int m) {
  auto& fb = frontb;
  auto& F = fb.Front;
  int kept = 1;
  int newRow = 0;
  for (int r = 2; r <= N; ++r) {
    if (r < N && fb.WeedFlag[r]) continue;
    ++kept;
    if (kept != r)
      for (int col = 1; col <= 5; ++col) F(kept, col) = F(r, col);
    if (r == m) newRow = kept;
  }
  fb.nFront = kept;
  return newRow;
}

// Drops the inner row that lies deepest inside its neighbours' chord; returns its row.
int drop_deepest_row() {
  int worst = 2;
  double worstDepth = depth_inside(2);
  for (int j = 3; j <= frontb.nFront - 1; ++j) {
    const double dj = depth_inside(j);
    if (dj > worstDepth) {
      worst = j;
      worstDepth = dj;
    }
  }
  remove_row(worst);
  return worst;
}

// The whole table to the host as "PlotFront " lines: row, rows, gain and group coancestry.
void send_table(ConsoleCallback cb) {
  const auto& c = common;
  const auto& fb = frontb;
  for (int r = 1; r <= fb.nFront; ++r) {
    FixedRecord rec;
    rec.I(r, 6).I(fb.nFront, 6).F(fb.Front(r, kG), 12, 6).F(0.5 * fb.Front(r, kAx), 12, 6);
    set_msgline(rec);
    std::string line = "PlotFront ";
    line.append(c.MsgLine.view());
    consoleline(line, cb);
  }
}

}  // namespace

void insertandweed(int force, ConsoleCallback cb) {
  const auto& c = common;
  auto& fb = frontb;
  if (fb.nFront < 2 || fb.nFront > kFrontRows) return;
  const int N = fb.nFront + 1;

  fb.iFrontNew = insert_offered_plan(N);
  const bool endsChanged = refresh_ends(N);
  if (c.InFrontier != 0 && c.Verbosity > 0) list_table(N, cb);

  // Weeding: the new point or the rows it leaves inside the frontier are flagged.
  auto& flag = fb.WeedFlag;
  for (int r = 1; r <= kWeedFlags; ++r) flag[r] = 0;
  const int m = fb.iFrontNew;
  flag_duplicate(N, m);
  if (c.InFrontier == 0) weed_inside(N, m);
  // A kept new point changes the table.
  bool newKept = flag[m] == 0;
  if (c.InFrontier != 0 && c.Verbosity > 1 && m >= 2 && m <= N - 1 && flag[m]) {
    FixedRecord rec;
    rec.A("WeedingNew", 13).I(m, 4).F(fb.Front(m, kAngle), 8, 2);
    send_line(rec, cb);
  }

  const int newRow = compact_table(N, m);
  // A full table drops one more inner row; that may be the new point itself.
  if (fb.nFront > kFrontRows && drop_deepest_row() == newRow) newKept = false;

  if (c.InFrontier != 0 || endsChanged || newKept || force == 1) send_table(cb);
}

void get_coords(float deg, float& CoordAx, float& CoordG, int nOther) {
  const auto& c = common;
  const auto& fb = frontb;
  if (nOther < 1 || nOther > kFrontRows || fb.nFront < 2) {
    CoordAx = c.FrAxHi;
    CoordG = c.FrGLo;
    return;
  }
  std::array<float, kFrontRows + 2> A{}, G{}, X{};
  int n = 0;
  for (int r = 1; r <= nOther + 1 && n < nOther; ++r) {
    if (r == fb.iFrontNew) continue;
    ++n;
    A[n] = fb.Front(r, kAngle);
    G[n] = fb.Front(r, kG);
    X[n] = fb.Front(r, kAx);
  }
  int i = 1;
  double best = HUGE_VAL;
  for (int e = 1; e <= n; ++e) {
    const double diff = widen(deg) - A[e];
    if (diff >= 0 && diff < best) {
      best = diff;
      i = e;
    }
  }
  if (A[n] == A[i]) {
    CoordAx = X[n];
    CoordG = G[n];
    return;
  }
  const int j = i + 1;
  const double RA = widen(c.FrAxHi) - c.FrAxLo, RG = widen(c.FrGHi) - c.FrGLo;
  auto radius = [&](int e) {
    const double a = (widen(c.FrAxHi) - X[e]) / RA;
    const double g = (widen(G[e]) - c.FrGLo) / RG;
    return widen(f4(std::sqrt(a * a + g * g)));
  };
  const double ri = radius(i), rj = radius(j);
  const double r = ri + (widen(deg) - A[i]) * (rj - ri) / (widen(A[j]) - A[i]);
  const double rad = widen(deg) * widen(kRadPerDeg);
  CoordAx = f4(widen(c.FrAxHi) - r * std::sin(rad) * RA);
  CoordG = f4(widen(c.FrGLo) + r * std::cos(rad) * RG);
  if (G[i] > G[j]) {
    const double s = ((widen(X[i]) - X[j]) / RA) / ((widen(G[i]) - G[j]) / RG);
    if (s < 0.125) CoordAx = f4(X[j] + (widen(CoordG) - G[j]) * (widen(X[i]) - X[j]) / (widen(G[i]) - G[j]));
    if (s > 8) CoordG = f4(G[i] + (widen(CoordAx) - X[i]) * (widen(G[j]) - G[i]) / (widen(X[j]) - X[i]));
  }
}

void findweightonxax2() {
  auto& c = common;
  const auto& fb = frontb;
  if (fb.nFront < 2) return;
  int i = fb.nFront;
  for (int r = 1; r <= fb.nFront; ++r)
    if (fb.Front(r, kAngle) > c.Deg) {
      i = r;
      break;
    }
  if (i < 2) i = 2;
  const double a1 = fb.Front(i - 1, kAngle), w1 = fb.Front(i - 1, kWeight);
  const double a2 = fb.Front(i, kAngle), w2 = fb.Front(i, kWeight);
  if (std::fabs(a2 - a1) < 1.0E-5) {
    c.WtCoancestry = f4(w2);
  } else if (std::fabs(widen(c.Deg) - a1) < 1.0E-5) {
    c.WtCoancestry = f4(w1);
  } else if (std::fabs(widen(c.Deg) - a2) < 1.0E-5) {
    c.WtCoancestry = f4(w2);
  } else {
    const double rpd = widen(kRadPerDeg);
    const double p = (widen(f4(std::tan(widen(c.Deg) * rpd))) - std::tan(a1 * rpd)) /
                     (std::tan(a2 * rpd) - std::tan(a1 * rpd));
    c.WtCoancestry = f4(std::pow(p, widen(1.2f)) * (w2 - w1) + w1);
  }
}

}  // namespace kv
