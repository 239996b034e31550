#include "encoders/Bc6hBlockEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "encoders/BlockBitWriter.h"
#include "encoders/TwoSubsetPartitions.h"
#include "formats/HalfFloat.h"

namespace {

constexpr int kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr int kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
constexpr int kMaxHalf = 0x7bff;  // the largest finite half: the format stores no more

// Endpoint channels as the block's fields name them: endpoints 0 and 1 are region 0's, 2 and 3
// region 1's; in the transformed modes endpoint 0 is stored in full and the others as signed
// differences from it.
enum Field : uint8_t { R0, G0, B0, R1, G1, B1, R2, G2, B2, R3, G3, B3 };

// Bits `from` to `to` of a field, in that order (the high bits of some modes' first endpoint
// are stored highest first).
struct Segment {
  uint8_t field;
  uint8_t from;
  uint8_t to;
};

// The header bits after the mode bits (the partition number follows them in two-region
// modes, then the indices), as the format lays them out.
constexpr Segment kLayout1[] = {{G2, 4, 4}, {B2, 4, 4}, {B3, 4, 4}, {R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9}, {R1, 0, 4},
                                {G3, 4, 4}, {G2, 0, 3}, {G1, 0, 4}, {B3, 0, 0}, {G3, 0, 3}, {B1, 0, 4}, {B3, 1, 1},
                                {B2, 0, 3}, {R2, 0, 4}, {B3, 2, 2}, {R3, 0, 4}, {B3, 3, 3}};
constexpr Segment kLayout2[] = {{G2, 5, 5}, {G3, 4, 4}, {G3, 5, 5}, {R0, 0, 6}, {B3, 0, 0}, {B3, 1, 1},
                                {B2, 4, 4}, {G0, 0, 6}, {B2, 5, 5}, {B3, 2, 2}, {G2, 4, 4}, {B0, 0, 6},
                                {B3, 3, 3}, {B3, 5, 5}, {B3, 4, 4}, {R1, 0, 5}, {G2, 0, 3}, {G1, 0, 5},
                                {G3, 0, 3}, {B1, 0, 5}, {B2, 0, 3}, {R2, 0, 5}, {R3, 0, 5}};
constexpr Segment kLayout3[] = {{R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9},   {R1, 0, 4}, {R0, 10, 10}, {G2, 0, 3},
                                {G1, 0, 3}, {G0, 10, 10}, {B3, 0, 0}, {G3, 0, 3}, {B1, 0, 3},   {B0, 10, 10},
                                {B3, 1, 1}, {B2, 0, 3}, {R2, 0, 4},   {B3, 2, 2}, {R3, 0, 4},   {B3, 3, 3}};
constexpr Segment kLayout4[] = {{R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9}, {R1, 0, 3}, {R0, 10, 10}, {G3, 4, 4}, {G2, 0, 3},
                                {G1, 0, 4}, {G0, 10, 10}, {G3, 0, 3}, {B1, 0, 3}, {B0, 10, 10}, {B3, 1, 1}, {B2, 0, 3},
                                {R2, 0, 3}, {B3, 0, 0}, {B3, 2, 2}, {R3, 0, 3}, {G2, 4, 4}, {B3, 3, 3}};
constexpr Segment kLayout5[] = {{R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9}, {R1, 0, 3}, {R0, 10, 10}, {B2, 4, 4}, {G2, 0, 3},
                                {G1, 0, 3}, {G0, 10, 10}, {B3, 0, 0}, {G3, 0, 3}, {B1, 0, 4}, {B0, 10, 10}, {B2, 0, 3},
                                {R2, 0, 3}, {B3, 1, 1}, {B3, 2, 2}, {R3, 0, 3}, {B3, 4, 4}, {B3, 3, 3}};
constexpr Segment kLayout6[] = {{R0, 0, 8}, {B2, 4, 4}, {G0, 0, 8}, {G2, 4, 4}, {B0, 0, 8}, {B3, 4, 4}, {R1, 0, 4},
                                {G3, 4, 4}, {G2, 0, 3}, {G1, 0, 4}, {B3, 0, 0}, {G3, 0, 3}, {B1, 0, 4}, {B3, 1, 1},
                                {B2, 0, 3}, {R2, 0, 4}, {B3, 2, 2}, {R3, 0, 4}, {B3, 3, 3}};
constexpr Segment kLayout7[] = {{R0, 0, 7}, {G3, 4, 4}, {B2, 4, 4}, {G0, 0, 7}, {B3, 2, 2}, {G2, 4, 4}, {B0, 0, 7},
                                {B3, 3, 3}, {B3, 4, 4}, {R1, 0, 5}, {G2, 0, 3}, {G1, 0, 4}, {B3, 0, 0}, {G3, 0, 3},
                                {B1, 0, 4}, {B3, 1, 1}, {B2, 0, 3}, {R2, 0, 5}, {R3, 0, 5}};
constexpr Segment kLayout8[] = {{R0, 0, 7}, {B3, 0, 0}, {B2, 4, 4}, {G0, 0, 7}, {G2, 5, 5}, {G2, 4, 4}, {B0, 0, 7},
                                {G3, 5, 5}, {B3, 4, 4}, {R1, 0, 4}, {G3, 4, 4}, {G2, 0, 3}, {G1, 0, 5}, {G3, 0, 3},
                                {B1, 0, 4}, {B3, 1, 1}, {B2, 0, 3}, {R2, 0, 4}, {B3, 2, 2}, {R3, 0, 4}, {B3, 3, 3}};
constexpr Segment kLayout9[] = {{R0, 0, 7}, {B3, 1, 1}, {B2, 4, 4}, {G0, 0, 7}, {B2, 5, 5}, {G2, 4, 4}, {B0, 0, 7},
                                {B3, 5, 5}, {B3, 4, 4}, {R1, 0, 4}, {G3, 4, 4}, {G2, 0, 3}, {G1, 0, 4}, {B3, 0, 0},
                                {G3, 0, 3}, {B1, 0, 5}, {B2, 0, 3}, {R2, 0, 4}, {B3, 2, 2}, {R3, 0, 4}, {B3, 3, 3}};
constexpr Segment kLayout10[] = {{R0, 0, 5}, {G3, 4, 4}, {B3, 0, 0}, {B3, 1, 1}, {B2, 4, 4}, {G0, 0, 5},
                                 {G2, 5, 5}, {B2, 5, 5}, {B3, 2, 2}, {G2, 4, 4}, {B0, 0, 5}, {G3, 5, 5},
                                 {B3, 3, 3}, {B3, 5, 5}, {B3, 4, 4}, {R1, 0, 5}, {G2, 0, 3}, {G1, 0, 5},
                                 {G3, 0, 3}, {B1, 0, 5}, {B2, 0, 3}, {R2, 0, 5}, {R3, 0, 5}};
constexpr Segment kLayout11[] = {{R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9}, {R1, 0, 9}, {G1, 0, 9}, {B1, 0, 9}};
constexpr Segment kLayout12[] = {{R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9},   {R1, 0, 8}, {R0, 10, 10},
                                 {G1, 0, 8}, {G0, 10, 10}, {B1, 0, 8}, {B0, 10, 10}};
constexpr Segment kLayout13[] = {{R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9},   {R1, 0, 7}, {R0, 11, 10},
                                 {G1, 0, 7}, {G0, 11, 10}, {B1, 0, 7}, {B0, 11, 10}};
constexpr Segment kLayout14[] = {{R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9},   {R1, 0, 3}, {R0, 15, 10},
                                 {G1, 0, 3}, {G0, 15, 10}, {B1, 0, 3}, {B0, 15, 10}};

struct Mode {
  int number;  // in the format's numbering, 1 to 14
  unsigned modeBits;
  int modeBitCount;
  int regions;
  bool transformed;  // endpoints after the first stored as differences from it
  int precision;     // bits of each endpoint (of the first, in transformed modes)
  int deltaBits[3];  // bits of the differences, per channel
  const Segment* layout;
  int layoutLength;
};

template <size_t N>
constexpr Mode MakeMode(int number, unsigned bits, int bitCount, int regions, bool transformed, int precision, int dr,
                        int dg, int db, const Segment (&layout)[N]) {
  return {number, bits, bitCount, regions, transformed, precision, {dr, dg, db}, layout, static_cast<int>(N)};
}

constexpr Mode kModes[14] = {
    MakeMode(1, 0x00, 2, 2, true, 10, 5, 5, 5, kLayout1),      MakeMode(2, 0x01, 2, 2, true, 7, 6, 6, 6, kLayout2),
    MakeMode(3, 0x02, 5, 2, true, 11, 5, 4, 4, kLayout3),      MakeMode(4, 0x06, 5, 2, true, 11, 4, 5, 4, kLayout4),
    MakeMode(5, 0x0a, 5, 2, true, 11, 4, 4, 5, kLayout5),      MakeMode(6, 0x0e, 5, 2, true, 9, 5, 5, 5, kLayout6),
    MakeMode(7, 0x12, 5, 2, true, 8, 6, 5, 5, kLayout7),       MakeMode(8, 0x16, 5, 2, true, 8, 5, 6, 5, kLayout8),
    MakeMode(9, 0x1a, 5, 2, true, 8, 5, 5, 6, kLayout9),       MakeMode(10, 0x1e, 5, 2, false, 6, 6, 6, 6, kLayout10),
    MakeMode(11, 0x03, 5, 1, false, 10, 10, 10, 10, kLayout11), MakeMode(12, 0x07, 5, 1, true, 11, 9, 9, 9, kLayout12),
    MakeMode(13, 0x0b, 5, 1, true, 12, 8, 8, 8, kLayout13),    MakeMode(14, 0x0f, 5, 1, true, 16, 4, 4, 4, kLayout14)};

// The modes from the most precise endpoints to the least (one-region modes first).
constexpr int kByPrecision[14] = {14, 13, 12, 11, 3, 4, 5, 1, 6, 7, 8, 9, 2, 10};

// The texels as the encoder sees them: half-float bit patterns as integers (negative ones as
// minus their magnitude), which the format interpolates nearly linearly.
struct Texels {
  int halves[16][3];
  bool isSigned;
};

// An endpoint of `bits` bits as the value the format interpolates.
int Unquantize(int value, int bits, bool isSigned) {
  if (!isSigned) {
    if (bits >= 15 || value == 0) return value;
    if (value == (1 << bits) - 1) return 0xffff;
    return ((value << 16) + 0x8000) >> bits;
  }
  if (bits >= 16) return value;
  int magnitude = std::abs(value);
  int result = magnitude == 0                     ? 0
               : magnitude >= (1 << (bits - 1)) - 1 ? 0x7fff
                                                    : ((magnitude << 15) + 0x4000) >> (bits - 1);
  return value < 0 ? -result : result;
}

// An interpolated value as the half-float bit pattern it finishes as (as an integer).
int Finish(int value, bool isSigned) {
  if (!isSigned) return value * 31 >> 6;
  return value < 0 ? -((-value * 31) >> 5) : value * 31 >> 5;
}

// The lowest and highest endpoint values of `bits` bits. A signed endpoint of the lowest two's
// complement value unquantizes as its neighbour does (or, at 16 bits, past the largest half),
// so it is not used.
int LowestValue(int bits, bool isSigned) { return isSigned ? -((1 << (bits - 1)) - 1) : 0; }
int HighestValue(int bits, bool isSigned) { return isSigned ? (1 << (bits - 1)) - 1 : (1 << bits) - 1; }

// The endpoint of `bits` bits whose interpolated value finishes nearest to the half `half`.
// Finishing rounds down, so the target is the middle of the values that finish as `half`.
int QuantizeHalf(double half, int bits, bool isSigned) {
  double magnitude = std::fabs(half);
  double scale = isSigned ? 32.0 / 31.0 : 64.0 / 31.0;
  double target = magnitude < 0.25 ? 0.0 : (magnitude + 0.5) * scale;
  int sign = half < 0.0 && isSigned ? -1 : 1;
  int effective = isSigned ? bits - 1 : bits;  // magnitude bits
  int top = HighestValue(bits, isSigned);
  // Both are at least -0.5, so adding a half and truncating rounds.
  int guess = effective >= 15 ? static_cast<int>(target + 0.5)
                              : static_cast<int>(target * (1 << effective) / (isSigned ? 32768.0 : 65536.0));
  int best = 0;
  double bestError = 1e300;
  for (int value = std::max(0, guess - 1); value <= std::min(top, guess + 1); ++value) {
    double error = std::fabs(std::abs(Unquantize(value * sign, bits, isSigned)) - target);
    if (error < bestError) bestError = error, best = value;
  }
  return best * sign;
}

struct Encoding {
  const Mode* mode = nullptr;
  int partition = 0;
  int endpoints[4][3] = {};  // quantized, in full (not as differences)
  uint8_t indices[16] = {};
  int64_t error = INT64_MAX;
};

int RegionOf(const Mode& mode, int partition, int texel) {
  return mode.regions == 2 ? kTwoSubsetPartitions[partition] >> texel & 1 : 0;
}

bool IsAnchor(const Mode& mode, int partition, int texel) {
  return texel == 0 || (mode.regions == 2 && texel == kTwoSubsetAnchors[partition]);
}

// The nearest palette entry of every texel, and the error of the block. The palette lies
// along a line, so the entries either side of a texel's projection onto it are the ones to
// try. An anchor texel's index is stored without its top bit, so it takes only the first half
// of the palette.
int64_t Assign(const Texels& block, Encoding& encoding) {
  const Mode& mode = *encoding.mode;
  bool isSigned = block.isSigned;
  int levels = mode.regions == 2 ? 8 : 16;
  const int* weights = mode.regions == 2 ? kWeights3 : kWeights4;
  int palette[2][16][3];
  double direction[2][3], scale[2];
  for (int r = 0; r < mode.regions; ++r) {
    for (int c = 0; c < 3; ++c) {
      int low = Unquantize(encoding.endpoints[2 * r][c], mode.precision, isSigned);
      int high = Unquantize(encoding.endpoints[2 * r + 1][c], mode.precision, isSigned);
      for (int k = 0; k < levels; ++k) {
        palette[r][k][c] = Finish(((64 - weights[k]) * low + weights[k] * high + 32) >> 6, isSigned);
      }
      direction[r][c] = palette[r][levels - 1][c] - palette[r][0][c];
    }
    double length = direction[r][0] * direction[r][0] + direction[r][1] * direction[r][1] + direction[r][2] * direction[r][2];
    scale[r] = length > 0.0 ? (levels - 1) / length : 0.0;
  }
  int64_t total = 0;
  for (int i = 0; i < 16; ++i) {
    int r = RegionOf(mode, encoding.partition, i);
    int end = IsAnchor(mode, encoding.partition, i) ? levels / 2 : levels;
    const int* x = block.halves[i];
    const int* first = palette[r][0];
    double t = ((x[0] - first[0]) * direction[r][0] + (x[1] - first[1]) * direction[r][1] + (x[2] - first[2]) * direction[r][2]) * scale[r];
    // The entries either side of the projection: on a straight palette one of them is nearest.
    int below = std::clamp(static_cast<int>(std::floor(t)), 0, end - 1);
    int64_t best = INT64_MAX;
    for (int k = below; k <= std::min(end - 1, below + 1); ++k) {
      int64_t distance = 0;
      for (int c = 0; c < 3; ++c) {
        int64_t d = x[c] - palette[r][k][c];
        distance += d * d;
      }
      if (distance < best) {
        best = distance;
        encoding.indices[i] = static_cast<uint8_t>(k);
      }
    }
    total += best;
  }
  encoding.error = total;
  return total;
}

// Brings the quantized endpoints into the mode's ranges: each difference from endpoint 0
// within its bits (and the endpoint within the precision). False when that moved one.
bool FitRanges(const Mode& mode, bool isSigned, int endpoints[4][3]) {
  int low = LowestValue(mode.precision, isSigned), high = HighestValue(mode.precision, isSigned);
  bool kept = true;
  for (int e = 0; e < 2 * mode.regions; ++e) {
    for (int c = 0; c < 3; ++c) {
      int& value = endpoints[e][c];
      int wanted = value;
      value = std::clamp(value, low, high);
      if (mode.transformed && e > 0) {
        int limit = 1 << (mode.deltaBits[c] - 1);
        value = std::clamp(value, endpoints[0][c] - limit, endpoints[0][c] + limit - 1);
      }
      kept = kept && value == wanted;
    }
  }
  return kept;
}

bool InRanges(const Mode& mode, bool isSigned, const int endpoints[4][3]) {
  int low = LowestValue(mode.precision, isSigned), high = HighestValue(mode.precision, isSigned);
  for (int e = 0; e < 2 * mode.regions; ++e) {
    for (int c = 0; c < 3; ++c) {
      int value = endpoints[e][c];
      if (value < low || value > high) return false;
      if (mode.transformed && e > 0) {
        int limit = 1 << (mode.deltaBits[c] - 1);
        if (value - endpoints[0][c] < -limit || value - endpoints[0][c] >= limit) return false;
      }
    }
  }
  return true;
}

// Endpoint targets (half patterns) of each region: [region * 2 + end][channel].
struct Targets {
  double values[4][3];
};

// Quantises `targets` in the encoding's mode and assigns the indices. False when the targets
// lay beyond the mode's ranges (and were brought into them): with `onlyInRange` the indices
// are then not assigned.
bool QuantizeTargets(const Texels& block, const Targets& targets, Encoding& encoding, bool onlyInRange = false) {
  const Mode& mode = *encoding.mode;
  for (int e = 0; e < 2 * mode.regions; ++e) {
    for (int c = 0; c < 3; ++c) encoding.endpoints[e][c] = QuantizeHalf(targets.values[e][c], mode.precision, block.isSigned);
  }
  bool kept = FitRanges(mode, block.isSigned, encoding.endpoints);
  if (kept || !onlyInRange) Assign(block, encoding);
  return kept;
}

double Limit(const Texels& block) { return block.isSigned ? -kMaxHalf : 0.0; }

// The line through the texels of `mask` (bit i: texel i belongs), from its lowest to its
// highest projection, oriented so that texel `anchor` lies nearer the first end.
void LineTargets(const Texels& block, unsigned mask, int anchor, double first[3], double second[3]) {
  double mean[3] = {};
  int count = 0;
  for (int i = 0; i < 16; ++i) {
    if ((mask >> i & 1) == 0) continue;
    for (int c = 0; c < 3; ++c) mean[c] += block.halves[i][c];
    ++count;
  }
  for (double& m : mean) m /= count;
  double covariance[3][3] = {};
  for (int i = 0; i < 16; ++i) {
    if ((mask >> i & 1) == 0) continue;
    double d[3] = {block.halves[i][0] - mean[0], block.halves[i][1] - mean[1], block.halves[i][2] - mean[2]};
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) covariance[a][b] += d[a] * d[b];
    }
  }
  // Power iteration from the row of the widest channel, which is never orthogonal to the axis
  // for long.
  int widest = covariance[1][1] > covariance[0][0] ? 1 : 0;
  if (covariance[2][2] > covariance[widest][widest]) widest = 2;
  double axis[3] = {covariance[widest][0], covariance[widest][1], covariance[widest][2]};
  for (int iteration = 0; iteration < 6; ++iteration) {
    double next[3] = {};
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) next[a] += covariance[a][b] * axis[b];
    }
    double length = std::max({std::fabs(next[0]), std::fabs(next[1]), std::fabs(next[2])});
    if (length < 1e-9) break;
    for (int c = 0; c < 3; ++c) axis[c] = next[c] / length;
  }
  double lengthSquared = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
  double minimum = 0.0, maximum = 0.0, anchorAt = 0.0;
  if (lengthSquared > 1e-12) {
    minimum = 1e300, maximum = -1e300;
    for (int i = 0; i < 16; ++i) {
      if ((mask >> i & 1) == 0) continue;
      double t = 0.0;
      for (int c = 0; c < 3; ++c) t += (block.halves[i][c] - mean[c]) * axis[c];
      t /= lengthSquared;
      minimum = std::min(minimum, t);
      maximum = std::max(maximum, t);
      if (i == anchor) anchorAt = t;
    }
  }
  if (anchorAt - minimum > maximum - anchorAt) std::swap(minimum, maximum);
  for (int c = 0; c < 3; ++c) {
    first[c] = std::clamp(mean[c] + minimum * axis[c], Limit(block), static_cast<double>(kMaxHalf));
    second[c] = std::clamp(mean[c] + maximum * axis[c], Limit(block), static_cast<double>(kMaxHalf));
  }
}

