// What the calling thread works on, as every layer sees it: one per-thread pointer to its
// innermost work (a converter's, inside it a file's), in place of a per-thread record in each
// layer. The crash handler names the work's converter and file from it (without the heap or a
// lock), the log keeps the file's header block and its captured lines in it, the statistics the
// file's place in their report, and the processing's scope of a converter call is one
// (processing/PluginCallScope), through which the host's per-file services reach the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sys {

/// A warning or an error logged while a file was in hand, as kept for its report.
struct WorkLine {
  int type;
  std::string text;
};

struct ThreadWork {
  ThreadWork() = default;
  ThreadWork(const ThreadWork&) = delete;
  ThreadWork& operator=(const ThreadWork&) = delete;
  virtual ~ThreadWork() = default;

  // The texts are not copied: they must stay valid and unchanged while the work is the thread's.
  const char* worker = nullptr;  // who works: a converter's name (NUL-terminated; null: nobody)
  const char* file = nullptr;    // the file in hand, `fileLength` bytes (null: none)
  size_t fileLength = 0;

  // The log's part (log/Log.h): the log whose file in hand this is (0: none), the header block
  // the thread's warnings and errors stand in (0: none named) and the file its header shows,
  // where those lines are also kept (null: nowhere).
  uint64_t logId = 0;
  uint64_t blockId = 0;
  std::string blockFile;
  std::vector<WorkLine>* lines = nullptr;

  /// Where the dependencies reported during the work stand in the statistics' report; a work
  /// begins with the position of the one it stands in.
  uint64_t reportPosition = 0;

  /// The work this one stands in, the thread's again when this one ends; null: none.
  ThreadWork* enclosing = nullptr;
};

/// Makes `work` the calling thread's, inside the one the thread had.
void BeginWork(ThreadWork& work);
/// Gives the calling thread back the work `work` stood in; `work` is the thread's.
void EndWork(ThreadWork& work);
/// The calling thread's innermost work; null when it has none.
ThreadWork* CurrentThreadWork();

/// A plain work of the calling thread for as long as the scope lives.
class WorkScope {
 public:
  WorkScope() { BeginWork(work); }
  ~WorkScope() { EndWork(work); }
  WorkScope(const WorkScope&) = delete;
  WorkScope& operator=(const WorkScope&) = delete;
  ThreadWork& Work() { return work; }

 private:
  ThreadWork work;
};

}  // namespace sys
