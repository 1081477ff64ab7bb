#include "runtime/fatal.hpp"

#include <cstdio>
#include <cstdlib>

#include "runtime/files.hpp"
#include "runtime/free_format.hpp"

namespace kv {

void stop(std::string_view message) {
  std::fflush(stdout);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::_Exit(1);
}

void stop_silent() {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}

void write_error_message(const FreeRecord& record) { rewrite_record("ErrorMessage.txt", record.str()); }

void write_error_message(std::string_view reason) {
  FreeRecord r;
  r << reason;
  write_error_message(r);
}

void append_error_message(const FreeRecord& record) { append_record("ErrorMessage.txt", record.str()); }

void append_error_message(std::string_view reason) {
  FreeRecord r;
  r << reason;
  append_error_message(r);
}

void fatal(std::string_view reason) {
  write_error_message(reason);
  stop(reason);
}

namespace {
StopRecorder g_recorder = nullptr;
bool g_recording = false;
}  // namespace

void set_stop_recorder(StopRecorder recorder) { g_recorder = recorder; }

void layer_stop(std::string_view reason) {
  if (g_recorder && !g_recording) {
    g_recording = true;
    g_recorder(reason);
  }
  stop(reason);
}

}  // namespace kv
