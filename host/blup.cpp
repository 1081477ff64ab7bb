// `kovarin-host blup`: one BLUP evaluation of "blup.tmp" by the quindrel library.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/host.hpp"
#include "quindrel.h"

namespace host {

namespace {
constexpr int kNotExported = 4;  // exit status of the child when the export is missing

// The first and the last `ends` lines of a part of "blup.out" (all of them when `ends` is 0 or
// when no more than one line would be left out), indented.
void show_line(const std::string& l) { std::printf(l.empty() ? "\n" : "  %s\n", l.c_str()); }
void show_ends(const std::vector<std::string>& lines, std::size_t ends, const char* unit) {
  if (ends == 0 || lines.size() <= 2 * ends + 1) {
    for (const auto& l : lines) show_line(l);
    return;
  }
  for (std::size_t k = 0; k < ends; ++k) show_line(lines[k]);
  std::printf("  ... (%zu more %s)\n", lines.size() - 2 * ends, unit);
  for (std::size_t k = lines.size() - ends; k < lines.size(); ++k) show_line(lines[k]);
}

std::string part_title(const char* what, std::size_t n, const char* unit, std::size_t ends) {
  std::string t = std::string("kovarin-host: ") + what + ", " + std::to_string(n) + " " + unit;
  if (ends != 0 && n > 2 * ends + 1) t += ", the first and the last " + std::to_string(ends);
  return t + ":";
}

// "blup.out": the solutions of the mean, the class effects and the covariates, then the table
// of animals (breeding value, inbreeding coefficient, phenotype) under its header record, then
// the mean squared error. The inbreeding-only listing has a blank record before the table and
// nothing after it.
void show_blup_out(const std::vector<std::string>& all, std::size_t ends) {
  std::size_t head = 0;
  while (head < all.size() && all[head].find("BLUP EBV") == std::string::npos) ++head;
  if (head == all.size()) {  // no table: "Error", or a file cut short
    show_ends(all, ends, "records");
    return;
  }
  std::vector<std::string> fixed(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(head));
  while (!fixed.empty() && fixed.back().empty()) fixed.pop_back();
  std::size_t end = head + 1;
  while (end < all.size() && !all[end].empty()) ++end;
  std::vector<std::string> animals(all.begin() + static_cast<std::ptrdiff_t>(head + 1), all.begin() + static_cast<std::ptrdiff_t>(end));
  std::vector<std::string> rest;
  for (std::size_t k = end; k < all.size(); ++k)
    if (!all[k].empty()) rest.push_back(all[k]);

  if (!fixed.empty()) {
    std::printf("%s\n", part_title("solutions of the fixed effects and covariates", fixed.size(), "lines", ends).c_str());
    show_ends(fixed, ends, "lines");
  }
  std::printf("%s\n", part_title(rest.empty() ? "inbreeding coefficients" : "breeding values", animals.size(), "animals", ends).c_str());
  std::printf("  %s\n", all[head].c_str());
  show_ends(animals, ends, "animals");
  for (const auto& l : rest) std::printf("  %s\n", l.c_str());
}

struct BlupOptions {
  fs::path dir, work;
  std::string library;
  long long lines = 10;
};

BlupOptions parse_blup(const std::vector<std::string>& args) {
  BlupOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto value = [&](const char* opt) -> std::string {
      if (i + 1 >= args.size()) throw UsageError(std::string(opt) + " needs a value");
      return args[++i];
    };
    if (args[i] == "--workdir")
      o.work = value("--workdir");
    else if (args[i] == "--library")
      o.library = value("--library");
    else if (args[i] == "--lines") {
      if (!parse_int(value("--lines"), o.lines) || o.lines < 0) throw UsageError("--lines needs a count");
    } else if (!args[i].empty() && args[i][0] == '-')
      throw UsageError("unknown option " + args[i]);
    else if (o.dir.empty())
      o.dir = args[i];
    else
      throw UsageError("blup takes one directory");
  }
  if (o.dir.empty()) throw UsageError("blup needs the directory of a blup.tmp");
  return o;
}

// The export in the child process; kNotExported when the library does not have it.
int call_quindrel(const fs::path& lib) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  void* handle = open_library(lib);
  void* sym = find_export(handle, "quindrel");
  if (!sym) {
    std::printf("kovarin-host: quindrel is not exported by %s yet; skipped\n", lib.filename().c_str());
    return kNotExported;
  }
  std::printf("kovarin-host: calling quindrel\n");
  Stopwatch sw;
  reinterpret_cast<void (*)(void)>(sym)();
  sw.stop();
  std::printf("%s\n", timing_line("quindrel", sw).c_str());
  return 0;
}

}  // namespace

int cmd_blup(const std::vector<std::string>& args) {
  BlupOptions o = parse_blup(args);
  const fs::path& dir = o.dir;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw InputError(where(dir), "not a directory");
  if (!fs::exists(dir / "blup.tmp")) throw InputError(where(dir / "blup.tmp"), "no data file blup.tmp");
  fs::path lib = library_path(o.library, "libquindrel.so");
  if (!fs::exists(lib)) throw InputError(where(lib), "library not found (build it, or give --library)");
  // The evaluation writes "blup.out" beside its data file: into a copy, never into DIR unless
  // --workdir names it.
  const fs::path work = work_directory(o.work, "kovarin-blup-");
  copy_input(dir / "blup.tmp", work / "blup.tmp");
  // A result of an earlier evaluation is never shown as this one's.
  fs::remove(work / "blup.out", ec);
  if (ec) throw std::runtime_error("cannot remove " + (work / "blup.out").string() + ", left by an earlier evaluation: " + ec.message());
  std::printf("kovarin-host: data file %s, working in %s\n", (dir / "blup.tmp").c_str(), work.c_str());
  fs::current_path(work);

  bool ran = false;
  int rc = run_in_child([&] { return call_quindrel(lib); });
  if (rc == kNotExported)
    rc = 0;
  else
    ran = true;
  if (rc != 0) std::printf("kovarin-host: the evaluation ended with exit status %d\n", rc);
  if (ran || rc != 0) {
    std::ifstream in("blup.out", std::ios::binary);
    if (!in) {
      std::printf("kovarin-host: no blup.out was written\n");
    } else {
      std::vector<std::string> all;
      std::string line;
      while (std::getline(in, line)) all.push_back(trim_right(line));
      std::printf("kovarin-host: %s, %zu records\n", (work / "blup.out").c_str(), all.size());
      show_blup_out(all, static_cast<std::size_t>(o.lines));
      if (rc == 0 && all.size() == 1 && all[0] == " Error") {
        std::printf("kovarin-host: the evaluation failed (blup.out holds Error)\n");
        rc = 1;
      }
    }
  }
  return rc;
}

}  // namespace host