Targets InitialTargets(const Texels& block, int regions, int partition) {
  Targets targets;
  if (regions == 1) {
    LineTargets(block, 0xffffu, 0, targets.values[0], targets.values[1]);
  } else {
    unsigned mask = kTwoSubsetPartitions[partition];
    LineTargets(block, ~mask & 0xffffu, 0, targets.values[0], targets.values[1]);
    LineTargets(block, mask, kTwoSubsetAnchors[partition], targets.values[2], targets.values[3]);
  }
  return targets;
}

// Least-squares endpoints of each region for the encoding's indices; a region whose texels
// share one index keeps its targets.
void LeastSquares(const Texels& block, const Encoding& encoding, Targets& targets) {
  const Mode& mode = *encoding.mode;
  const int* weights = mode.regions == 2 ? kWeights3 : kWeights4;
  for (int r = 0; r < mode.regions; ++r) {
    double aa = 0, bb = 0, ab = 0, ax[3] = {}, bx[3] = {};
    for (int i = 0; i < 16; ++i) {
      if (RegionOf(mode, encoding.partition, i) != r) continue;
      double b = weights[encoding.indices[i]] / 64.0, a = 1.0 - b;
      aa += a * a;
      bb += b * b;
      ab += a * b;
      for (int c = 0; c < 3; ++c) {
        ax[c] += a * block.halves[i][c];
        bx[c] += b * block.halves[i][c];
      }
    }
    double determinant = aa * bb - ab * ab;
    if (std::fabs(determinant) < 1e-9) continue;
    for (int c = 0; c < 3; ++c) {
      targets.values[2 * r][c] = std::clamp((bb * ax[c] - ab * bx[c]) / determinant, Limit(block), static_cast<double>(kMaxHalf));
      targets.values[2 * r + 1][c] = std::clamp((aa * bx[c] - ab * ax[c]) / determinant, Limit(block), static_cast<double>(kMaxHalf));
    }
  }
}

