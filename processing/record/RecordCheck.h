// Whether an output still matches its build-record entry, and if not, why (the one line
// /explain shows).
#pragma once

#include <string>

#include "config/Config.h"
#include "plugins/ConverterIdentity.h"
#include "processing/record/BuildRecord.h"
#include "processing/record/PresetState.h"
#include "system/Disk.h"

/// Facts and content hash of a file as the record keeps it (exists false: size, time and hash
/// 0).
FileSnapshot DescribeFile(Disk& disk, const std::string& path, bool& exists);

/// Brings `recorded` up to date with the file at its path when its content is unchanged: size
/// and time compared first, the content hashed only when the time moved. Returns false when the
/// file is missing or its content differs.
bool SameContent(Disk& disk, FileSnapshot& recorded);
/// The same with the file's facts already taken, reading it (when needed) at `readPath`.
bool SameContent(Disk& disk, FileSnapshot& recorded, const FileFacts& facts,
                 const std::string& readPath);

/// The recorded key that stands for every setting of a file at once (an output fetched from the
/// cache: which keys its conversion read is not known): a hash of every effective value but
/// those that steer the run, so that a run with or without the cache, on other threads or into
/// another log folder finds the output up to date, and any other setting changed, set or unset
/// makes it convert again.
inline constexpr int kAllSettingsPriority = -2;
RecordedKey AllSettingsKey(const Config& config);

/// The state a check compares an entry against.
struct RecordCheckInputs {
  Disk& disk;
  /// The file's settings as the conversion would read them.
  const Config& config;
  const ConverterIdentity& converter;
  const PresetState& presets;
  /// Absolute path of the source.
  const std::string& sourcePath;
  /// The source and the output as the run names them (shorter to look up than absolute paths).
  const std::string& sourceFile;
  const std::string& outputFile;
  /// The run's own look at the source, when it took one: the check takes no other.
  const FileStat* sourceStat = nullptr;
  /// A look at the output already taken for this check, if any.
  const FileStat* outputStat = nullptr;
};

/// Empty when `entry` still holds; else why the output must be made again ("output missing",
/// "converter X changed", "key 'k' was 'a', is 'b'", "source changed", ...). `entry` gets the
/// times of files found touched but unchanged; `touched` tells whether any were.
std::string WhyConvert(const RecordCheckInputs& now, RecordEntry& entry, bool& touched);

/// The parts of WhyConvert: what entries share (converter, keys, preset: the same answer for
/// every entry of one shared part within a run, whose settings do not change), and the files
/// of the entry itself (output, source, dependencies).
std::string WhySharedPartDiffers(const RecordCheckInputs& now, const RecordEntry& entry);
std::string WhyFilesDiffer(const RecordCheckInputs& now, RecordEntry& entry, bool& touched);
