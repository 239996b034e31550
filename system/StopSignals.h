// Requests to stop the process from outside: SIGINT and SIGTERM on POSIX; Ctrl+C, Ctrl+Break
// and closing the console on Windows.
#pragma once

namespace sys {

/// The exit status of a process ended by such a request: 130 (SIGINT, Ctrl+C) or 143.
using StopHandler = void (*)(int status);

/// From now on such a request calls `handler` on a thread of its own (never inside a signal
/// handler, so it may take locks and touch files); the process then ends with the status. A
/// later call only replaces the handler.
void WatchStopSignals(StopHandler handler);
/// Back to the system's default (the request ends the process at once); the watching thread
/// ends.
void StopWatchingStopSignals();

}  // namespace sys
