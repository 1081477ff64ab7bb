#include "mate_selection/host_interface/state/console.hpp"

#include <algorithm>
#include <string>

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

// The counts outlive DeAllocate_, the arrays do not: the pedigree and the candidate numbering
// are what every export reads first.
void require_data_set(std::string_view exportName) {
  const auto& c = common;
  if (c.seqsire.allocated() && c.seqdam.allocated() && c.mcand.allocated() && c.fcand.allocated()) return;
  fatal(std::string(exportName) +
        " was called without data: no data set is loaded (VB_to_For_data_ loads one, DeAllocate_ releases it) - "
        "Stopping now.");
}

void require_relationships(std::string_view exportName) {
  require_data_set(exportName);
  const auto& c = common;
  if (c.candNRM_MxF.allocated() && c.DenseNRM.allocated() && c.ix.allocated() && c.jx.allocated()) return;
  fatal(std::string(exportName) +
        " was called before CalcNRM_: the candidates' relationships of this data set do not exist yet - Stopping now.");
}

}  // namespace kv
