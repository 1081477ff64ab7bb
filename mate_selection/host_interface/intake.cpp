// The data intake: the host's settings and data arrays become the shared data model.
#include <cmath>
#include <string>

#include "kovarin.h"
#include "mate_selection/host_interface/candidates.hpp"
#include "mate_selection/host_interface/state/commonbits.hpp"
#include "mate_selection/host_interface/state/console.hpp"
#include "runtime/export.hpp"
#include "mate_selection/host_interface/groups.hpp"
#include "mate_selection/pedigree/pedigree_api.hpp"
#include "mate_selection/reports/histograms.hpp"
#include "mate_selection/optimiser/plan/frontierbits.hpp"
#include "runtime/fatal.hpp"
#include "runtime/files.hpp"
#include "runtime/free_format.hpp"
#include "runtime/random.hpp"

namespace kv {
namespace {

[[noreturn]] void bad_input(const std::string& what) { fatal("Kovarin: " + what); }

std::string num(long long v) { return std::to_string(v); }

// Identifier: the animal number right-aligned in 10 characters.
Id animal_id(int i) {
  Id t;
  int k = 10;
  long long v = i;
  bool neg = v < 0;
  if (neg) v = -v;
  do {
    t[--k] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0 && k > 0);
  if (neg && k > 0) t[--k] = '-';
  return t;
}

// One name from the character codes: NameLen codes from position `pos`, low bytes.
void read_name(Name& name, const int* codes, long long& pos, int len) {
  name = Name();
  for (int k = 0; k < len; ++k) name[k] = static_cast<char>(codes[pos + k] & 0xFF);
  pos += len;
}

// Settings from the host's IntSet and RealSet; the check value follows the 26 settings.
void read_settings(int nIntSet, const int* IntSet, const float* RealSet, ConsoleCallback cb) {
  auto& c = common;
  auto& fb = frontb;
  if (nIntSet < 27) bad_input("nIntSet must be at least 27, got " + num(nIntSet));
  c.BalanceStrategy = IntSet[1];
  fb.MinGenConv = IntSet[2];
  fb.MinGen = IntSet[3];
  fb.MaxGen = IntSet[4];
  c.PrintNowRequest = IntSet[5];
  c.StopRequest = IntSet[6];
  c.UseGroups = IntSet[7];
  c.Matings = IntSet[8];
  c.PrintInterval = IntSet[9];
  fb.FrontGens0 = IntSet[10];
  fb.FrontGens90 = IntSet[11];
  fb.FrontGensPoint = IntSet[12];
  fb.nFitImprovements = IntSet[13];
  c.RandomSeed = IntSet[14];
  c.Verbosity = IntSet[15];
  c.nFewGens = IntSet[18];
  c.UseMOET = IntSet[20];
  c.xAxMethod = IntSet[21];
  c.nAnimalsHost = IntSet[22];
  c.nTraits = IntSet[23];
  c.nIndex = IntSet[24];
  c.nMarkers = IntSet[25];
  c.NameLen = IntSet[26];
  c.WtCoancestry = RealSet[1];
  c.TargetCoancestry = RealSet[2];
  c.TargetDegrees = RealSet[3];
  c.WtProgenyMeanF = RealSet[4];
  c.MaxFThreshold = RealSet[5];
  c.MaxFWeight = RealSet[6];
  c.ConvCriterion = RealSet[7];
  c.NoChangeCriterion = RealSet[8];
  c.FrontStepDeg = RealSet[9];
  c.xNRMlimit = RealSet[10];
  c.IndexMissing = RealSet[12];

  if (IntSet[nIntSet] != 12345) consoleline("Kovarin: out of synch ... PlaceHolder 12345", cb);
}

// Counts and sizes that would take a read or write outside an array: the integer data in
// full, and of the real data the index and breeding values (the marker part is checked once
// its counts are read).
void check_counts(int nIData, int nRData) {
  const auto& c = common;
  const int n = c.nAnimalsHost;
  if (n < 0) bad_input("nAnimalsHost (IntSet 22) is negative: " + num(n));
  if (c.nTraits < 0) bad_input("nTraits (IntSet 23) is negative: " + num(c.nTraits));
  if (c.nIndex < 1) bad_input("nIndex (IntSet 24) must be at least 1: " + num(c.nIndex));
  if (c.NameLen < 0 || c.NameLen > 12) bad_input("NameLen (IntSet 26) must be 0 to 12: " + num(c.NameLen));
  const bool markers = c.nMarkers > 0;
  const long long needed = 5LL * n + (markers ? 2LL + 2LL * c.nMarkers : 0LL);
  if (nIData < needed)
    bad_input("nIData = " + num(nIData) + " is too small for " + num(n) + " animals and " +
              num(markers ? c.nMarkers : 0) + " markers (at least " + num(needed) + ")");

  if (nRData < (static_cast<long long>(c.nTraits) + 1) * n)
    bad_input("nRData = " + num(nRData) + " is too small for " + num(n) + " animals and " + num(c.nTraits) +
              " traits (at least " + num((static_cast<long long>(c.nTraits) + 1) * n) + ")");
}

// Candidate animals: the intake buffers hold one row for each, in animal order.
int count_candidate_animals(const int* IData, int n) {
  int nCandAnimals = 0;
  for (int i = 1; i <= n; ++i)
    if (IData[4LL * n + i] > 0) ++nCandAnimals;
  return nCandAnimals;
}

void allocate_animal_arrays(int n, int nCandAnimals) {
  auto& c = common;
  c.TraitName.allocate(1, c.nTraits);
  c.MarkerName.allocate(1, c.nMarkers);
  c.id.allocate(0, n);
  c.seqsire.allocate(0, n);
  c.seqdam.allocate(0, n);
  c.HoldIntVec.allocate(0, n);
  c.passedorder.allocate(0, n);
  c.sex.allocate(0, n);
  c.Group.allocate(0, n);
  c.CandStat.allocate(0, n);
  c.ReadIndex.allocate(0, nCandAnimals, 0, c.nIndex);
  c.ReadEBV.allocate(0, nCandAnimals, 0, c.nTraits);
  c.id(0) = Id("?");
}

// Parents, sex, group code and candidate status of every animal.
void read_pedigree(const int* IData, int n) {
  auto& c = common;
  for (int i = 1; i <= n; ++i) {
    const int s = IData[i];
    const int d = IData[static_cast<long long>(n) + i];
    if (s < 0 || s > n) bad_input("sire " + num(s) + " of animal " + num(i) + " is outside 0.." + num(n));
    if (d < 0 || d > n) bad_input("dam " + num(d) + " of animal " + num(i) + " is outside 0.." + num(n));
    c.seqsire(i) = s;
    c.seqdam(i) = d;
    c.sex(i) = IData[2LL * n + i];
    c.Group(i) = IData[3LL * n + i];
    c.CandStat(i) = IData[4LL * n + i];
  }
}

// The largest counts of alleles and genotypes, then each marker's own, with the marker arrays.
void read_marker_counts(const int* IData, int n, int nCandAnimals) {
  auto& c = common;
  c.maxAlleles = IData[5LL * n + 1];
  c.maxGenotypes = IData[5LL * n + 2];
  if (c.maxAlleles > 100) stop("Increase HoldvecReal Dimensions in EvolAlgKV");
  c.nAlleles.allocate(1, c.nMarkers);
  c.nGenotypes.allocate(1, c.nMarkers);
  c.MarkerWt.allocate(1, c.nMarkers, 0, c.maxAlleles, 0, c.maxAlleles);
  c.AlleleName.allocate(1, c.nMarkers, 1, c.maxAlleles);
  c.ReadGeneProb.allocate(0, nCandAnimals, 0, c.nMarkers, 1, c.maxGenotypes);
  for (int m = 1; m <= c.nMarkers; ++m) {
    const int A = IData[5LL * n + 1 + 2LL * m];
    const int G = IData[5LL * n + 2 + 2LL * m];
    if (A < 0 || A > c.maxAlleles)
      bad_input("nAlleles of marker " + num(m) + " is " + num(A) + ", outside 0.." + num(c.maxAlleles));
    if (G < 0 || G > c.maxGenotypes)
      bad_input("nGenotypes of marker " + num(m) + " is " + num(G) + ", outside 0.." + num(c.maxGenotypes));
    c.nAlleles(m) = A;
    c.nGenotypes(m) = G;
  }
}

// The real data and the names are read as far as the counts ask; their last elements must
// be there.
void check_real_data_and_names(int nRData, int nNameCodes, int n, int nCandAnimals) {
  const auto& c = common;
  const bool markers = c.nMarkers > 0;
  long long weights = 0, probs = 0, names = 1 + static_cast<long long>(c.nTraits);
  for (int m = 1; m <= c.nMarkers; ++m) {
    weights += static_cast<long long>(c.nAlleles(m)) * c.nAlleles(m);
    probs += c.nGenotypes(m);
    names += 1 + static_cast<long long>(c.nAlleles(m));
  }
  const long long needR = (static_cast<long long>(c.nTraits) + 1) * n + weights + probs * nCandAnimals;
  if (nRData < needR)
    bad_input("nRData = " + num(nRData) + " is too small for " + num(n) + " animals, " + num(c.nTraits) +
              " traits, " + num(nCandAnimals) + " candidates and " + num(markers ? c.nMarkers : 0) +
              " markers (at least " + num(needR) + ")");
  const long long codes = names * c.NameLen;
  if (codes > 0 && nNameCodes < codes - 1)
    bad_input("nNameCodes = " + num(nNameCodes) + " is too small for " + num(names) + " names of " +
              num(c.NameLen) + " characters (at least " + num(codes - 1) + ")");
}

// Index and breeding values of the candidate animals.
void read_index_and_breeding_values(const float* RData, int n) {
  auto& c = common;
  int r = 0;
  for (int i = 1; i <= n; ++i) {
    if (c.CandStat(i) <= 0) continue;
    ++r;
    c.ReadIndex(r, 1) = RData[i];
    for (int t = 1; t <= c.nTraits; ++t) c.ReadEBV(r, t) = RData[static_cast<long long>(t) * n + i];
  }
}

// Marker weights, then the candidates' genotype probabilities; a candidate's probabilities
// for a marker that do not sum to 1 are reported in "Console.txt".
void read_marker_data(const float* RData, int n) {
  auto& c = common;
  long long pos = static_cast<long long>(c.nTraits + 1) * n + 1;
  for (int m = 1; m <= c.nMarkers; ++m)
    for (int a = 1; a <= c.nAlleles(m); ++a)
      for (int b = 1; b <= c.nAlleles(m); ++b) c.MarkerWt(m, a, b) = RData[pos++];
  if (c.nMarkers <= 0) return;
  int r = 0;
  for (int i = 1; i <= n; ++i) {
    if (c.CandStat(i) <= 0) continue;
    ++r;
    for (int m = 1; m <= c.nMarkers; ++m) {
      float sum = 0.0f;
      for (int g = 1; g <= c.nGenotypes(m); ++g) {
        const float p = RData[pos++];
        c.ReadGeneProb(r, m, g) = p;
        sum += p;
      }
      if (std::fabs(sum - 1.0f) > 1.0E-6f) {
        FreeRecord rec;
        rec << "Geneprobs do not sum to 1 for animal and marker: " << i << m << sum;
        set_msgline(rec);
        console_append_msgline();
      }
    }
  }
}

// Names: the index's name (not kept), traits, then each marker with its alleles.
void read_names(const int* NameCodes) {
  auto& c = common;
  const int len = c.NameLen;
  long long p = 0;
  Name skipped;
  read_name(skipped, NameCodes, p, len);
  for (int t = 1; t <= c.nTraits; ++t) read_name(c.TraitName(t), NameCodes, p, len);
  for (int m = 1; m <= c.nMarkers; ++m) {
    read_name(c.MarkerName(m), NameCodes, p, len);
    for (int a = 1; a <= c.nAlleles(m); ++a) read_name(c.AlleleName(m, a), NameCodes, p, len);
  }
  // Unnamed slots (alleles above a marker's count) hold blanks.
  for (int m = 1; m <= c.nMarkers; ++m)
    for (int a = c.nAlleles(m) + 1; a <= c.maxAlleles; ++a) c.AlleleName(m, a) = Name();
}

// The random stream restarts at every intake and depends on RandomSeed alone.
void seed_random_stream() {
  seeds.created = true;
  seeds.seed.fill(common.RandomSeed);
  random_seed(seeds.seed);
}

// Distribution-control rows: traits, then per marker one whole-marker row and A*A pair rows.
void set_up_control_rows() {
  auto& c = common;
  c.nMarkerTerms = 0;
  c.NoMarkerWts = 1;
  for (int m = 1; m <= c.nMarkers; ++m) {
    const int A = c.nAlleles(m);
    c.nMarkerTerms += 1 + A * A;
    for (int a = 1; a <= A; ++a)
      for (int b = 1; b <= A; ++b)
        if (std::fabs(static_cast<double>(c.MarkerWt(m, a, b))) > 1.0E-7) c.NoMarkerWts = 0;
  }
  const int rows = c.nTraits + c.nMarkerTerms;
  c.TCinvoked.allocate(1, rows);
  c.TCtype.allocate(1, rows);
  c.TCweight.allocate(1, rows);
  c.TCvalue1.allocate(1, rows);
  c.TCvalue2.allocate(1, rows);
  c.TCvalue3.allocate(1, rows);
  c.M_A.allocate(0, 2, 1, rows);
  int r = c.nTraits;
  for (int m = 1; m <= c.nMarkers; ++m) {
    const int A = c.nAlleles(m);
    ++r;
    c.M_A(0, r) = m;
    c.M_A(1, r) = 1;
    c.M_A(2, r) = 999;
    for (int a = 1; a <= A; ++a)
      for (int b = 1; b <= A; ++b) {
        ++r;
        c.M_A(0, r) = m;
        c.M_A(1, r) = a;
        c.M_A(2, r) = b;
      }
  }
}

// The animals keep the host's order and numbers; each identifier is its number.
void number_animals(int n) {
  auto& c = common;
  c.nAnimals = c.nAnimalsHost;
  c.passedorder(0) = 0;
  for (int i = 1; i <= n; ++i) {
    c.passedorder(i) = i;
    c.id(i) = animal_id(i);
  }
}

// Every animal's inbreeding: by ancestor tracing when some animal has the same known sire and
// dam, else by the needed relationships.
void compute_inbreeding(int n, ConsoleCallback cb) {
  auto& c = common;
  c.nProg.allocate(0, n);
  c.ProgPoint.allocate(0, n);
  c.ProgVector.allocate(0, 2LL * n);
  c.diag.allocate(0, n);
  c.d.allocate(0, n);
  c.diag(0) = 0.0f;
  c.d(0) = 0.0f;

  if (c.Verbosity > 1) consoleline("Inbreeding Coefficients ...", cb);
  bool selfing = false;
  for (int i = 1; i <= n && !selfing; ++i) selfing = c.seqsire(i) != 0 && c.seqsire(i) == c.seqdam(i);
  if (selfing) {
    if (c.Verbosity > 1) consoleline("Running Vask ...", cb);
    vask_inbreeding();
  } else {
    if (c.Verbosity > 1) consoleline("Running Glent ...", cb);
    glent_inbreeding();
  }
}

// The mating arrays of a plan, and each candidate's merit from the index.
void allocate_mating_arrays() {
  auto& c = common;
  c.nMaleDoses = c.Matings;
  c.xmateallocate.allocate(1, c.Matings);
  c.nrank.allocate(1, c.Matings);
  c.Selsire.allocate(1, c.Matings);
  c.Seldam.allocate(1, c.Matings);
  c.Gcand.allocate(1, c.nCands);
  for (int k = 1; k <= c.nCands; ++k) c.Gcand(k) = c.Index(k, 1);
}

void intake(int nIntSet, const int* IntSet, const float* RealSet, int nIData, const int* IData, int nRData,
            const float* RData, int nNameCodes, const int* NameCodes, int ConsoleLineFlag, ConsoleCallback cb) {
  auto& c = common;

  // Console mode, file prefix, stale files.
  c.ConsoleLineMode = ConsoleLineFlag == 1;
  DataPath = "./";
  delete_file("GUIflag");
  delete_file(c.ConsoleLineMode ? "ConsoleLine.txt" : "Console.txt");

  read_settings(nIntSet, IntSet, RealSet, cb);
  check_counts(nIData, nRData);
  const int n = c.nAnimalsHost;
  const int nCandAnimals = count_candidate_animals(IData, n);
  allocate_animal_arrays(n, nCandAnimals);
  read_pedigree(IData, n);
  if (c.nMarkers > 0) read_marker_counts(IData, n, nCandAnimals);
  if (IData[nIData] != 67890) consoleline("Kovarin: out of synch ... PlaceHolder 67890", cb);
  check_real_data_and_names(nRData, nNameCodes, n, nCandAnimals);
  read_index_and_breeding_values(RData, n);
  read_marker_data(RData, n);
  read_names(NameCodes);
  seed_random_stream();
  set_up_control_rows();
  number_animals(n);

  getmaxfs(cb);
  compute_inbreeding(n, cb);
  build_candidate_tables(cb);
  histogramsprepare();
  set_use_limits(cb);
  setupgroups(cb);
  allocate_mating_arrays();
}

}  // namespace
}  // namespace kv

KV_EXPORT void VB_to_For_data_(const int* nIntSet, const int* IntSet, const int* /*nRealSet*/, const float* RealSet,
                               const int* nIData, const int* IData, const int* nRData, const float* RData,
                               const int* nNameCodes, const int* NameCodes, const int* ConsoleLineFlag,
                               kovarin_callback ConsoleCallback) {
  kv::intake(*nIntSet, IntSet, RealSet, *nIData, IData, *nRData, RData, *nNameCodes, NameCodes, *ConsoleLineFlag,
             ConsoleCallback);
}
