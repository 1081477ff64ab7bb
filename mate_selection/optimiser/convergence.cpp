// Convergence of a run: the history of the best fitness since the start of the run segment,
// the fit of a saturating curve a(1 - exp(-b sqrt(t))) that predicts the final fitness, and
// the stop rules built on the percentage of it reached.
#include <cmath>
#include <string>

#include "mate_selection/host_interface/state/console.hpp"
#include "mate_selection/optimiser/evolution.hpp"
#include "runtime/fixed_format.hpp"
#include "runtime/numeric.hpp"

namespace kv {

void reset_history(RunState& st) {
  auto& c = common;
  c.maxAsymptotePoints = 1000;
  if (!c.Asymptote_data.allocated()) c.Asymptote_data.allocate(1, 2, 0, c.maxAsymptotePoints);
  if (!st.ImproveGen.allocated()) st.ImproveGen.allocate(1, kMaxImprovements);
  st.ImproveGen.fill(0);
  c.PredictedOptimum = 0;
  st.ConvPercent = 0;
  st.LastChangeGen = 0;
}

void predictoptimum(int genFrom) {
  auto& c = common;
  const auto& A = c.Asymptote_data;
  const double step = -10.0 * widen(f4(std::log(0.5))) * widen(0.001f);
  const double bMin = widen(0.001f);
  double b = 0, s = 1;
  double E = widen(1.0E29f), Eprev = E;
  const double tN = A(2, c.AsymptoteSlot), gN = A(1, c.AsymptoteSlot);
  double a = 0;
  for (int it = 1; it <= 50; ++it) {
    if (Eprev < E) s = -0.25 * s;
    Eprev = E;
    b = b + step * s;
    if (b < bMin) b = bMin;
    a = gN / (1 - std::exp(-b * std::sqrt(tN)));
    E = 0;
    for (int j = 1; j <= c.nAsymptotePoints; ++j) {
      const double t = A(2, j);
      if (t >= genFrom) {
        const double e = a * (1 - std::exp(-b * std::pow(t, 0.5))) - A(1, j);
        E += e * e;
      }
    }
  }
  c.PredictedOptimum = f4(widen(A(1, 0)) + a);
}

bool history_step(RunState& st) {
  auto& c = common;
  auto& A = c.Asymptote_data;
  const int nFit = frontb.nFitImprovements;
  int* IG = st.ImproveGen.data();  // IG[k - 1] = ImproveGen(k)
  auto shift_in = [&] {
    for (int k = nFit; k >= 2; --k) IG[k - 1] = IG[k - 2];
    IG[0] = c.NewGen;
  };

  bool improvement = c.BestChanged == 1 && st.PrevBestFitness < c.BestFitness;
  if (c.NewGen == 1) {
    improvement = true;
    A(1, 0) = f4(c.BestFitness);
    c.nAsymptotePoints = 1;
    c.AsymptoteSlot = 1;
    A(1, 1) = 0;
    A(2, 1) = 0;
  }
  if (improvement) shift_in();
  if (IG[nFit - 1] <= 0) return improvement;

  const bool temporary = !improvement;
  if (temporary) {
    if (c.NewGen % c.PrintInterval != 0) return improvement;
    shift_in();
  }
  if (c.nAsymptotePoints < c.maxAsymptotePoints) ++c.nAsymptotePoints;
  if (++c.AsymptoteSlot > c.maxAsymptotePoints) c.AsymptoteSlot -= c.maxAsymptotePoints;
  const double baseline = A(1, 0);
  A(1, c.AsymptoteSlot) = f4(c.BestFitness - baseline);
  A(2, c.AsymptoteSlot) = f4(c.NewGen);
  if (c.nAsymptotePoints > 2) {
    predictoptimum(IG[nFit - 1]);
    st.ConvPercent = f4((c.BestFitness - baseline) * 100 / (widen(c.PredictedOptimum) - baseline));
  }
  if (temporary) {
    if (st.mainRun) {
      FixedRecord r;
      r.I(c.Gen, 7).I(c.NewGen, 7);
      set_msgline(r);
      std::string line = "Later_Gen ";
      line.append(c.MsgLine.view());
      consoleline(line, st.cb);
    }
    if (c.nAsymptotePoints < c.maxAsymptotePoints) --c.nAsymptotePoints;
    --c.AsymptoteSlot;
    for (int k = 1; k <= nFit - 1; ++k) IG[k - 1] = IG[k];
  }
  return improvement;
}

void stop_rules(RunState& st) {
  auto& c = common;
  const auto& fb = frontb;
  const int NG = c.NewGen, L = st.LastChangeGen;
  const float rootMax = f4(std::sqrt(static_cast<double>(fb.MaxGen)));
  const float rootLast = f4(std::sqrt(static_cast<double>(L)));
  const float cf = f4(widen(c.NoChangeCriterion) * 0.01 * rootMax / rootLast);
  bool stop = false;
  if (NG >= fb.MinGen) {
    if (NG >= fb.MaxGen)
      stop = true;
    else if (static_cast<double>(NG - L) > static_cast<double>(L) * cf && st.ConvPercent > c.ConvCriterion &&
             NG > fb.MinGenConv)
      stop = true;
  }
  if (!stop) return;
  if (c.Verbosity > 0) {
    consoleline(" ", st.cb);
    FixedRecord r1, r2, r3, r4, r5;
    r1.A("Stop criterion met at NewGen: ", 31).I(NG, 8).A("   Criteria:", 12).I(fb.MaxGen, 9).I(fb.MinGenConv, 7).I(fb.MinGen, 7);
    r2.A("             PercentConverged: ", 31).F(st.ConvPercent, 8, 4).A("  Criterion:", 12).F(c.ConvCriterion, 9, 4);
    r3.A("         Last solution change: ", 31).I(L, 8);
    r4.A("            Percent no change: ", 31)
        .F(100.0 * (NG - L) / L, 8, 4)
        .A("  Criteria:", 12)
        .F(100.0 * cf, 9, 4)
        .F(c.NoChangeCriterion, 9, 4);
    r5.A("                      Fitness: ", 31).F(c.BestFitness, 13, 4);
    for (const FixedRecord* r : {&r1, &r2, &r3, &r4, &r5}) send_line(*r, st.cb);
  }
  c.StopRequest = 1;
}

}  // namespace kv
