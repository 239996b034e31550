// Writes the fields of one 16-byte BC6H or BC7 block, least significant bit first.
#pragma once

#include <cstdint>
#include <cstring>

class BlockBitWriter {
 public:
  /// Clears the 16 bytes at `out`, which then receive the fields in order.
  explicit BlockBitWriter(uint8_t* out) : bytes(out) { std::memset(bytes, 0, 16); }
  /// Appends the low `count` bits of `value`.
  void Put(unsigned value, int count) {
    for (int i = 0; i < count; ++i, ++position) {
      if (value >> i & 1) bytes[position >> 3] |= static_cast<uint8_t>(1 << (position & 7));
    }
  }

 private:
  uint8_t* bytes;
  int position = 0;
};
