// `kovarin-host simulate`: a breeding population under truncation selection, written as a
// data set. Generations of equal size (the last takes the remainder); parents are the best
// animals on the index among the previous generation (discrete) or the previous three
// (overlapping); dams have full-sib families of 1 to 8; a few parents are unknown. True
// breeding values follow the additive model (half the parents' sum plus a Mendelian
// sampling term); the estimates add noise. The candidates are animals of the last generation.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>

#include "host/host.hpp"

namespace host {

namespace {

// xoshiro256** seeded through splitmix64: the same stream on every platform.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) {
    for (auto& w : s_) {
      seed += 0x9E3779B97F4A7C15ull;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      w = z ^ (z >> 31);
    }
  }
  std::uint64_t next() {
    std::uint64_t r = rotl(s_[1] * 5, 7) * 9, t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return r;
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  int below(int n) { return static_cast<int>(uniform() * n); }  // 0..n-1
  double normal() {
    if (haveSpare_) {
      haveSpare_ = false;
      return spare_;
    }
    double u, v, s;
    do {
      u = 2.0 * uniform() - 1.0;
      v = 2.0 * uniform() - 1.0;
      s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    double m = std::sqrt(-2.0 * std::log(s) / s);
    spare_ = v * m;
    haveSpare_ = true;
    return u * m;
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t s_[4];
  double spare_ = 0;
  bool haveSpare_ = false;
};

struct SimOptions {
  fs::path out;
  long long animals = 0, generations = 0, candidates = 0;
  int traits = 2, markers = 0, alleles = 3;
  bool groups = false, discrete = false, selfing = false, blup = false;
  bool force = false;  // replace the data set in a non-empty output directory
  std::uint64_t seed = 1;
  int nfewgens = 6;
  long long nrmmem = -1;
  double fillprop = 1.0;
  std::vector<int> classes = {10, 3};
  int unfitted = 0, covariates = 1;
  double missing = 0.1;
};

// Buffered text file with fast number formatting.
class Writer {
 public:
  explicit Writer(const fs::path& p) : path_(p), f_(std::fopen(p.c_str(), "wb")) {
    if (!f_) throw std::runtime_error("cannot write " + p.string());
    buf_.reserve(1 << 20);
  }
  ~Writer() {
    if (f_) std::fclose(f_);
  }
  Writer& s(const std::string& t) {
    buf_ += t;
    return *this;
  }
  Writer& i(long long v) {
    char b[32];
    auto r = std::to_chars(b, b + sizeof b, v);
    buf_.append(b, r.ptr);
    return *this;
  }
  Writer& r(double v, int decimals) {
    char b[64];
    if (v == 0.0) v = 0.0;  // no "-0.0000"
    auto res = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, decimals);
    std::string_view t(b, static_cast<std::size_t>(res.ptr - b));
    if (t.find_first_not_of("-0.") == std::string_view::npos && t[0] == '-') t.remove_prefix(1);
    buf_ += t;
    return *this;
  }
  Writer& sp() {
    buf_ += ' ';
    return *this;
  }
  Writer& nl(bool crlf) {
    buf_ += crlf ? "\r\n" : "\n";
    if (buf_.size() > (1u << 20)) flush();
    return *this;
  }
  void close() {
    flush();
    if (std::fclose(f_) != 0) {
      f_ = nullptr;
      throw std::runtime_error("cannot write " + path_.string());
    }
    f_ = nullptr;
  }

 private:
  void flush() {
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size())
      throw std::runtime_error("cannot write " + path_.string());
    buf_.clear();
  }
  fs::path path_;
  std::FILE* f_;
  std::string buf_;
};

SimOptions parse_sim(const std::vector<std::string>& a) {
  SimOptions o;
  auto num = [](const std::string& opt, const std::string& v, long long lo, long long hi) {
    long long x;
    if (!parse_int(v, x) || x < lo || x > hi)
      throw UsageError(opt + " needs a whole number " + std::to_string(lo) + ".." + std::to_string(hi));
    return x;
  };
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::string& opt = a[k];
    auto value = [&]() -> std::string {
      if (k + 1 >= a.size()) throw UsageError(opt + " needs a value");
      return a[++k];
    };
    if (opt == "--animals")
      o.animals = num(opt, value(), 1, 50000000);
    else if (opt == "--generations")
      o.generations = num(opt, value(), 1, 1000);
    else if (opt == "--candidates")
      o.candidates = num(opt, value(), 1, 10000000);
    else if (opt == "--traits")
      o.traits = static_cast<int>(num(opt, value(), 0, 20));
    else if (opt == "--markers")
      o.markers = static_cast<int>(num(opt, value(), 0, 50));
    else if (opt == "--alleles")
      o.alleles = static_cast<int>(num(opt, value(), 1, 100));
    else if (opt == "--seed")
      o.seed = static_cast<std::uint64_t>(num(opt, value(), 0, 2147483647));
    else if (opt == "--nfewgens")
      o.nfewgens = static_cast<int>(num(opt, value(), 0, 1000));
    else if (opt == "--nrmmem")
      o.nrmmem = num(opt, value(), 0, 2147483647);
    else if (opt == "--fillprop") {
      if (!parse_real(value(), o.fillprop) || o.fillprop <= 0 || o.fillprop > 1) throw UsageError("--fillprop needs a share 0..1");
    } else if (opt == "--classes") {
      o.classes.clear();
      std::string v = value();
      std::size_t p = 0;
      while (p <= v.size()) {
        std::size_t q = v.find(',', p);
        if (q == std::string::npos) q = v.size();
        o.classes.push_back(static_cast<int>(num(opt, v.substr(p, q - p), 1, 1000000)));
        p = q + 1;
      }
      if (o.classes.size() > 50) throw UsageError("--classes: at most 50 class effects");
    } else if (opt == "--unfitted")
      o.unfitted = static_cast<int>(num(opt, value(), 0, 50));
    else if (opt == "--covariates")
      o.covariates = static_cast<int>(num(opt, value(), 0, 1100));
    else if (opt == "--missing") {
      if (!parse_real(value(), o.missing) || o.missing < 0 || o.missing >= 1) throw UsageError("--missing needs a share 0..1");
    } else if (opt == "--groups")
      o.groups = true;
    else if (opt == "--discrete")
      o.discrete = true;
    else if (opt == "--selfing")
      o.selfing = true;
    else if (opt == "--blup")
      o.blup = true;
    else if (opt == "--force")
      o.force = true;
    else if (!opt.empty() && opt[0] == '-')
      throw UsageError("unknown option " + opt);
    else if (o.out.empty())
      o.out = opt;
    else
      throw UsageError("simulate writes one data set");
  }
  if (o.out.empty()) throw UsageError("simulate needs an output directory");
  if (o.animals == 0 || o.generations == 0 || o.candidates == 0)
    throw UsageError("simulate needs --animals, --generations and --candidates");
  if (o.unfitted > static_cast<int>(o.classes.size())) throw UsageError("--unfitted exceeds the number of class effects");
  if (o.selfing && o.generations < 3) throw UsageError("--selfing needs at least 3 generations");
  return o;
}

