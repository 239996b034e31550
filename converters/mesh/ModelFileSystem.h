// The file access the importer is given: every file it reads is read whole (so a lie about a
// size cannot make it read past the end), counted against an allowance, and listed, so the
// converter can report each one as a dependency and name one that is missing.
#pragma once

#include <assimp/IOSystem.hpp>

#include <cstdint>
#include <string>
#include <vector>

class ModelFileSystem final : public Assimp::IOSystem {
 public:
  /// Reads files from the disk, at most `allowanceBytes` of them together.
  explicit ModelFileSystem(uint64_t allowanceBytes);
  /// Serves `bytes` as the file `name` and refuses every other file (the model's references
  /// are not followed).
  ModelFileSystem(std::string name, const uint8_t* bytes, size_t size);

  bool Exists(const char* path) const override;
  char getOsSeparator() const override { return '/'; }
  Assimp::IOStream* Open(const char* path, const char* mode) override;
  void Close(Assimp::IOStream* stream) override;

  /// The whole file `path` into `bytes`, counted and listed as Open does; false when it cannot
  /// be read or is beyond the allowance (then listed as missing).
  bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes);

  /// Files read, in the order first read, without repeats.
  const std::vector<std::string>& FilesRead() const { return filesRead; }
  /// Files asked for that could not be read (missing, or beyond the allowance).
  const std::vector<std::string>& FilesMissing() const { return filesMissing; }
  /// True when a file was refused because the allowance was spent.
  bool OverAllowance() const { return overAllowance; }
  uint64_t BytesRead() const { return bytesRead; }

 private:
  void NoteMissing(const std::string& path);

  uint64_t allowance = 0;
  uint64_t bytesRead = 0;
  bool overAllowance = false;
  std::string memoryName;
  const uint8_t* memoryBytes = nullptr;
  size_t memorySize = 0;
  bool fromMemory = false;
  std::vector<std::string> filesRead;
  std::vector<std::string> filesMissing;
};
