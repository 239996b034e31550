// Checks of the output a compile object named, before anything is converted: it must stay
// inside the target root (a name from /overwritefilename or a converter may hold "../"), and no
// other source of the run may write it.
#pragma once

#include <string>

#include "processing/FileListMemo.h"
#include "processing/RunContext.h"

/// True when `outputPath` may be written for `sourcePath`; otherwise logs one error (naming the
/// output, and the other source where there is one) and returns false. `rootFolder` is the
/// folder outputs must stay in (the master folder joined with the target root). What the files
/// of a list share is worked out once in `memo`.
bool CheckOutputPlacement(RunContext& run, const std::string& sourcePath,
                          const std::string& outputPath, const std::string& rootFolder,
                          FileListMemo& memo);
