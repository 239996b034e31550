#include "Ktx2Reader.h"

#include <cstring>
#include <numeric>

namespace {

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

uint64_t U64(const std::vector<uint8_t>& b, size_t at) { return U32(b, at) | static_cast<uint64_t>(U32(b, at + 4)) << 32; }

// Block width, height and bytes of the formats this reader knows (Vulkan's numbers).
bool BlockOf(uint32_t vkFormat, unsigned& side, unsigned& bytes) {
  side = 4;
  switch (vkFormat) {
    case 37: case 43: side = 1; bytes = 4; return true;  // R8G8B8A8 UNORM / SRGB
    case 97: side = 1; bytes = 8; return true;           // R16G16B16A16_SFLOAT
    case 131: case 132: case 133: case 134: case 139: case 140: bytes = 8; return true;  // BC1, BC4
    case 137: case 138: case 141: case 142: case 143: case 144: case 145: case 146: bytes = 16; return true;
    default: return false;
  }
}

}  // namespace

bool ReadKtx2(const std::vector<uint8_t>& b, Ktx2Contents& c, std::string& error) {
  static const uint8_t kIdentifier[12] = {0xab, 'K', 'T', 'X', ' ', '2', '0', 0xbb, '\r', '\n', 0x1a, '\n'};
  auto fail = [&](const std::string& why) {
    error = why;
    return false;
  };
  if (b.size() < 80 || std::memcmp(b.data(), kIdentifier, 12) != 0) return fail("no KTX2 identifier");
  c = Ktx2Contents();
  uint32_t* fields[] = {&c.vkFormat, &c.typeSize, &c.width, &c.height, &c.depth, &c.layers, &c.faces, &c.levelCount,
                        &c.supercompression};
  for (size_t i = 0; i < 9; ++i) *fields[i] = U32(b, 12 + 4 * i);
  if (c.supercompression != 0) return fail("supercompressed");
  if (c.width == 0 || c.levelCount == 0 || (c.faces != 1 && c.faces != 6)) return fail("bad header");
  if (c.faces == 6 && c.width != c.height) return fail("cube faces are not square");
  unsigned side = 0, blockBytes = 0;
  if (!BlockOf(c.vkFormat, side, blockBytes)) return fail("unknown vkFormat " + std::to_string(c.vkFormat));
  const uint32_t dfdOffset = U32(b, 48), dfdLength = U32(b, 52), kvdOffset = U32(b, 56), kvdLength = U32(b, 60);
  const uint64_t sgdOffset = U64(b, 64), sgdLength = U64(b, 72);
  if (sgdOffset != 0 || sgdLength != 0) return fail("global data without supercompression");
  const size_t levelIndexEnd = 80 + 24 * static_cast<size_t>(c.levelCount);
  if (dfdOffset != levelIndexEnd || dfdOffset % 4 != 0) return fail("the descriptor does not follow the level index");
  if (static_cast<uint64_t>(dfdOffset) + dfdLength > b.size() || dfdLength < 4 + 24) return fail("descriptor out of the file");
  if (U32(b, dfdOffset) != dfdLength) return fail("descriptor total size differs from its index entry");
  // The one basic descriptor block.
  const size_t block = dfdOffset + 4;
  if (U32(b, block) != 0) return fail("not a Khronos basic descriptor block");
  const uint32_t versionAndSize = U32(b, block + 4);
  const unsigned blockSize = versionAndSize >> 16;
  if ((versionAndSize & 0xffff) != 2) return fail("descriptor version is not 2");
  if (4 + blockSize != dfdLength || (blockSize - 24) % 16 != 0) return fail("descriptor block size");
  const uint32_t model = U32(b, block + 8);
  c.colorModel = model & 0xff;
  c.colorPrimaries = model >> 8 & 0xff;
  c.transferFunction = model >> 16 & 0xff;
  c.flags = model >> 24;
  const uint32_t dimensions = U32(b, block + 12);
  c.blockWidth = (dimensions & 0xff) + 1;
  c.blockHeight = (dimensions >> 8 & 0xff) + 1;
  if ((dimensions >> 16) != 0) return fail("a third or fourth block dimension");
  c.bytesPlane0 = b[block + 16];
  for (size_t i = 1; i < 8; ++i) {
    if (b[block + 16 + i] != 0) return fail("bytes in a plane past the first");
  }
  if (c.blockWidth != side || c.blockHeight != side || c.bytesPlane0 != blockBytes) return fail("descriptor block shape differs from vkFormat");
  unsigned bits = 0;
  for (size_t at = block + 24; at < block + blockSize; at += 16) {
    const uint32_t word = U32(b, at);
    Ktx2Sample sample{word & 0xffff, (word >> 16 & 0xff) + 1, word >> 24, U32(b, at + 8), U32(b, at + 12)};
    if (U32(b, at + 4) != 0) return fail("a sample position other than 0");
    if (sample.bitOffset + sample.bitLength > blockBytes * 8) return fail("a sample past its block");
    bits += sample.bitLength;
    c.samples.push_back(sample);
  }
  if (bits != blockBytes * 8) return fail("samples do not cover the block");
  // Key/value data: entries of a length, a NUL-terminated key and a value, each padded to 4.
  if (kvdLength != 0) {
    if (kvdOffset != dfdOffset + dfdLength || kvdOffset % 4 != 0 || static_cast<uint64_t>(kvdOffset) + kvdLength > b.size()) {
      return fail("key/value data misplaced");
    }
    for (size_t at = kvdOffset; at < kvdOffset + kvdLength;) {
      if (at + 4 > kvdOffset + kvdLength) return fail("key/value entry cut short");
      const uint32_t length = U32(b, at);
      if (at + 4 + length > kvdOffset + kvdLength) return fail("key/value entry past its data");
      const char* text = reinterpret_cast<const char*>(&b[at + 4]);
      const size_t keyLength = strnlen(text, length);
      if (keyLength == length) return fail("key without its NUL");
      std::string value(text + keyLength + 1, length - keyLength - 1);
      if (!value.empty() && value.back() == '\0') value.pop_back();
      c.keyValues[std::string(text, keyLength)] = value;
      at += 4 + (length + 3) / 4 * 4;
    }
  }
  // Levels: each image the size its level gives, each level aligned, stored smallest first,
  // and the file ends with level 0.
  const size_t alignment = std::lcm<size_t>(blockBytes, 4);
  const unsigned elements = (c.layers == 0 ? 1 : c.layers) * c.faces;
  uint64_t previousStart = 0;
  c.images.resize(c.levelCount);
  for (uint32_t level = c.levelCount; level-- > 0;) {
    const uint64_t offset = U64(b, 80 + 24 * level), length = U64(b, 88 + 24 * level), full = U64(b, 96 + 24 * level);
    const unsigned w = c.width >> level == 0 ? 1 : c.width >> level, h = c.height >> level == 0 ? 1 : c.height >> level;
    const uint64_t imageBytes = static_cast<uint64_t>((w + side - 1) / side) * ((h + side - 1) / side) * blockBytes;
    if (length != full) return fail("uncompressed length differs without supercompression");
    if (length != imageBytes * elements) return fail("level " + std::to_string(level) + " has the wrong length");
    if (offset % alignment != 0) return fail("level " + std::to_string(level) + " is not aligned");
    if (offset + length > b.size()) return fail("level " + std::to_string(level) + " past the end");
    if (offset < (kvdLength != 0 ? kvdOffset + kvdLength : dfdOffset + dfdLength)) return fail("level data overlaps the header");
    if (level + 1 < c.levelCount && offset < previousStart) return fail("levels are not stored smallest first");
    previousStart = offset + length;
    for (unsigned e = 0; e < elements; ++e) {
      const size_t from = static_cast<size_t>(offset + e * imageBytes);
      c.images[level].emplace_back(b.begin() + static_cast<std::ptrdiff_t>(from),
                                   b.begin() + static_cast<std::ptrdiff_t>(from + imageBytes));
    }
    if (level == 0 && offset + length != b.size()) return fail("bytes after level 0");
  }
  return true;
}
