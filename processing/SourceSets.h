// The sources one conversion reads with itself (a cube map's faces, an array's layers), decided
// for a converter's files before any of them is scheduled, so the decision does not depend on
// threads or on the order the files convert in: such a member is not converted on its own (it is
// passed over), and the file that reads it is up to date only while every member is.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ICfgFile.h"
#include "IConfig.h"
#include "ISourceSets.h"

struct SourceSetPlan {
  /// The other sources each file's conversion reads (full paths, as the converter named them,
  /// whether or not they are files of the list), by the file's index in the list; only files
  /// that read others are here.
  std::unordered_map<size_t, std::vector<std::string>> membersOf;
  /// The members that are files of the list: (member's index, index of the file that reads
  /// it), in the list's order. These are not converted on their own.
  std::vector<std::pair<size_t, size_t>> members;
};

/// Asks `sets` about the files `entries` (paths below `sourceFolder`) in list order. A file
/// already claimed by one before it is not asked; a file claims those it names that are in the
/// list, neither claimed already nor themselves reading others (a name of the list is matched
/// as the run spells it). Linear in the list, plus what the converter's answers cost.
SourceSetPlan PlanSourceSets(ISourceSets* sets, const std::vector<std::string>& entries,
                             const std::string& sourceFolder, IConfig* config, ICfgFile* presets);
