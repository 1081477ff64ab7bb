// Helpers of the host: text fields, numbers, files, timing, child processes, library loading.
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/host.hpp"

namespace host {

std::string trim_right(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n' || s.back() == '\t'))
    s.pop_back();
  return s;
}

std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t i = 0, n = line.size();
  while (i < n) {
    while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= n) break;
    std::size_t j = i;
    while (j < n && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    out.emplace_back(line, i, j - i);
    i = j;
  }
  return out;
}

bool parse_int(const std::string& s, long long& v) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long x = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || end != s.c_str() + s.size()) return false;
  v = x;
  return true;
}

bool parse_real(const std::string& s, double& v) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  double x = std::strtod(s.c_str(), &end);
  if (errno == ERANGE || end != s.c_str() + s.size() || !std::isfinite(x)) return false;
  v = x;
  return true;
}

std::string real_text(double v) {
  float f = static_cast<float>(v);
  char buf[64];
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(f));
    if (std::strtof(buf, nullptr) == f) break;
  }
  std::string s = buf;
  // keep a decimal point so the value reads as a real everywhere
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

fs::path work_directory(const fs::path& given, const char* prefix) {
  fs::path work = given;
  if (work.empty()) {
    std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary directory");
    work = tmpl;
  } else {
    std::error_code ec;
    fs::create_directories(work, ec);
    if (ec) throw InputError(where(work), "cannot create the work directory: " + ec.message());
  }
  return fs::absolute(work);
}

void copy_input(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::exists(to, ec) && fs::equivalent(from, to, ec)) return;  // working in the data set itself
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) throw InputError(where(from), "cannot copy to " + to.string() + ": " + ec.message());
}

void write_text(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::vector<std::pair<std::string, std::uintmax_t>> list_files(const fs::path& dir) {
  std::vector<std::pair<std::string, std::uintmax_t>> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (!e.is_regular_file(ec)) continue;
    out.emplace_back(e.path().filename().string(), e.file_size(ec));
  }
  std::sort(out.begin(), out.end());
  return out;
}

namespace {
volatile sig_atomic_t g_child = 0;
// An interrupt or termination of the host ends the library's process too.
void forward_signal(int sig) {
  if (g_child > 0) kill(static_cast<pid_t>(g_child), sig);
}
}  // namespace

int run_in_child(const std::function<int()>& fn) {
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
  if (pid == 0) {
    int rc = 1;
    try {
      rc = fn();
    } catch (const InputError& e) {
      std::fprintf(stderr, "kovarin-host: %s\n", e.what());
      rc = 2;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kovarin-host: %s\n", e.what());
      rc = 3;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(rc);
  }
  g_child = pid;
  struct sigaction sa {}, oldInt {}, oldTerm {};
  sa.sa_handler = forward_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &oldInt);
  sigaction(SIGTERM, &sa, &oldTerm);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  g_child = 0;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 3;
}

// ---- libraries ---------------------------------------------------------------------------

static fs::path program_dir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path();
  return self.parent_path();
}

fs::path library_path(const std::string& option, const char* fileName) {
  fs::path p;
  if (option.empty()) {
    p = program_dir() / fileName;
  } else {
    p = fs::absolute(option);
    std::error_code ec;
    if (fs::is_directory(p, ec)) p /= fileName;
  }
  return fs::absolute(p);
}

void* open_library(const fs::path& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = dlerror();
    throw std::runtime_error("cannot load " + path.string() + ": " + (e ? e : "unknown error"));
  }
  return h;
}

void* find_export(void* handle, const char* name) {
  dlerror();
  void* sym = dlsym(handle, name);
  return sym;
}

// ---- measurement -------------------------------------------------------------------------

static double now_wall() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
static double now_cpu() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec * 1e-6;
}

Stopwatch::Stopwatch() : wall0(now_wall()), cpu0(now_cpu()) {}
double Stopwatch::wall() const { return now_wall() - wall0; }
double Stopwatch::cpu() const { return now_cpu() - cpu0; }

double peak_memory_mib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024.0;
}

std::string timing_line(const std::string& exportName, const Stopwatch& sw) { return sw.line(exportName); }

void Stopwatch::stop() {
  wallTaken = wall();
  cpuTaken = cpu();
  stopped = true;
}

std::string Stopwatch::line(const std::string& exportName) const {
  char buf[256];
  std::snprintf(buf, sizeof buf, "kovarin-host: %s returned after %.3f s wall, %.3f s CPU; peak memory %.1f MiB",
                exportName.c_str(), stopped ? wallTaken : wall(), stopped ? cpuTaken : cpu(), peak_memory_mib());
  return buf;
}

}  // namespace host
