// Reading a source, and writing an output so readers only ever see the old file or the complete new one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/AtomicFile.h"
#include "sources/SourceReader.h"

/// True when `path` names an existing file.
bool FileExists(const std::string& path);

/// A source file open for reading: its header can be read before the whole of it.
class SourceFile final : public SourceReader {
 public:
  SourceFile() = default;
  ~SourceFile() override;
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  /// Opens `path` and learns its size. False with `error` set when it cannot.
  bool Open(const std::string& path, std::string& error);
  uint64_t Size() const override { return size; }
  bool Read(uint64_t offset, size_t count, uint8_t* to) override;
  /// Reads the whole file into `bytes` (to its end as it is now) and closes it. False with
  /// `error` set when it cannot be read.
  bool ReadAll(std::vector<uint8_t>& bytes, std::string& error);

 private:
  std::FILE* file = nullptr;
  uint64_t size = 0;
};
