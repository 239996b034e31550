// One finished file as a line of the event stream (/events=<path>): what an engine tails to
// load outputs again as they are made.
#pragma once

#include <cstdint>
#include <string>

#include "stats/RunReport.h"

/// The line's schema version (docs/events.schema.json).
inline constexpr int kFileEventVersion = 1;

/// `file` as one JSON object on one line (ending in "\n"): the report's fields of a file and
/// `time`, the moment it finished as UTC ("2027-01-04T08:15:30.125Z") from `unixMs`.
std::string FileEventLine(const FileReport& file, int64_t unixMs);

/// `unixMs` (milliseconds since 1970) as UTC in ISO 8601 with milliseconds.
std::string UtcTimeText(int64_t unixMs);
