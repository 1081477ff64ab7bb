// `kovarin-host run`: the road of a main run, export by export, as the graphical host drives it.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "host/host.hpp"
#include "kovarin.h"

namespace host {

namespace {

using IntakeFn = void (*)(int*, int*, int*, float*, int*, int*, int*, float*, int*, int*, int*, kovarin_callback);
using ExportFn = void (*)(kovarin_callback);
using PlainFn = void (*)(void);

// "PlotFront " rows (row, rows in the table, gain, group coancestry) gathered into their table
// and shown as one, each row with its angle in the box that the table's two ends span: 0 at the
// maximum-gain end, 90 at the minimum-coancestry end. While the frontier is built each table
// follows one further point, whose target angle is 90 - k x FrontStepDeg for the k-th table.
struct FrontView {
  double step = 0;
  bool building = false;
  int tables = 0;
  std::vector<std::array<double, 2>> rows;  // gain, coancestry of rows 1, 2, ...

  void start(bool frontier, double frontStep) {
    building = frontier;
    step = frontStep;
    tables = 0;
    rows.clear();
  }
  // Takes a line of "ConsoleLine.txt"; false when it is not a "PlotFront " row.
  bool take(const std::string& line) {
    static const std::string tag = " PlotFront ";
    if (line.compare(0, tag.size(), tag) != 0) return false;
    std::vector<std::string> f = split_fields(line.substr(tag.size()));
    long long row = 0, n = 0;
    double g = 0, a = 0;
    if (f.size() < 4 || !parse_int(f[0], row) || !parse_int(f[1], n) || !parse_real(f[2], g) || !parse_real(f[3], a))
      return false;
    if (row == 1) rows.clear();
    if (row != static_cast<long long>(rows.size()) + 1) return true;  // a table seen in part
    rows.push_back({g, a});
    if (row == n) show();
    return true;
  }
  void show() {
    const std::size_t n = rows.size();
    if (building) {
      ++tables;
      std::printf("kovarin-host: frontier after point %d, target %.2f degrees: %zu rows\n", tables + 2,
                  90.0 - tables * step, n);
    } else {
      std::printf("kovarin-host: frontier as refined by the main run: %zu rows\n", n);
    }
    std::printf("  %5s %7s %12s %12s\n", "row", "angle", "gain", "coancestry");
    const double dG = rows[0][0] - rows[n - 1][0], dA = rows[0][1] - rows[n - 1][1];
    for (std::size_t k = 0; k < n; ++k) {
      const double g = (rows[k][0] - rows[n - 1][0]) / dG, a = (rows[0][1] - rows[k][1]) / dA;
      const double angle = k == 0 ? 0.0 : k + 1 == n ? 90.0 : std::atan2(a, g) * 57.29577951308232;
      std::printf("  %5zu %7.2f %12.6f %12.6f\n", k + 1, angle, rows[k][0], rows[k][1]);
    }
    rows.clear();
  }
};

// What a road shares with the console callback, which takes no arguments, and with the threads
// that show "Console.txt" and send the stop request. The road owns it; the callback reaches it
// through g_road, which points to it while the road runs.
struct RoadShared {
  std::mutex out;              // standard output of the callback, the log watch and the stop timer
  std::atomic<long> lines{0};  // console lines received through the callback
  FrontView front;
};
RoadShared* g_road = nullptr;

// Console-line mode: the library has rewritten "ConsoleLine.txt" and closed it.
void console_callback() {
  RoadShared& road = *g_road;
  std::ifstream in("ConsoleLine.txt", std::ios::binary);
  std::string line, all;
  while (std::getline(in, line)) {
    if (!all.empty()) all += '\n';
    all += trim_right(line);
  }
  std::lock_guard<std::mutex> lock(road.out);
  ++road.lines;
  if (road.front.take(all)) return;
  std::printf("%s\n", all.c_str());
  std::fflush(stdout);
}

// Shows the complete lines "Console.txt" gained since the last look.
struct ConsoleLog {
  std::uintmax_t offset = 0;
  void show() {
    std::error_code ec;
    auto size = fs::file_size("Console.txt", ec);
    if (ec) return;
    if (size < offset) offset = 0;  // a new file
    if (size == offset) return;
    std::ifstream in("Console.txt", std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string chunk(static_cast<std::size_t>(size - offset), '\0');
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    chunk.resize(static_cast<std::size_t>(in.gcount()));
    auto end = chunk.rfind('\n');
    if (end == std::string::npos) return;  // a line still being written
    std::size_t pos = 0;
    while (pos <= end) {
      std::size_t nl = chunk.find('\n', pos);
      std::printf("%s\n", trim_right(chunk.substr(pos, nl - pos)).c_str());
      pos = nl + 1;
    }
    offset += end + 1;
    std::fflush(stdout);
  }
};

// Shows new "Console.txt" lines twice a second while an export runs, and the rest at its end;
// `out` guards standard output.
class ConsoleWatch {
 public:
  ConsoleWatch(ConsoleLog& log, std::mutex& out) : log_(log), out_(out), thread_([this] { loop(); }) {}
  ~ConsoleWatch() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
    std::lock_guard<std::mutex> out(out_);
    log_.show();
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> lock(m_);
    while (!cv_.wait_for(lock, std::chrono::milliseconds(500), [this] { return done_; })) {
      std::lock_guard<std::mutex> out(out_);
      log_.show();
    }
  }
  ConsoleLog& log_;
  std::mutex& out_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// Writes "Update.txt" with the current settings and a stop request, then "GUIflag", once the
// given seconds have passed, unless cancelled first; `out` guards standard output.
class StopTimer {
 public:
  StopTimer(const DataSet& ds, double seconds, std::mutex& out) : ds_(ds), seconds_(seconds), out_(out) {
    thread_ = std::thread([this] { wait(); });
  }
  ~StopTimer() {
    {
      std::lock_guard<std::mutex> lock(m_);
      cancelled_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  bool sent() const { return sent_; }

 private:
  void wait() {
    std::unique_lock<std::mutex> lock(m_);
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds_);
    if (cv_.wait_until(lock, until, [this] { return cancelled_; })) return;
    write_text("Update.txt", update_file_text(ds_, false, true));
    write_text("GUIflag", "");
    sent_ = true;
    std::lock_guard<std::mutex> out(out_);
    std::printf("kovarin-host: stop requested after %.1f s (Update.txt and GUIflag written)\n", seconds_);
    std::fflush(stdout);
  }
  const DataSet& ds_;
  double seconds_;
  std::mutex& out_;
  std::mutex m_;
  std::condition_variable cv_;
  bool cancelled_ = false;
  std::atomic<bool> sent_{false};
  std::thread thread_;
};

struct RunOptions {
  fs::path dataset;
  fs::path workdir;
  std::string library;
  bool consoleLine = false;
  int verbosity = -1;
  double stopAfter = -1.0;
  std::string last;  // last export of the road before DeAllocate_
};

const char* const kRoad[] = {"VB_to_For_data_", "CalcNRM_", "GetSibGroups_", "Frontier_", "EvolAlgKVcall_"};

// Files the exports write as their results. An earlier run in the same work directory leaves
// them behind; they are removed before the road so that whatever is there afterwards, and
// whatever the host shows, comes from this call. The console files stay: the library clears
// the one of its mode at intake and keeps "Console.txt" in console-line mode.
const char* const kResultFiles[] = {"ErrorMessage.txt", "CandNRM_MxF.txt",   "FixedResults.txt",  "OutSummary.txt",
                                    "OutSireUse.txt",   "OutGroups.txt",     "OutMatingsDLL.txt", "OutMarkers.txt",
                                    "HistTraitData.txt", "HistMarkerData.txt"};

// What the child process that runs the road tells the host about the main run; kept in memory
// shared across the fork.
struct MainRunState {
  int started = 0;
  int returned = 0;
};

RunOptions parse_run(const std::vector<std::string>& a) {
  RunOptions o;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto value = [&](const char* opt) -> std::string {
      if (i + 1 >= a.size()) throw UsageError(std::string(opt) + " needs a value");
      return a[++i];
    };
    if (a[i] == "--workdir")
      o.workdir = value("--workdir");
    else if (a[i] == "--library")
      o.library = value("--library");
    else if (a[i] == "--console-line")
      o.consoleLine = true;
    else if (a[i] == "--verbosity") {
      long long v;
      if (!parse_int(value("--verbosity"), v) || v < 0 || v > 100) throw UsageError("--verbosity needs a number 0..100");
      o.verbosity = static_cast<int>(v);
    } else if (a[i] == "--stop-after") {
      double v;
      if (!parse_real(value("--stop-after"), v) || v < 0) throw UsageError("--stop-after needs seconds (0 or more)");
      o.stopAfter = v;
    } else if (a[i] == "--last") {
      o.last = value("--last");
      bool known = false;
      for (const char* e : kRoad) known = known || o.last == e;
      if (!known) throw UsageError("--last names one of VB_to_For_data_, CalcNRM_, GetSibGroups_, Frontier_, EvolAlgKVcall_");
    } else if (!a[i].empty() && a[i][0] == '-')
      throw UsageError("unknown option " + a[i]);
    else if (o.dataset.empty())
      o.dataset = a[i];
    else
      throw UsageError("one data set only");
  }
  if (o.dataset.empty()) throw UsageError("run needs a data set directory");
  return o;
}

// The first `limit` lines of a report file (all when `limit` is 0), indented; nothing when the
// file is not there.
void show_report(const fs::path& file, std::size_t limit) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(trim_right(line));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  const std::size_t shown = limit == 0 ? lines.size() : std::min(limit, lines.size());
  if (shown == lines.size())
    std::printf("kovarin-host: %s:\n", file.filename().c_str());
  else
    std::printf("kovarin-host: %s, first %zu of %zu lines:\n", file.filename().c_str(), shown, lines.size());
  for (std::size_t k = 0; k < shown; ++k) std::printf("  %s\n", lines[k].c_str());
}

// The road in the child process: the exports in the order a host must keep, each timed, with
// the console lines and the "Console.txt" lines they write shown as they come.
class Road {
 public:
  Road(const RunOptions& o, const DataSet& ds, HostArrays& h, const fs::path& lib, MainRunState& mainRun)
      : o_(o), ds_(ds), h_(h), lib_(lib), mainRun_(mainRun) {
    g_road = &shared_;
  }
  ~Road() { g_road = nullptr; }
  Road(const Road&) = delete;
  Road& operator=(const Road&) = delete;

