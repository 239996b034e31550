// Writes a crash report named after the application when the process dies of a fault or an
// abort (an uncaught exception included), then lets the process end by that signal.
#pragma once

class CrashHandler {
 public:
  /// Keeps `name` (null: "Application"; cut to 127 characters) for the report "<name>.dmp",
  /// written in the working directory at the time of the crash, and installs the handler.
  /// Installing again replaces the name and the handler; nothing earlier is chained to.
  explicit CrashHandler(const char* name);

  /// Gives the calling thread (a worker) its own alternate stack, so a stack overflow there is
  /// reported too. The main thread has one from the constructor.
  static void PrepareThread();
};
