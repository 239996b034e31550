// Bounds-checked reading of a file held in memory, for the formats the converter parses itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/// Every read past the end yields zero and clears ok(), so a parser checks once per step
/// instead of before every field.
class ByteReader {
 public:
  explicit ByteReader(const std::vector<uint8_t>& bytes) : data(bytes.data()), size(bytes.size()) {}

  bool ok() const { return good; }
  size_t position() const { return offset; }
  size_t remaining() const { return size - offset; }

  uint8_t U8() {
    if (offset >= size) return Fail();
    return data[offset++];
  }
  // Operands of | are unsequenced: each byte is read in its own statement.
  uint16_t U16LE() {
    unsigned low = U8();
    return static_cast<uint16_t>(low | U8() << 8);
  }
  uint16_t U16BE() {
    unsigned high = U8();
    return static_cast<uint16_t>(high << 8 | U8());
  }
  uint32_t U32LE() {
    uint32_t low = U16LE();
    return low | static_cast<uint32_t>(U16LE()) << 16;
  }
  uint32_t U32BE() {
    uint32_t high = U16BE();
    return high << 16 | U16BE();
  }

  /// The next `count` bytes, or null (and not ok) when fewer remain.
  const uint8_t* Take(size_t count) {
    if (count > remaining()) {
      Fail();
      return nullptr;
    }
    const uint8_t* at = data + offset;
    offset += count;
    return at;
  }
  bool Skip(size_t count) { return Take(count) != nullptr || count == 0; }
  bool Seek(size_t to) {
    if (to > size) return Fail() != 0;
    offset = to;
    return true;
  }

 private:
  uint8_t Fail() {
    good = false;
    offset = size;
    return 0;
  }

  const uint8_t* data;
  size_t size;
  size_t offset = 0;
  bool good = true;
};
