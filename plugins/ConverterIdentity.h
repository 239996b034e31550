// What makes a converter the one that made an output: its plug-in file (name, size, content), the
// host that ran it (the rc executable's content) and the time the converter itself reports. By
// content, not file time: a byte-identical plug-in copied with a new time (a plain `cp`, an
// install on another node, a rebuild that changed nothing) is the same converter. Reusable
// wherever outputs are keyed by their maker (the build record, the cache key).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "system/Disk.h"

struct ConverterIdentity {
  /// The plug-in's file name without folder; empty for a converter registered by the host.
  std::string pluginFile;
  uint64_t pluginSize = 0;
  /// The plug-in file's last write (not compared: only tells whether `contentHash` must be
  /// worked out again).
  int64_t pluginModified = 0;
  /// Content hash of the plug-in file and of the host executable together (0: not worked out;
  /// see WithContent).
  uint64_t contentHash = 0;
  /// IConvertor::GetTimestamp, read once at registration.
  uint32_t timestamp = 0;

  bool operator==(const ConverterIdentity& other) const {
    return pluginFile == other.pluginFile && pluginSize == other.pluginSize &&
           contentHash == other.contentHash && timestamp == other.timestamp;
  }
};

/// The identity of the plug-in file at `folder` + `fileName` (timestamp and content left 0).
ConverterIdentity IdentifyPluginFile(Disk& disk, const std::string& folder,
                                     const std::string& fileName);

/// Content hashes of files by their identity (device, inode, size, last write), so that a run
/// reads each plug-in and the executable once however many converters and groups share them.
class ContentHashes {
 public:
  /// The hash of the file at `path`; false when it cannot be read. Safe from any thread.
  bool HashOf(Disk& disk, const std::string& path, uint64_t& hash);

 private:
  std::mutex mutex;
  // A system that tells no inode (0) keys by the path as well.
  std::map<std::tuple<uint64_t, uint64_t, uint64_t, int64_t, std::string>, uint64_t> known;
};

/// `identity` (of a plug-in in `folder`) with its content hash: the plug-in file's and the host
/// executable's at `hostPath`. A file that cannot be read hashes as nothing (its size still
/// counts).
ConverterIdentity WithContent(ConverterIdentity identity, Disk& disk, const std::string& folder,
                              const std::string& hostPath, ContentHashes& hashes);