  int run() {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    handle_ = open_library(lib_);
    std::printf("kovarin-host: loaded %s\n", lib_.c_str());
    void* sym = find_export(handle_, "VB_to_For_data_");
    if (!skip_missing("VB_to_For_data_", sym)) call_intake(sym);
    bool pastLast = o_.last == "VB_to_For_data_";  // the export named by --last has had its turn
    // The exports after the intake, each with what it needs before it.
    struct Step {
      const char* name;
      const char* needs;
    };
    const Step steps[] = {{"CalcNRM_", "VB_to_For_data_"},
                          {"GetSibGroups_", "CalcNRM_"},
                          {"Frontier_", "CalcNRM_"},
                          {"EvolAlgKVcall_", "Frontier_"}};
    for (const Step& s : steps) {
      if (pastLast) break;
      pastLast = o_.last == s.name;
      sym = find_export(handle_, s.name);
      if (skip_missing(s.name, sym) || needs(s.name, s.needs)) continue;
      call_export(s.name, sym);
    }
    sym = find_export(handle_, "DeAllocate_");
    if (!skip_missing("DeAllocate_", sym)) call_release(sym);
    if (o_.consoleLine) std::printf("kovarin-host: %ld console lines received through the callback\n", shared_.lines.load());
    return 0;
  }

