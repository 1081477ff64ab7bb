// Routines of the mating optimiser that score, repair and allocate one gene vector, and the
// frontier table. They read and write the library-wide state (kv::common, kv::frontb) only.
#pragma once

#include "mate_selection/host_interface/state/commonbits.hpp"
#include "mate_selection/optimiser/plan/frontierbits.hpp"

namespace kv {

// A gene vector seen from gene 1: g(k) is gene k, k = 1..size().
class GeneView {
 public:
  GeneView(int* first, long long n) : p_(first), n_(n) {}
  explicit GeneView(Array1<int>& a) : p_(a.data() + (1 - a.lbound())), n_(a.ubound()) {}
  int& operator()(long long k) const {
#if defined(KV_CHECK_BOUNDS)
    if (k < 1 || k > n_) array_out_of_bounds("genes", 1, k, 1, n_);
#endif
    return p_[k - 1];
  }
  long long size() const { return n_; }
  int* data() const { return p_; }
  // Genes offset+1 .. offset+n as genes 1..n.
  GeneView segment(long long offset, long long n) const { return GeneView(p_ + offset, n); }

 private:
  int* p_;
  long long n_;
};

// The optimiser's driver: one main run (InFrontier 0) or one frontier point (InFrontier 1);
// leaves the best plan allocated and evaluated, and in GoodFit.
void evolalgkv(ConsoleCallback cb);

// Gene vector layout: group cells, group genes, vector length and key bounds.
void setupgenelayout();

// Legal uses.
void legaliseuse(GeneView genes, int offset, int n, int target, int nx);
void legaliseusegrouping(GeneView genes, int nx, int& status);

// Mating allocation.
// idx(1..n) = positions of values(1..n) in non-increasing order of value.
void rank(int n, int m, GeneView values, GeneView idx);
void getmaledoses(GeneView femaleUses);                // femaleUses(f), f = 1..nFemaleCands
void findmates(GeneView genes);

// Distribution-control term of the current plan.
double controlterm();

// Fitness of a gene vector (flag 1: allocate and apply limits; 0: score the standing plan).
double criterion(int flag, GeneView genes);

// A plan that breaks a hard limit (strategies 1 and 3) scores IllegalFitness - xAx/2 plus the
// terms added after the objective; in 8-byte reals that sum rounds back to IllegalFitness. Each
// scoring leaves here whether the plan broke a limit and, if so, those terms summed without
// the base, in the order the fitness adds them, so that such plans can still be told apart.
struct LimitBreak {
  bool broken = false;
  double offset = 0;
};
inline LimitBreak last_limit_break;
// The two halves of the fitness after the gain and coancestry: the start value, box records,
// angle and objective of the balance strategy from xG and xAx; then, outside frontier
// construction and after the progeny statistics, their weighted terms and the controls.
double criterion_objective(int flag);
double criterion_progeny_terms(double F);

// Fitness of several vectors whose coancestry is summed in one pass over the stored
// relationships: stage_begin, then stage_plan for each vector in turn (the allocation and every
// part of the fitness that does not need the coancestry; returns the plan's number), then
// staged_coancestry, then finish_plan for each plan in the order staged (returns its fitness).
// Each result and the shared state after the last finish_plan are those that criterion(1, .)
// on the same vectors one after the other gives and leaves.
void stage_begin();
int stage_plan(GeneView genes);
void staged_coancestry();
double finish_plan(int plan);
// The next evaluation of gain and coancestry (results, criterion) is of staged plan `plan` of
// the last sum: when its uses are that plan's, its coancestry is taken from the sum. Until the
// next stage_begin; staged_forget ends it (at the start and end of every optimiser call).
void staged_hint(int plan);
void staged_forget();

// Plan statistics.
void getkovarinprogeny();
// MeanF, MaxF, PropFAbove and FExcess from the sums over the matings.
void set_progeny_statistics(double sum, double maxF, long long count, double sq);
void getrandomprogeny();
// Gain, coancestry, angle and progeny inbreeding of the plan in nUSE; with `randomMating`, also
// the inbreeding under random mating, which only the summary reads (a progress line of the run
// leaves it to the plan that is printed).
void results(bool randomMating = true);

// Gain, coancestry and angle of the plan in nUSE (shared by the fitness and results).
void plan_gain_and_coancestry();
float plan_angle();
// xG before rounding from the sum of merit x uses, and xAx before rounding from the sums of the
// off-diagonal and the diagonal terms.
double gain_of_sum(double g);
double xax_of_sums(double s1, double s2);

// Frontier table: the columns of Front(row, column).
enum FrontColumn { kTarget = 1, kAngle = 2, kWeight = 3, kG = 4, kAx = 5 };
// An achieved angle held inside the box's quarter circle, 0.01 to 89.9 degrees.
float clamp_deg(float deg);
void updatefrontier(int force, ConsoleCallback cb);
void insertandweed(int force, ConsoleCallback cb);
void get_coords(float deg, float& CoordAx, float& CoordG, int nOther);
void findweightonxax2();
// Achieved angle of a point in the frontier box (no clamping).
float achieved_angle(float g, float ax);

}  // namespace kv
