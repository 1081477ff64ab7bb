// The gain-coancestry frontier of a data set: the plan of maximum gain (by truncation selection
// when mating groups are off), the plan of minimum coancestry, the box they span, and one
// optimiser run per target angle from 90 degrees downwards, each seeking the plan nearest a
// target point beyond the straight line between the ends. At the end the table and the
// candidates' data go to "FixedResults.txt".
#include "mate_selection/optimiser/frontier_construction.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "kovarin.h"
#include "mate_selection/host_interface/state/console.hpp"
#include "runtime/export.hpp"
#include "runtime/fatal.hpp"
#include "runtime/files.hpp"
#include "runtime/fixed_format.hpp"
#include "runtime/free_format.hpp"
#include "runtime/numeric.hpp"

namespace kv {

namespace {

constexpr float kRadPerDeg = 0.0174532942f;

// Candidates first .. first+n-1 of one sex: each at its absolute minimum use, then raised to
// its maximum use in descending order of merit (the lower number first on equal merits) until
// the uses reach Matings, the last one raised taking only the matings still missing.
void truncate_sex(int first, int n, const char* tooMuch, const char* tooLittle) {
  auto& c = common;
  long long S = 0;
  for (int k = first; k < first + n; ++k) {
    c.nUSE(k) = c.abs_minuse(k);
    S += c.abs_minuse(k);
  }
  if (S > c.Matings) fatal(tooMuch);
  if (S == c.Matings) return;
  // The order in which repeated picks of the best unraised candidate would take them: merit
  // descending, the lower number first on equal merits; a merit that is not a number ranks
  // below every other.
  std::vector<int> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), first);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    const float ga = c.Gcand(a), gb = c.Gcand(b);
    const bool na = std::isnan(ga), nb = std::isnan(gb);
    if (na != nb) return nb;
    if (!na && ga != gb) return ga > gb;
    return a < b;
  });
  for (size_t pos = 0; pos < order.size() && S < c.Matings; ++pos) {
    const int k = order[pos];
    S += static_cast<long long>(c.maxuse(k)) - c.nUSE(k);
    c.nUSE(k) = c.maxuse(k);
    if (S > c.Matings) {
      c.nUSE(k) -= static_cast<int>(S - c.Matings);
      S = c.Matings;
    }
  }
  // Every candidate raised and still short of Matings: the maximum uses cannot carry the
  // matings.
  if (S < c.Matings) {
    FreeRecord r;
    r << tooLittle << S << c.Matings;
    fatal(r.str().substr(1));
  }
}

// Frontier points the four-digit point counter can show, the two ends included.
constexpr int kMostFrontierPoints = 9999;

// A step that cannot lower the target angle would never end the loop over target angles, and
// one that needs more further points than the point counter can show would run for days.
void check_step() {
  const auto& c = common;
  const double step = c.FrontStepDeg;
  if (!(step > 0 && 90.0 - step < 90.0)) {
    FreeRecord r;
    r << "Kovarin: FrontStepDeg (RealSet 9) must be a number of degrees above 0:" << c.FrontStepDeg;
    fatal(r.str().substr(1));
  }
  // The target angles as the construction steps through them.
  int further = 0;
  for (double deg = 90.0 - step; deg >= 1.0 && further <= kMostFrontierPoints - 2; deg -= step) ++further;
  if (further <= kMostFrontierPoints - 2) return;
  FreeRecord r;
  r << "Kovarin: FrontStepDeg (RealSet 9) is too small: it needs more than " + std::to_string(kMostFrontierPoints - 2) +
           " further frontier points (at most " + std::to_string(kMostFrontierPoints) + " points in all):"
    << c.FrontStepDeg;
  fatal(r.str().substr(1));
}

void set_row(int row, double target, float angle) {
  auto& c = common;
  auto& F = frontb.Front;
  F(row, kTarget) = f4(target);
  F(row, kAngle) = angle;
  F(row, kWeight) = c.WtCoancestry;
  F(row, kG) = c.xG;
  F(row, kAx) = c.xAx;
}

