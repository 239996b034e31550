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

  /// Records that the source `sourceFolder` + `sourceName` writes `outputFolder` + `outputName`
  /// (the output a normalised absolute path; each path split after its last separator).
  /// Returns the other source when one claimed the output first, else empty (also for the same
  /// source again).
  std::string Claim(Folder* outputFolder, std::string_view outputName, Folder* sourceFolder,
                    std::string_view sourceName);

 private:
  struct Shard;
  // Folders are spread over shards, each with its own lock and text blocks, so workers seldom
  // meet.
  static constexpr size_t kShards = 16;

  std::mutex foldersMutex;
  std::unordered_map<std::string, std::unique_ptr<Folder>> folders;
  std::unique_ptr<Shard[]> shards;
};
