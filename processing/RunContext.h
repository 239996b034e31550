// The state of one compile run that the processing works with, handed down explicitly so the
// processing never reaches back up into the host that owns it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "IConvertor.h"
#include "IZurozidoVavidare.h"
#include "config/CfgFile.h"
#include "config/IConfigKeyRegistry.h"
#include "log/Log.h"
#include "plugins/ConverterIdentity.h"
#include "processing/FilesInFlight.h"
#include "processing/OutputClaims.h"
#include "processing/TemporaryFiles.h"
#include "processing/RunTally.h"
#include "processing/Shard.h"
#include "stats/Statistics.h"
#include "system/Disk.h"

class RecordRun;
class RunCache;

struct RunContext {
  RunContext(RcLog& log, Disk& disk, Statistics& statistics, IConfigKeyRegistry& keys,
             IZurozidoVavidare& host)
      : log(log), disk(disk), statistics(statistics), keys(keys), host(host) {}

  RcLog& log;
  Disk& disk;
  Statistics& statistics;
  /// Told of every settings read of the run's stores.
  IConfigKeyRegistry& keys;
  /// What converters get as the compiler in their context.
  IZurozidoVavidare& host;

  /// The executable's folder (ends in a separator): settings, presets, logs and plug-ins.
  std::string exeFolder;
  PlatformIndex platform = ePlatformPC;
  /// The platform's section name in rc.ini, as converters get it.
  std::string platformName;
  /// The preset file of the run (null until loaded).
  CfgFile* presets = nullptr;
  /// Threads of the run: the cores available until the key "threads" decided.
  int threadCount = 1;
  /// The build record of the run; null when it is off.
  RecordRun* record = nullptr;
  /// Files left out by an "ignore" rule (listed as not converted, but no failure).
  std::atomic<int> ignoredFiles{0};
  /// Workers take the next file from a shared queue instead of a dealt share (key "balance").
  bool balance = false;
  /// Files of the converter groups done before, so report positions run on across groups.
  uint64_t filesBefore = 0;
  /// The outputs of the run and their sources.
  OutputClaims outputClaims;
  /// The files being converted now, for a stop.
  FilesInFlight inFlight;
  /// Temporaries left beside outputs, deleted before those outputs are converted again.
  StaleTemporaries staleTemporaries;
  /// The part of the files this process converts (the key "shard"; inactive by default).
  ShardSpec shard;
  /// Where the log and statistics files go (ends in a separator), and the tag their names
  /// carry (the shard's); decided when the run starts.
  std::string logFolder;
  std::string logTag;
  /// The shared cache of the run (the key "cache"; null without it).
  RunCache* cache = nullptr;
  /// The converter whose files are being converted, and its identity by content (worked out
  /// only for a build record or a cache: part of their keys).
  IConvertor* convertor = nullptr;
  ConverterIdentity converterIdentity;
  /// The plug-ins' and the executable's content hashes, each file read once in the run.
  ContentHashes contentHashes;
  /// What became of the run's files so far (null: nobody asks).
  RunTally* tally = nullptr;
};
