// kovarin-fuzz: mutates the input files of the bundled examples with a fixed seed and runs
// kovarin-host on each mutated data set (quindrel through `kovarin-host blup`). A case fails
// when the run crashes or is killed by a signal, reports a sanitizer error, runs past its time
// or memory, writes a file beyond the size limit, or ends with a non-zero status without its
// reason written: the host's one error line (status 2), "ErrorMessage.txt" or one of the stops
// that write no reason first (Kovarin), "Error" in "blup.out" and a stop message (quindrel).
//
//   kovarin-fuzz [--seed S] [--cases N] [--seconds T] [--only K] [--timeout SEC]
//                [--max-file BYTES] [--max-memory BYTES] [--last EXPORT] [--skip NAME]...
//                [--host PATH] [--examples DIR] [--work DIR] [--keep DIR] [--verbose]
//
// Case K is drawn from a generator seeded with S and K alone, so `--only K` repeats it.
// `--skip NAME` leaves a file (InpNRMmem.txt) or a setting (nFewGens) unchanged.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Options {
  unsigned long long seed = 1;
  long cases = 200;
  double seconds = 0;  // 0: no time budget
  long only = -1;
  double timeout = 30;
  long long max_file = 4LL << 20;
  long long max_memory = 2LL << 30;
  std::string last = "GetSibGroups_";
  std::set<std::string> skip;
  fs::path host = fs::path(KV_BUILD_DIR) / "kovarin-host";
  fs::path examples = fs::path(KV_SOURCE_DIR) / "examples";
  fs::path work;
  fs::path keep;
  bool verbose = false;
};

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr, "kovarin-fuzz: %s\n", why.c_str());
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(a + " needs a value");
      return argv[++i];
    };
    auto number = [&](double lo) {
      const std::string v = value();
      char* end = nullptr;
      const double x = std::strtod(v.c_str(), &end);
      if (end == v.c_str() || *end != '\0' || !(x >= lo)) usage(a + " needs a number, not '" + v + "'");
      return x;
    };
    if (a == "--seed") o.seed = static_cast<unsigned long long>(number(0));
    else if (a == "--cases") o.cases = static_cast<long>(number(0));
    else if (a == "--seconds") o.seconds = number(0);
    else if (a == "--only") o.only = static_cast<long>(number(0));
    else if (a == "--timeout") o.timeout = number(0.1);
    else if (a == "--max-file") o.max_file = static_cast<long long>(number(1));
    else if (a == "--max-memory") o.max_memory = static_cast<long long>(number(1));
    else if (a == "--last") o.last = value();
    else if (a == "--skip") o.skip.insert(value());
    else if (a == "--host") o.host = value();
    else if (a == "--examples") o.examples = value();
    else if (a == "--work") o.work = value();
    else if (a == "--keep") o.keep = value();
    else if (a == "--verbose") o.verbose = true;
    else usage("unknown option " + a);
  }
  return o;
}

// ---------------------------------------------------------------- mutations

