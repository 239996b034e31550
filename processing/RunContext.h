// The state of one compile run that the processing works with, handed down explicitly so the
// processing never reaches back up into the host that owns it. Three parts: the services the run
// talks to, the settings decided before its files are converted (read-only while workers run),
// and what changes while they run.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "IConvertor.h"
#include "IZurozidoVavidare.h"
#include "config/CfgFile.h"
#include "config/IConfigKeyRegistry.h"
#include "log/Log.h"
#include "plugins/ConverterIdentity.h"
#include "processing/FilesInFlight.h"
#include "processing/Folders.h"
#include "processing/OutputClaims.h"
#include "processing/TemporaryFiles.h"
#include "processing/RunTally.h"
#include "processing/Shard.h"
#include "stats/Statistics.h"
#include "system/Disk.h"

class RecordRun;
class RunCache;

/// The parts of the process a run talks to.
struct RunServices {
  RunServices(RcLog& log, Disk& disk, Statistics& statistics, IConfigKeyRegistry& keys,
              IZurozidoVavidare& host)
      : log(log), disk(disk), statistics(statistics), keys(keys), host(host) {}

  RcLog& log;
  Disk& disk;
  Statistics& statistics;
  /// Told of every settings read of the run's stores.
  IConfigKeyRegistry& keys;
  /// What converters get as the compiler in their context.
  IZurozidoVavidare& host;
};

/// What the run decided before converting: set on the main thread, only read by workers.
struct RunSettings {
  /// The executable's folder (ends in a separator): settings, presets, logs and plug-ins.
  std::string exeFolder;
  PlatformIndex platform = ePlatformPC;
  /// The platform's section name in rc.ini, as converters get it.
  std::string platformName;
  /// The preset file of the run (null until loaded).
  CfgFile* presets = nullptr;
  /// Threads of the run: the cores available until the key "threads" decided.
  int threadCount = 1;
  /// Workers take the next file from a shared queue instead of a dealt share (key "balance").
  bool balance = false;
  /// The key "n" without "clean": the files that would be converted are listed, not converted.
  bool dryRun = false;
  /// The part of the files this process converts (the key "shard"; inactive by default).
  ShardSpec shard;
  /// Where the log and statistics files go (ends in a separator), and the tag their names
  /// carry (the shard's); decided when the run starts.
  std::string logFolder;
  std::string logTag;
};

/// What changes while the run goes on.
struct RunState {
  /// The build record of the run; null when it is off.
  RecordRun* record = nullptr;
  /// The shared cache of the run (the key "cache"; null without it).
  RunCache* cache = nullptr;
  /// The converter whose files are being converted, and its identity by content (worked out
  /// only for a build record or a cache: part of their keys).
  IConvertor* convertor = nullptr;
  ConverterIdentity converterIdentity;
  /// The plug-ins' and the executable's content hashes, each file read once in the run.
  ContentHashes contentHashes;
  /// Files of the converter groups done before, so report positions run on across groups.
  uint64_t filesBefore = 0;
  /// The run list's position of each file of the group in hand (null: the group is the run's
  /// list itself), so records are told in the run's order.
  const std::vector<size_t>* runPositions = nullptr;
  /// The other sources each file of the group in hand reads with itself, by its index in the
  /// group's list (null: none does; see processing/SourceSets.h).
  const std::unordered_map<size_t, std::vector<std::string>>* setMembers = nullptr;
  /// What became of the run's files so far (null: nobody asks).
  RunTally* tally = nullptr;
  /// The outputs of the run and their sources.
  OutputClaims outputClaims;
  /// The files being converted now, for a stop.
  FilesInFlight inFlight;
  /// Temporaries left beside outputs, deleted before those outputs are converted again.
  StaleTemporaries staleTemporaries;
  /// The output folders made (or not) so far.
  OutputFolders outputFolders;
};

struct RunContext : RunServices, RunSettings, RunState {
  RunContext(RcLog& log, Disk& disk, Statistics& statistics, IConfigKeyRegistry& keys,
             IZurozidoVavidare& host)
      : RunServices(log, disk, statistics, keys, host) {}
};