 private:
  bool skip_missing(const char* name, void* sym) const {
    if (!sym) std::printf("kovarin-host: %s is not exported by %s yet; skipped\n", name, lib_.filename().c_str());
    return sym == nullptr;
  }
  bool needs(const char* name, const char* before) const {
    if (done_.count(before)) return false;
    std::printf("kovarin-host: %s skipped: it needs %s first\n", name, before);
    return true;
  }

  void call_intake(void* sym) {
    std::printf("kovarin-host: calling VB_to_For_data_ (%d animals, %d candidates: %d male, %d female; %d traits, %zu markers)\n",
                ds_.nAnimals, ds_.nCands, ds_.nMaleCands, ds_.nFemaleCands, ds_.nTraits, ds_.markers.size());
    if (o_.consoleLine) {
      // console-line mode keeps an existing "Console.txt": show only what this run adds
      std::error_code ec;
      auto size = fs::file_size("Console.txt", ec);
      log_.offset = ec ? 0 : size;
    } else {
      log_.offset = 0;  // the intake starts a new "Console.txt"
    }
    int consoleFlag = o_.consoleLine ? 1 : 0;
    Stopwatch sw;
    {
      ConsoleWatch watch(log_, shared_.out);
      reinterpret_cast<IntakeFn>(sym)(&h_.nIntSet, h_.IntSet.data(), &h_.nRealSet, h_.RealSet.data(), &h_.nIData,
                                      h_.IData.data(), &h_.nRData, h_.RData.data(), &h_.nNameCodes, h_.NameCodes.data(),
                                      &consoleFlag, console_callback);
      sw.stop();
    }
    std::printf("%s\n", timing_line("VB_to_For_data_", sw).c_str());
    done_.insert("VB_to_For_data_");
  }

  void call_export(const char* name, void* sym) {
    std::printf("kovarin-host: calling %s\n", name);
    shared_.front.start(std::strcmp(name, "Frontier_") == 0, ds_.real("FrontStepDeg"));
    Stopwatch sw;
    {
      ConsoleWatch watch(log_, shared_.out);
      std::unique_ptr<StopTimer> timer;
      const bool mainRun = std::strcmp(name, "EvolAlgKVcall_") == 0;
      if (mainRun && o_.stopAfter >= 0) timer = std::make_unique<StopTimer>(ds_, o_.stopAfter, shared_.out);
      if (mainRun) mainRun_.started = 1;
      reinterpret_cast<ExportFn>(sym)(console_callback);
      sw.stop();
      if (mainRun) mainRun_.returned = 1;
    }
    std::printf("%s\n", timing_line(name, sw).c_str());
    done_.insert(name);
  }

