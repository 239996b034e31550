// Random access to a source's bytes, so its header can be read before the whole file is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class SourceReader {
 public:
  virtual ~SourceReader() = default;

  /// The source's size in bytes.
  virtual uint64_t Size() const = 0;
  /// Copies the `count` bytes at `offset` to `to`; false when they are not all there or the
  /// read fails.
  virtual bool Read(uint64_t offset, size_t count, uint8_t* to) = 0;

  /// The first `count` bytes, or all of them when the source is shorter; empty when they
  /// cannot be read.
  std::vector<uint8_t> Head(size_t count);
  /// Up to `count` bytes from `offset` (fewer at the end); false when the read fails.
  bool ReadSome(uint64_t offset, size_t count, std::vector<uint8_t>& to);
};

/// A source already in memory; `bytes` must outlive the reader.
class MemorySourceReader final : public SourceReader {
 public:
  explicit MemorySourceReader(const std::vector<uint8_t>& bytes) : bytes(bytes) {}

  uint64_t Size() const override { return bytes.size(); }
  bool Read(uint64_t offset, size_t count, uint8_t* to) override;

 private:
  const std::vector<uint8_t>& bytes;
};
