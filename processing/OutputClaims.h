// Which source writes which output in a run, so that two sources naming the same output
// (grey.png and grey.jpg both giving grey.dds) are an error instead of a silent overwrite, on
// any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class OutputClaims {
 public:
  /// A folder text given to the claims once (an output folder or a source folder).
  using FolderId = uint32_t;

  OutputClaims();
  ~OutputClaims();
  OutputClaims(const OutputClaims&) = delete;
  OutputClaims& operator=(const OutputClaims&) = delete;

  /// The id of `folder`: equal texts get equal ids, different texts different ones. The files
  /// of a folder share it, so a caller that keeps the last one asks once per folder.
  FolderId Folder(std::string_view folder);

  /// Records that the source `sourceFolder` + `sourceName` writes `outputFolder` + `outputName`
  /// (the output a normalised absolute path; each path split after its last separator).
  /// Returns the other source when one claimed the output first, else empty (also for the same
  /// source again).
  std::string Claim(FolderId outputFolder, std::string_view outputName, FolderId sourceFolder,
                    std::string_view sourceName);

 private:
  struct Shard;
  // Claims are spread over shards by hash, each with its own lock, so workers seldom meet.
  static constexpr unsigned kShardBits = 4;

  std::mutex foldersMutex;
  std::unordered_map<std::string, FolderId> folderIds;
  std::vector<const std::string*> folderTexts;  // by id; the map's keys, which stay put
  std::unique_ptr<Shard[]> shards;
};
