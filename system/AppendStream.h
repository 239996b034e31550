// A file or FIFO that lines are appended to as they come, by a process that must neither stall
// nor die on it: a FIFO nobody reads yet is tried again at the next line, a reader that left
// is no signal that ends the process.
#pragma once

#include <cstdint>
#include <string>

namespace sys {

class AppendStream {
 public:
  enum class Result { Written, NoReader, Failed };

  explicit AppendStream(std::string path) : path(std::move(path)) {}
  ~AppendStream();
  AppendStream(const AppendStream&) = delete;
  AppendStream& operator=(const AppendStream&) = delete;

  /// Appends `line` in one write (opening the file, made when missing, at the first line).
  /// NoReader: a FIFO with no reader now, the line is not written; Failed with `reason`.
  Result Append(const std::string& line, std::string& reason);

 private:
  std::string path;
  intptr_t handle = -1;
};

}  // namespace sys
