#include "mips/FilterSpace.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

double SrgbToLinear(double encoded) {
  return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

// Byte to filter-space value, per space, for colour channels; alpha always uses Plain's.
struct DecodeTables {
  std::array<float, 256> plain{};
  std::array<float, 256> linearLight{};
  std::array<float, 256> normal{};
};

const DecodeTables& Decoding() {
  static const DecodeTables tables = [] {
    DecodeTables values;
    for (unsigned i = 0; i < 256; ++i) {
      values.plain[i] = i / 255.0f;
      values.linearLight[i] = static_cast<float>(SrgbToLinear(i / 255.0));
      values.normal[i] = i / 127.5f - 1.0f;
    }
    return values;
  }();
  return tables;
}

const std::array<float, 256>& ColourTable(FilterSpace space) {
  const DecodeTables& tables = Decoding();
  return space == FilterSpace::Normal ? tables.normal : space == FilterSpace::LinearLight ? tables.linearLight : tables.plain;
}

uint8_t ToByte(float unit) { return static_cast<uint8_t>(std::clamp(unit, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Linear values at which the rounded sRGB byte steps up (byte k covers [t[k-1], t[k]), and
// t[255] lies past every value), and for each 1/4096 of the linear range the byte at its lower
// edge. A bucket spans less than one byte step, so encoding starts from that byte and steps up
// at most once past the threshold below the value (checked twice, without branches, for
// margin); this rounds exactly like encoding every value with pow, at a fraction of the cost.
struct SrgbEncodeTable {
  static constexpr unsigned kBuckets = 4096;
  std::array<float, 256> thresholds{};
  std::array<uint8_t, kBuckets + 1> start{};
};

const SrgbEncodeTable& SrgbEncoding() {
  static const SrgbEncodeTable table = [] {
    SrgbEncodeTable values;
    for (unsigned k = 0; k < 255; ++k) values.thresholds[k] = static_cast<float>(SrgbToLinear((k + 0.5) / 255.0));
    values.thresholds[255] = 2.0f;
    for (unsigned i = 0; i <= SrgbEncodeTable::kBuckets; ++i) {
      float edge = static_cast<float>(i) / SrgbEncodeTable::kBuckets;
      values.start[i] = static_cast<uint8_t>(
          std::upper_bound(values.thresholds.begin(), values.thresholds.end() - 1, edge) - values.thresholds.begin());
    }
    return values;
  }();
  return table;
}

uint8_t LinearToSrgbByte(float linear, const SrgbEncodeTable& table) {
  float clamped = std::clamp(linear, 0.0f, 1.0f);
  unsigned byte = table.start[static_cast<unsigned>(clamped * SrgbEncodeTable::kBuckets)];
  byte += clamped >= table.thresholds[byte] ? 1u : 0u;
  byte += clamped >= table.thresholds[byte] ? 1u : 0u;
  return static_cast<uint8_t>(byte);
}

// 16-bit samples to linear light, built on first use (the table is 256 KB).
const std::vector<float>& LinearFrom16() {
  static const std::vector<float> table = [] {
    std::vector<float> values(65536);
    for (unsigned i = 0; i < values.size(); ++i) values[i] = static_cast<float>(SrgbToLinear(i / 65535.0));
    return values;
  }();
  return table;
}

uint16_t ToWord(float unit) { return static_cast<uint16_t>(std::clamp(unit, 0.0f, 1.0f) * 65535.0f + 0.5f); }

float LinearToSrgb(float linear) {
  float clamped = std::clamp(linear, 0.0f, 1.0f);
  return clamped <= 0.0031308f ? clamped * 12.92f : 1.055f * std::pow(clamped, 1.0f / 2.4f) - 0.055f;
}

}  // namespace

// One row of `texels` source texels, from sample `firstSample` on, in filter space (see
// FloatImage).
void RowToFilterSpace(const SourceImage& source, size_t firstSample, size_t texels, FilterSpace space, float* out) {
  bool weighted = space != FilterSpace::Normal;
  auto store = [&](size_t x, float r, float g, float b, float alpha) {
    float weight = weighted ? alpha + kColourWeightFloor : 1.0f;
    out[x] = r * weight;
    out[x + 1] = g * weight;
    out[x + 2] = b * weight;
    out[x + 3] = alpha;
  };
  size_t length = texels * 4;
  if (source.type == SampleType::UInt8) {
    const uint8_t* in = &source.rgba[firstSample];
    const std::array<float, 256>& colour = ColourTable(space);
    const std::array<float, 256>& plain = Decoding().plain;
    for (size_t x = 0; x < length; x += 4) store(x, colour[in[x]], colour[in[x + 1]], colour[in[x + 2]], plain[in[x + 3]]);
  } else if (source.type == SampleType::UInt16) {
    const uint16_t* in = &source.rgba16[firstSample];
    const std::vector<float>& linear = LinearFrom16();
    auto colour = [&](uint16_t v) {
      return space == FilterSpace::LinearLight ? linear[v] : space == FilterSpace::Normal ? v / 32767.5f - 1.0f : v / 65535.0f;
    };
    for (size_t x = 0; x < length; x += 4) store(x, colour(in[x]), colour(in[x + 1]), colour(in[x + 2]), in[x + 3] / 65535.0f);
  } else {
    // Float sources are linear light already: sRGB does not apply.
    const float* in = &source.rgbaf[firstSample];
    auto colour = [&](float v) { return space == FilterSpace::Normal ? v * 2.0f - 1.0f : v; };
    for (size_t x = 0; x < length; x += 4) {
      store(x, colour(in[x]), colour(in[x + 1]), colour(in[x + 2]), std::clamp(in[x + 3], 0.0f, 1.0f));
    }
  }
}

// One row of `texels` filter-space texels into `level` from sample `firstSample` on.
void RowToOutput(const float* in, size_t texels, const OutputRule& rule, MipLevel& level, size_t firstSample) {
  const SrgbEncodeTable& encoding = SrgbEncoding();
  bool linearLight = rule.space == FilterSpace::LinearLight;
  for (size_t t = 0; t < texels; ++t, in += 4) {
    // Kernels with negative lobes can ring below 0.
    float alpha = std::max(0.0f, in[3]);
    float stored = std::min(1.0f, alpha * rule.alphaScale);
    float colour[3];
    if (rule.space == FilterSpace::Normal) {
      float length = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
      std::array<float, 3> unit = {0.0f, 0.0f, 1.0f};
      if (length > 1e-6f) unit = {in[0] / length, in[1] / length, in[2] / length};
      for (int c = 0; c < 3; ++c) colour[c] = unit[c] * 0.5f + 0.5f;
    } else {
      float weight = alpha + kColourWeightFloor;
      for (int c = 0; c < 3; ++c) colour[c] = in[c] / weight;
      if (in[3] < 0.0f) {
        // Rung below transparent: the colour has no footprint left to speak for it.
        for (float& value : colour) value = std::clamp(value, 0.0f, 1.0f);
      }
      if (rule.premultiply) {
        for (float& value : colour) value *= alpha;
      }
    }
    size_t i = firstSample + t * 4;
    switch (rule.type) {
      case SampleType::UInt8:
        for (int c = 0; c < 3; ++c) level.rgba[i + c] = linearLight ? LinearToSrgbByte(colour[c], encoding) : ToByte(colour[c]);
        level.rgba[i + 3] = ToByte(stored);
        break;
      case SampleType::UInt16:
        for (int c = 0; c < 3; ++c) level.rgba16[i + c] = ToWord(linearLight ? LinearToSrgb(colour[c]) : colour[c]);
        level.rgba16[i + 3] = ToWord(stored);
        break;
      case SampleType::Float32:
        for (int c = 0; c < 3; ++c) level.rgbaf[i + c] = colour[c];
        level.rgbaf[i + 3] = stored;
        break;
    }
  }
}

MipLevel EmptyLevel(unsigned width, unsigned height, SampleType type) {
  MipLevel level;
  level.width = width;
  level.height = height;
  level.type = type;
  size_t samples = static_cast<size_t>(width) * height * 4;
  if (type == SampleType::UInt8) level.rgba.resize(samples);
  if (type == SampleType::UInt16) level.rgba16.resize(samples);
  if (type == SampleType::Float32) level.rgbaf.resize(samples);
  return level;
}