// Target angle, achieved angle, gain and group coancestry of a table row.
void send_row(int row, ConsoleCallback cb) {
  const auto& F = frontb.Front;
  FixedRecord rec;
  rec.F(F(row, kTarget), 8, 2).F(F(row, kAngle), 8, 2).F(F(row, kG), 12, 6).F(0.5 * F(row, kAx), 12, 6);
  send_line(rec, cb);
}

}  // namespace

void getzerodegrees() {
  auto& c = common;
  for (int k = 1; k <= c.nCands; ++k) c.nUSE(k) = 0;
  truncate_sex(c.nMaleCands + 1, c.nFemaleCands, "Too much minimum use of females.",
               "Too little maximum use of females.");
  truncate_sex(1, c.nMaleCands, "Too much minimum use of males.", "Too little maximum use of males.");
  results();
}

void write_fixed_results() {
  const auto& c = common;
  const auto& fb = frontb;
  const auto& F = fb.Front;
  RecordFile out("FixedResults.txt", RecordFile::Mode::Rewrite);
  {
    FreeRecord r;
    r << fb.nFront;
    out.write(r.str());
  }
  for (int k = 1; k <= fb.nFront; ++k) {
    FixedRecord rec;
    rec.F(F(k, kTarget), 8, 2).F(F(k, kAngle), 8, 2).F(F(k, kWeight), 20, 4).F(F(k, kG), 12, 6).F(0.5 * F(k, kAx), 12, 6);
    out.write(rec.str());
  }
  {
    FreeRecord r;
    r << c.nMaleCands << " Males ...";
    out.write(r.str());
  }
  for (int i = 1; i <= c.nMaleCands; ++i) {
    const int a = c.mcand(i);
    FreeRecord r;
    r << i << a << c.mcandID(i) << c.passedorder(a) << c.GroupBelongMale(i) << c.maxuse(i) << c.abs_minuse(i)
      << c.minuse(i) << c.Coan_Cands(i);
    out.write(r.str());
  }
  {
    FreeRecord r;
    r << c.nFemaleCands << " Females ...";
    out.write(r.str());
  }
  for (int f = 1; f <= c.nFemaleCands; ++f) {
    const int a = c.fcand(f);
    const int k = c.nMaleCands + f;
    FreeRecord r;
    r << f << a << c.fcandID(f) << c.passedorder(a) << c.GroupBelongFemale(f) << c.maxuse(k) << c.abs_minuse(k)
      << c.minuse(k) << c.Coan_Cands(k);
    out.write(r.str());
  }
  {
    FreeRecord r;
    r << c.Matings << " Total Matings";
    out.write(r.str());
  }
  {
    FreeRecord r;
    for (int g = 1; g <= c.nGroupsFemale; ++g) r << c.GroupMatings(g);
    r << " By group";
    out.write(r.str());
  }
  out.close();
}

