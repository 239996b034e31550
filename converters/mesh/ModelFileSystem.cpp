#include "ModelFileSystem.h"

#include <assimp/IOStream.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "MeshFiles.h"

namespace {

// A file's bytes held in memory, read in whole elements as the importer asks.
class HeldFileStream final : public Assimp::IOStream {
 public:
  explicit HeldFileStream(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}
  HeldFileStream(const uint8_t* data, size_t size) : bytes(data, data + size) {}

  size_t Read(void* buffer, size_t size, size_t count) override {
    if (size == 0 || count == 0 || position >= bytes.size()) return 0;
    const size_t whole = std::min(count, (bytes.size() - position) / size);
    if (whole != 0) std::memcpy(buffer, bytes.data() + position, whole * size);
    position += whole * size;
    return whole;
  }
  size_t Write(const void*, size_t, size_t) override { return 0; }
  aiReturn Seek(size_t offset, aiOrigin origin) override {
    size_t target = 0;
    if (origin == aiOrigin_SET) {
      target = offset;
    } else if (origin == aiOrigin_CUR) {
      if (offset > bytes.size() - position) return AI_FAILURE;
      target = position + offset;
    } else {
      if (offset > bytes.size()) return AI_FAILURE;
      target = bytes.size() - offset;
    }
    if (target > bytes.size()) return AI_FAILURE;
    position = target;
    return AI_SUCCESS;
  }
  size_t Tell() const override { return position; }
  size_t FileSize() const override { return bytes.size(); }
  void Flush() override {}

 private:
  std::vector<uint8_t> bytes;
  size_t position = 0;
};

bool ReadsOnly(const char* mode) { return mode == nullptr || std::strchr(mode, 'w') == nullptr; }

}  // namespace

ModelFileSystem::ModelFileSystem(uint64_t allowanceBytes) : allowance(allowanceBytes) {}

ModelFileSystem::ModelFileSystem(std::string name, const uint8_t* bytes, size_t size)
    : allowance(size), memoryName(std::move(name)), memoryBytes(bytes), memorySize(size), fromMemory(true) {}

bool ModelFileSystem::Exists(const char* path) const {
  if (path == nullptr) return false;
  if (fromMemory) return memoryName == path;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

void ModelFileSystem::NoteMissing(const std::string& path) {
  if (std::find(filesMissing.begin(), filesMissing.end(), path) == filesMissing.end()) filesMissing.push_back(path);
}

bool ModelFileSystem::ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  if (fromMemory) {
    if (memoryName != path) {
      NoteMissing(path);
      return false;
    }
    bytes.assign(memoryBytes, memoryBytes + memorySize);
    return true;
  }
  std::string error;
  if (!ReadWholeFile(path, bytes, error)) {
    NoteMissing(path);
    return false;
  }
  const bool first = std::find(filesRead.begin(), filesRead.end(), path) == filesRead.end();
  if (first) {
    // Readers open some files more than once (a header probe, then the parse); the bytes held
    // at once are what counts, and a repeat holds no more than the first read did.
    if (bytes.size() > allowance - std::min(allowance, bytesRead)) {
      overAllowance = true;
      NoteMissing(path);
      bytes = {};
      return false;
    }
    bytesRead += bytes.size();
    filesRead.push_back(path);
  }
  return true;
}

Assimp::IOStream* ModelFileSystem::Open(const char* path, const char* mode) {
  if (path == nullptr || !ReadsOnly(mode)) return nullptr;
  if (fromMemory) {
    if (memoryName != path) {
      NoteMissing(path);
      return nullptr;
    }
    return new HeldFileStream(memoryBytes, memorySize);
  }
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, bytes)) return nullptr;
  return new HeldFileStream(std::move(bytes));
}

void ModelFileSystem::Close(Assimp::IOStream* stream) { delete stream; }
