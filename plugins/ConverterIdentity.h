// What makes a converter the one that made an output: its plug-in file (name, size, time) and
// the time the converter itself reports. Reusable wherever outputs are keyed by their maker.
#pragma once

#include <cstdint>
#include <string>

#include "system/Disk.h"

struct ConverterIdentity {
  /// The plug-in's file name without folder; empty for a converter registered by the host.
  std::string pluginFile;
  uint64_t pluginSize = 0;
  int64_t pluginModified = 0;
  /// IConvertor::GetTimestamp, read once at registration.
  uint32_t timestamp = 0;

  bool operator==(const ConverterIdentity& other) const = default;
};

/// The identity of the plug-in file at `folder` + `fileName` (timestamp left 0).
ConverterIdentity IdentifyPluginFile(Disk& disk, const std::string& folder,
                                     const std::string& fileName);