void build_frontier(ConsoleCallback cb) {
  auto& c = common;
  auto& fb = frontb;
  auto& F = fb.Front;
  check_step();

  // Settings of the frontier runs; the host's strategy and weight are kept for the end.
  if (c.Verbosity > 0) consoleline("Frontier calculations ...", cb);
  c.InFrontier = 1;
  const int savedStrategy = c.BalanceStrategy;
  const float savedWeight = c.WtCoancestry;
  fb.FrontDeg = 0.0;
  c.Deg = 0.0f;
  c.BalanceStrategy = -3;
  fb.MaxGenFrontier = fb.FrontGens0;
  fb.FrontAttempt = 1;

  // The 0-degree end: maximum gain.
  if (c.UseGroups == 0) {
    getzerodegrees();
    FreeRecord r;
    r << "Frontier point attempt #   1   Using truncation selection.";
    send_line(r, cb);
  } else {
    evolalgkv(cb);
  }
  c.FrGHi = c.xG;
  c.FrAxHi = c.xAx;
  c.Deg = 0.0f;
  set_row(1, 0.0, 0.0f);
  if (c.Verbosity > 0) send_row(1, cb);

  // The 90-degree end: minimum coancestry.
  fb.FrontDeg = 90.0;
  c.Deg = 89.9f;
  c.BalanceStrategy = -2;
  fb.MaxGenFrontier = fb.FrontGens90;
  fb.FrontAttempt = 2;
  evolalgkv(cb);
  c.FrGLo = c.xG;
  c.FrAxLo = c.xAx;
  c.Deg = 89.9f;
  set_row(2, 90.0, 89.9f);
  if (c.Verbosity > 0) send_row(2, cb);

  // The box: ends too close to measure between are moved apart.
  fb.FrontDeg = 90.0;
  c.BalanceStrategy = -1;
  if (std::fabs(widen(c.FrAxHi) - c.FrAxLo) < 1.0E-4) {
    c.FrAxHi = f4(widen(c.FrAxHi) + 1.0E-4);
    c.FrAxLo = f4(widen(c.FrAxLo) - 1.0E-4);
  }
  if (std::fabs(widen(c.FrGHi) - c.FrGLo) < 1.0E-4) {
    c.FrGHi = f4(widen(c.FrGHi) + 1.0E-4);
    c.FrGLo = f4(widen(c.FrGLo) - 1.0E-4);
  }
  const double RA = widen(c.FrAxHi) - c.FrAxLo;
  const double RG = widen(c.FrGHi) - c.FrGLo;
  fb.nFront = 2;

  // Further points at target angles from 90 degrees downwards.
  for (;;) {
    fb.FrontDeg -= widen(c.FrontStepDeg);
    if (fb.FrontDeg < 1.0) break;
    fb.FrontAttempt += 1;
    // Target on the ray at the target angle from the corner of highest coancestry and lowest
    // gain, beyond the straight line between the ends (furthest out at 45 degrees).
    const double r = (1 - std::fabs(fb.FrontDeg - 45) / 45) * 0.3 + 1.01;
    const double theta = fb.FrontDeg * widen(kRadPerDeg);
    c.PointG = f4(widen(c.FrGLo) + r * std::cos(theta) * RG);
    c.PointAx = f4(widen(c.FrAxHi) - r * std::sin(theta) * RA);
    fb.MaxGenFrontier = fb.FrontGensPoint;
    evolalgkv(cb);

    // The box widened by the new plan, with a margin, each test on the box the one before left.
    if (widen(c.xAx) < widen(c.FrAxLo) + 0.001) {
      c.FrAxLo = f4(widen(c.xAx) - 0.001);
      F(fb.nFront, kAx) = c.FrAxLo;
    }
    if (widen(c.xAx) > widen(c.FrAxHi) - 0.001) {
      c.FrAxHi = f4(widen(c.xAx) + 0.001);
      F(1, kAx) = c.FrAxHi;
    }
    if (widen(c.xG) < widen(c.FrGLo) + 0.001) {
      c.FrGLo = f4(widen(c.xG) - 0.001);
      F(fb.nFront, kG) = c.FrGLo;
    }
    if (widen(c.xG) > widen(c.FrGHi) - 0.001) {
      c.FrGHi = f4(widen(c.xG) + 0.001);
      F(1, kG) = c.FrGHi;
    }
    for (int k = 2; k <= fb.nFront - 1; ++k) F(k, kAngle) = achieved_angle(F(k, kG), F(k, kAx));
    c.Deg = clamp_deg(achieved_angle(c.xG, c.xAx));
    insertandweed(0, cb);
  }

  // The file for the host; the host's settings back.
  write_fixed_results();
  c.NewGLo = c.FrGLo;
  c.NewAxLo = c.FrAxLo;
  c.NewGHi = c.FrGHi;
  c.NewAxHi = c.FrAxHi;
  c.InFrontier = 0;
  c.WtCoancestry = savedWeight;
  c.BalanceStrategy = savedStrategy;
  fb.MaxGenFrontier = fb.MaxGen;
  fb.FrontDeg = -1.0;
}

}  // namespace kv

KV_EXPORT void Frontier_(kovarin_callback ConsoleCallback) {
  kv::require_relationships("Frontier_");
  kv::build_frontier(ConsoleCallback);
}
