// The console channel: every progress line, warning and plot record passes through
// consoleline. In console-line mode the line replaces "ConsoleLine.txt" and the host's callback
// is called after the file is closed; otherwise it is appended to "Console.txt", except lines
// beginning "Plot" or "Late".
#pragma once

#include <string_view>

#include "mate_selection/host_interface/state/commonbits.hpp"
#include "runtime/fixed_format.hpp"
#include "runtime/free_format.hpp"

namespace kv {

void consoleline(std::string_view line, ConsoleCallback cb);

// Fills MsgLine from its first character, padded with blanks (cut at 2048).
void set_msgline(std::string_view s);
inline void set_msgline(const FreeRecord& r) { set_msgline(r.str()); }
inline void set_msgline(const FixedRecord& r) { set_msgline(r.str()); }
// Composes MsgLine and sends all 2048 characters.
void send_msgline(ConsoleCallback cb);
inline void send_line(const FreeRecord& r, ConsoleCallback cb) {
  set_msgline(r);
  send_msgline(cb);
}
inline void send_line(const FixedRecord& r, ConsoleCallback cb) {
  set_msgline(r);
  send_msgline(cb);
}

// Direct appends to "Console.txt", in either mode, without the filter and without callback.
void console_append(const FreeRecord& r);
// Appends the whole 2048-character MsgLine as one free-format record.
void console_append_msgline();
// Appends a fixed-column record as it is.
void console_append_fixed(const FixedRecord& r);

// Guards of the exports that work on a data set: a fatal stop naming the export when no data
// set is loaded (before the first intake, or after DeAllocate_), or, for the optimiser's
// exports, when CalcNRM_ has not made the candidates' relationships yet.
void require_data_set(std::string_view exportName);
void require_relationships(std::string_view exportName);

}  // namespace kv
