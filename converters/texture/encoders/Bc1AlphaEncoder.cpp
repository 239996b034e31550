#include "encoders/Bc1AlphaEncoder.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <stb/stb_dxt.h>

#include "encoders/Bc1ClusterFit.h"

namespace {

using Colour = std::array<float, 3>;

uint16_t To565(const Colour& c) {
  auto q = [](float v, int levels) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0f, 255.0f) / 255.0f * levels)); };
  return static_cast<uint16_t>(q(c[0], 31) << 11 | q(c[1], 63) << 5 | q(c[2], 31));
}

Colour From565(uint16_t v) {
  unsigned r = v >> 11 & 31, g = v >> 5 & 63, b = v & 31;
  return {static_cast<float>(r << 3 | r >> 2), static_cast<float>(g << 2 | g >> 4), static_cast<float>(b << 3 | b >> 2)};
}

float Distance(const Colour& a, const Colour& b) {
  float sum = 0.0f;
  for (int c = 0; c < 3; ++c) sum += (a[c] - b[c]) * (a[c] - b[c]);
  return sum;
}

struct Fit {
  uint16_t low = 0;   // colour0: the smaller value, which selects the three-colour mode
  uint16_t high = 0;  // colour1
  uint32_t indices = 0;
  float error = 0.0f;
};

// Indices and error of the opaque texels against the palette of (a, b) in three-colour mode.
Fit Evaluate(const Colour* opaque, const int* at, int count, uint16_t a, uint16_t b, uint32_t transparentIndices) {
  Fit fit;
  fit.low = std::min(a, b);
  fit.high = std::max(a, b);
  Colour c0 = From565(fit.low), c1 = From565(fit.high);
  Colour palette[3] = {c0, c1, {(c0[0] + c1[0]) / 2, (c0[1] + c1[1]) / 2, (c0[2] + c1[2]) / 2}};
  fit.indices = transparentIndices;
  for (int i = 0; i < count; ++i) {
    int best = 0;
    float bestError = Distance(opaque[i], palette[0]);
    for (int k = 1; k < 3; ++k) {
      float error = Distance(opaque[i], palette[k]);
      if (error < bestError) {
        best = k;
        bestError = error;
      }
    }
    fit.indices |= static_cast<uint32_t>(best) << (2 * at[i]);
    fit.error += bestError;
  }
  return fit;
}

}  // namespace

void EncodeBc1AlphaBlock(const uint8_t texels[64], bool thorough, uint8_t block[8]) {
  Colour opaque[16];
  int at[16];
  int count = 0;
  uint32_t transparentIndices = 0;
  for (int i = 0; i < 16; ++i) {
    if (texels[i * 4 + 3] < kBc1AlphaThreshold) {
      transparentIndices |= 3u << (2 * i);
    } else {
      opaque[count] = {static_cast<float>(texels[i * 4]), static_cast<float>(texels[i * 4 + 1]), static_cast<float>(texels[i * 4 + 2])};
      at[count++] = i;
    }
  }
  if (count == 16) {
    if (thorough) {
      EncodeBc1ClusterFit(texels, false, block);
    } else {
      stb_compress_dxt_block(block, texels, 0, STB_DXT_NORMAL);
    }
    return;
  }
  Fit best;
  if (count > 0) {
    // The principal axis of the opaque texels, by power iteration on their covariance.
    Colour mean{0, 0, 0};
    for (int i = 0; i < count; ++i) {
      for (int c = 0; c < 3; ++c) mean[c] += opaque[i][c] / static_cast<float>(count);
    }
    float covariance[3][3] = {};
    for (int i = 0; i < count; ++i) {
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) covariance[r][c] += (opaque[i][r] - mean[r]) * (opaque[i][c] - mean[c]);
      }
    }
    Colour axis{1, 1, 1};
    for (int step = 0; step < 8; ++step) {
      Colour next{0, 0, 0};
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) next[r] += covariance[r][c] * axis[c];
      }
      float length = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
      if (length < 1e-6f) break;
      for (int c = 0; c < 3; ++c) axis[c] = next[c] / length;
    }
    float lowest = 0.0f, highest = 0.0f;
    for (int i = 0; i < count; ++i) {
      float t = 0.0f;
      for (int c = 0; c < 3; ++c) t += (opaque[i][c] - mean[c]) * axis[c];
      lowest = i == 0 ? t : std::min(lowest, t);
      highest = i == 0 ? t : std::max(highest, t);
    }
    Colour a, b;
    for (int c = 0; c < 3; ++c) {
      a[c] = mean[c] + axis[c] * lowest;
      b[c] = mean[c] + axis[c] * highest;
    }
    best = Evaluate(opaque, at, count, To565(a), To565(b), transparentIndices);
    // Least squares on the palette weights (0, 1, 1/2) the indices give, a few times over.
    for (int round = 0; round < (thorough ? 4 : 1); ++round) {
      float aa = 0, ab = 0, bb = 0;
      Colour ax{0, 0, 0}, bx{0, 0, 0};
      for (int i = 0; i < count; ++i) {
        unsigned index = best.indices >> (2 * at[i]) & 3;
        float w = index == 0 ? 0.0f : index == 1 ? 1.0f : 0.5f;  // weight of colour1
        aa += (1 - w) * (1 - w);
        ab += (1 - w) * w;
        bb += w * w;
        for (int c = 0; c < 3; ++c) {
          ax[c] += (1 - w) * opaque[i][c];
          bx[c] += w * opaque[i][c];
        }
      }
      float determinant = aa * bb - ab * ab;
      if (std::fabs(determinant) < 1e-6f) break;
      Colour low, high;
      for (int c = 0; c < 3; ++c) {
        low[c] = (ax[c] * bb - bx[c] * ab) / determinant;
        high[c] = (bx[c] * aa - ax[c] * ab) / determinant;
      }
      Fit refined = Evaluate(opaque, at, count, To565(low), To565(high), transparentIndices);
      if (refined.error >= best.error) break;
      best = refined;
    }
  } else {
    best.indices = transparentIndices;
  }
  block[0] = static_cast<uint8_t>(best.low);
  block[1] = static_cast<uint8_t>(best.low >> 8);
  block[2] = static_cast<uint8_t>(best.high);
  block[3] = static_cast<uint8_t>(best.high >> 8);
  for (int i = 0; i < 4; ++i) block[4 + i] = static_cast<uint8_t>(best.indices >> (8 * i));
}
