// Helpers of the run tests: console records as the channel writes them, and a stand-in host
// whose callback sees every console-line mode line as it is sent.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace kvtest {

// Console record of a line composed in the 2048-character message line (free-format
// compositions start with a blank themselves).
inline std::string msg_record(const std::string& text) {
  std::string s = text;
  s.resize(2048, ' ');
  return " " + s;
}

// Console-line mode host: every line the library sends is kept (without the record's leading
// blank and trailing blanks), and `on_line` may act on it (drop files, look at the state).
struct LineHost {
  std::vector<std::string> lines;
  std::function<void(const std::string&)> on_line;
  static LineHost*& current() {
    static LineHost* h = nullptr;
    return h;
  }
  static void callback() {
    LineHost* h = current();
    const auto r = records("ConsoleLine.txt");
    std::string line = r.empty() ? std::string() : r[0].substr(r[0].empty() ? 0 : 1);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    h->lines.push_back(line);
    if (h->on_line) h->on_line(line);
  }
  LineHost() { current() = this; }
  ~LineHost() { current() = nullptr; }
  // Lines that begin with the text.
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& l : lines) n += l.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  bool has(const std::string& line) const {
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  }
};

}  // namespace kvtest
