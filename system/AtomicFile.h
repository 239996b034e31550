// Files replaced in one step, so a reader (or a later run) sees the old or the new content,
// never a part: what a cache writes as outputs.
#pragma once

#include <string>

namespace sys {

/// The temporary is named "<path><infix><process>.<count>": what a writer killed between the
/// write and the rename leaves behind, and what a sweep of such leftovers looks for.
inline constexpr char kAtomicTemporaryInfix[] = ".rc-tmp.";

/// Writes `content` to a temporary file beside `path`, then renames it over `path`; false (and
/// nothing left behind) when any step fails.
bool WriteFileAtomically(const std::string& path, const std::string& content);

}  // namespace sys
