// Where a faulty call into the host (a null text or pointer given by a plug-in) is reported.
// The layers that receive such calls (settings, ini files, the log, the option keys, the
// registry) sit below the part that knows which converter and file a thread works for, so they
// report through this one hook, which the host sets at start-up.
#pragma once

using BadCallReporter = void (*)(const char* problem);

/// From now on ReportBadCall goes to `reporter` (null: calls are ignored silently).
void SetBadCallReporter(BadCallReporter reporter);
/// The reporter set last; null when none.
BadCallReporter CurrentBadCallReporter();
/// Tells the reporter of one faulty call; `problem` names the call and what was done instead.
void ReportBadCall(const char* problem);