struct Population {
  int n = 0;
  std::vector<int> sire, dam, sex, gen;     // 1..n
  std::vector<std::vector<double>> bv;      // per simulated trait, 1..n
  std::vector<double> index;                // 1..n (estimated)
  std::vector<std::vector<double>> ebv;     // per written trait, 1..n
  std::vector<std::vector<std::array<int, 2>>> geno;  // per marker, 1..n
};

// Generations of equal size, the last taking the remainder, and the candidates they can give.
struct Layout {
  int N = 0, G = 0, lastSize = 0;
  int maleC = 0, femaleC = 0;  // candidates asked for
  std::vector<int> start;      // first animal of generation g (0..G; start[G] = N + 1)
};

Layout layout_of(const SimOptions& o) {
  Layout L;
  L.N = static_cast<int>(o.animals);
  L.G = static_cast<int>(o.generations);
  const int perGen = L.N / L.G;
  if (perGen < 2) throw UsageError("too few animals for the generations (at least 2 per generation)");
  L.lastSize = L.N - perGen * (L.G - 1);
  L.maleC = static_cast<int>((o.candidates + 1) / 2);
  L.femaleC = static_cast<int>(o.candidates / 2);
  if (L.maleC > (L.lastSize + 1) / 2 || L.femaleC > L.lastSize / 2)
    throw UsageError("the last generation has " + std::to_string(L.lastSize) + " animals, too few for " +
                     std::to_string(o.candidates) + " candidates of both sexes");
  L.start.resize(L.G + 1);
  for (int g = 0; g <= L.G; ++g) L.start[g] = 1 + g * perGen;
  L.start[L.G] = L.N + 1;
  return L;
}

