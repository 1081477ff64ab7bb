#include "mate_selection/host_interface/console.hpp"

#include <algorithm>

#include "runtime/files.hpp"

namespace kv {

void consoleline(std::string_view line, ConsoleCallback cb) {
  std::string record;
  record.reserve(line.size() + 1);
  record.push_back(' ');
  record.append(line);
  if (common.ConsoleLineMode) {
    rewrite_record("ConsoleLine.txt", record);
    if (cb) cb();
    return;
  }
  if (line.size() >= 4 && (line.substr(0, 4) == "Plot" || line.substr(0, 4) == "Late")) return;
  append_record("Console.txt", record);
}

void set_msgline(std::string_view s) { common.MsgLine.set(s); }

void send_msgline(ConsoleCallback cb) { consoleline(common.MsgLine.view(), cb); }

void console_append(const FreeRecord& r) { append_record("Console.txt", r.str()); }

void console_append_msgline() {
  FreeRecord r;
  r << common.MsgLine;
  console_append(r);
}

void console_append_fixed(const FixedRecord& r) { append_record("Console.txt", r.str()); }

}  // namespace kv
