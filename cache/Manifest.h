// The manifest of one cached conversion (the object "ac/<key>"): its outputs by name relative to
// the target root, with size and SHA-256, and the file size records the conversion reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CachedOutput {
  std::string name;  // relative to the target root, "/" as separator
  uint64_t size = 0;
  std::string sha256;
};

struct CachedRecord {
  uint32_t sourceKB = 0;
  uint32_t destinationKB = 0;
  std::string preset;
  std::string info;
};

/// A dependency the conversion reported; a path that was the conversion's own source or output
/// is kept as that role ('s', 'o'), so a hit in another tree reports its own paths ('p': as
/// given).
struct CachedDependency {
  char userKind = 'p';
  char usedKind = 'p';
  std::string user;
  std::string used;
};

/// The most a manifest may hold: a few kilobytes are typical (an output, its size records and
/// dependencies), and a read stops at this many bytes, so a hostile answer cannot grow the process.
inline constexpr uint64_t kManifestLimit = 64 * 1024;
/// The largest output shared through the cache; a manifest stating more is refused.
inline constexpr uint64_t kLargestCachedOutput = uint64_t{4} << 30;

struct Manifest {
  /// The key it was stored under: a manifest copied to another key is refused.
  std::string key;
  /// What the conversion used of the preset file: the section it reported (empty: none, the
  /// hash is then the whole file's) and a hash of it, checked again before a hit is used.
  std::string presetSection;
  std::string presetHash;
  /// How long the conversion took where it was made (0: not known): what a hit saves.
  uint64_t convertMicroseconds = 0;
  std::vector<CachedOutput> outputs;
  std::vector<CachedRecord> records;
  std::vector<CachedDependency> dependencies;
};

/// Text form: a version line, "key <key>", "preset <hash> <length>" and the section name on the
/// next line, "time <microseconds>",
/// "output <size> <sha256> <length>" and the name on the next line,
/// "record <sourceKB> <destKB> <presetLength> <infoLength>" and both texts on the next line, and
/// "dependency <userKind> <usedKind> <userLength> <usedLength>" and both paths on the next line,
/// "end". Lengths make any byte in names and texts safe.
std::string WriteManifest(const Manifest& manifest);
/// False for anything that is not a whole manifest (torn, foreign, or with an unsafe name).
bool ReadManifest(const std::string& text, Manifest& manifest);
