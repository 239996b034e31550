// The BC4 block encoder against an independent decoder.
#include <gtest/gtest.h>

#include <cmath>

#include "encoders/Bc4BlockEncoder.h"
#include "DdsReader.h"

namespace {

// Decodes one block by the format's definition (not by the encoder's palette).
std::vector<int> Decode(const uint8_t block[8]) {
  double e0 = block[0], e1 = block[1];
  double palette[8] = {e0, e1};
  for (int k = 1; k <= 6; ++k) palette[k + 1] = block[0] > block[1] ? ((7 - k) * e0 + k * e1) / 7.0 : 0.0;
  if (block[0] <= block[1]) {
    for (int k = 1; k <= 4; ++k) palette[k + 1] = ((5 - k) * e0 + k * e1) / 5.0;
    palette[6] = 0.0;
    palette[7] = 255.0;
  }
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
  std::vector<int> values;
  for (int i = 0; i < 16; ++i) values.push_back(static_cast<int>(std::lround(palette[bits >> (3 * i) & 7])));
  return values;
}

int MaxError(const uint8_t values[16]) {
  uint8_t block[8];
  EncodeBc4Block(values, block);
  std::vector<int> decoded = Decode(block);
  int worst = 0;
  for (int i = 0; i < 16; ++i) worst = std::max(worst, std::abs(decoded[i] - values[i]));
  return worst;
}

TEST(Bc4BlockEncoderTest, ReproducesBlocksItCanRepresentExactly) {
  struct Case {
    const char* name;
    uint8_t values[16];
  };
  const Case cases[] = {
      {"flat", {77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77}},
      {"two values", {10, 200, 10, 200, 10, 200, 10, 200, 10, 200, 10, 200, 10, 200, 10, 200}},
      {"black and white", {0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0}},
      {"mid tones with extremes", {0, 255, 100, 150, 0, 255, 100, 150, 0, 255, 100, 150, 0, 255, 100, 150}},
      {"eight steps", {0, 10, 20, 30, 40, 50, 60, 70, 0, 10, 20, 30, 40, 50, 60, 70}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LE(MaxError(c.values), 1);
  }
}

TEST(Bc4BlockEncoderTest, StaysWithinHalfAStepOnGradientsAndNoise) {
  uint32_t state = 12345;
  for (int trial = 0; trial < 2000; ++trial) {
    uint8_t values[16];
    int low = static_cast<int>((state = state * 1664525u + 1013904223u) >> 24);
    int range = static_cast<int>((state = state * 1664525u + 1013904223u) >> 24) % (256 - low);
    for (uint8_t& value : values) {
      state = state * 1664525u + 1013904223u;
      value = static_cast<uint8_t>(low + static_cast<int>((state >> 16) % (range + 1)));
    }
    // Eight levels over the block's range: no value further than half a step (plus rounding).
    int bound = range / 14 + 2;
    ASSERT_LE(MaxError(values), bound) << "trial " << trial << " range " << range;
  }
}

}  // namespace
