// kovarin-host: a command-line stand-in for the graphical host of the two breeding libraries.
// It reads a data set directory, lays out the arrays the mate-selection intake expects, loads
// the libraries at run time and calls their exports in the order a host must keep.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace host {

namespace fs = std::filesystem;

// Bad input: a file and line (0 = the file as a whole) and what is wrong. Exit status 2.
struct InputError : std::runtime_error {
  InputError(const std::string& where, const std::string& what)
      : std::runtime_error(where.empty() ? what : where + ": " + what) {}
};
inline std::string where(const fs::path& file, long line = 0) {
  return line > 0 ? file.string() + ":" + std::to_string(line) : file.string();
}

// ---- settings ----------------------------------------------------------------------------

enum class SettingKind { Int, Real };

struct SettingSlot {
  const char* name;
  SettingKind kind;
  int slot;        // element of IntSet or RealSet
  double dflt;     // value when settings.txt does not give one
  bool derived;    // filled by the host from the data (may not be given)
};

// Every setting the host passes, in slot order: the one place that knows the slots.
const std::vector<SettingSlot>& setting_table();
// The row of a setting; nullptr for a name the table does not hold.
const SettingSlot* find_setting(std::string_view name);

constexpr int kIntSetLast = 27;   // IntSet(27) holds the check value
constexpr int kRealSetLast = 12;
constexpr int kIntCheck = 12345;
constexpr int kDataCheck = 67890;

// ---- data set ----------------------------------------------------------------------------

struct Marker {
  std::string name;
  int nAlleles = 0;
  bool ordered = false;  // genotypes as ordered pairs (A*A) or unordered (A(A+1)/2)
  std::vector<std::string> alleles;
  std::vector<float> weights;  // A*A, first allele outer
  int nGenotypes() const { return ordered ? nAlleles * nAlleles : nAlleles * (nAlleles + 1) / 2; }
};

struct DataSet {
  fs::path dir;
  std::string indexName = "Index";
  std::vector<std::string> traitNames;

  int nAnimals = 0;
  int nTraits = 0;
  std::vector<int> sire, dam, sex, subgroup, status;  // 1..n (element 0 unused)
  std::vector<float> index;                          // 1..n
  std::vector<float> ebv;                            // trait-major: (t-1)*n + i-1
  std::vector<Marker> markers;
  std::vector<float> geneProb;  // per candidate in animal order, per marker, per genotype
  int nCands = 0, nMaleCands = 0, nFemaleCands = 0;

  std::vector<std::string> libraryFiles;  // input files of the library, copied to the run

  // Settings by name (a name of setting_table() of that kind; any other name is a fault of
  // the host's code and throws std::logic_error).
  int& integer(std::string_view name);
  int integer(std::string_view name) const;
  float& real(std::string_view name);
  float real(std::string_view name) const;
  // The value of a row of the table.
  int& integer(const SettingSlot& s) { return intset_[s.slot]; }
  float& real(const SettingSlot& s) { return realset_[s.slot]; }
  int integer(const SettingSlot& s) const { return intset_[s.slot]; }
  float real(const SettingSlot& s) const { return realset_[s.slot]; }

  // Frees the per-animal data once the arrays are built; settings and counts stay.
  void drop_animal_data() {
    std::vector<int>().swap(sire);
    std::vector<int>().swap(dam);
    std::vector<int>().swap(sex);
    std::vector<int>().swap(subgroup);
    std::vector<int>().swap(status);
    std::vector<float>().swap(index);
    std::vector<float>().swap(ebv);
    std::vector<float>().swap(geneProb);
  }

 private:
  // By slot, as IntSet and RealSet hold them (element 0 and slots without a setting unused).
  int intset_[kIntSetLast + 1] = {};
  float realset_[kRealSetLast + 1] = {};
};

// Reads and checks a data set; throws InputError.
DataSet read_dataset(const fs::path& dir);
// The files a data set directory may hold: the host's, the library's inputs and "blup.tmp".
const std::vector<std::string>& dataset_files();
// A directory to write a new data set into must be absent or empty; with `replace` a
// non-empty one is taken too. Throws InputError otherwise.
void check_output_dir(const fs::path& dir, bool replace);
// Removes the data set files that a directory holds, and nothing else.
void remove_dataset_files(const fs::path& dir);

// The intake's arrays, laid out element 0 first.
struct HostArrays {
  int nIntSet = 0, nRealSet = 0, nIData = 0, nRData = 0, nNameCodes = 0;
  std::vector<int> IntSet, IData, NameCodes;
  std::vector<float> RealSet, RData;
};
HostArrays build_arrays(const DataSet& ds);

// "Update.txt" with the given settings and requests (the host's side of a run's handshake).
std::string update_file_text(const DataSet& ds, bool printRequest, bool stopRequest);

// ---- library loading ---------------------------------------------------------------------

// Where the libraries are: the --library option (a directory or a library file) or the
// directory of this program.
fs::path library_path(const std::string& option, const char* fileName);
// dlopen with RTLD_NOW; throws std::runtime_error with dlerror() text.
void* open_library(const fs::path& path);
void* find_export(void* handle, const char* name);

// ---- measurement -------------------------------------------------------------------------

struct Stopwatch {
  double wall0, cpu0;
  double wallTaken = 0, cpuTaken = 0;
  bool stopped = false;
  Stopwatch();
  double wall() const;
  double cpu() const;
  void stop();  // the export has returned
  std::string line(const std::string& exportName) const;
};
double peak_memory_mib();
// The line every export's timing is reported with; bench/run reads it.
std::string timing_line(const std::string& exportName, const Stopwatch& sw);

// ---- small helpers -----------------------------------------------------------------------

std::string trim_right(std::string s);
std::vector<std::string> split_fields(const std::string& line);
bool parse_int(const std::string& s, long long& v);
bool parse_real(const std::string& s, double& v);
std::string real_text(double v);  // shortest text that reads back as the same 4-byte real
void copy_input(const fs::path& from, const fs::path& to);
// The work directory of a command, as an absolute path: the one given (created when absent),
// or a new temporary one whose name starts with `prefix`.
fs::path work_directory(const fs::path& given, const char* prefix);
void write_text(const fs::path& p, const std::string& text);
// Files of a directory with their sizes, sorted by name.
std::vector<std::pair<std::string, std::uintmax_t>> list_files(const fs::path& dir);
// Runs fn in a child process; returns an exit status in the shell's convention.
int run_in_child(const std::function<int()>& fn);

// ---- commands ----------------------------------------------------------------------------

int cmd_run(const std::vector<std::string>& args);
int cmd_blup(const std::vector<std::string>& args);
int cmd_simulate(const std::vector<std::string>& args);
int cmd_request(const std::vector<std::string>& args);

// Usage error (exit status 2).
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace host
