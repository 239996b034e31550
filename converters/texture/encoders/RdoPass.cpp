#include "encoders/RdoPass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "encoders/Bc4BlockEncoder.h"
#include "encoders/Bc7BlockEncoder.h"

namespace {

// Earlier blocks a block may repeat bytes of: about the reach of the matches that matter most
// to a fast LZ parse, and few enough to try every one.
constexpr int kWindowBlocks = 16;
// What an LZ coder spends, roughly: a literal byte, a match (offset and length codes), and the
// shortest match worth coding.
constexpr double kLiteralBits = 8.0;
constexpr double kMatchBits = 20.0;
constexpr int kMinMatch = 4;
// Smooth blocks show a changed block most: their error counts up to kMaxSmoothWeight times,
// by how far their channels' variance lies below kSmoothVariance.
constexpr double kSmoothVariance = 32.0;
constexpr double kMaxSmoothWeight = 8.0;

constexpr double kRefitReach = 1.5;

enum class UnitKind { Bc1Colour, Bc3Colour, Bc4, Bc7 };

// One independently coded part of a block: BC3 is an alpha BC4 unit and a colour unit, BC5 two
// BC4 units.
struct Unit {
  UnitKind kind;
  int offset;   // in the block
  int size;     // bytes
  int channel;  // BC4: the texel channel it holds
};

int Units(TextureFormat format, Unit units[2]) {
  switch (format) {
    case TextureFormat::BC1: units[0] = {UnitKind::Bc1Colour, 0, 8, 0}; return 1;
    case TextureFormat::BC3:
      units[0] = {UnitKind::Bc4, 0, 8, 3};
      units[1] = {UnitKind::Bc3Colour, 8, 8, 0};
      return 2;
    case TextureFormat::BC4: units[0] = {UnitKind::Bc4, 0, 8, 0}; return 1;
    case TextureFormat::BC5:
      units[0] = {UnitKind::Bc4, 0, 8, 0};
      units[1] = {UnitKind::Bc4, 8, 8, 1};
      return 2;
    case TextureFormat::BC7: units[0] = {UnitKind::Bc7, 0, 16, 0}; return 1;
    default: return 0;
  }
}

void Expand565(int packed, int out[3]) {
  int r = packed >> 11 & 31, g = packed >> 5 & 63, b = packed & 31;
  out[0] = r << 3 | r >> 2;
  out[1] = g << 2 | g >> 4;
  out[2] = b << 3 | b >> 2;
}

// The palette a BC1 colour block decodes to; BC3's colour always has four colours. False where
// a BC1 block's three-colour mode would make a texel transparent (index 3), which BC1 output
// must not do to an opaque texel.
bool ColourPalette(const uint8_t* bytes, bool alwaysFour, int palette[4][3]) {
  int c0 = bytes[0] | bytes[1] << 8, c1 = bytes[2] | bytes[3] << 8;
  Expand565(c0, palette[0]);
  Expand565(c1, palette[1]);
  bool four = alwaysFour || c0 > c1;
  for (int c = 0; c < 3; ++c) {
    palette[2][c] = four ? (2 * palette[0][c] + palette[1][c]) / 3 : (palette[0][c] + palette[1][c]) / 2;
    palette[3][c] = four ? (palette[0][c] + 2 * palette[1][c]) / 3 : 0;
  }
  return four;
}

uint32_t ColourIndices(const uint8_t* bytes) {
  return bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24;
}

// Weighted squared colour error; negative when the block is not allowed (see ColourPalette).
double ColourError(const Unit& unit, const uint8_t texels[64], const float* weights, const uint8_t* bytes) {
  int palette[4][3];
  bool four = ColourPalette(bytes, unit.kind == UnitKind::Bc3Colour, palette);
  uint32_t indices = ColourIndices(bytes);
  double total = 0.0;
  for (int i = 0; i < 16; ++i) {
    int index = indices >> (2 * i) & 3;
    if (!four && index == 3) return -1.0;
    int error = 0;
    for (int c = 0; c < 3; ++c) {
      int d = texels[i * 4 + c] - palette[index][c];
      error += d * d;
    }
    total += (weights ? weights[i] : 1.0f) * error;
  }
  return total;
}

// Keeps the endpoints, picks the nearest allowed palette entry for every texel.
void ColourReindex(const Unit& unit, const uint8_t texels[64], uint8_t* bytes) {
  int palette[4][3];
  bool four = ColourPalette(bytes, unit.kind == UnitKind::Bc3Colour, palette);
  uint32_t indices = 0;
  for (int i = 0; i < 16; ++i) {
    int best = 0, bestError = 1 << 30;
    for (int k = 0; k < (four ? 4 : 3); ++k) {
      int error = 0;
      for (int c = 0; c < 3; ++c) {
        int d = texels[i * 4 + c] - palette[k][c];
        error += d * d;
      }
      if (error < bestError) bestError = error, best = k;
    }
    indices |= static_cast<uint32_t>(best) << (2 * i);
  }
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(indices >> (8 * i));
}

// Least-squares endpoints for the block's indices (four-colour order kept: a fit that would
// swap the endpoints, and so the meaning of the indices, is not taken).
void ColourRefit(const Unit& unit, const uint8_t texels[64], const float* weights, uint8_t* bytes) {
  int palette[4][3];
  bool four = ColourPalette(bytes, unit.kind == UnitKind::Bc3Colour, palette);
  if (!four) return;
  static constexpr float kToSecond[4] = {0.0f, 1.0f, 1.0f / 3.0f, 2.0f / 3.0f};
  uint32_t indices = ColourIndices(bytes);
  double aa = 0, bb = 0, ab = 0, ax[3] = {}, bx[3] = {};
  for (int i = 0; i < 16; ++i) {
    double w = weights ? weights[i] : 1.0;
    double b = kToSecond[indices >> (2 * i) & 3], a = 1.0 - b;
    aa += w * a * a;
    bb += w * b * b;
    ab += w * a * b;
    for (int c = 0; c < 3; ++c) {
      ax[c] += w * a * texels[i * 4 + c];
      bx[c] += w * b * texels[i * 4 + c];
    }
  }
  double determinant = aa * bb - ab * ab;
  if (std::fabs(determinant) < 1e-9) return;
  int endpoint[2] = {};
  static constexpr int kTop[3] = {31, 63, 31};
  static constexpr int kShift[3] = {11, 5, 0};
  for (int c = 0; c < 3; ++c) {
    double low = (bb * ax[c] - ab * bx[c]) / determinant, high = (aa * bx[c] - ab * ax[c]) / determinant;
    int q0 = std::clamp(static_cast<int>(std::lround(low / 255.0 * kTop[c])), 0, kTop[c]);
    int q1 = std::clamp(static_cast<int>(std::lround(high / 255.0 * kTop[c])), 0, kTop[c]);
    endpoint[0] |= q0 << kShift[c];
    endpoint[1] |= q1 << kShift[c];
  }
  if (unit.kind == UnitKind::Bc1Colour && endpoint[0] <= endpoint[1]) return;
  bytes[0] = static_cast<uint8_t>(endpoint[0]);
  bytes[1] = static_cast<uint8_t>(endpoint[0] >> 8);
  bytes[2] = static_cast<uint8_t>(endpoint[1]);
  bytes[3] = static_cast<uint8_t>(endpoint[1] >> 8);
}

uint64_t Bc4Indices(const uint8_t* bytes) {
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(bytes[2 + i]) << (8 * i);
  return bits;
}

double Bc4Error(const Unit& unit, const uint8_t texels[64], const uint8_t* bytes) {
  uint8_t palette[8];
  Bc4Palette(bytes[0], bytes[1], palette);
  uint64_t bits = Bc4Indices(bytes);
  double total = 0.0;
  for (int i = 0; i < 16; ++i) {
    int d = texels[i * 4 + unit.channel] - palette[bits >> (3 * i) & 7];
    total += d * d;
  }
  return total;
}

// Least-squares endpoints for the block's indices, in the block's mode (six-value blocks keep
// their fixed 0 and 255 out of the fit); not taken where rounding would change the mode.
void Bc4Refit(const Unit& unit, const uint8_t texels[64], uint8_t* bytes) {
  bool eight = bytes[0] > bytes[1];
  uint64_t bits = Bc4Indices(bytes);
  double aa = 0, bb = 0, ab = 0, av = 0, bv = 0;
  for (int i = 0; i < 16; ++i) {
    int index = static_cast<int>(bits >> (3 * i) & 7);
    double b;
    if (index <= 1) {
      b = index;
    } else if (eight) {
      b = (index - 1) / 7.0;
    } else if (index <= 5) {
      b = (index - 1) / 5.0;
    } else {
      continue;
    }
    double a = 1.0 - b, v = texels[i * 4 + unit.channel];
    aa += a * a;
    bb += b * b;
    ab += a * b;
    av += a * v;
    bv += b * v;
  }
  double determinant = aa * bb - ab * ab;
  if (std::fabs(determinant) < 1e-9) return;
  int first = std::clamp(static_cast<int>(std::lround((bb * av - ab * bv) / determinant)), 0, 255);
  int second = std::clamp(static_cast<int>(std::lround((aa * bv - ab * av) / determinant)), 0, 255);
  if ((first > second) != eight) return;
  bytes[0] = static_cast<uint8_t>(first);
  bytes[1] = static_cast<uint8_t>(second);
}

double UnitError(const Unit& unit, const uint8_t texels[64], const float* weights, const uint8_t* bytes) {
  switch (unit.kind) {
    case UnitKind::Bc1Colour:
    case UnitKind::Bc3Colour: return ColourError(unit, texels, weights, bytes);
    case UnitKind::Bc4: return Bc4Error(unit, texels, bytes);
    case UnitKind::Bc7: return Bc7BlockError(texels, bytes);
  }
  return -1.0;
}

void Refit(const Unit& unit, const uint8_t texels[64], const float* weights, uint8_t* bytes) {
  switch (unit.kind) {
    case UnitKind::Bc1Colour:
    case UnitKind::Bc3Colour: ColourRefit(unit, texels, weights, bytes); break;
    case UnitKind::Bc4: Bc4Refit(unit, texels, bytes); break;
    case UnitKind::Bc7: RefitBc7Endpoints(texels, bytes); break;
  }
}

// Where a unit's index bytes start (a tail of the unit copied from an earlier one keeps the
// unit's own endpoints): the splits tried.
int Splits(const Unit& unit, int splits[5]) {
  switch (unit.kind) {
    case UnitKind::Bc1Colour:
    case UnitKind::Bc3Colour: splits[0] = 4; return 1;
    case UnitKind::Bc4:
      splits[0] = 2;
      splits[1] = 4;
      return 2;
    case UnitKind::Bc7:
      for (int i = 0; i < 5; ++i) splits[i] = 4 + 2 * i;
      return 5;
  }
  return 0;
}

int Samples(const Unit& unit) { return unit.kind == UnitKind::Bc4 ? 16 : unit.kind == UnitKind::Bc7 ? 64 : 48; }

// Mean variance of the channels the unit stores (colour weighted as the error is).
double SmoothWeight(const Unit& unit, const uint8_t texels[64]) {
  int first = unit.kind == UnitKind::Bc4 ? unit.channel : 0;
  int end = unit.kind == UnitKind::Bc4 ? unit.channel + 1 : unit.kind == UnitKind::Bc7 ? 4 : 3;
  double variance = 0.0;
  for (int c = first; c < end; ++c) {
    double sum = 0.0, squares = 0.0;
    for (int i = 0; i < 16; ++i) {
      sum += texels[i * 4 + c];
      squares += texels[i * 4 + c] * texels[i * 4 + c];
    }
    variance += squares / 16.0 - (sum / 16.0) * (sum / 16.0);
  }
  variance /= end - first;
  return std::clamp(kSmoothVariance / (variance + 1.0), 1.0, kMaxSmoothWeight);
}

// Bits an LZ coder needs for the unit's bytes given the window before them: a greedy parse,
// each position taking the longest match (of at least kMinMatch bytes, possibly overlapping
// itself) that starts in the window or earlier in the unit. prefixBits[s] is the cost of the
// first s bytes alone (matches cut at s).
void OwnCosts(const uint8_t* windowStart, const uint8_t* unit, int size, double prefixBits[17]) {
  int longest[16];
  for (int i = 0; i < size; ++i) {
    longest[i] = 0;
    for (const uint8_t* from = windowStart; from < unit + i; ++from) {
      int length = 0;
      while (i + length < size && from[length] == unit[i + length]) ++length;
      longest[i] = std::max(longest[i], length);
    }
  }
  prefixBits[0] = 0.0;
  for (int s = 1; s <= size; ++s) {
    double bits = 0.0;
    for (int i = 0; i < s;) {
      int length = std::min(longest[i], s - i);
      if (length >= kMinMatch) {
        bits += kMatchBits;
        i += length;
      } else {
        bits += kLiteralBits;
        ++i;
      }
    }
    prefixBits[s] = bits;
  }
}

// Bits of candidate bytes made of an earlier unit's bytes (`earlier`) and the unit's own
// (`own`, whose prefix costs are known): a leading and a trailing run equal to the earlier
// unit's are one match each; what lies between costs the own prefix's bits where it is the
// own prefix, literals otherwise.
double CandidateBits(const uint8_t* candidate, const uint8_t* own, const uint8_t* earlier, int size,
                     const double ownBits[17]) {
  int lead = 0;
  while (lead < size && candidate[lead] == earlier[lead]) ++lead;
  if (lead == size) return kMatchBits;
  int tail = 0;
  while (tail < size - lead && candidate[size - 1 - tail] == earlier[size - 1 - tail]) ++tail;
  double bits = 0.0;
  if (lead >= kMinMatch) {
    bits += kMatchBits;
  } else {
    lead = 0;
  }
  if (tail >= kMinMatch) {
    bits += kMatchBits;
  } else {
    tail = 0;
  }
  int middleEnd = size - tail;
  if (lead == 0 && std::memcmp(candidate, own, static_cast<size_t>(middleEnd)) == 0) return bits + ownBits[middleEnd];
  return bits + kLiteralBits * (middleEnd - lead);
}

}  // namespace

