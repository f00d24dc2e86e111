#pragma once

#include <sys/types.h>

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::platform {

// How one of the child's standard streams starts.
struct ChildStream {
  enum class Kind { inherited, nothing, descriptor };
  Kind kind = Kind::inherited;
  int fd = -1;  // for `descriptor`: one of this process's, which becomes the child's stream
  [[nodiscard]] static ChildStream inherited() { return {}; }
  // /dev/null: at end for reading, swallowing what is written.
  [[nodiscard]] static ChildStream nothing() { return {Kind::nothing, -1}; }
  [[nodiscard]] static ChildStream from(int fd) { return {Kind::descriptor, fd}; }
};

// A program to start as a child process. Every child starts with the default handling of every signal and
// none blocked, whatever the starting thread holds or ignores (a host that ignores SIGPIPE would otherwise
// hand that on to everything it starts).
struct ChildStart {
  std::string program;                 // a path, or with `search_path` a name looked up on PATH
  std::vector<std::string> arguments;  // after the program's own name
  bool search_path = false;
  std::array<ChildStream, 3> streams;  // standard input, output and error
  // Only the standard streams go along: no descriptor of this process (sockets, the database) reaches it.
  bool close_others = true;
  // A session of its own: the child is nobody's job, so a hang-up to this process's session passes it by.
  bool new_session = false;
  // Its environment; none means this process's own.
  std::optional<std::vector<std::string>> environment;
};

// Why a child did not start: the error number of the step that failed, and the step.
struct ChildStartFailure {
  int error = 0;
  std::string step;
  // "<step>: <the system's words>".
  [[nodiscard]] std::string text() const;
};

// Starts the child, every step checked: its process id, or the step that failed. A program that cannot be
// run (missing, not executable) fails here too, never as a child that exits at once.
[[nodiscard]] std::expected<pid_t, ChildStartFailure> start_child(const ChildStart& start);

}  // namespace tarvo::platform
