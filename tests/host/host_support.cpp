#include "host/host_support.hpp"

#include <dlfcn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/test_support.hpp"

namespace hosttest {

fs::path build_dir() { return fs::path(KV_BUILD_DIR); }
fs::path example(const std::string& name) { return fs::path(KV_SOURCE_DIR) / "examples" / name; }

static std::string quote(const std::string& s) {
  std::string q(1, '\'');
  for (char c : s) {
    if (c == '\'')
      q.append("'\\''");
    else
      q.push_back(c);
  }
  q.push_back('\'');
  return q;
}

Result host(const std::vector<std::string>& args) {
  std::string cmd = quote((build_dir() / "kovarin-host").string());
  for (const auto& a : args) cmd.append(1, ' ').append(quote(a));
  cmd += " 2>&1";
  Result r;
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, got);
  int st = pclose(p);
  if (WIFEXITED(st))
    r.status = WEXITSTATUS(st);
  else if (WIFSIGNALED(st))
    r.status = 128 + WTERMSIG(st);
  return r;
}

static bool exports(const char* lib, const char* name) {
  void* h = dlopen((build_dir() / lib).c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!h) return false;
  bool found = dlsym(h, name) != nullptr;
  dlclose(h);
  return found;
}
bool kovarin_exports(const char* name) { return exports("libKovarin.so", name); }
bool quindrel_exports(const char* name) { return exports("libquindrel.so", name); }

std::vector<std::vector<std::string>> rows(const fs::path& p) {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(p, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::vector<std::string> f;
    std::string w;
    while (s >> w) f.push_back(w);
    if (!f.empty()) out.push_back(f);
  }
  return out;
}

std::map<std::string, std::string> settings(const fs::path& settingsFile) {
  std::map<std::string, std::string> s;
  for (const auto& row : rows(settingsFile))
    if (row[0][0] != '#') s[row[0]] = row[1];
  return s;
}

void copy_dir(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(from))
    if (e.is_regular_file()) fs::copy_file(e.path(), to / e.path().filename());
}

void replace_in(const fs::path& p, const std::string& from, const std::string& to) {
  std::string text = kvtest::slurp(p);
  auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " not in " << p;
  text.replace(at, from.size(), to);
  kvtest::write_file(p, text);
}

}  // namespace hosttest