// How the search spends its time.
struct Effort {
  int partitions;  // two-region partitions fitted, of the 32 ranked
  int refined;     // first fits refined (the best of every mode and partition)
  int rounds;      // least-squares rounds of each
  int neighbours;  // refined fits that then search the neighbouring endpoint values
};

// Moves each endpoint channel of `encoding` one step either way while that lowers the error.
void SearchNeighbours(const Texels& block, Encoding& encoding) {
  const Mode& mode = *encoding.mode;
  for (int e = 0; e < 2 * mode.regions; ++e) {
    for (int c = 0; c < 3; ++c) {
      for (int step : {-1, 1}) {
        Encoding trial = encoding;
        trial.endpoints[e][c] += step;
        if (!InRanges(mode, block.isSigned, trial.endpoints)) continue;
        if (Assign(block, trial) < encoding.error) encoding = trial;
      }
    }
  }
}

// A first fit: the line targets of one partition (or of the whole block) in one mode.
struct Candidate {
  Encoding encoding;
  int targets;  // index of its targets
};

// Least-squares rounds from `targets`, each quantised again, while the error falls.
void Refine(const Texels& block, Targets targets, int rounds, Encoding& fit) {
  for (int round = 0; round < rounds && fit.error > 0; ++round) {
    LeastSquares(block, fit, targets);
    Encoding trial = fit;
    QuantizeTargets(block, targets, trial);
    if (trial.error >= fit.error) break;
    fit = trial;
  }
}