// The population under truncation selection on the index: founders, then every later
// generation bred from the best animals of the previous one (discrete) or three.
Population simulate_population(const SimOptions& o, const Layout& L, Rng& rng) {
  const int N = L.N, G = L.G;
  const std::vector<int>& start = L.start;
  Population P;
  P.n = N;
  P.sire.assign(N + 1, 0);
  P.dam.assign(N + 1, 0);
  P.sex.assign(N + 1, 0);
  P.gen.assign(N + 1, 0);
  const int nSim = std::max(o.traits, 1);
  P.bv.assign(nSim, std::vector<double>(N + 1, 0.0));
  P.index.assign(N + 1, 0.0);
  std::vector<double> weight(nSim, 0.5);
  weight[0] = 1.0;

  // Markers: base allele frequencies, founders drawn from them, Mendelian transmission.
  std::vector<std::vector<double>> freq(o.markers);
  for (auto& f : freq) {
    f.resize(o.alleles);
    double sum = 0;
    for (auto& x : f) sum += (x = 0.3 + rng.uniform());
    for (auto& x : f) x /= sum;
  }
  P.geno.assign(o.markers, std::vector<std::array<int, 2>>(N + 1, {0, 0}));
  auto draw_allele = [&](int m) {
    double u = rng.uniform(), c = 0;
    for (int a = 0; a < o.alleles; ++a)
      if (u < (c += freq[m][a])) return a + 1;
    return o.alleles;
  };

  auto make_animal = [&](int i, int s, int d, int g, int sx) {
    P.sire[i] = s;
    P.dam[i] = d;
    P.gen[i] = g;
    P.sex[i] = sx;
    int known = (s != 0) + (d != 0);
    double mendel = known == 2 ? 0.5 : known == 1 ? 0.75 : 1.0;
    double sd = std::sqrt(mendel);
    double idx = 0;
    for (int t = 0; t < nSim; ++t) {
      double a = 0.5 * (P.bv[t][s] + P.bv[t][d]) + sd * rng.normal();
      P.bv[t][i] = a;
      idx += weight[t] * (a + 0.6 * rng.normal());
    }
    P.index[i] = idx;
    for (int m = 0; m < o.markers; ++m) {
      P.geno[m][i][0] = s ? P.geno[m][s][rng.below(2)] : draw_allele(m);
      P.geno[m][i][1] = d ? P.geno[m][d][rng.below(2)] : draw_allele(m);
    }
  };

  // Sexes of the last generation: a shuffled half and half, so both sexes have candidates.
  std::vector<int> lastSex(L.lastSize);
  for (int k = 0; k < L.lastSize; ++k) lastSex[k] = k < (L.lastSize + 1) / 2 ? 1 : 2;
  for (int k = L.lastSize - 1; k > 0; --k) std::swap(lastSex[k], lastSex[rng.below(k + 1)]);
  auto sex_of = [&](int g, int k) { return g == G - 1 ? lastSex[k] : 1 + rng.below(2); };

  for (int i = start[0], k = 0; i < start[1]; ++i, ++k) make_animal(i, 0, 0, 0, sex_of(0, k));

  std::vector<int> males, females;
  for (int g = 1; g < G; ++g) {
    int from = o.discrete ? g - 1 : std::max(0, g - 3);
    males.clear();
    females.clear();
    for (int i = start[from]; i < start[g]; ++i) (P.sex[i] == 1 ? males : females).push_back(i);
    if (males.empty() || females.empty())
      throw UsageError("generation " + std::to_string(g) + " has parents of one sex only; use more animals");
    auto better = [&](int x, int y) { return P.index[x] > P.index[y] || (P.index[x] == P.index[y] && x < y); };
    int size = start[g + 1] - start[g];
    int nSires = std::clamp(size / 30, 3, 300);
    int nDams = std::clamp(static_cast<int>(size / 4.5 * 1.1) + 1, 2, static_cast<int>(females.size()));
    nSires = std::min<int>(nSires, static_cast<int>(males.size()));
    std::partial_sort(males.begin(), males.begin() + nSires, males.end(), better);
    std::partial_sort(females.begin(), females.begin() + nDams, females.end(), better);
    males.resize(nSires);
    females.resize(nDams);
    for (int k = nDams - 1; k > 0; --k) std::swap(females[k], females[rng.below(k + 1)]);
    int i = start[g], k = 0, next = 0;
    while (i < start[g + 1]) {
      int d = females[next];
      next = (next + 1) % nDams;
      int s = males[rng.below(nSires)];
      int family = 1 + rng.below(8);
      for (int f = 0; f < family && i < start[g + 1]; ++f, ++i, ++k) {
        int si = rng.uniform() < 0.02 ? 0 : s;
        int di = rng.uniform() < 0.01 ? 0 : d;
        if (o.selfing && i == start[1]) si = di = s;  // bred from its sire alone
        make_animal(i, si, di, g, sex_of(g, k));
      }
    }
  }
  return P;
}

