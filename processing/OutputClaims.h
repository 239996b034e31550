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

class OutputClaims {
 public:
  /// A folder text given to the claims once (an output folder or a source folder); its claims
  /// are kept with it, so the files of one folder work in one small table.
  class Folder;

  OutputClaims();
  ~OutputClaims();
  OutputClaims(const OutputClaims&) = delete;
  OutputClaims& operator=(const OutputClaims&) = delete;

  /// The folder of text `folder`: the same for equal texts, another for a different one. The
  /// files of a folder share it, so a caller that keeps the last one asks once per folder.
  Folder* FolderOf(std::string_view folder);

  /// Who else claimed an output: `source` empty when nobody did (or the same source again).
  struct Holder {
    std::string source;
    uint32_t turn = 0;   // its turn in the run (files claim in turn order on one thread)
    uint32_t order = 0;  // its position in the run's list
    bool takenOver = false;  // the caller took the claim from it
  };
  /// Records that the source `sourceFolder` + `sourceName`, whose turn in the run is `turn`
  /// and whose position in the run's list is `order`, writes `outputFolder` + `outputName` (the
  /// output a normalised absolute path; each path split after its last separator). Returns the
  /// other source when one claimed the output before; with `takeOver` a claim of a later turn
  /// becomes the caller's.
  Holder Claim(Folder* outputFolder, std::string_view outputName, Folder* sourceFolder,
               std::string_view sourceName, uint32_t turn = 0, uint32_t order = 0,
               bool takeOver = false);

 private:
  struct Shard;
  // Writes a claim into the shard's blocks (under its lock); returns its place.
  static uint32_t Store(Shard& shard, std::string_view outputName, Folder* sourceFolder,
                        std::string_view sourceName, uint32_t turn, uint32_t order);
  // Folders are spread over shards, each with its own lock and text blocks, so workers seldom
  // meet.
  static constexpr size_t kShards = 16;

  std::mutex foldersMutex;
  std::unordered_map<std::string, std::unique_ptr<Folder>> folders;
  std::unique_ptr<Shard[]> shards;
};
