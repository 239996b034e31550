#include "encoders/Bc7BlockEncoder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>

#include "encoders/BlockBitWriter.h"
#include "encoders/Bc7PartitionRank.h"
#include "encoders/Bc7Tables.h"
#include "encoders/VectorLanes.h"

namespace {

using bc7::kAnchors2;
using bc7::kAnchors3;
using bc7::kPartitions2;
using bc7::kPartitions3;

constexpr uint8_t kWeights2[4] = {0, 21, 43, 64};
constexpr uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

const uint8_t* WeightsFor(int indexBits) {
  return indexBits == 2 ? kWeights2 : indexBits == 3 ? kWeights3 : kWeights4;
}

enum class PBits { None, PerEndpoint, Shared };

struct ModeInfo {
  int subsets;
  int partitionBits;
  int rotationBits;
  int indexSelectionBits;
  int colourBits;
  int alphaBits;
  PBits pbits;
  int indexBits;
  int index2Bits;
};

constexpr ModeInfo kModes[8] = {
    {3, 4, 0, 0, 4, 0, PBits::PerEndpoint, 3, 0}, {2, 6, 0, 0, 6, 0, PBits::Shared, 3, 0},
    {3, 6, 0, 0, 5, 0, PBits::None, 2, 0},        {2, 6, 0, 0, 7, 0, PBits::PerEndpoint, 2, 0},
    {1, 0, 2, 1, 5, 6, PBits::None, 2, 3},        {1, 0, 2, 0, 7, 8, PBits::None, 2, 2},
    {1, 0, 0, 0, 7, 7, PBits::PerEndpoint, 4, 0}, {2, 6, 0, 0, 5, 5, PBits::PerEndpoint, 2, 0}};

// An n-bit endpoint value (p-bit included) widened to 8 bits by repeating its top bits.
int Expand(int value, int bits) {
  value <<= 8 - bits;
  return value | value >> bits;
}

struct FitParams {
  int channels;  // leading channels of each texel taken into account (1, 3 or 4)
  int bits;      // endpoint bits per channel, p-bit excluded
  PBits pbits;
  int indexBits;
  int refinements;
};

struct SubsetFit {
  int endpoints[2][4] = {};  // quantized, p-bit excluded
  int pbits[2] = {};
  uint8_t indices[16] = {};  // per texel of the subset, in order
  int error = INT_MAX;
};

struct Texels {
  int count = 0;
  int values[16][4] = {};
};

// The same texels channel by channel, for the lanes of Assign (lanes past `count` hold 0).
struct TexelLanes {
  int count = 0;
  int channel[4][16] = {};
};

TexelLanes LanesOf(const Texels& texels, int channels) {
  TexelLanes lanes;
  lanes.count = texels.count;
  for (int i = 0; i < texels.count; ++i) {
    for (int c = 0; c < channels; ++c) lanes.channel[c][i] = texels.values[i][c];
  }
  return lanes;
}

// Sum of squared errors of the texels against the nearest palette entries (the first of equals);
// sets `indices`. Texels are the lanes, so each keeps its own best entry as the palette is
// walked in order: the scalar search's choice, without a reduction across lanes.
template <typename Ints>
[[gnu::always_inline]] inline int AssignIn(const TexelLanes& texels, int channels, const int low[4], const int high[4],
                                           int indexBits, uint8_t* indices) {
  constexpr int width = sizeof(Ints) / sizeof(int);
  const uint8_t* weights = WeightsFor(indexBits);
  int entries = 1 << indexBits;
  int palette[16][4];
  for (int k = 0; k < entries; ++k) {
    for (int c = 0; c < 4; ++c) palette[k][c] = ((64 - weights[k]) * low[c] + weights[k] * high[c] + 32) >> 6;
  }
  int total = 0;
  for (int first = 0; first < texels.count; first += width) {
    Ints values[4] = {};
    for (int c = 0; c < channels; ++c) std::memcpy(&values[c], texels.channel[c] + first, sizeof values[c]);
    Ints best = {}, bestIndex = {};
    best += INT_MAX;
    for (int k = 0; k < entries; ++k) {
      Ints distance = {};
      for (int c = 0; c < channels; ++c) {
        Ints d = values[c] - palette[k][c];
        distance += d * d;
      }
      Ints closer = distance < best;
      best = closer ? distance : best;
      bestIndex = closer ? bestIndex * 0 + k : bestIndex;
    }
    for (int lane = 0; lane < width && first + lane < texels.count; ++lane) {
      indices[first + lane] = static_cast<uint8_t>(bestIndex[lane]);
      total += best[lane];
    }
  }
  return total;
}

int Assign4(const TexelLanes& texels, int channels, const int low[4], const int high[4], int indexBits, uint8_t* indices) {
  return AssignIn<Int4>(texels, channels, low, high, indexBits, indices);
}

#if defined(RC_AVX2_FUNCTION)
RC_AVX2_FUNCTION int Assign8(const TexelLanes& texels, int channels, const int low[4], const int high[4], int indexBits,
                             uint8_t* indices) {
  return AssignIn<Int8>(texels, channels, low, high, indexBits, indices);
}
#endif

int Assign(const TexelLanes& texels, int channels, const int low[4], const int high[4], int indexBits, uint8_t* indices) {
#if defined(RC_AVX2_FUNCTION)
  if (HasAvx2()) return Assign8(texels, channels, low, high, indexBits, indices);
#endif
  return Assign4(texels, channels, low, high, indexBits, indices);
}

// For every value 0, 0.25, 0.5, ..., 255 (in quarter steps: endpoints with a p-bit are every
// second value, so whole values would often fall halfway), the quantized value (of `bits` bits, p-bit
// 0, 1 or none) whose widened value is nearest (the lower of two as near), and that widened
// value.
struct QuantizeTable {
  uint8_t quantized[9][3][1021];
  uint8_t widened[9][3][1021];
};

const QuantizeTable& Quantizing() {
  static const QuantizeTable table = [] {
    QuantizeTable t{};
    for (int bits = 1; bits <= 8; ++bits) {
      for (int choice = 0; choice < 3; ++choice) {
        int pbit = choice - 1;  // -1: none
        int total = bits + (pbit >= 0 ? 1 : 0);
        if (total > 8) continue;
        for (int v = 0; v < 1021; ++v) {
          int best = 0, bestWidened = 0, bestError = INT_MAX;
          for (int q = 0; q < 1 << bits; ++q) {
            int expanded = Expand(pbit >= 0 ? (q << 1 | pbit) : q, total);
            int error = std::abs(4 * expanded - v);
            if (error < bestError) bestError = error, best = q, bestWidened = expanded;
          }
          t.quantized[bits][choice][v] = static_cast<uint8_t>(best);
          t.widened[bits][choice][v] = static_cast<uint8_t>(bestWidened);
        }
      }
    }
    return t;
  }();
  return table;
}

// The quantized value (p-bit `pbit`, or none when negative) whose widened value is nearest to
// `value` rounded to a quarter.
int Quantize(float value, int bits, int pbit, int& widened) {
  int v = static_cast<int>(std::clamp(value, 0.0f, 255.0f) * 4.0f + 0.5f);
  const QuantizeTable& table = Quantizing();
  widened = table.widened[bits][pbit + 1][v];
  return table.quantized[bits][pbit + 1][v];
}

constexpr int kPBitCombinationsTried = 4;

void TryEndpoints(const TexelLanes& texels, const FitParams& p, const float low[4], const float high[4], SubsetFit& best) {
  int combinations = p.pbits == PBits::PerEndpoint ? 4 : p.pbits == PBits::Shared ? 2 : 1;
  // Each endpoint quantized once for each p-bit it can take (the four per-endpoint
  // combinations reuse them).
  int quantized[2][2][4] = {}, widened[2][2][4];
  for (auto& endpoint : widened) {
    for (auto& channels : endpoint) std::fill(std::begin(channels), std::end(channels), 255);
  }
  int pbitChoices = p.pbits == PBits::None ? 1 : 2;
  for (int e = 0; e < 2; ++e) {
    for (int b = 0; b < pbitChoices; ++b) {
      for (int c = 0; c < p.channels; ++c) {
        quantized[e][b][c] = Quantize(e == 0 ? low[c] : high[c], p.bits, p.pbits == PBits::None ? -1 : b, widened[e][b][c]);
      }
    }
  }
  // Per-endpoint p-bits: only the two combinations whose endpoints come nearest the wanted
  // ones are assigned indices (the others rarely win, and assigning is the costly part).
  float endpointError[4] = {};
  int order[4] = {0, 1, 2, 3};
  if (p.pbits == PBits::PerEndpoint) {
    float nearness[2][2] = {};
    for (int e = 0; e < 2; ++e) {
      for (int b = 0; b < 2; ++b) {
        for (int c = 0; c < p.channels; ++c) {
          float d = static_cast<float>(widened[e][b][c]) - (e == 0 ? low[c] : high[c]);
          nearness[e][b] += d * d;
        }
      }
    }
    for (int combination = 0; combination < 4; ++combination) {
      endpointError[combination] = nearness[0][combination & 1] + nearness[1][combination >> 1];
    }
    // Insertion sort: the nearest first, ties in combination order.
    for (int i = 1; i < 4; ++i) {
      for (int j = i; j > 0 && endpointError[order[j]] < endpointError[order[j - 1]]; --j) std::swap(order[j], order[j - 1]);
    }
    combinations = kPBitCombinationsTried;
  }
  for (int k = 0; k < combinations; ++k) {
    int combination = order[k];
    int pbit[2] = {0, 0};
    if (p.pbits == PBits::PerEndpoint) pbit[0] = combination & 1, pbit[1] = combination >> 1;
    if (p.pbits == PBits::Shared) pbit[0] = pbit[1] = combination;
    SubsetFit fit;
    for (int c = 0; c < p.channels; ++c) {
      fit.endpoints[0][c] = quantized[0][pbit[0]][c];
      fit.endpoints[1][c] = quantized[1][pbit[1]][c];
    }
    fit.pbits[0] = pbit[0];
    fit.pbits[1] = pbit[1];
    fit.error = Assign(texels, p.channels, widened[0][pbit[0]], widened[1][pbit[1]], p.indexBits, fit.indices);
    if (fit.error < best.error) best = fit;
  }
}

// Power iteration steps towards the principal axis: from (1, 1, 1, 1) a few suffice for the
// extremes of the projections, which is all the axis is used for.
constexpr int kAxisIterations = 4;

// Endpoints at the extremes of the texels' projections on their principal axis.
void PrincipalEndpoints(const Texels& texels, int channels, float low[4], float high[4]) {
  float mean[4] = {};
  for (int i = 0; i < texels.count; ++i) {
    for (int c = 0; c < channels; ++c) mean[c] += static_cast<float>(texels.values[i][c]);
  }
  for (int c = 0; c < channels; ++c) mean[c] /= static_cast<float>(texels.count);
  float covariance[4][4] = {};
  for (int i = 0; i < texels.count; ++i) {
    float d[4];
    for (int c = 0; c < channels; ++c) d[c] = static_cast<float>(texels.values[i][c]) - mean[c];
    for (int a = 0; a < channels; ++a) {
      for (int b = 0; b < channels; ++b) covariance[a][b] += d[a] * d[b];
    }
  }
  float axis[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  for (int iteration = 0; iteration < kAxisIterations; ++iteration) {
    float next[4] = {};
    for (int a = 0; a < channels; ++a) {
      for (int b = 0; b < channels; ++b) next[a] += covariance[a][b] * axis[b];
    }
    float length = 0.0f;
    for (int c = 0; c < channels; ++c) length = std::max(length, std::fabs(next[c]));
    if (length < 1e-6f) break;
    for (int c = 0; c < channels; ++c) axis[c] = next[c] / length;
  }
  float minimum = 1e30f, maximum = -1e30f;
  float lengthSquared = 0.0f;
  for (int c = 0; c < channels; ++c) lengthSquared += axis[c] * axis[c];
  for (int i = 0; i < texels.count; ++i) {
    float t = 0.0f;
    for (int c = 0; c < channels; ++c) t += (static_cast<float>(texels.values[i][c]) - mean[c]) * axis[c];
    minimum = std::min(minimum, t);
    maximum = std::max(maximum, t);
  }
  for (int c = 0; c < channels; ++c) {
    low[c] = std::clamp(mean[c] + minimum * axis[c] / lengthSquared, 0.0f, 255.0f);
    high[c] = std::clamp(mean[c] + maximum * axis[c] / lengthSquared, 0.0f, 255.0f);
  }
}

// Endpoints that minimise the squared error for the given indices; false when degenerate.
bool LeastSquares(const Texels& texels, int channels, const uint8_t* indices, int indexBits, float low[4], float high[4]) {
  const uint8_t* weights = WeightsFor(indexBits);
  float aa = 0, bb = 0, ab = 0, ax[4] = {}, bx[4] = {};
  for (int i = 0; i < texels.count; ++i) {
    float b = weights[indices[i]] / 64.0f;
    float a = 1.0f - b;
    aa += a * a;
    bb += b * b;
    ab += a * b;
    for (int c = 0; c < channels; ++c) {
      ax[c] += a * static_cast<float>(texels.values[i][c]);
      bx[c] += b * static_cast<float>(texels.values[i][c]);
    }
  }
  float determinant = aa * bb - ab * ab;
  if (std::fabs(determinant) < 1e-6f) return false;
  for (int c = 0; c < channels; ++c) {
    low[c] = std::clamp((bb * ax[c] - ab * bx[c]) / determinant, 0.0f, 255.0f);
    high[c] = std::clamp((aa * bx[c] - ab * ax[c]) / determinant, 0.0f, 255.0f);
  }
  return true;
}

SubsetFit FitSubset(const Texels& texels, const FitParams& p) {
  SubsetFit best;
  float low[4] = {}, high[4] = {};
  PrincipalEndpoints(texels, p.channels, low, high);
  TexelLanes lanes = LanesOf(texels, p.channels);
  TryEndpoints(lanes, p, low, high, best);
  for (int r = 0; r < p.refinements && best.error > 0; ++r) {
    if (!LeastSquares(texels, p.channels, best.indices, p.indexBits, low, high)) break;
    int before = best.error;
    TryEndpoints(lanes, p, low, high, best);
    if (best.error >= before) break;
  }
  return best;
}

struct Candidate {
  int mode = 6;
  int partition = 0;
  int rotation = 0;
  int indexSelection = 0;
  int endpoints[3][2][4] = {};  // subset, endpoint, channel (after rotation)
  int pbits[3][2] = {};
  uint8_t indices[16] = {};   // primary index set
  uint8_t indices2[16] = {};  // secondary (modes 4 and 5)
  int error = INT_MAX;
};

int SubsetOf(const ModeInfo& info, int partition, int texel) {
  if (info.subsets == 3) return static_cast<int>(kPartitions3[partition] >> (2 * texel) & 3);
  return info.subsets == 1 ? 0 : kPartitions2[partition] >> texel & 1;
}

// The texel of subset `subset` whose index has its top bit implied (clear).
int AnchorOf(const ModeInfo& info, int partition, int subset) {
  if (subset == 0) return 0;
  return info.subsets == 2 ? kAnchors2[partition] : kAnchors3[subset - 1][partition];
}

// Count, sums and products of channel values of a set of texels (products a <= b only).
struct Moments {
  float count = 0.0f;
  float sum[4] = {};
  float products[10] = {};

  static Moments Of(const int texel[4], int channels) {
    Moments m;
    m.count = 1.0f;
    for (int a = 0, p = 0; a < channels; ++a) {
      m.sum[a] = static_cast<float>(texel[a]);
      for (int b = a; b < channels; ++b, ++p) m.products[p] = static_cast<float>(texel[a] * texel[b]);
    }
    return m;
  }
  void Add(const Moments& other) {
    count += other.count;
    for (int i = 0; i < 4; ++i) sum[i] += other.sum[i];
    for (int i = 0; i < 10; ++i) products[i] += other.products[i];
  }
  void Subtract(const Moments& other) {
    count -= other.count;
    for (int i = 0; i < 4; ++i) sum[i] -= other.sum[i];
    for (int i = 0; i < 10; ++i) products[i] -= other.products[i];
  }

  // Squared distances of the texels from their principal axis (a template, so the loops over
  // the channels unroll).
  template <int channels>
  float LineResidual() const {
    if (count < 0.5f) return 0.0f;
    float covariance[4][4];
    float trace = 0.0f;
    for (int a = 0, p = 0; a < channels; ++a) {
      for (int b = a; b < channels; ++b, ++p) covariance[a][b] = covariance[b][a] = products[p] - sum[a] * sum[b] / count;
      trace += covariance[a][a];
    }
    // Power iteration scaled by the largest component (no square roots); the eigenvalue is
    // the Rayleigh quotient of the final axis.
    float axis[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int iteration = 0; iteration < 4; ++iteration) {
      float next[4] = {};
      float largest = 0.0f;
      for (int a = 0; a < channels; ++a) {
        for (int b = 0; b < channels; ++b) next[a] += covariance[a][b] * axis[b];
        largest = std::max(largest, std::fabs(next[a]));
      }
      if (largest < 1e-6f) return std::max(0.0f, trace);
      float scale = 1.0f / largest;
      for (int a = 0; a < channels; ++a) axis[a] = next[a] * scale;
    }
    float numerator = 0.0f, denominator = 0.0f;
    for (int a = 0; a < channels; ++a) {
      float row = 0.0f;
      for (int b = 0; b < channels; ++b) row += covariance[a][b] * axis[b];
      numerator += axis[a] * row;
      denominator += axis[a] * axis[a];
    }
    float eigenvalue = numerator / denominator;
    return std::max(0.0f, trace - eigenvalue);
  }
};

// Rounds of Polish over every endpoint channel.
constexpr int kPolishPasses = 2;

class BlockSearch {
 public:
  BlockSearch(const uint8_t texels[64], int refinements) : refinements(refinements) {
    for (int i = 0; i < 16; ++i) {
      for (int c = 0; c < 4; ++c) pixels[i][c] = texels[i * 4 + c];
      opaque = opaque && texels[i * 4 + 3] == 255;
    }
  }

  // Modes whose colour and alpha share one index set (1, 3, 6, 7).
  void TryCombined(int mode, int partition) {
    const ModeInfo& info = kModes[mode];
    int channels = info.alphaBits > 0 ? 4 : 3;
    Candidate candidate;
    candidate.mode = mode;
    candidate.partition = partition;
    candidate.error = 0;
    for (int s = 0; s < info.subsets; ++s) {
      Texels texels;
      int members[16];
      for (int i = 0; i < 16; ++i) {
        if (SubsetOf(info, partition, i) != s) continue;
        members[texels.count] = i;
        std::memcpy(texels.values[texels.count++], pixels[i], sizeof pixels[i]);
      }
      SubsetFit fit = FitSubset(texels, {channels, info.colourBits, info.pbits, info.indexBits, refinements});
      candidate.error += fit.error;
      std::memcpy(candidate.endpoints[s], fit.endpoints, sizeof fit.endpoints);
      candidate.pbits[s][0] = fit.pbits[0];
      candidate.pbits[s][1] = fit.pbits[1];
      for (int k = 0; k < texels.count; ++k) candidate.indices[members[k]] = fit.indices[k];
    }
    if (channels == 3) {
      for (int i = 0; i < 16; ++i) candidate.error += (255 - pixels[i][3]) * (255 - pixels[i][3]);
    }
    Keep(candidate);
  }

  // Nudges each endpoint channel of the best candidate one quantization step either way, with
  // the subset's indices chosen anew, while that lowers the subset's error: least squares
  // fits the unquantized endpoints, and their rounding is not always the best pair. Modes
  // with one index set only.
  void Polish() {
    Candidate& c = best;
    const ModeInfo& info = kModes[c.mode];
    if (info.index2Bits > 0 || c.error == 0 || c.error == INT_MAX) return;
    int channels = info.alphaBits > 0 ? 4 : 3;
    int top = (1 << info.colourBits) - 1;
    int total = 0;
    for (int s = 0; s < info.subsets; ++s) {
      Texels texels;
      int members[16];
      for (int i = 0; i < 16; ++i) {
        if (SubsetOf(info, c.partition, i) != s) continue;
        members[texels.count] = i;
        std::memcpy(texels.values[texels.count++], pixels[i], sizeof pixels[i]);
      }
      TexelLanes lanes = LanesOf(texels, channels);
      int widened[2][4] = {{255, 255, 255, 255}, {255, 255, 255, 255}};
      auto widen = [&](int e, int ch) {
        int pbit = info.pbits == PBits::None ? -1 : c.pbits[s][e];
        int value = c.endpoints[s][e][ch];
        widened[e][ch] = pbit >= 0 ? Expand(value << 1 | pbit, info.colourBits + 1) : Expand(value, info.colourBits);
      };
      for (int e = 0; e < 2; ++e) {
        for (int ch = 0; ch < channels; ++ch) widen(e, ch);
      }
      uint8_t indices[16], trial[16];
      int error = Assign(lanes, channels, widened[0], widened[1], info.indexBits, indices);
      for (int pass = 0; pass < kPolishPasses && error > 0; ++pass) {
        bool improved = false;
        for (int e = 0; e < 2; ++e) {
          for (int ch = 0; ch < channels; ++ch) {
            for (int delta = -1; delta <= 1; delta += 2) {
              int saved = c.endpoints[s][e][ch];
              if (saved + delta < 0 || saved + delta > top) continue;
              c.endpoints[s][e][ch] = saved + delta;
              widen(e, ch);
              int trialError = Assign(lanes, channels, widened[0], widened[1], info.indexBits, trial);
              if (trialError < error) {
                error = trialError;
                std::memcpy(indices, trial, sizeof indices);
                improved = true;
              } else {
                c.endpoints[s][e][ch] = saved;
                widen(e, ch);
              }
            }
          }
        }
        if (!improved) break;
      }
      for (int k = 0; k < texels.count; ++k) c.indices[members[k]] = indices[k];
      total += error;
    }
    if (channels == 3) {
      for (int i = 0; i < 16; ++i) total += (255 - pixels[i][3]) * (255 - pixels[i][3]);
    }
    c.error = total;
  }

  // Modes 4 and 5: colour and alpha with their own index sets, one channel swapped with alpha.
  void TrySeparate(int mode, int rotation, int indexSelection) {
    const ModeInfo& info = kModes[mode];
    Texels colour, alpha;
    colour.count = alpha.count = 16;
    for (int i = 0; i < 16; ++i) {
      int value[4] = {pixels[i][0], pixels[i][1], pixels[i][2], pixels[i][3]};
      if (rotation > 0) std::swap(value[rotation - 1], value[3]);
      std::memcpy(colour.values[i], value, sizeof value);
      alpha.values[i][0] = value[3];
    }
    int colourIndexBits = indexSelection ? info.index2Bits : info.indexBits;
    int alphaIndexBits = indexSelection ? info.indexBits : info.index2Bits;
    SubsetFit colourFit = FitSubset(colour, {3, info.colourBits, PBits::None, colourIndexBits, refinements});
    SubsetFit alphaFit = FitSubset(alpha, {1, info.alphaBits, PBits::None, alphaIndexBits, refinements});
    Candidate candidate;
    candidate.mode = mode;
    candidate.rotation = rotation;
    candidate.indexSelection = indexSelection;
    candidate.error = colourFit.error + alphaFit.error;
    for (int e = 0; e < 2; ++e) {
      for (int c = 0; c < 3; ++c) candidate.endpoints[0][e][c] = colourFit.endpoints[e][c];
      candidate.endpoints[0][e][3] = alphaFit.endpoints[e][0];
    }
    const SubsetFit& primary = indexSelection ? alphaFit : colourFit;
    const SubsetFit& secondary = indexSelection ? colourFit : alphaFit;
    std::memcpy(candidate.indices, primary.indices, 16);
    std::memcpy(candidate.indices2, secondary.indices, 16);
    Keep(candidate);
  }

  // Partitions (the first `partitions` of the two- or three-subset table) ordered by how well
  // one straight line per subset could fit them. The sums and products of subsets 1 and 2 are
  // added up per partition; subset 0's are the block's minus them. The `wanted` best come
  // first, in order (ties by partition number).
  struct Ranking {
    std::array<int, 64> order;
    float residual[64];
    // Whether a partition could still win: its line fit leaves less than the best error so
    // far (quantizing only adds to what the lines leave over).
    bool Promising(int partition, int bestError) const { return residual[partition] < static_cast<float>(bestError); }
  };
  Ranking RankPartitions(int channels, int wanted, int subsets = 2, int partitions = 64) const {
    Ranking ranking{};
    float* residual = ranking.residual;
    Bc7PartitionResiduals(pixels, channels, subsets, partitions, residual);
    std::array<int, 64>& order = ranking.order;
    for (int i = 0; i < 64; ++i) order[i] = i;
    std::partial_sort(order.begin(), order.begin() + wanted, order.begin() + partitions, [&](int a, int b) {
      return residual[a] < residual[b] || (residual[a] == residual[b] && a < b);
    });
    return ranking;
  }
  int BestError() const { return best.error; }

  bool Opaque() const { return opaque; }
  bool HasCandidate() const { return best.error != INT_MAX; }
  const Candidate& Best() const { return best; }

 private:
  void Keep(const Candidate& candidate) {
    if (candidate.error < best.error) best = candidate;
  }

  int pixels[16][4] = {};
  bool opaque = true;
  int refinements;
  Candidate best;
};

// Anchor texels must have the top index bit clear: where it is set, the subset's endpoints
// (and their p-bits) are swapped and its indices inverted, which decodes to the same texels.
void FixAnchors(Candidate& c) {
  const ModeInfo& info = kModes[c.mode];
  if (info.index2Bits > 0) {
    int top = (1 << info.indexBits) - 1;
    int top2 = (1 << info.index2Bits) - 1;
    // Index set 1 holds colour unless the selection bit moves it to alpha.
    int firstChannels[2] = {c.indexSelection ? 3 : 0, c.indexSelection ? 4 : 3};
    int secondChannels[2] = {c.indexSelection ? 0 : 3, c.indexSelection ? 3 : 4};
    if (c.indices[0] > top / 2) {
      for (int i = 0; i < 16; ++i) c.indices[i] = static_cast<uint8_t>(top - c.indices[i]);
      for (int ch = firstChannels[0]; ch < firstChannels[1]; ++ch) std::swap(c.endpoints[0][0][ch], c.endpoints[0][1][ch]);
    }
    if (c.indices2[0] > top2 / 2) {
      for (int i = 0; i < 16; ++i) c.indices2[i] = static_cast<uint8_t>(top2 - c.indices2[i]);
      for (int ch = secondChannels[0]; ch < secondChannels[1]; ++ch) std::swap(c.endpoints[0][0][ch], c.endpoints[0][1][ch]);
    }
    return;
  }
  int top = (1 << info.indexBits) - 1;
  for (int s = 0; s < info.subsets; ++s) {
    int anchor = AnchorOf(info, c.partition, s);
    if (c.indices[anchor] <= top / 2) continue;
    for (int i = 0; i < 16; ++i) {
      if (SubsetOf(info, c.partition, i) == s) c.indices[i] = static_cast<uint8_t>(top - c.indices[i]);
    }
    for (int ch = 0; ch < 4; ++ch) std::swap(c.endpoints[s][0][ch], c.endpoints[s][1][ch]);
    if (info.pbits == PBits::PerEndpoint) std::swap(c.pbits[s][0], c.pbits[s][1]);
  }
}

void Pack(Candidate c, uint8_t block[16]) {
  FixAnchors(c);
  const ModeInfo& info = kModes[c.mode];
  BlockBitWriter out(block);
  out.Put(1u << c.mode, c.mode + 1);
  out.Put(static_cast<unsigned>(c.partition), info.partitionBits);
  out.Put(static_cast<unsigned>(c.rotation), info.rotationBits);
  out.Put(static_cast<unsigned>(c.indexSelection), info.indexSelectionBits);
  for (int ch = 0; ch < 3; ++ch) {
    for (int s = 0; s < info.subsets; ++s) {
      for (int e = 0; e < 2; ++e) out.Put(static_cast<unsigned>(c.endpoints[s][e][ch]), info.colourBits);
    }
  }
  if (info.alphaBits > 0) {
    for (int s = 0; s < info.subsets; ++s) {
      for (int e = 0; e < 2; ++e) out.Put(static_cast<unsigned>(c.endpoints[s][e][3]), info.alphaBits);
    }
  }
  for (int s = 0; s < info.subsets; ++s) {
    if (info.pbits == PBits::PerEndpoint) {
      out.Put(static_cast<unsigned>(c.pbits[s][0]), 1);
      out.Put(static_cast<unsigned>(c.pbits[s][1]), 1);
    } else if (info.pbits == PBits::Shared) {
      out.Put(static_cast<unsigned>(c.pbits[s][0]), 1);
    }
  }
  for (int i = 0; i < 16; ++i) {
    bool anchor = i == AnchorOf(info, c.partition, SubsetOf(info, c.partition, i));
    out.Put(c.indices[i], info.indexBits - (anchor ? 1 : 0));
  }
  if (info.index2Bits > 0) {
    for (int i = 0; i < 16; ++i) out.Put(c.indices2[i], info.index2Bits - (i == 0 ? 1 : 0));
  }
}

// For each 8-bit value, 7-bit endpoints that mode 5 interpolates to it exactly at index 1
// (weight 21/64), so one colour fills a block exactly; -1 where none does.
struct FlatColourTable {
  int low[256];
  int high[256];
};

const FlatColourTable& FlatColours() {
  static const FlatColourTable table = [] {
    FlatColourTable values{};
    for (int v = 0; v < 256; ++v) {
      values.low[v] = values.high[v] = -1;
      for (int e0 = 0; e0 < 128 && values.low[v] < 0; ++e0) {
        for (int e1 = 0; e1 < 128; ++e1) {
          if (((64 - kWeights2[1]) * Expand(e0, 7) + kWeights2[1] * Expand(e1, 7) + 32) >> 6 == v) {
            values.low[v] = e0;
            values.high[v] = e1;
            break;
          }
        }
      }
    }
    return values;
  }();
  return table;
}

// A block of one colour, exactly: mode 5, colour at index 1 of every texel, alpha at both
// endpoints. False when a channel's value has no such endpoints.
bool FlatBlock(const uint8_t texels[64], Candidate& candidate) {
  for (int i = 1; i < 16; ++i) {
    if (std::memcmp(texels, texels + i * 4, 4) != 0) return false;
  }
  const FlatColourTable& table = FlatColours();
  candidate = Candidate();
  candidate.mode = 5;
  for (int c = 0; c < 3; ++c) {
    if (table.low[texels[c]] < 0) return false;
    candidate.endpoints[0][0][c] = table.low[texels[c]];
    candidate.endpoints[0][1][c] = table.high[texels[c]];
  }
  candidate.endpoints[0][0][3] = candidate.endpoints[0][1][3] = texels[3];
  std::fill(std::begin(candidate.indices), std::end(candidate.indices), uint8_t{1});
  candidate.error = 0;
  return true;
}

// Reads the fields Pack writes; false for the reserved mode.
bool Unpack(const uint8_t block[16], Candidate& c) {
  int mode = 0;
  while (mode < 8 && (block[0] >> mode & 1) == 0) ++mode;
  if (mode == 8) return false;
  const ModeInfo& info = kModes[mode];
  unsigned __int128 bits = 0;
  for (int i = 15; i >= 0; --i) bits = bits << 8 | block[i];
  bits >>= mode + 1;
  auto get = [&](int count) {
    int value = static_cast<int>(static_cast<unsigned>(bits) & ((1u << count) - 1));
    bits >>= count;
    return value;
  };
  c = Candidate();
  c.mode = mode;
  c.partition = get(info.partitionBits);
  c.rotation = get(info.rotationBits);
  c.indexSelection = get(info.indexSelectionBits);
  for (int ch = 0; ch < 3; ++ch) {
    for (int s = 0; s < info.subsets; ++s) {
      for (int e = 0; e < 2; ++e) c.endpoints[s][e][ch] = get(info.colourBits);
    }
  }
  for (int s = 0; s < info.subsets; ++s) {
    for (int e = 0; e < 2; ++e) c.endpoints[s][e][3] = info.alphaBits > 0 ? get(info.alphaBits) : 0;
  }
  for (int s = 0; s < info.subsets; ++s) {
    if (info.pbits == PBits::PerEndpoint) {
      c.pbits[s][0] = get(1);
      c.pbits[s][1] = get(1);
    } else if (info.pbits == PBits::Shared) {
      c.pbits[s][0] = c.pbits[s][1] = get(1);
    }
  }
  for (int i = 0; i < 16; ++i) {
    bool anchor = i == AnchorOf(info, c.partition, SubsetOf(info, c.partition, i));
    c.indices[i] = static_cast<uint8_t>(get(info.indexBits - (anchor ? 1 : 0)));
  }
  if (info.index2Bits > 0) {
    for (int i = 0; i < 16; ++i) c.indices2[i] = static_cast<uint8_t>(get(info.index2Bits - (i == 0 ? 1 : 0)));
  }
  return true;
}

// Endpoint `e` of subset `s` widened to 8 bits per channel (alpha 255 in modes without it).
void Widened(const Candidate& c, int s, int e, int out[4]) {
  const ModeInfo& info = kModes[c.mode];
  int pbit = info.pbits == PBits::None ? -1 : c.pbits[s][e];
  for (int ch = 0; ch < 4; ++ch) {
    int bits = ch < 3 ? info.colourBits : info.alphaBits;
    if (bits == 0) {
      out[ch] = 255;
      continue;
    }
    int value = c.endpoints[s][e][ch];
    out[ch] = pbit >= 0 ? Expand(value << 1 | pbit, bits + 1) : Expand(value, bits);
  }
}

// The texels a decoder gives for the candidate (indices as stored: anchors already fixed).
void DecodeCandidate(const Candidate& c, uint8_t texels[64]) {
  const ModeInfo& info = kModes[c.mode];
  int low[3][4], high[3][4];
  for (int s = 0; s < info.subsets; ++s) {
    Widened(c, s, 0, low[s]);
    Widened(c, s, 1, high[s]);
  }
  bool separate = info.index2Bits > 0;
  const uint8_t* colourIndices = separate && c.indexSelection ? c.indices2 : c.indices;
  const uint8_t* alphaIndices = separate && !c.indexSelection ? c.indices2 : c.indices;
  const uint8_t* colourWeights = WeightsFor(separate && c.indexSelection ? info.index2Bits : info.indexBits);
  const uint8_t* alphaWeights = WeightsFor(separate && !c.indexSelection ? info.index2Bits : info.indexBits);
  for (int i = 0; i < 16; ++i) {
    int s = SubsetOf(info, c.partition, i);
    int w = colourWeights[colourIndices[i]], wa = alphaWeights[alphaIndices[i]];
    int value[4];
    for (int ch = 0; ch < 3; ++ch) value[ch] = ((64 - w) * low[s][ch] + w * high[s][ch] + 32) >> 6;
    value[3] = ((64 - wa) * low[s][3] + wa * high[s][3] + 32) >> 6;
    if (c.rotation > 0) std::swap(value[c.rotation - 1], value[3]);
    for (int ch = 0; ch < 4; ++ch) texels[i * 4 + ch] = static_cast<uint8_t>(value[ch]);
  }
}

int SquaredError(const uint8_t a[64], const uint8_t b[64]) {
  int total = 0;
  for (int i = 0; i < 64; ++i) total += (a[i] - b[i]) * (a[i] - b[i]);
  return total;
}

}  // namespace

bool DecodeBc7Texels(const uint8_t block[16], uint8_t texels[64]) {
  Candidate c;
  if (!Unpack(block, c)) {
    std::memset(texels, 0, 64);
    return false;
  }
  DecodeCandidate(c, texels);
  return true;
}

int Bc7BlockError(const uint8_t texels[64], const uint8_t block[16]) {
  uint8_t decoded[64];
  DecodeBc7Texels(block, decoded);
  return SquaredError(texels, decoded);
}

int RefitBc7Endpoints(const uint8_t texels[64], uint8_t block[16]) {
  Candidate c;
  if (!Unpack(block, c)) return INT_MAX;
  const ModeInfo& info = kModes[c.mode];
  uint8_t decoded[64];
  DecodeCandidate(c, decoded);
  int before = SquaredError(texels, decoded);
  if (before == 0) return 0;
  Candidate refit = c;
  bool separate = info.index2Bits > 0;
  // One least-squares fit per index set and subset: the channels that set interpolates.
  struct Part {
    int subset, firstChannel, endChannel;
    const uint8_t* indices;
    int indexBits, bits;
  };
  Part parts[3];
  int partCount = 0;
  if (separate) {
    bool swapped = c.indexSelection != 0;
    parts[partCount++] = {0, 0, 3, swapped ? c.indices2 : c.indices, swapped ? info.index2Bits : info.indexBits, info.colourBits};
    parts[partCount++] = {0, 3, 4, swapped ? c.indices : c.indices2, swapped ? info.indexBits : info.index2Bits, info.alphaBits};
  } else {
    for (int s = 0; s < info.subsets; ++s) parts[partCount++] = {s, 0, info.alphaBits > 0 ? 4 : 3, c.indices, info.indexBits, info.colourBits};
  }
  for (int p = 0; p < partCount; ++p) {
    const Part& part = parts[p];
    Texels members;
    uint8_t memberIndices[16];
    for (int i = 0; i < 16; ++i) {
      if (SubsetOf(info, c.partition, i) != part.subset) continue;
      int value[4] = {texels[i * 4], texels[i * 4 + 1], texels[i * 4 + 2], texels[i * 4 + 3]};
      if (c.rotation > 0) std::swap(value[c.rotation - 1], value[3]);
      for (int ch = part.firstChannel; ch < part.endChannel; ++ch) members.values[members.count][ch - part.firstChannel] = value[ch];
      memberIndices[members.count++] = part.indices[i];
    }
    int channels = part.endChannel - part.firstChannel;
    float low[4], high[4];
    if (!LeastSquares(members, channels, memberIndices, part.indexBits, low, high)) continue;
    // Alpha shares the colour's p-bits in modes 6 and 7, so the p-bits are chosen here for
    // the whole endpoint, and alpha's bit count is the colour's there.
    int combinations = info.pbits == PBits::PerEndpoint ? 4 : info.pbits == PBits::Shared ? 2 : 1;
    const uint8_t* weights = WeightsFor(part.indexBits);
    // Each endpoint quantized once for each p-bit it can take.
    int pbitChoices = info.pbits == PBits::None ? 1 : 2;
    int quantizedBy[2][2][4], widenedBy[2][2][4];
    for (int e = 0; e < 2; ++e) {
      for (int b = 0; b < pbitChoices; ++b) {
        for (int ch = 0; ch < channels; ++ch) {
          int bits = part.firstChannel + ch < 3 ? part.bits : info.alphaBits;
          quantizedBy[e][b][ch] = Quantize(e == 0 ? low[ch] : high[ch], bits, info.pbits == PBits::None ? -1 : b, widenedBy[e][b][ch]);
        }
      }
    }
    long bestError = LONG_MAX;
    for (int combination = 0; combination < combinations; ++combination) {
      int pbit[2] = {-1, -1};
      if (info.pbits == PBits::PerEndpoint) pbit[0] = combination & 1, pbit[1] = combination >> 1;
      if (info.pbits == PBits::Shared) pbit[0] = pbit[1] = combination;
      const int* quantized[2] = {quantizedBy[0][std::max(0, pbit[0])], quantizedBy[1][std::max(0, pbit[1])]};
      const int* widened[2] = {widenedBy[0][std::max(0, pbit[0])], widenedBy[1][std::max(0, pbit[1])]};
      long error = 0;
      for (int k = 0; k < members.count; ++k) {
        int w = weights[memberIndices[k]];
        for (int ch = 0; ch < channels; ++ch) {
          int d = (((64 - w) * widened[0][ch] + w * widened[1][ch] + 32) >> 6) - members.values[k][ch];
          error += d * d;
        }
      }
      if (error < bestError) {
        bestError = error;
        for (int e = 0; e < 2; ++e) {
          for (int ch = 0; ch < channels; ++ch) refit.endpoints[part.subset][e][part.firstChannel + ch] = quantized[e][ch];
          if (info.pbits != PBits::None) refit.pbits[part.subset][e] = pbit[e];
        }
      }
    }
  }
  DecodeCandidate(refit, decoded);
  int after = SquaredError(texels, decoded);
  if (after >= before) return before;
  Pack(refit, block);
  return after;
}

int Bc7SubsetOf(int partition, int texel) { return kPartitions2[partition & 63] >> (texel & 15) & 1; }

void EncodeBc7BlockInModes(const uint8_t texels[64], EncodeQuality quality, unsigned modes, uint8_t block[16]) {
  bool thorough = quality == EncodeQuality::Thorough;
  auto allowed = [&](int mode) { return (modes >> mode & 1) != 0; };
  Candidate flat;
  if (allowed(5) && FlatBlock(texels, flat)) {
    Pack(flat, block);
    return;
  }
  BlockSearch search(texels, thorough ? 3 : 1);
  if (allowed(6)) search.TryCombined(6, 0);
  // Partitioned modes are tried for a partition only while its line fit could beat the best so
  // far (see Ranking::Promising).
  if (!thorough) {
    // Mode 5 holds 0 and 255 together exactly, which mode 6's shared p-bits cannot.
    if (allowed(5)) search.TrySeparate(5, 0, 0);
    // A colour channel that varies apart from the others takes alpha's place (mode 5's
    // rotations), where it has its own indices: flat-shaded art gains most (0.3 dB on the
    // bench's icons, 0.04 dB on photographs, for a fifth more time).
    for (int rotation = 1; rotation < 4 && allowed(5); ++rotation) search.TrySeparate(5, rotation, 0);
    if (search.Opaque() && (allowed(1) || allowed(3))) {
      // Two subsets with the partition that fits best: mode 1's 3-bit indices, mode 3's finer
      // endpoints.
      auto ranking = search.RankPartitions(3, 1);
      int partition = ranking.order[0];
      if (allowed(1) && ranking.Promising(partition, search.BestError())) search.TryCombined(1, partition);
      if (allowed(3) && ranking.Promising(partition, search.BestError())) search.TryCombined(3, partition);
    }
    // Three regions: mode 0 with the best of its 16 partitions.
    if (search.Opaque() && allowed(0)) {
      auto ranking = search.RankPartitions(3, 1, 3, 16);
      if (ranking.Promising(ranking.order[0], search.BestError())) search.TryCombined(0, ranking.order[0]);
    }
    // Blocks with alpha: mode 4's separate alpha indices (3-bit alpha, or 3-bit colour) and
    // mode 7's two subsets, with the partition that fits best.
    if (!search.Opaque()) {
      if (allowed(4)) {
        search.TrySeparate(4, 0, 0);
        search.TrySeparate(4, 0, 1);
      }

      if (allowed(7)) {
        auto ranking = search.RankPartitions(4, 1);
        if (ranking.Promising(ranking.order[0], search.BestError())) search.TryCombined(7, ranking.order[0]);
      }
    }
  } else {
    for (int rotation = 0; rotation < 4; ++rotation) {
      if (allowed(5)) search.TrySeparate(5, rotation, 0);
      if (allowed(4)) {
        search.TrySeparate(4, rotation, 0);
        search.TrySeparate(4, rotation, 1);
      }
    }
    constexpr int kPartitionsTried = 8;
    if (search.Opaque() && (allowed(1) || allowed(3))) {
      auto ranking = search.RankPartitions(3, kPartitionsTried);
      for (int k = 0; k < kPartitionsTried && ranking.Promising(ranking.order[k], search.BestError()); ++k) {
        if (allowed(1)) search.TryCombined(1, ranking.order[k]);
        if (allowed(3)) search.TryCombined(3, ranking.order[k]);
      }
    } else if (!search.Opaque() && allowed(7)) {
      auto ranking = search.RankPartitions(4, kPartitionsTried);
      for (int k = 0; k < kPartitionsTried && ranking.Promising(ranking.order[k], search.BestError()); ++k) {
        search.TryCombined(7, ranking.order[k]);
      }
    }
    // Three subsets, for opaque blocks of three regions (modes 0 and 2 store no alpha): mode 2
    // with the best-looking of all 64 partitions, mode 0 (finer indices) of its 16.
    constexpr int kThreeSubsetsTried = 2;
    if (search.Opaque() && allowed(2)) {
      auto ranking = search.RankPartitions(3, kThreeSubsetsTried, 3, 64);
      for (int k = 0; k < kThreeSubsetsTried && ranking.Promising(ranking.order[k], search.BestError()); ++k) {
        search.TryCombined(2, ranking.order[k]);
      }
    }
    if (search.Opaque() && allowed(0)) {
      auto ranking = search.RankPartitions(3, kThreeSubsetsTried, 3, 16);
      for (int k = 0; k < kThreeSubsetsTried && ranking.Promising(ranking.order[k], search.BestError()); ++k) {
        search.TryCombined(0, ranking.order[k]);
      }
    }
  }
  if (!search.HasCandidate()) search.TryCombined(6, 0);
  search.Polish();
  Pack(search.Best(), block);
}

void EncodeBc7Block(const uint8_t texels[64], EncodeQuality quality, uint8_t block[16]) {
  EncodeBc7BlockInModes(texels, quality, 0xffu, block);
}