const char* const kValues[] = {
    "NaN", "nan", "-NaN", "Inf", "-Inf", "Infinity", "1e30", "-1e30", "3.4e38", "3.5e38", "1e39", "1e300",
    "-1e300", "1e-300", "1e-45", "0", "-0", "0.0", "-1", "-5", "1", "2", "3", "10", "-2147483648", "-2147483647",
    "2147483647", "2147483648", "1000000", "50000000", "99999999", "0.5", "-0.5", "1.5", "0.999999", "1.0000001",
    "x", "'quoted text'", "\"q\"", "3*", "2*7", "100*1", "/", ",", ",,", "1,2", "0x10", "1.0.0", "1e", "+", "-",
    "1D5", "9999999999999999999999", "-998", "-999", "12345", "67890"};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_all(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

struct Span {
  std::size_t begin, end;  // a token's bytes
};

std::vector<Span> tokens(const std::string& t) {
  std::vector<Span> out;
  std::size_t k = 0;
  while (k < t.size()) {
    while (k < t.size() && std::isspace(static_cast<unsigned char>(t[k]))) ++k;
    const std::size_t b = k;
    while (k < t.size() && !std::isspace(static_cast<unsigned char>(t[k]))) ++k;
    if (k > b) out.push_back({b, k});
  }
  return out;
}

// Line starts (byte offsets), each line with its end.
std::vector<Span> line_spans(const std::string& t) {
  std::vector<Span> out;
  std::size_t b = 0;
  while (b < t.size()) {
    std::size_t e = t.find('\n', b);
    e = e == std::string::npos ? t.size() : e + 1;
    out.push_back({b, e});
    b = e;
  }
  return out;
}

// The setting a token belongs to (first word of its line), for --skip.
std::string line_key(const std::string& t, std::size_t at) {
  std::size_t b = t.rfind('\n', at);
  b = b == std::string::npos ? 0 : b + 1;
  std::size_t e = b;
  while (e < t.size() && !std::isspace(static_cast<unsigned char>(t[e]))) ++e;
  return t.substr(b, e - b);
}

using Rng = std::mt19937_64;

std::size_t pick(Rng& r, std::size_t n) { return static_cast<std::size_t>(r() % n); }

// One mutation of the text; returns what it did.
std::string mutate(std::string& t, Rng& r, const std::set<std::string>& skip, bool settings) {
  auto toks = tokens(t);
  if (settings && !skip.empty()) {
    std::vector<Span> keep;
    for (const auto& s : toks)
      if (!skip.count(line_key(t, s.begin))) keep.push_back(s);
    toks.swap(keep);
  }
  const int kind = static_cast<int>(pick(r, 10));
  if (toks.empty() || kind == 9) {
    // Lines: delete, duplicate, swap, cut the file.
    auto lines = line_spans(t);
    if (lines.empty()) {
      t = kValues[pick(r, std::size(kValues))];
      return "empty file replaced";
    }
    const int what = static_cast<int>(pick(r, 4));
    const Span l = lines[pick(r, lines.size())];
    const std::string text = t.substr(l.begin, l.end - l.begin);
    if (what == 0) {
      t.erase(l.begin, l.end - l.begin);
      return "line deleted";
    }
    if (what == 1) {
      t.insert(l.begin, text);
      return "line repeated";
    }
    if (what == 2) {
      const std::size_t at = pick(r, t.size() + 1);
      t.resize(at);
      return "file cut at byte " + std::to_string(at);
    }
    const Span m = lines[pick(r, lines.size())];
    if (m.begin == l.begin) return "line kept";
    const Span first = m.begin < l.begin ? m : l, second = m.begin < l.begin ? l : m;
    const std::string a = t.substr(first.begin, first.end - first.begin), b = t.substr(second.begin, second.end - second.begin);
    t = t.substr(0, first.begin) + b + t.substr(first.end, second.begin - first.end) + a + t.substr(second.end);
    return "lines swapped";
  }
  const Span s = toks[pick(r, toks.size())];
  const std::string old = t.substr(s.begin, s.end - s.begin);
  std::string now;
  if (kind <= 4) {
    now = kValues[pick(r, std::size(kValues))];
  } else if (kind <= 7) {
    // A number changed: negated, scaled, shifted.
    char* end = nullptr;
    const double v = std::strtod(old.c_str(), &end);
    const bool numeric = end != old.c_str() && *end == '\0';
    const int how = static_cast<int>(pick(r, 5));
    char buf[64];
    if (!numeric) {
      now = old + kValues[pick(r, std::size(kValues))];
    } else if (how == 0) {
      std::snprintf(buf, sizeof buf, "%.10g", -v);
      now = buf;
    } else if (how == 1) {
      std::snprintf(buf, sizeof buf, "%.10g", v * std::pow(10.0, static_cast<double>(1 + pick(r, 12))));
      now = buf;
    } else if (how == 2) {
      std::snprintf(buf, sizeof buf, "%.10g", v + 1);
      now = buf;
    } else if (how == 3) {
      std::snprintf(buf, sizeof buf, "%.10g", v - 1);
      now = buf;
    } else {
      now = "0";
    }
  } else {
    // A byte of the token replaced by a printable one, or the token doubled.
    now = old;
    if (pick(r, 2) == 0)
      now[pick(r, now.size())] = static_cast<char>(33 + pick(r, 94));
    else
      now += " " + old;
  }
  t.replace(s.begin, s.end - s.begin, now);
  return "'" + old + "' -> '" + now + "'";
}

// ---------------------------------------------------------------- running one case

struct Run {
  int status = -1;
  bool timed_out = false, flood = false, memory = false;
  long long peak_rss = 0;
  std::string output;
};

long long page_bytes() { return ::sysconf(_SC_PAGESIZE); }

// Resident memory of the processes of a process group, and whether any still lives.
long long group_rss(pid_t pgid) {
  long long total = 0;
  for (const auto& e : fs::directory_iterator("/proc", fs::directory_options::skip_permission_denied)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream in(e.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    std::vector<std::string> f;
    while (rest >> field) f.push_back(field);
    // after the name: state(0) ppid(1) pgrp(2) ... rss(21)
    if (f.size() < 22 || std::atoll(f[2].c_str()) != pgid) continue;
    total += std::atoll(f[21].c_str()) * page_bytes();
  }
  return total;
}

long long largest_file(const fs::path& dir, std::string* which) {
  long long most = 0;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
    std::error_code ec2;
    if (!e.is_regular_file(ec2)) continue;
    const long long size = static_cast<long long>(e.file_size(ec2));
    if (!ec2 && size > most) {
      most = size;
      if (which) *which = e.path().filename().string();
    }
  }
  return most;
}

Run run_host(const Options& o, const std::vector<std::string>& args, const fs::path& dir) {
  Run run;
  const fs::path out = dir / "output.txt";
  const pid_t pid = fork();
  if (pid < 0) usage("fork failed");
  if (pid == 0) {
    ::setpgid(0, 0);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::close(fd);
    }
    // No file may grow without bound, whatever the run does.
    struct rlimit fsize {};
    fsize.rlim_cur = fsize.rlim_max = static_cast<rlim_t>(8 * o.max_file);
    ::setrlimit(RLIMIT_FSIZE, &fsize);
    std::string asan = std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "");
    std::string ubsan = std::string(std::getenv("UBSAN_OPTIONS") ? std::getenv("UBSAN_OPTIONS") : "");
    asan += (asan.empty() ? "" : ":") + std::string("exitcode=99");
    ubsan += (ubsan.empty() ? "" : ":") + std::string("print_stacktrace=1:exitcode=98");
    ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
    ::setenv("UBSAN_OPTIONS", ubsan.c_str(), 1);
    std::vector<char*> argv;
    std::string prog = o.host.string();
    argv.push_back(prog.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(prog.c_str(), argv.data());
    std::_Exit(127);
  }
  ::setpgid(pid, pid);
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  int ticks = 0;
  for (;;) {
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    ::usleep(5000);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (++ticks % 10 == 0) {
      const long long rss = group_rss(pid);
      run.peak_rss = std::max(run.peak_rss, rss);
      if (rss > o.max_memory) run.memory = true;
      if (largest_file(dir, nullptr) > o.max_file) run.flood = true;
    }
    if (took > o.timeout) run.timed_out = true;
    if (run.timed_out || run.memory || run.flood) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
  }
  ::kill(-pid, SIGKILL);  // whatever the run left behind
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  run.output = read_all(out);
  return run;
}

