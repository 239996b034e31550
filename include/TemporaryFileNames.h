// The one pattern of temporary files next to an output: "<output file name>.~<tag>.tmp", where
// <tag> holds no dot and keeps concurrent writers apart. A converter that writes an output
// through a temporary file names it so and renames it over the output when complete. The
// compiler deletes every file of the pattern left beside an output (by a crash, a kill or a
// stop) before that output is converted again, and those of the files in flight when a run is
// stopped by SIGINT or SIGTERM.
#pragma once

/// Put between the output file name and the tag.
inline constexpr const char kTemporaryNameInfix[] = ".~";
/// Ends every temporary name.
inline constexpr const char kTemporaryNameSuffix[] = ".tmp";
