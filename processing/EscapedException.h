// An exception that escapes a converter ends the process through the crash report, as any
// fault does; before that, the user is told which converter and which file it came from, so
// that file can be left out of the next run.
#pragma once

#include "log/Log.h"

/// From now on an exception nobody catches, thrown while the thread works for a converter, is
/// first one error of `log` naming the converter, the file and the exception's text, and the
/// crash report gives its text as the cause; then the process ends as before.
void InstallEscapedExceptionReport(RcLog& log);
/// No longer through `log` (the handler stays, and leaves such an exception to the one before).
void UninstallEscapedExceptionReport(RcLog& log);