// The candidates: the first males and females of the last generation, with their status
// (maximum matings) and sub-group code.
struct Candidates {
  std::vector<int> status, subgroup;  // 0..N
  int males = 0, females = 0;
};

Candidates choose_candidates(const SimOptions& o, const Layout& L, const Population& P, Rng& rng) {
  Candidates C;
  C.status.assign(L.N + 1, 0);
  C.subgroup.assign(L.N + 1, 0);
  for (int i = L.start[L.G - 1]; i <= L.N; ++i) {
    if (P.sex[i] == 1 && C.males < L.maleC) {
      ++C.males;
      C.status[i] = o.groups ? 1 : 1 + rng.below(10);
      C.subgroup[i] = o.groups ? (rng.uniform() < 0.7 ? 1 : 2) : 1;
    } else if (P.sex[i] == 2 && C.females < L.femaleC) {
      ++C.females;
      C.status[i] = 1;
      C.subgroup[i] = o.groups ? (rng.uniform() < 0.4 ? 11 : 12) : 1;
    }
  }
  return C;
}

// "animals.txt": the pedigree, codes, index and estimated breeding values (a few of the
// non-candidates' missing).
void write_animals(const SimOptions& o, const Population& P, const Candidates& C, Rng& rng) {
  static const char* const kTraitNames[] = {"Growth", "Fertility", "Carcass", "Longevity", "Health", "Feed"};
  auto trait_name = [&](int t) {
    return t < 6 ? std::string(kTraitNames[t]) : "Trait" + std::to_string(t + 1);
  };
  Writer w(o.out / "animals.txt");
  w.s("animal sire dam sex subgroup status index");
  for (int t = 0; t < o.traits; ++t) w.sp().s(trait_name(t));
  w.nl(false);
  for (int i = 1; i <= P.n; ++i) {
    w.i(i).sp().i(P.sire[i]).sp().i(P.dam[i]).sp().i(P.sex[i]).sp().i(C.subgroup[i]).sp().i(C.status[i]).sp().r(P.index[i], 4);
    for (int t = 0; t < o.traits; ++t) {
      double e = P.bv[t][i] + 0.6 * rng.normal();
      if (C.status[i] == 0 && rng.uniform() < 0.02) e = -999.0;
      w.sp().r(e, 4);
    }
    w.nl(false);
  }
  w.close();
}

std::string allele_name(int a) {
  std::string s;
  if (a <= 26)
    s.push_back(static_cast<char>('A' + a - 1));
  else
    s.append("a").append(std::to_string(a));
  return s;
}

// "markers.txt" (names, alleles and genotype weights) and "genotypes.txt": the candidates'
// probabilities of the unordered pairs (1,1), (1,2), .., (A,A); most candidates are typed
// without doubt, the rest carry 0.7 on the true genotype.
void write_markers(const SimOptions& o, const Population& P, const Candidates& C, Rng& rng) {
  const int A = o.alleles;
  Writer w(o.out / "markers.txt");
  w.s("# marker: name, alleles, genotype order; allele names; weights (row = first allele)").nl(false);
  for (int m = 0; m < o.markers; ++m) {
    w.s("Marker" + std::to_string(m + 1)).sp().i(A).s(" unordered").nl(false);
    for (int a = 1; a <= A; ++a) (a > 1 ? w.sp() : w).s(allele_name(a));
    w.nl(false);
    for (int a = 1; a <= A; ++a) {
      for (int b = 1; b <= A; ++b) (b > 1 ? w.sp() : w).r((a == 1) + (b == 1), 1);
      w.nl(false);
    }
  }
  w.close();
  const int GT = A * (A + 1) / 2;
  Writer g(o.out / "genotypes.txt");
  g.s("animal");
  for (int m = 0; m < o.markers; ++m)
    for (int a = 1; a <= A; ++a)
      for (int b = a; b <= A; ++b) g.s(" M").i(m + 1).s("_").s(allele_name(a)).s(allele_name(b));
  g.nl(false);
  std::vector<double> pr(GT);
  for (int i = 1; i <= P.n; ++i) {
    if (C.status[i] == 0) continue;
    g.i(i);
    for (int m = 0; m < o.markers; ++m) {
      int a1 = std::min(P.geno[m][i][0], P.geno[m][i][1]), a2 = std::max(P.geno[m][i][0], P.geno[m][i][1]);
      int truth = 0;
      for (int a = 1; a < a1; ++a) truth += A - a + 1;
      truth += a2 - a1;
      bool sure = GT == 1 || rng.uniform() < 0.75;
      double other = sure ? 0.0 : std::round(0.3 / (GT - 1) * 1e8) / 1e8;
      for (int k = 0; k < GT; ++k) pr[k] = other;
      pr[truth] = 1.0 - other * (GT - 1);
      for (int k = 0; k < GT; ++k) g.sp().r(pr[k], 8);
    }
    g.nl(false);
  }
  g.close();
}

