#include "system/FileHash.h"

#include <cstdio>
#include <vector>

#include "base/ContentHash.h"

// Read in pieces where the disk gives a stream: hashing rc itself and its plug-ins (tens of
// megabytes) must not hold them whole in memory.
bool HashFile(Disk& disk, const std::string& path, uint64_t& hash) {
  if (FILE* file = disk.OpenStream(path, "rb")) {
    ContentHasher hasher;
    std::vector<char> buffer(size_t{1} << 20);
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) hasher.Add(buffer.data(), got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return false;
    hash = hasher.Finish();
    return true;
  }
  std::string content;
  if (!disk.ReadFile(path, content)) return false;
  hash = HashBytes(content);
  return true;
}
