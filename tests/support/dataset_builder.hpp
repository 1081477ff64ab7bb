// Small data sets built straight into the mate-selection library's shared state, as the intake
// and CalcNRM_ would leave them, for the tests and the benchmarks of the routines that read it.
// Every array is a shared one: kv::release_shared_arrays() clears a data set again.
#pragma once

#include <random>
#include <tuple>
#include <vector>

namespace kvtest {

// Pedigree of animals 1..n from sire[i], dam[i] (element 0 unused, 0 = unknown parent): the
// per-animal arrays of the intake (seqsire, seqdam, id, diag, d, nProg, ProgPoint, ProgVector;
// diag not computed), nAnimals and nAnimalsHost.
void load_pedigree(const std::vector<int>& sire, const std::vector<int>& dam);

// Candidates given as animal numbers, males then females: nMaleCands, nFemaleCands, nCands,
// mcand, fcand.
void set_candidate_animals(const std::vector<int>& males, const std::vector<int>& females);

// An optimiser data set: candidates 1..nM (males, animals 1..nM) and nM+1..nM+nF (females),
// `matings` matings, one group of each sex, limits abs_minuse = minuse = 0 and maxuse =
// `maxuse`, merits 0, no stored relationships, every setting of the fitness at 0 (no
// controls, strategy 0, stored-list coancestry).
void make_candidates(int nM, int nF, int matings, int maxuse = 100);

// Mating groups for a data set of make_candidates: gm[m - 1] is the group of male m, gf[f - 1]
// of female f; permit row by row (male group outer). Counts and summed maxima per group.
void make_groups(int ngm, int ngf, const std::vector<int>& gm, const std::vector<int>& gf,
                 const std::vector<std::vector<int>>& permit);

// Stored candidate relationships: the off-diagonal (i, j, value) triples in the given order,
// then the diagonals (diagonal[c - 1] for candidate c); male x female pairs also go into
// candNRM_MxF.
using Relationship = std::tuple<int, int, float>;
void set_relationships(const std::vector<Relationship>& offdiagonal, const std::vector<float>& diagonal);

// The settings of a run's course at kovarin-host's defaults (a settings.txt that leaves them
// out), as the intake stores them: stop rules MaxGen 2000, MinGen 100, MinGenConv 200,
// ConvCriterion 99 and NoChangeCriterion 20; a progress line every 50 generations, 10
// improvements kept for the convergence prediction; frontier ends of 200 generations, further
// points of 100, 15 degrees apart; no print or stop request. The weights and targets of the
// fitness, Verbosity and the data set's own settings are left as they are. A test or benchmark
// that needs other values sets them after this.
void set_host_run_settings();

// Truncated pedigree of animals 1..n from sire[i], dam[i] (element 0 unused), with its
// progeny lists as CalcNRM_ builds them (each parent's progeny as sire, then as dam).
void set_truncated_pedigree(const std::vector<int>& sire, const std::vector<int>& dam);

}  // namespace kvtest

namespace kvtest {

// What the plan reports read and the intake would have set, for a data set built here: the
// candidates' identities, an index equal to the merits, sub-group code 0, counts per group, every
// male group a backup group, no printed backups, no traits or markers named, no full-sib groups.
// Arrays already allocated are kept.
void set_report_defaults();

}  // namespace kvtest

namespace kvtest {

// Random stored relationships of the benchmarks: each candidate pair with probability
// `density`, valued 0.02 + 0.5 u u', diagonals 1 + 0.05 u, u uniform on [0, 1) from `gen`.
void set_random_relationships(std::mt19937& gen, float density);

}  // namespace kvtest
