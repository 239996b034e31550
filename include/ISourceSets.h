// An optional service of a converter whose one conversion reads several sources of a run into
// one output (the six faces of a cube map, the layers of a texture array). Before the run
// schedules the converter's files it asks each file which others its conversion reads; those
// are then not converted on their own, and the file is up to date only while all of them are.
// A plug-in offers the service by exporting GetSourceSets; a plug-in without that export, or a
// host that does not look for it, converts every file on its own.
#pragma once

#include "ICfgFile.h"
#include "IConfig.h"
#include "IConvertor.h"

/// Receives the paths a converter names.
struct ISourceSink {
  virtual void AddSource(const char* path) = 0;

 protected:
  ~ISourceSink() = default;
};

struct ISourceSets {
  /// Tells `sink` every other source the conversion of `sourcePath` reads into its output,
  /// spelt as `sourcePath` is (its folder part as given, then the file's name), whether or not
  /// the file exists; nothing when the conversion reads the file alone. `config` is the run's
  /// settings, `presets` its preset configuration (may be null). Called on the run's thread,
  /// before the converter's Init or between its file lists, never while its files convert.
  virtual void GetOtherSources(const char* sourcePath, IConfig* config, ICfgFile* presets,
                               ISourceSink* sink) = 0;

 protected:
  ~ISourceSets() = default;
};

/// The optional export of a plug-in: the service of `convertor`, one of the converters it
/// registered; null for a converter without one.
extern "C" ISourceSets* GetSourceSets(IConvertor* convertor);
