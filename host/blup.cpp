// `kovarin-host blup`: one BLUP evaluation of "blup.tmp" by the quindrel library.
#include <cstdio>
#include <fstream>

#include "host/host.hpp"
#include "quindrel.h"

namespace host {

namespace {
constexpr int kNotExported = 4;  // exit status of the child when the export is missing
}

int cmd_blup(const std::vector<std::string>& args) {
  fs::path dir, work;
  std::string library;
  long long lines = 15;
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto value = [&](const char* opt) -> std::string {
      if (i + 1 >= args.size()) throw UsageError(std::string(opt) + " needs a value");
      return args[++i];
    };
    if (args[i] == "--workdir")
      work = value("--workdir");
    else if (args[i] == "--library")
      library = value("--library");
    else if (args[i] == "--lines") {
      if (!parse_int(value("--lines"), lines) || lines < 0) throw UsageError("--lines needs a count");
    } else if (!args[i].empty() && args[i][0] == '-')
      throw UsageError("unknown option " + args[i]);
    else if (dir.empty())
      dir = args[i];
    else
      throw UsageError("blup takes one directory");
  }
  if (dir.empty()) throw UsageError("blup needs the directory of a blup.tmp");
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw InputError(where(dir), "not a directory");
  if (!fs::exists(dir / "blup.tmp")) throw InputError(where(dir / "blup.tmp"), "no data file blup.tmp");
  fs::path lib = library_path(library, "libquindrel.so");
  if (!fs::exists(lib)) throw InputError(where(lib), "library not found (build it, or give --library)");
  if (!work.empty()) {
    fs::create_directories(work, ec);
    if (ec) throw InputError(where(work), "cannot create the work directory: " + ec.message());
    copy_input(dir / "blup.tmp", work / "blup.tmp");
  } else {
    work = dir;
  }
  work = fs::absolute(work);
  fs::current_path(work);
  std::printf("kovarin-host: evaluating %s\n", (work / "blup.tmp").c_str());

  bool ran = false;
  int rc = run_in_child([&] {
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
  });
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
      std::printf("kovarin-host: blup.out, %zu records:\n", all.size());
      std::size_t head = std::min<std::size_t>(all.size(), static_cast<std::size_t>(lines));
      for (std::size_t k = 0; k < head; ++k) std::printf("  %s\n", all[k].c_str());
      if (head + 3 < all.size()) std::printf("  ...\n");
      for (std::size_t k = std::max(head, all.size() >= 3 ? all.size() - 3 : 0); k < all.size(); ++k)
        std::printf("  %s\n", all[k].c_str());
      if (rc == 0 && all.size() == 1 && all[0] == " Error") {
        std::printf("kovarin-host: the evaluation failed (blup.out holds Error)\n");
        rc = 1;
      }
    }
  }
  return rc;
}

}  // namespace host