std::vector<std::string> records(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// Stops of Kovarin that write no reason first.
const char* const kSilentStops[] = {"Increase HoldvecReal Dimensions in EvolAlgKV",
                                    "Should not get here,  Working out AlleleProb",
                                    "Mate permission matrix entries should be 0 or 1 only.  See Console.txt",
                                    "Mate permission matrix entries all zero for a male group.  See Console.txt",
                                    "Mate permission matrix entries all zero for a female group.  See Console.txt",
                                    "Too many animals for GetSibGroups.",
                                    "Not yet ready for MOETing",
                                    "Cannot open GUIflag - Stopping now.",
                                    "Cannot delete GUIflag - Stopping now.",
                                    "Cannot open Update.txt - Stopping now."};

bool has_line(const std::string& out, const std::string& line) {
  std::istringstream in(out);
  std::string l;
  while (std::getline(in, l))
    if (l == line) return true;
  return false;
}

// The lines the library wrote itself (neither the host's nor its listing of files).
bool has_library_line(const std::string& out) {
  std::istringstream in(out);
  std::string l;
  while (std::getline(in, l))
    if (!l.empty() && l.rfind("kovarin-host:", 0) != 0 && l.rfind("  ", 0) != 0 && l[0] != ' ') return true;
  return false;
}

// What is wrong with a finished run ("" when nothing).
std::string judge(const Run& run, bool blup, const fs::path& work, long long max_file) {
  for (const char* s : {"Sanitizer", "runtime error:", "Run-time error: index"})
    if (run.output.find(s) != std::string::npos) return std::string("sanitizer or bounds report (") + s + ")";
  if (run.timed_out) return "no end within the time limit";
  if (run.memory) return "memory beyond the limit";
  std::string big;
  const long long size = largest_file(work.parent_path(), &big);
  if (run.flood || size > max_file)
    return "file beyond the size limit: " + big + ", " + std::to_string(size) + " bytes";
  if (run.status == 0) return "";
  if (run.status == 2) {
    if (run.output.rfind("kovarin-host: ", 0) != 0) return "status 2 without the host's error line";
    if (fs::exists(work)) return "status 2 after the library was called";
    return "";
  }
  if (run.status != 1) return "status " + std::to_string(run.status);
  if (blup) {
    const auto recs = records(work / "blup.out");
    if (recs != std::vector<std::string>{" Error"}) return "status 1 without \"Error\" in blup.out";
    if (!has_library_line(run.output)) return "status 1 without a stop message";
    return "";
  }
  const auto recs = records(work / "ErrorMessage.txt");
  if (!recs.empty() && recs[0].size() > 1) return "";
  for (const char* s : kSilentStops)
    if (has_line(run.output, s)) return "";
  return "status 1 without its reason in ErrorMessage.txt";
}

struct Example {
  std::string name;
  bool blup;
  std::vector<std::string> files;
};

std::vector<Example> examples(const Options& o) {
  std::vector<Example> out;
  for (const char* name : {"small", "groups", "markers", "blup"}) {
    Example e{name, std::string(name) == "blup", {}};
    const fs::path dir = o.examples / name;
    if (!fs::is_directory(dir)) usage("no example " + dir.string());
    std::vector<std::string> files;
    for (const auto& f : fs::directory_iterator(dir))
      if (f.is_regular_file() && !o.skip.count(f.path().filename().string())) files.push_back(f.path().filename().string());
    std::sort(files.begin(), files.end());
    e.files = files;
    out.push_back(e);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  if (!fs::exists(o.host)) usage("no kovarin-host at " + o.host.string());
  fs::path work = o.work;
  const bool own_work = work.empty();
  if (own_work) {
    std::string tmpl = (fs::temp_directory_path() / "kovarin-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) usage("cannot create a work directory");
    work = tmpl;
  }
  fs::create_directories(work);
  work = fs::absolute(work);
  const auto sets = examples(o);
  const auto start = std::chrono::steady_clock::now();
  std::map<std::string, long> outcomes;
  long done = 0, failures = 0;
  long long peak = 0;
  for (long k = o.only >= 0 ? o.only : 0; o.only >= 0 ? k == o.only : k < o.cases; ++k) {
    if (o.seconds > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > o.seconds)
      break;
    Rng r(o.seed * 1000003ULL + static_cast<unsigned long long>(k));
    const Example& e = sets[pick(r, sets.size())];
    const fs::path dir = work / ("case-" + std::to_string(k));
    fs::remove_all(dir);
    fs::create_directories(dir / "ds");
    for (const auto& f : fs::directory_iterator(o.examples / e.name))
      if (f.is_regular_file()) fs::copy_file(f.path(), dir / "ds" / f.path().filename());
    // One to four mutations, in one file or two.
    std::string what;
    const int files = 1 + static_cast<int>(pick(r, 4) == 0);
    for (int fi = 0; fi < files; ++fi) {
      const std::string file = e.files[pick(r, e.files.size())];
      std::string text = read_all(dir / "ds" / file);
      const int n = 1 + static_cast<int>(pick(r, 4));
      for (int m = 0; m < n; ++m) what += (what.empty() ? "" : "; ") + file + ": " + mutate(text, r, o.skip, file == "settings.txt");
      write_all(dir / "ds" / file, text);
    }
    const fs::path run_dir = dir / "run";
    std::vector<std::string> args;
    if (e.blup)
      args = {"blup", (dir / "ds").string(), "--workdir", run_dir.string()};
    else
      args = {"run", (dir / "ds").string(), "--workdir", run_dir.string(), "--last", o.last};
    const Run run = run_host(o, args, dir);
    peak = std::max(peak, run.peak_rss);
    const std::string wrong = judge(run, e.blup, run_dir, o.max_file);
    ++done;
    ++outcomes[run.status == 0 ? "finished" : run.status == 2 ? "refused by the host" : run.status == 1 ? "stopped by the library" : "other"];
    if (!wrong.empty()) {
      ++failures;
      std::printf("case %ld (%s): %s\n  %s\n", k, e.name.c_str(), wrong.c_str(), what.c_str());
      std::istringstream in(run.output);
      std::string l;
      int shown = 0;
      while (std::getline(in, l) && shown < 12)
        if (l.find("Sanitizer") != std::string::npos || l.find("runtime error") != std::string::npos ||
            l.find("ERROR") != std::string::npos || l.find("#") == 4 || shown < 3) {
          std::printf("  | %s\n", l.substr(0, 200).c_str());
          ++shown;
        }
      if (!o.keep.empty()) {
        fs::create_directories(o.keep);
        fs::remove_all(o.keep / dir.filename());
        fs::copy(dir, o.keep / dir.filename(), fs::copy_options::recursive);
      }
    } else if (o.verbose) {
      std::printf("case %ld (%s): status %d: %s\n", k, e.name.c_str(), run.status, what.c_str());
    }
    std::fflush(stdout);
    fs::remove_all(dir);
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("kovarin-fuzz: seed %llu, %ld cases in %.1f s:", o.seed, done, took);
  for (const auto& [k, v] : outcomes) std::printf(" %s %ld,", k.c_str(), v);
  std::printf(" largest run %.0f MiB; %ld failed\n", static_cast<double>(peak) / (1 << 20), failures);
  if (own_work) fs::remove_all(work);
  return failures == 0 ? 0 : 1;
}