// The library's own input files (records end in CR LF, as a Windows host writes them):
// "InpNRMmem.txt" and the group file.
void write_library_inputs(const SimOptions& o, int N) {
  long long nrmmem = o.nrmmem >= 0 ? o.nrmmem : std::min<long long>(N, 10000);
  {
    Writer w(o.out / "InpNRMmem.txt");
    w.i(nrmmem).nl(true).r(o.fillprop, 6).nl(true);
    w.close();
  }
  if (!o.groups) {
    Writer w(o.out / "InpOneGroup.txt");
    const char* heads[] = {"ABS_MinuseMale", "MinuseMale", "MaxuseMale", "ABS_MinuseFemale", "MinuseFemale", "MaxuseFemale"};
    const int vals[] = {0, 1, 10, 0, 1, 1};
    for (int k = 0; k < 6; ++k) w.s(heads[k]).nl(true).i(vals[k]).nl(true);
    w.close();
  } else {
    // AI sires (code 1) and natural-mating sires (code 2) both serve heifers (11) and cows (12);
    // a natural-mating sire runs with one of the two mobs, so his matings all go to one group.
    Writer w(o.out / "InpGroups.txt");
    const char* lines[] = {"2 MaleGroups", "1 1", "1 2", "2 FemaleGroups", "1 11", "1 12",
                           "MatePropFemale", "1.0 0.8", "InvokeMatePropFemale", "1",
                           "CanBeBackupMaleGroup", "1 0", "PrintBackupsFemaleGroup", "1 1",
                           "PreselPropMale", "1.0 1.0", "PreselPropFemale", "1.0 1.0",
                           "ABS_MinuseMale", "0 0", "MinuseMale", "1 1", "MaxuseMale", "10 4",
                           "ABS_MinuseFemale", "0 0", "MinuseFemale", "1 1", "MaxuseFemale", "1 1",
                           "NatMatingMale", "0 1", "MatePermit", "1 1", "1 1"};
    for (const char* l : lines) w.s(l).nl(true);
    w.close();
  }
}

// "settings.txt": the host's defaults, with the data set's own mode, matings, seed and
// truncation depth.
void write_settings(const SimOptions& o, const Layout& L) {
  Writer w(o.out / "settings.txt");
  w.s("# simulated: --animals ").i(L.N).s(" --generations ").i(L.G).s(" --candidates ").i(o.candidates);
  w.s(" --seed ").i(static_cast<long long>(o.seed)).nl(false);
  auto I = [&](const char* k, long long v) { w.s(k).sp().i(v).nl(false); };
  auto R = [&](const char* k, double v) { w.s(k).sp().s(real_text(v)).nl(false); };
  I("BalanceStrategy", 0);
  I("MinGenConv", 200);
  I("MinGen", 100);
  I("MaxGen", 2000);
  I("PrintNowRequest", 0);
  I("StopRequest", 0);
  I("UseGroups", o.groups ? 1 : 0);
  I("Matings", L.femaleC);
  I("PrintInterval", 50);
  I("FrontGens0", 200);
  I("FrontGens90", 200);
  I("FrontGensPoint", 100);
  I("nFitImprovements", 10);
  I("RandomSeed", static_cast<long long>(o.seed % 2147483647));
  I("Verbosity", 2);
  I("nFewGens", o.nfewgens);
  I("UseMOET", 0);
  I("xAxMethod", 0);
  I("nIndex", 1);
  I("NameLen", 12);
  R("WtCoancestry", -10.0);
  R("TargetCoancestry", 0.05);
  R("TargetDegrees", 45.0);
  R("WtProgenyMeanF", 0.0);
  R("MaxFThreshold", 0.0625);
  R("MaxFWeight", 0.0);
  R("ConvCriterion", 99.0);
  R("NoChangeCriterion", 20.0);
  R("FrontStepDeg", 15.0);
  R("xNRMlimit", 1.0e-5);
  R("IndexMissing", -998.0);
  w.s("IndexName Index").nl(false);
  w.close();
}

