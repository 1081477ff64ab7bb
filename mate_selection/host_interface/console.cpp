#include "mate_selection/host_interface/console.hpp"

#include <algorithm>

#include "runtime/fatal.hpp"
#include "runtime/files.hpp"

namespace kv {

namespace {

// The stops of the shared layers (the reader's tenth error, the allocation limit, files that
// cannot be read or written) record their reason in "ErrorMessage.txt" like the library's own
// stops. Installed when the library is loaded.
void record_reason(std::string_view reason) { write_error_message(reason); }

struct StopRecorderInstall {
  StopRecorderInstall() { set_stop_recorder(&record_reason); }
} stop_recorder_install;

}  // namespace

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