// The partitions in the order of how well two straight lines fit their regions: the scatter
// off each region's principal axis, plus what eight steps along the axis leave.
void RankPartitions(const Texels& block, int order[32]) {
  double sums[16][9];
  for (int i = 0; i < 16; ++i) {
    const int* h = block.halves[i];
    double v[3] = {static_cast<double>(h[0]), static_cast<double>(h[1]), static_cast<double>(h[2])};
    double row[9] = {v[0], v[1], v[2], v[0] * v[0], v[1] * v[1], v[2] * v[2], v[0] * v[1], v[0] * v[2], v[1] * v[2]};
    std::memcpy(sums[i], row, sizeof row);
  }
  double total[9] = {};
  for (const auto& row : sums) {
    for (int k = 0; k < 9; ++k) total[k] += row[k];
  }
  auto regionCost = [](const double s[9], int n) {
    if (n == 0) return 0.0;
    double m[3] = {s[0] / n, s[1] / n, s[2] / n};
    double c[3][3];
    c[0][0] = s[3] - s[0] * m[0];
    c[1][1] = s[4] - s[1] * m[1];
    c[2][2] = s[5] - s[2] * m[2];
    c[0][1] = c[1][0] = s[6] - s[0] * m[1];
    c[0][2] = c[2][0] = s[7] - s[0] * m[2];
    c[1][2] = c[2][1] = s[8] - s[1] * m[2];
    double trace = c[0][0] + c[1][1] + c[2][2];
    int widest = c[1][1] > c[0][0] ? 1 : 0;
    if (c[2][2] > c[widest][widest]) widest = 2;
    double axis[3] = {c[widest][0], c[widest][1], c[widest][2]};
    double largest = 0.0;
    for (int iteration = 0; iteration < 4; ++iteration) {
      double next[3] = {};
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) next[a] += c[a][b] * axis[b];
      }
      double length = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
      if (length < 1e-9) return 0.0;
      double before = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
      largest = length / before;
      for (int k = 0; k < 3; ++k) axis[k] = next[k] / length;
    }
    return std::max(0.0, trace - largest) + largest / 49.0;
  };
  double costs[32];
  for (int p = 0; p < 32; ++p) {
    double one[9] = {};
    int n = 0;
    for (int i = 0; i < 16; ++i) {
      if ((kTwoSubsetPartitions[p] >> i & 1) == 0) continue;
      for (int k = 0; k < 9; ++k) one[k] += sums[i][k];
      ++n;
    }
    double zero[9];
    for (int k = 0; k < 9; ++k) zero[k] = total[k] - one[k];
    costs[p] = regionCost(zero, 16 - n) + regionCost(one, n);
    order[p] = p;
  }
  std::stable_sort(order, order + 32, [&](int a, int b) { return costs[a] < costs[b]; });
}