// "blup.tmp" for the same pedigree: class effects with random class values, covariates with
// slope 0.05, residual variance vratio times the additive variance (1), a share of phenotypes
// missing.
void write_blup(const SimOptions& o, const Population& P, Rng& rng) {
  static const char* const kEffects[] = {"herd", "season", "parity", "pen", "batch"};
  static const char* const kCovs[] = {"age", "weight0", "backfat"};
  const int N = P.n;
  const int nfix = static_cast<int>(o.classes.size()), ncov = o.covariates;
  const double vratio = 2.0, xmiss = -999.0;
  std::vector<std::vector<double>> level(nfix);
  for (int k = 0; k < nfix; ++k) {
    level[k].resize(o.classes[k]);
    for (auto& v : level[k]) v = (k == 0 ? 2.0 : 1.0) * rng.normal();
  }
  Writer w(o.out / "blup.tmp");
  w.i(N).sp().i(nfix).sp().i(ncov).nl(true);
  auto eff_name = [&](int k) { return k < 5 ? std::string(kEffects[k]) : "effect" + std::to_string(k + 1); };
  auto cov_name = [&](int k) { return k < 3 ? std::string(kCovs[k]) : "cov" + std::to_string(k + 1); };
  if (nfix == 0) w.s("none 0").nl(true);
  for (int k = 0; k < nfix; ++k) w.s(eff_name(k)).sp().i(k >= nfix - o.unfitted ? 0 : 1).nl(true);
  if (ncov == 0) w.s("none 0").nl(true);
  for (int k = 0; k < ncov; ++k) w.s(cov_name(k)).s(" 1").nl(true);
  w.r(vratio, 4).sp().r(xmiss, 4).nl(true);
  std::vector<int> cls(nfix);
  char code[32];
  for (int i = 1; i <= N; ++i) {
    double y = 100.0 + P.bv[0][i] + std::sqrt(vratio) * rng.normal();
    w.i(i).sp().i(P.sire[i]).sp().i(P.dam[i]);
    for (int k = 0; k < nfix; ++k) {
      cls[k] = rng.below(o.classes[k]);
      y += level[k][cls[k]];
      std::snprintf(code, sizeof code, " %c%d", "HSPBE"[k % 5], cls[k] + 1);
      w.s(code);
    }
    for (int k = 0; k < ncov; ++k) {
      double c = 300.0 + 20.0 * rng.normal();
      y += 0.05 * (c - 300.0);
      w.sp().r(c, 2);
    }
    if (rng.uniform() < o.missing) y = xmiss;
    w.sp().r(y, 4).nl(true);
  }
  w.close();
}

}  // namespace

// One stream of draws, taken in this order: the population, the candidates, the breeding
// value estimates, the genotype probabilities, the phenotypes.
int cmd_simulate(const std::vector<std::string>& args) {
  SimOptions o = parse_sim(args);
  check_output_dir(o.out, o.force);  // before the population is simulated
  Rng rng(o.seed);
  const Layout L = layout_of(o);
  const Population P = simulate_population(o, L, rng);
  const Candidates C = choose_candidates(o, L, P, rng);

  std::error_code ec;
  fs::create_directories(o.out, ec);
  if (ec) throw InputError(where(o.out), "cannot create the directory: " + ec.message());
  // An earlier data set goes as a whole: a file this one does not write would be read with it.
  if (o.force) remove_dataset_files(o.out);

  write_animals(o, P, C, rng);
  if (o.markers > 0) write_markers(o, P, C, rng);
  write_library_inputs(o, L.N);
  write_settings(o, L);
  if (o.blup) write_blup(o, P, rng);

  std::printf("kovarin-host: simulated %d animals in %d generations, %d male and %d female candidates", L.N, L.G,
              C.males, C.females);
  if (o.markers) std::printf(", %d markers", o.markers);
  std::printf(", written to %s%s\n", o.out.c_str(), o.blup ? " (with blup.tmp)" : "");
  return 0;
}

}  // namespace host
