// The data set directory: settings.txt, animals.txt, markers.txt, genotypes.txt and the
// library's own input files; read, checked and laid out as the intake's flat arrays.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "host/host.hpp"

namespace host {

const std::vector<SettingSlot>& setting_table() {
  using K = SettingKind;
  static const std::vector<SettingSlot> table = {
      {"BalanceStrategy", K::Int, 1, 0, false},
      {"MinGenConv", K::Int, 2, 200, false},
      {"MinGen", K::Int, 3, 100, false},
      {"MaxGen", K::Int, 4, 2000, false},
      {"PrintNowRequest", K::Int, 5, 0, false},
      {"StopRequest", K::Int, 6, 0, false},
      {"UseGroups", K::Int, 7, 0, false},
      {"Matings", K::Int, 8, 0, false},  // 0: one mating per female candidate
      {"PrintInterval", K::Int, 9, 50, false},
      {"FrontGens0", K::Int, 10, 200, false},
      {"FrontGens90", K::Int, 11, 200, false},
      {"FrontGensPoint", K::Int, 12, 100, false},
      {"nFitImprovements", K::Int, 13, 10, false},
      {"RandomSeed", K::Int, 14, 1, false},
      {"Verbosity", K::Int, 15, 2, false},
      {"nFewGens", K::Int, 18, 6, false},
      {"UseMOET", K::Int, 20, 0, false},
      {"xAxMethod", K::Int, 21, 0, false},
      {"nAnimalsHost", K::Int, 22, 0, true},
      {"nTraits", K::Int, 23, 0, true},
      {"nIndex", K::Int, 24, 1, false},
      {"nMarkers", K::Int, 25, 0, true},
      {"NameLen", K::Int, 26, 12, false},
      {"WtCoancestry", K::Real, 1, -10.0, false},  // negative: coancestry costs merit
      {"TargetCoancestry", K::Real, 2, 0.05, false},
      {"TargetDegrees", K::Real, 3, 45.0, false},
      {"WtProgenyMeanF", K::Real, 4, 0.0, false},
      {"MaxFThreshold", K::Real, 5, 0.0625, false},
      {"MaxFWeight", K::Real, 6, 0.0, false},
      {"ConvCriterion", K::Real, 7, 99.0, false},
      {"NoChangeCriterion", K::Real, 8, 20.0, false},
      {"FrontStepDeg", K::Real, 9, 15.0, false},
      {"xNRMlimit", K::Real, 10, 1.0e-5, false},
      {"IndexMissing", K::Real, 12, -998.0, false},
  };
  return table;
}

const SettingSlot* find_setting(std::string_view name) {
  for (const auto& s : setting_table())
    if (name == s.name) return &s;
  return nullptr;
}

namespace {

const SettingSlot& setting_of_kind(std::string_view name, SettingKind kind) {
  const SettingSlot* s = find_setting(name);
  if (!s || s->kind != kind)
    throw std::logic_error("no " + std::string(kind == SettingKind::Int ? "integer" : "real") + " setting " +
                           std::string(name));
  return *s;
}

}  // namespace

int& DataSet::integer(std::string_view name) { return integer(setting_of_kind(name, SettingKind::Int)); }
int DataSet::integer(std::string_view name) const { return integer(setting_of_kind(name, SettingKind::Int)); }
float& DataSet::real(std::string_view name) { return real(setting_of_kind(name, SettingKind::Real)); }
float DataSet::real(std::string_view name) const { return real(setting_of_kind(name, SettingKind::Real)); }

namespace {

struct LineReader {
  fs::path path;
  std::ifstream in;
  long line = 0;
  explicit LineReader(const fs::path& p) : path(p), in(p, std::ios::binary) {
    if (!in) throw InputError(where(p), "cannot open the file");
  }
  // Next line that is neither empty nor a comment ('#' first); false at the end.
  bool next(std::vector<std::string>& fields, std::string* raw = nullptr) {
    std::string s;
    while (std::getline(in, s)) {
      ++line;
      fields = split_fields(s);
      if (fields.empty() || fields[0][0] == '#') continue;
      if (raw) *raw = s;
      return true;
    }
    return false;
  }
  std::string at() const { return where(path, line); }
};

long long need_int(const LineReader& r, const std::string& s, const char* what) {
  long long v;
  if (!parse_int(s, v)) throw InputError(r.at(), std::string(what) + " '" + s + "' is not an integer");
  if (v < -2147483647LL || v > 2147483647LL) throw InputError(r.at(), std::string(what) + " '" + s + "' is out of range");
  return v;
}

double need_real(const LineReader& r, const std::string& s, const char* what) {
  double v;
  if (!parse_real(s, v)) throw InputError(r.at(), std::string(what) + " '" + s + "' is not a finite number");
  if (std::fabs(v) > 3.0e38) throw InputError(r.at(), std::string(what) + " '" + s + "' does not fit a 4-byte real");
  return v;
}

void read_settings(DataSet& ds, std::map<std::string, std::string>& names) {
  for (const auto& s : setting_table()) {
    if (s.kind == SettingKind::Int)
      ds.integer(s) = static_cast<int>(s.dflt);
    else
      ds.real(s) = static_cast<float>(s.dflt);
  }
  fs::path p = ds.dir / "settings.txt";
  if (!fs::exists(p)) throw InputError(where(p), "the data set has no settings.txt");
  LineReader r(p);
  std::vector<std::string> f;
  std::map<std::string, long> seen;
  while (r.next(f)) {
    if (f.size() != 2) throw InputError(r.at(), "expected 'Name value', found " + std::to_string(f.size()) + " fields");
    const std::string& name = f[0];
    if (seen.count(name))
      throw InputError(r.at(), name + " is given twice (first on line " + std::to_string(seen[name]) + ")");
    seen[name] = r.line;
    if (name == "IndexName" || name.rfind("TraitName_", 0) == 0) {
      names[name] = f[1];
      continue;
    }
    const SettingSlot* s = find_setting(name);
    if (!s) throw InputError(r.at(), "unknown setting '" + name + "'");
    if (s->derived) throw InputError(r.at(), name + " is taken from the data (animals.txt, markers.txt); remove it");
    if (s->kind == SettingKind::Int)
      ds.integer(*s) = static_cast<int>(need_int(r, f[1], name.c_str()));
    else
      ds.real(*s) = static_cast<float>(need_real(r, f[1], name.c_str()));
  }
  const int nameLen = ds.integer("NameLen"), nIndex = ds.integer("nIndex");
  const int printInterval = ds.integer("PrintInterval"), improvements = ds.integer("nFitImprovements");
  if (nameLen < 1 || nameLen > 12) throw InputError(where(p), "NameLen must be 1..12, not " + std::to_string(nameLen));
  if (nIndex != 1)
    throw InputError(where(p), "nIndex must be 1 (animals.txt holds one index column), not " + std::to_string(nIndex));
  if (printInterval < 1) throw InputError(where(p), "PrintInterval must be at least 1, not " + std::to_string(printInterval));
  if (improvements < 1 || improvements > 1000)
    throw InputError(where(p), "nFitImprovements must be 1..1000, not " + std::to_string(improvements));
  if (ds.integer("Matings") < 0) throw InputError(where(p), "Matings must not be negative");
  if (ds.integer("nFewGens") < 0) throw InputError(where(p), "nFewGens must not be negative");
}

void read_animals(DataSet& ds) {
  fs::path p = ds.dir / "animals.txt";
  if (!fs::exists(p)) throw InputError(where(p), "the data set has no animals.txt");
  LineReader r(p);
  std::vector<std::string> f;
  if (!r.next(f)) throw InputError(where(p), "empty file (a header and one row per animal expected)");
  if (f.size() < 7)
    throw InputError(r.at(), "the header must name at least: animal sire dam sex subgroup status index");
  ds.nTraits = static_cast<int>(f.size()) - 7;
  for (int t = 0; t < ds.nTraits; ++t) ds.traitNames.push_back(f[7 + t]);
  const std::size_t width = f.size();

  ds.sire.assign(1, 0);
  ds.dam.assign(1, 0);
  ds.sex.assign(1, 0);
  ds.subgroup.assign(1, 0);
  ds.status.assign(1, 0);
  ds.index.assign(1, 0.0f);
  std::vector<float> ebvRows;  // animal-major while reading
  long long n = 0;
  while (r.next(f)) {
    if (f.size() != width)
      throw InputError(r.at(), "expected " + std::to_string(width) + " fields as in the header, found " + std::to_string(f.size()));
    long long id = need_int(r, f[0], "animal");
    if (id != n + 1)
      throw InputError(r.at(), "animal " + f[0] + " out of order: animals must be numbered 1, 2, ... (expected " +
                                   std::to_string(n + 1) + ")");
    ++n;
    long long s = need_int(r, f[1], "sire"), d = need_int(r, f[2], "dam");
    if (s < 0 || s >= id) throw InputError(r.at(), "sire " + f[1] + " of animal " + f[0] + " is not an earlier animal (0 = unknown)");
    if (d < 0 || d >= id) throw InputError(r.at(), "dam " + f[2] + " of animal " + f[0] + " is not an earlier animal (0 = unknown)");
    long long sx = need_int(r, f[3], "sex");
    long long grp = need_int(r, f[4], "subgroup");
    long long st = need_int(r, f[5], "status");
    if (st < 0) throw InputError(r.at(), "status " + f[5] + " must be 0 or a maximum number of matings");
    if (st > 0 && sx != 1 && sx != 2) throw InputError(r.at(), "candidate " + f[0] + " has sex " + f[3] + " (1 male, 2 female)");
    if (sx < 0 || sx > 2) throw InputError(r.at(), "sex " + f[3] + " must be 1 (male), 2 (female) or 0 (unknown)");
    ds.sire.push_back(static_cast<int>(s));
    ds.dam.push_back(static_cast<int>(d));
    ds.sex.push_back(static_cast<int>(sx));
    ds.subgroup.push_back(static_cast<int>(grp));
    ds.status.push_back(static_cast<int>(st));
    ds.index.push_back(static_cast<float>(need_real(r, f[6], "index")));
    for (int t = 0; t < ds.nTraits; ++t) ebvRows.push_back(static_cast<float>(need_real(r, f[7 + t], "breeding value")));
    if (st > 0) {
      ++ds.nCands;
      (sx == 1 ? ds.nMaleCands : ds.nFemaleCands)++;
    }
    if (n > 100000000) throw InputError(r.at(), "too many animals");
  }
  if (n == 0) throw InputError(where(p), "no animals after the header");
  ds.nAnimals = static_cast<int>(n);
  ds.ebv.resize(static_cast<std::size_t>(ds.nTraits) * ds.nAnimals);
  for (int i = 0; i < ds.nAnimals; ++i)
    for (int t = 0; t < ds.nTraits; ++t)
      ds.ebv[static_cast<std::size_t>(t) * ds.nAnimals + i] = ebvRows[static_cast<std::size_t>(i) * ds.nTraits + t];
}

// markers.txt: per marker a line "name alleles ordered|unordered", a line of allele names,
// then one line of weights per first allele.
void read_markers(DataSet& ds) {
  fs::path p = ds.dir / "markers.txt";
  if (!fs::exists(p)) return;
  LineReader r(p);
  std::vector<std::string> f;
  while (r.next(f)) {
    Marker m;
    if (f.size() != 3) throw InputError(r.at(), "expected 'name alleles ordered|unordered'");
    m.name = f[0];
    long long a = need_int(r, f[1], "number of alleles");
    if (a < 1 || a > 100) throw InputError(r.at(), "a marker has 1..100 alleles, not " + f[1]);
    m.nAlleles = static_cast<int>(a);
    if (f[2] == "ordered")
      m.ordered = true;
    else if (f[2] != "unordered")
      throw InputError(r.at(), "genotype order '" + f[2] + "' must be ordered or unordered");
    if (!r.next(f)) throw InputError(where(p), "marker " + m.name + ": allele names missing at the end of the file");
    if (f.size() != static_cast<std::size_t>(m.nAlleles))
      throw InputError(r.at(), "marker " + m.name + ": expected " + std::to_string(m.nAlleles) + " allele names");
    m.alleles = f;
    for (int a1 = 0; a1 < m.nAlleles; ++a1) {
      if (!r.next(f)) throw InputError(where(p), "marker " + m.name + ": weight rows missing at the end of the file");
      if (f.size() != static_cast<std::size_t>(m.nAlleles))
        throw InputError(r.at(), "marker " + m.name + ": expected " + std::to_string(m.nAlleles) + " weights in the row");
      for (const auto& w : f) m.weights.push_back(static_cast<float>(need_real(r, w, "weight")));
    }
    ds.markers.push_back(std::move(m));
  }
  if (ds.markers.empty()) throw InputError(where(p), "no marker in the file (remove it for a data set without markers)");
}

// genotypes.txt: a header, then one row per candidate in animal order: the animal and the
// genotype probabilities of every marker in genotype order.
void read_genotypes(DataSet& ds) {
  fs::path p = ds.dir / "genotypes.txt";
  bool present = fs::exists(p);
  if (ds.markers.empty()) {
    if (present) throw InputError(where(p), "genotypes given but the data set has no markers.txt");
    return;
  }
  if (!present) throw InputError(where(p), "markers.txt needs a genotypes.txt with the candidates' genotype probabilities");
  std::size_t perAnimal = 0;
  for (const auto& m : ds.markers) perAnimal += static_cast<std::size_t>(m.nGenotypes());
  LineReader r(p);
  std::vector<std::string> f;
  if (!r.next(f)) throw InputError(where(p), "empty file (a header and one row per candidate expected)");
  ds.geneProb.reserve(perAnimal * static_cast<std::size_t>(ds.nCands));
  int i = 0;
  while (r.next(f)) {
    long long id = need_int(r, f[0], "animal");
    do ++i;
    while (i <= ds.nAnimals && ds.status[i] <= 0);
    if (i > ds.nAnimals)
      throw InputError(r.at(), "animal " + f[0] + ": every candidate already has its row (one row per candidate, in animal order)");
    if (id != i)
      throw InputError(r.at(), "animal " + f[0] + " found where candidate " + std::to_string(i) + " was expected (rows in animal order, candidates only)");
    if (f.size() != perAnimal + 1)
      throw InputError(r.at(), "expected the animal and " + std::to_string(perAnimal) + " genotype probabilities");
    for (std::size_t k = 1; k < f.size(); ++k) {
      double v = need_real(r, f[k], "probability");
      if (v < 0.0 || v > 1.0) throw InputError(r.at(), "probability " + f[k] + " is outside 0..1");
      ds.geneProb.push_back(static_cast<float>(v));
    }
  }
  do ++i;
  while (i <= ds.nAnimals && ds.status[i] <= 0);
  if (i <= ds.nAnimals) throw InputError(where(p), "candidate " + std::to_string(i) + " has no row");
}

void check_library_files(DataSet& ds) {
  const bool groups = ds.integer("UseGroups") != 0;
  const char* group = groups ? "InpGroups.txt" : "InpOneGroup.txt";
  for (const char* f : {group, "InpNRMmem.txt"}) {
    if (!fs::exists(ds.dir / f))
      throw InputError(where(ds.dir / f), std::string("the data set has no ") + f +
                                             (f == group ? (groups ? " (UseGroups is not 0)" : " (UseGroups is 0)") : ""));
    ds.libraryFiles.push_back(f);
  }
  for (const char* f : {"InpGroups.txt", "InpOneGroup.txt"})
    if (std::string(f) != group && fs::exists(ds.dir / f)) ds.libraryFiles.push_back(f);
}

}  // namespace

DataSet read_dataset(const fs::path& dir) {
  DataSet ds;
  ds.dir = dir;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw InputError(where(dir), "not a data set directory");
  std::map<std::string, std::string> names;
  read_settings(ds, names);
  read_animals(ds);
  read_markers(ds);
  read_genotypes(ds);
  check_library_files(ds);
  if (names.count("IndexName")) ds.indexName = names["IndexName"];
  for (const auto& [k, v] : names) {
    if (k.rfind("TraitName_", 0) != 0) continue;
    long long t;
    if (!parse_int(k.substr(10), t) || t < 1 || t > ds.nTraits)
      throw InputError(where(ds.dir / "settings.txt"), k + " names no trait of animals.txt (1.." + std::to_string(ds.nTraits) + ")");
    ds.traitNames[static_cast<std::size_t>(t - 1)] = v;
  }
  ds.integer("nAnimalsHost") = ds.nAnimals;
  ds.integer("nTraits") = ds.nTraits;
  ds.integer("nMarkers") = static_cast<int>(ds.markers.size());
  if (ds.integer("Matings") == 0) ds.integer("Matings") = ds.nFemaleCands;
  if (ds.nCands == 0) throw InputError(where(ds.dir / "animals.txt"), "no candidate (status > 0)");
  return ds;
}

const std::vector<std::string>& dataset_files() {
  static const std::vector<std::string> files = {"settings.txt",    "animals.txt",     "markers.txt",   "genotypes.txt",
                                                 "InpOneGroup.txt", "InpGroups.txt",   "InpNRMmem.txt", "blup.tmp"};
  return files;
}

void check_output_dir(const fs::path& dir, bool replace) {
  std::error_code ec;
  if (!fs::exists(dir, ec)) return;
  if (!fs::is_directory(dir, ec)) throw InputError(where(dir), "not a directory");
  if (replace) return;
  if (!fs::is_empty(dir, ec) || ec)
    throw InputError(where(dir), "the directory is not empty; --force replaces the data set in it");
}

void remove_dataset_files(const fs::path& dir) {
  for (const auto& f : dataset_files()) {
    std::error_code ec;
    const fs::path p = dir / f;
    if (fs::is_directory(fs::symlink_status(p, ec))) continue;  // not a file: left to fail when written
    fs::remove(p, ec);
    if (ec) throw std::runtime_error("cannot remove " + p.string() + ": " + ec.message());
  }
}

HostArrays build_arrays(const DataSet& ds) {
  HostArrays h;
  const std::size_t n = static_cast<std::size_t>(ds.nAnimals);
  const int T = ds.nTraits;
  const int M = static_cast<int>(ds.markers.size());

  // Settings: each in its slot, the slots without a setting 0, the check value last.
  h.nIntSet = kIntSetLast;
  h.IntSet.assign(kIntSetLast + 1, 0);
  h.nRealSet = kRealSetLast;
  h.RealSet.assign(kRealSetLast + 1, 0.0f);
  for (const auto& s : setting_table()) {
    if (s.kind == SettingKind::Int)
      h.IntSet[s.slot] = ds.integer(s);
    else
      h.RealSet[s.slot] = ds.real(s);
  }
  h.IntSet[kIntSetLast] = kIntCheck;

  // IData: sires, dams, sexes, sub-groups, statuses; marker counts; check value.
  std::size_t nI = 5 * n + (M > 0 ? 2 + 2 * static_cast<std::size_t>(M) : 0) + 1;
  if (nI > 2147483647u) throw InputError(where(ds.dir), "the integer data do not fit a 4-byte count");
  h.nIData = static_cast<int>(nI);
  h.IData.assign(nI + 1, 0);
  for (std::size_t i = 1; i <= n; ++i) {
    h.IData[i] = ds.sire[i];
    h.IData[n + i] = ds.dam[i];
    h.IData[2 * n + i] = ds.sex[i];
    h.IData[3 * n + i] = ds.subgroup[i];
    h.IData[4 * n + i] = ds.status[i];
  }
  if (M > 0) {
    int maxA = 0, maxG = 0;
    for (const auto& m : ds.markers) {
      maxA = std::max(maxA, m.nAlleles);
      maxG = std::max(maxG, m.nGenotypes());
    }
    h.IData[5 * n + 1] = maxA;
    h.IData[5 * n + 2] = maxG;
    for (int m = 1; m <= M; ++m) {
      h.IData[5 * n + 1 + 2 * m] = ds.markers[m - 1].nAlleles;
      h.IData[5 * n + 2 + 2 * m] = ds.markers[m - 1].nGenotypes();
    }
  }
  h.IData[nI] = kDataCheck;

  // RData: index, breeding values trait by trait, marker weights, genotype probabilities.
  std::size_t nR = (static_cast<std::size_t>(T) + 1) * n;
  for (const auto& m : ds.markers) nR += m.weights.size();
  nR += ds.geneProb.size();
  if (nR > 2147483647u) throw InputError(where(ds.dir), "the real data do not fit a 4-byte count");
  h.nRData = static_cast<int>(nR);
  h.RData.assign(nR + 1, 0.0f);
  for (std::size_t i = 1; i <= n; ++i) h.RData[i] = ds.index[i];
  for (int t = 1; t <= T; ++t)
    for (std::size_t i = 1; i <= n; ++i) h.RData[t * n + i] = ds.ebv[(t - 1) * n + i - 1];
  std::size_t k = (static_cast<std::size_t>(T) + 1) * n + 1;
  for (const auto& m : ds.markers)
    for (float w : m.weights) h.RData[k++] = w;
  for (float p : ds.geneProb) h.RData[k++] = p;

  // Names: the index, the traits, then each marker followed by its alleles.
  const int len = ds.integer("NameLen");
  auto put = [&](const std::string& s) {
    for (int c = 0; c < len; ++c)
      h.NameCodes.push_back(c < static_cast<int>(s.size()) ? static_cast<unsigned char>(s[c]) : ' ');
  };
  put(ds.indexName);
  for (const auto& t : ds.traitNames) put(t);
  for (const auto& m : ds.markers) {
    put(m.name);
    for (const auto& a : m.alleles) put(a);
  }
  if (h.NameCodes.empty()) h.NameCodes.push_back(' ');
  h.nNameCodes = static_cast<int>(h.NameCodes.size()) - 1;
  return h;
}

std::string update_file_text(const DataSet& ds, bool printRequest, bool stopRequest) {
  std::ostringstream o;
  // Each record a value and its text; a setting's text is its name.
  auto rec = [&](const std::string& value, const char* label) { o << value << ' ' << label << "\r\n"; };
  auto I = [&](const char* name) { rec(std::to_string(ds.integer(name)), name); };
  auto R = [&](const char* name) { rec(real_text(ds.real(name)), name); };
  I("BalanceStrategy");
  for (const char* name : {"WtCoancestry", "TargetCoancestry", "TargetDegrees", "WtProgenyMeanF", "MaxFThreshold",
                           "MaxFWeight", "ConvCriterion", "NoChangeCriterion"})
    R(name);
  I("MinGenConv");
  I("MinGen");
  I("MaxGen");
  rec(printRequest ? "1" : "0", "PrintRequest");
  rec(stopRequest ? "1" : "0", "StopRequest");
  rec("0", "ControlsUpdated");
  return o.str();
}

}  // namespace host