  void call_release(void* sym) {
    std::printf("kovarin-host: calling DeAllocate_\n");
    Stopwatch sw;
    reinterpret_cast<PlainFn>(sym)();
    std::printf("%s\n", timing_line("DeAllocate_", sw).c_str());
  }

  const RunOptions& o_;
  const DataSet& ds_;
  HostArrays& h_;
  const fs::path& lib_;
  MainRunState& mainRun_;
  RoadShared shared_;
  ConsoleLog log_;
  std::set<std::string> done_;
  void* handle_ = nullptr;
};

}  // namespace

int cmd_run(const std::vector<std::string>& args) {
  RunOptions o = parse_run(args);
  DataSet ds = read_dataset(o.dataset);
  if (o.verbosity >= 0) ds.integer("Verbosity") = o.verbosity;
  if (o.consoleLine && o.stopAfter < 0) {
    o.stopAfter = 10.0;
    std::printf("kovarin-host: console-line mode: a main run ends only on request; stopping it after %.0f s\n", o.stopAfter);
  }
  HostArrays h = build_arrays(ds);
  ds.drop_animal_data();
  fs::path lib = library_path(o.library, "libKovarin.so");
  if (!fs::exists(lib)) throw InputError(where(lib), "library not found (build it, or give --library)");

  const fs::path work = work_directory(o.workdir, "kovarin-run-");
  std::set<std::string> inputs;
  for (const auto& f : ds.libraryFiles) {
    copy_input(ds.dir / f, work / f);
    inputs.insert(f);
  }
  for (const char* f : kResultFiles) {
    if (inputs.count(f)) continue;
    std::error_code ec;
    fs::remove(work / f, ec);
    if (ec) throw std::runtime_error("cannot remove " + (work / f).string() + ", left by an earlier run: " + ec.message());
  }
  std::printf("kovarin-host: data set %s, working in %s\n", o.dataset.c_str(), work.c_str());
  fs::current_path(work);

  void* shared = mmap(nullptr, sizeof(MainRunState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) throw std::runtime_error(std::string("cannot map shared memory: ") + std::strerror(errno));
  MainRunState* told = new (shared) MainRunState;
  int rc = run_in_child([&] { return Road(o, ds, h, lib, *told).run(); });
  const MainRunState mainRun = *told;
  munmap(shared, sizeof(MainRunState));
  if (rc != 0) {
    std::printf("kovarin-host: the run ended with exit status %d\n", rc);
    if (fs::exists("ErrorMessage.txt")) {
      std::ifstream in("ErrorMessage.txt", std::ios::binary);
      std::string line;
      while (std::getline(in, line)) std::printf("  ErrorMessage.txt: %s\n", trim_right(line).c_str());
    }
  }
  std::printf("kovarin-host: files in %s:\n", work.c_str());
  for (const auto& [name, size] : list_files(work))
    std::printf("  %-22s %12ju bytes%s\n", name.c_str(), size, inputs.count(name) ? "  (input)" : "");
  // The plan the main run of this call left: its summary and the first mating rows. A main
  // run that did not return leaves no plan to show.
  if (mainRun.returned) {
    show_report(work / "OutSummary.txt", 0);
    show_report(work / "OutMatingsDLL.txt", 12);
  } else if (mainRun.started) {
    std::printf("kovarin-host: the main run did not return: no plan to show\n");
  }
  return rc;
}

int cmd_request(const std::vector<std::string>& args) {
  fs::path dataset, work;
  bool stop = false, print = false;
  for (const auto& a : args) {
    if (a == "--stop")
      stop = true;
    else if (a == "--print")
      print = true;
    else if (!a.empty() && a[0] == '-')
      throw UsageError("unknown option " + a);
    else if (dataset.empty())
      dataset = a;
    else if (work.empty())
      work = a;
    else
      throw UsageError("request takes a data set and a work directory");
  }
  if (work.empty()) throw UsageError("request needs a data set and the work directory of a run");
  if (!stop && !print) throw UsageError("request needs --stop or --print");
  DataSet ds = read_dataset(dataset);
  std::error_code ec;
  if (!fs::is_directory(work, ec)) throw InputError(where(work), "not a directory");
  write_text(work / "Update.txt", update_file_text(ds, print, stop));
  write_text(work / "GUIflag", "");
  std::printf("kovarin-host: Update.txt and GUIflag written in %s\n", work.c_str());
  return 0;
}

}  // namespace host
