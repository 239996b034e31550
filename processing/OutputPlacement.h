// Checks of the output a compile object named, before anything is converted: it must stay
// inside the target root (a name from /overwritefilename or a converter may hold "../"), and no
// other source of the run may write it.
#pragma once

#include <string>

#include "processing/FileListMemo.h"
#include "processing/RunContext.h"

/// What the placement check decided: the output may be written, or not (one error logged,
/// naming the output and the other source where there is one), or not yet: a source of a later
/// turn claimed it first, and this one converts after the workers are done.
enum class Placement { Placed, Refused, Deferred };

/// Where `sourcePath` stands in the run: its `turn` (the order in which one thread would take
/// the run's files) and its `order` (its position in the run's list). When two sources name one
/// output, the one of the earlier turn keeps it whatever the threads did: with `mayDefer` (a
/// worker's file) an earlier file that finds a later one's claim is deferred; without, it takes
/// the claim over, and `overturned` names the file that loses it.
struct PlacementTurn {
  uint32_t turn = 0;
  uint32_t order = 0;
  bool mayDefer = false;
};

/// Whether `outputPath` may be written for `sourcePath`. `rootFolder` is the folder outputs
/// must stay in (the master folder joined with the target root). What the files of a list share
/// is worked out once in `memo`.
Placement CheckOutputPlacement(RunContext& run, const std::string& sourcePath,
                               const std::string& outputPath, const std::string& rootFolder,
                               FileListMemo& memo, const PlacementTurn& turn,
                               OutputClaims::Holder& overturned);