void Write(const Encoding& encoding, uint8_t block[16]) {
  const Mode& mode = *encoding.mode;
  unsigned fields[12];
  for (int e = 0; e < 4; ++e) {
    for (int c = 0; c < 3; ++c) {
      int value = encoding.endpoints[e][c];
      if (mode.transformed && e > 0) {
        value -= encoding.endpoints[0][c];
      }
      fields[e * 3 + c] = static_cast<unsigned>(value);  // two's complement: the bits stored
    }
  }
  BlockBitWriter out(block);
  out.Put(mode.modeBits, mode.modeBitCount);
  for (int s = 0; s < mode.layoutLength; ++s) {
    const Segment& segment = mode.layout[s];
    int step = segment.from <= segment.to ? 1 : -1;
    for (int bit = segment.from;; bit += step) {
      out.Put(fields[segment.field] >> bit & 1, 1);
      if (bit == segment.to) break;
    }
  }
  if (mode.regions == 2) out.Put(static_cast<unsigned>(encoding.partition), 5);
  int indexBits = mode.regions == 2 ? 3 : 4;
  for (int i = 0; i < 16; ++i) {
    out.Put(encoding.indices[i], IsAnchor(mode, encoding.partition, i) ? indexBits - 1 : indexBits);
  }
}

}  // namespace