RdoPass::RdoPass(TextureFormat format, float lambda, const uint8_t* runStart)
    : format(format), bitCost(static_cast<double>(lambda) * kRdoBitWeight), runStart(runStart) {}

bool RdoPass::Supports(TextureFormat format) {
  Unit units[2];
  return Units(format, units) > 0;
}

void RdoPass::Improve(const uint8_t texels[64], const float* colourWeights, uint8_t* block) const {
  Unit units[2];
  int unitCount = Units(format, units);
  int blockBytes = BytesPerBlockOrPixel(format);
  for (int u = 0; u < unitCount; ++u) {
    const Unit& unit = units[u];
    const float* weights = unit.kind == UnitKind::Bc3Colour ? colourWeights : nullptr;
    uint8_t* bytes = block + unit.offset;
    uint8_t own[16];
    std::memcpy(own, bytes, static_cast<size_t>(unit.size));
    // Errors per stored sample, as in a three-channel unit, so one lambda costs every format
    // the same PSNR: a BC4 unit holds 16 samples, a BC1 unit 48, a BC7 block 64.
    double smooth = SmoothWeight(unit, texels) * 48.0 / Samples(unit);
    double ownError = UnitError(unit, texels, weights, own);
    if (ownError < 0.0) continue;
    // Offsets, not pointers before the run, which may lie before the buffer.
    size_t before = static_cast<size_t>(bytes - runStart);
    const uint8_t* windowStart = bytes - std::min<size_t>(before, static_cast<size_t>(kWindowBlocks * blockBytes));
    double ownBits[17];
    OwnCosts(windowStart, bytes, unit.size, ownBits);
    double bestCost = smooth * ownError + bitCost * ownBits[unit.size];
    uint8_t best[16];
    std::memcpy(best, own, sizeof best);
    // The candidate's cost (infinite where it cannot be taken), kept when it is the lowest.
    auto consider = [&](const uint8_t* candidate, const uint8_t* earlier) {
      double bits = CandidateBits(candidate, own, earlier, unit.size, ownBits);
      if (bitCost * bits >= bestCost) return bitCost * bits;
      double error = UnitError(unit, texels, weights, candidate);
      if (error < 0.0) return 1e300;
      double cost = smooth * error + bitCost * bits;
      if (cost < bestCost) {
        bestCost = cost;
        std::memcpy(best, candidate, static_cast<size_t>(unit.size));
      }
      return cost;
    };
    int splits[5];
    int splitCount = Splits(unit, splits);
    for (int back = 1; back <= kWindowBlocks && static_cast<size_t>(back * blockBytes) <= before; ++back) {
      const uint8_t* earlier = bytes - back * blockBytes;
      consider(earlier, earlier);
      uint8_t candidate[16];
      for (int k = 0; k < splitCount; ++k) {
        std::memcpy(candidate, own, static_cast<size_t>(splits[k]));
        std::memcpy(candidate + splits[k], earlier + splits[k], static_cast<size_t>(unit.size - splits[k]));
        // Refitting lowers the error, rarely by more than half: candidates far above the best
        // so far are not refitted.
        if (consider(candidate, earlier) > kRefitReach * bestCost) continue;
        uint8_t refitted[16];
        std::memcpy(refitted, candidate, sizeof refitted);
        Refit(unit, texels, weights, refitted);
        if (std::memcmp(refitted, candidate, static_cast<size_t>(unit.size)) != 0) consider(refitted, earlier);
      }
      if (unit.kind == UnitKind::Bc1Colour || unit.kind == UnitKind::Bc3Colour) {
        std::memcpy(candidate, earlier, 4);
        ColourReindex(unit, texels, candidate);
        consider(candidate, earlier);
      }
    }
    std::memcpy(bytes, best, static_cast<size_t>(unit.size));
  }
}
