// Ending the process on a fatal condition. Nothing after a stop runs; the exit status is
// non-zero. Standard streams are flushed first.
#pragma once

#include <string_view>

namespace kv {

class FreeRecord;

// Stop message on standard error, then end the process (status 1).
[[noreturn]] void stop(std::string_view message);
// End the process without a message (status 1).
[[noreturn]] void stop_silent();

// Rewrites "ErrorMessage.txt" with one free-format record.
void write_error_message(const FreeRecord& record);
void write_error_message(std::string_view reason);
// Appends one free-format record to "ErrorMessage.txt".
void append_error_message(const FreeRecord& record);
void append_error_message(std::string_view reason);

// The usual fatal stop: "ErrorMessage.txt" rewritten with the reason, then the reason as
// stop message.
[[noreturn]] void fatal(std::string_view reason);

// Stops of the shared layers (the reader's tenth error, the allocation limit, files that
// cannot be read or written, the pedigree code) are the same in both libraries; what they
// write before the stop message belongs to the library that holds them. Each library installs
// its recorder when it is loaded; without one nothing is written first.
using StopRecorder = void (*)(std::string_view reason);
void set_stop_recorder(StopRecorder recorder);
// The recorder with the reason (once: a stop met while recording stops at once), then the
// reason as stop message.
[[noreturn]] void layer_stop(std::string_view reason);

}  // namespace kv