void EncodeBc6hBlockInModes(const float texels[48], EncodeQuality quality, bool signedFormat, unsigned modes,
                            uint8_t block[16]) {
  Texels input;
  input.isSigned = signedFormat;
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 3; ++c) {
      float value = texels[i * 3 + c];
      int half = std::min<int>(FloatToHalf(value) & 0x7fff, kMaxHalf);
      if (!signedFormat && value < 0.0f) half = 0;
      input.halves[i][c] = value < 0.0f && signedFormat ? -half : half;
    }
  }
  modes &= kAllBc6hModes;
  if (modes == 0) modes = 1u << 11;
  Effort effort = quality == EncodeQuality::Thorough ? Effort{10, 6, 4, 2} : Effort{3, 2, 2, 0};
  // Every allowed mode from the line targets of the whole block and of the best-ranked
  // partitions; then the best of those first fits refined.
  Targets targets[33];
  int partitions[33];
  int regions[33];
  int targetCount = 0;
  if (modes & 0x7800u) {
    partitions[targetCount] = 0;
    regions[targetCount] = 1;
    targets[targetCount++] = InitialTargets(input, 1, 0);
  }
  if (modes & 0x07feu) {
    int order[32];
    RankPartitions(input, order);
    for (int p = 0; p < effort.partitions; ++p) {
      partitions[targetCount] = order[p];
      regions[targetCount] = 2;
      targets[targetCount++] = InitialTargets(input, 2, order[p]);
    }
  }
  // Modes of one kind differ in precision and in the ranges of their differences: `fast`
  // takes the most precise mode whose ranges hold the targets (when there is one), `thorough`
  // tries every mode.
  bool fast = quality == EncodeQuality::Fast;
  Candidate candidates[33 * 10];
  int count = 0;
  for (int t = 0; t < targetCount; ++t) {
    int first = count;
    for (int number : kByPrecision) {
      const Mode& mode = kModes[number - 1];
      if (mode.regions != regions[t] || (modes >> number & 1) == 0) continue;
      Candidate& candidate = candidates[count];
      candidate.encoding.mode = &mode;
      candidate.encoding.partition = partitions[t];
      candidate.targets = t;
      bool kept = QuantizeTargets(input, targets[t], candidate.encoding, fast);
      if (!fast || kept) ++count;
      if (fast && kept) break;
    }
    for (int number : kByPrecision) {
      // No mode held them: every allowed one, brought into its ranges.
      const Mode& mode = kModes[number - 1];
      if (count > first || mode.regions != regions[t] || (modes >> number & 1) == 0) continue;
      Candidate& candidate = candidates[count++];
      candidate.encoding.mode = &mode;
      candidate.encoding.partition = partitions[t];
      candidate.targets = t;
      QuantizeTargets(input, targets[t], candidate.encoding);
    }
  }
  // Ties keep the order of the fits, so the result never depends on the sort.
  auto better = [](const Candidate& a, const Candidate& b) {
    if (a.encoding.error != b.encoding.error) return a.encoding.error < b.encoding.error;
    return a.targets != b.targets ? a.targets < b.targets : a.encoding.mode->number < b.encoding.mode->number;
  };
  int refined = std::min(count, effort.refined);
  std::partial_sort(candidates, candidates + refined, candidates + count, better);
  for (int c = 0; c < refined; ++c) Refine(input, targets[candidates[c].targets], effort.rounds, candidates[c].encoding);
  std::sort(candidates, candidates + refined, better);
  for (int c = 0; c < std::min(refined, effort.neighbours); ++c) SearchNeighbours(input, candidates[c].encoding);
  std::sort(candidates, candidates + refined, better);
  Write(candidates[0].encoding, block);
}

void EncodeBc6hBlock(const float texels[48], EncodeQuality quality, bool signedFormat, uint8_t block[16]) {
  EncodeBc6hBlockInModes(texels, quality, signedFormat, kAllBc6hModes, block);
}
