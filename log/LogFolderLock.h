// One run at a time writes the log and statistics files of a folder: two runs started from the
// same install would delete and recreate each other's files and tear their lines.
#pragma once

#include <string>

#include "IRCLog.h"

/// Takes the lock of `folder`'s log files for the rest of the process: a lock on the install's
/// settings file rc.ini there, which every run has and reads only, so no file is added. While
/// another process holds it, says so through `log` and waits. Without rc.ini (unit tests) there
/// is nothing to lock; another failure is a message, and the run goes on without the lock.
/// Taking it again in the same process is a no-op.
void LockLogFolder(IRCLog& log, const std::string& folder);

/// Lets every lock taken by LockLogFolder go: for a process that hands its folder to a new run
/// of itself and waits for it (the new run would wait for the lock).
void UnlockLogFolders();
