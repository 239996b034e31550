#include "plugins/ConverterIdentity.h"

#include "system/FileHash.h"

ConverterIdentity IdentifyPluginFile(Disk& disk, const std::string& folder,
                                     const std::string& fileName) {
  ConverterIdentity identity;
  identity.pluginFile = fileName;
  const FileFacts facts = disk.Stat(folder + fileName).Facts();
  identity.pluginSize = facts.size;
  identity.pluginModified = facts.modified;
  return identity;
}

bool ContentHashes::HashOf(Disk& disk, const std::string& path, uint64_t& hash) {
  const FileFacts facts = disk.Stat(path).Facts();
  if (!facts.exists) return false;
  const auto key = std::make_tuple(facts.device, facts.inode, facts.size, facts.modified,
                                   facts.inode == 0 ? path : std::string());
  std::lock_guard<std::mutex> lock(mutex);
  auto found = known.find(key);
  if (found != known.end()) {
    hash = found->second;
    return true;
  }
  if (!HashFile(disk, path, hash)) return false;
  known.emplace(key, hash);
  return true;
}

ConverterIdentity WithContent(ConverterIdentity identity, Disk& disk, const std::string& folder,
                              const std::string& hostPath, ContentHashes& hashes) {
  uint64_t plugin = 0;
  uint64_t host = 0;
  if (!identity.pluginFile.empty()) hashes.HashOf(disk, folder + identity.pluginFile, plugin);
  hashes.HashOf(disk, hostPath, host);
  // Mixed so that swapping the two files' contents makes another identity; never 0.
  identity.contentHash = (plugin * 0x9E3779B97F4A7C15ull) ^ host ^ 1;
  return identity;
}
