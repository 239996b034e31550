#include "Bc4BlockEncoder.h"

#include <algorithm>
#include <cmath>

namespace {

struct Candidate {
  uint8_t first = 0;
  uint8_t second = 0;
  uint8_t indices[16] = {};
  unsigned error = ~0u;
};

// Palette indices in the order of the ramp from the first endpoint to the second.
constexpr uint8_t kEightValueRamp[8] = {0, 2, 3, 4, 5, 6, 7, 1};
constexpr uint8_t kSixValueRamp[6] = {0, 2, 3, 4, 5, 1};

// Picks the nearest palette entry for every value and returns the squared error, or stops
// early with a value of at least `limit` once the error reaches it. The ramp is monotonic, so
// the nearest entry is one of the two that bracket the value's position on it; the six-value
// mode also has its fixed 0 and 255.
unsigned AssignIndices(const uint8_t values[16], uint8_t first, uint8_t second, uint8_t indices[16],
                       unsigned limit = ~0u) {
  uint8_t palette[8];
  Bc4Palette(first, second, palette);
  bool eightValues = first > second;
  const uint8_t* ramp = eightValues ? kEightValueRamp : kSixValueRamp;
  int steps = eightValues ? 7 : 5;
  int rampValues[8];
  for (int k = 0; k <= steps; ++k) rampValues[k] = palette[ramp[k]];
  float scale = second != first ? static_cast<float>(steps) / (static_cast<float>(second) - first) : 0.0f;
  float offset = -static_cast<float>(first) * scale;
  unsigned total = 0;
  for (int i = 0; i < 16 && total < limit; ++i) {
    int value = values[i];
    float position = std::clamp(static_cast<float>(value) * scale + offset, 0.0f, static_cast<float>(steps) - 0.5f);
    int below = static_cast<int>(position);
    int differenceBelow = value - rampValues[below];
    int differenceAbove = value - rampValues[below + 1];
    unsigned errorBelow = static_cast<unsigned>(differenceBelow * differenceBelow);
    unsigned errorAbove = static_cast<unsigned>(differenceAbove * differenceAbove);
    bool above = errorAbove < errorBelow;
    unsigned best = above ? errorAbove : errorBelow;
    uint8_t index = ramp[below + (above ? 1 : 0)];
    if (!eightValues) {
      unsigned errorZero = static_cast<unsigned>(value * value);
      unsigned errorFull = static_cast<unsigned>((255 - value) * (255 - value));
      if (errorZero < best) {
        best = errorZero;
        index = 6;
      }
      if (errorFull < best) {
        best = errorFull;
        index = 7;
      }
    }
    indices[i] = index;
    total += best;
  }
  return total;
}

void TryEndpoints(const uint8_t values[16], int first, int second, Candidate& best) {
  Candidate candidate;
  candidate.first = static_cast<uint8_t>(std::clamp(first, 0, 255));
  candidate.second = static_cast<uint8_t>(std::clamp(second, 0, 255));
  candidate.error = AssignIndices(values, candidate.first, candidate.second, candidate.indices, best.error);
  if (candidate.error < best.error) best = candidate;
}

// Position of palette entry `index` between the endpoints (0 at the first, 1 at the second);
// negative for the fixed 0 and 255 of the six-value mode.
float IndexPosition(bool eightValues, uint8_t index) {
  if (index == 0) return 0.0f;
  if (index == 1) return 1.0f;
  if (eightValues) return (index - 1) / 7.0f;
  return index < 6 ? (index - 1) / 5.0f : -1.0f;
}

// Least-squares endpoints for the indices of `current`; tried as a new candidate.
void Refine(const uint8_t values[16], bool eightValues, Candidate& best) {
  double aa = 0, ab = 0, bb = 0, av = 0, bv = 0;
  for (int i = 0; i < 16; ++i) {
    float t = IndexPosition(eightValues, best.indices[i]);
    if (t < 0.0f) continue;
    double a = 1.0 - t;
    double b = t;
    aa += a * a;
    ab += a * b;
    bb += b * b;
    av += a * values[i];
    bv += b * values[i];
  }
  double determinant = aa * bb - ab * ab;
  if (std::fabs(determinant) < 1e-9) return;
  int first = static_cast<int>(std::lround((av * bb - bv * ab) / determinant));
  int second = static_cast<int>(std::lround((bv * aa - av * ab) / determinant));
  first = std::clamp(first, 0, 255);
  second = std::clamp(second, 0, 255);
  // Keep the mode: eight values need first > second, six values first <= second.
  if (eightValues && first <= second) return;
  if (!eightValues && first > second) return;
  TryEndpoints(values, first, second, best);
}

Candidate EncodeMode(const uint8_t values[16], bool eightValues, int low, int high) {
  Candidate best;
  if (eightValues) {
    TryEndpoints(values, high, low, best);
  } else {
    TryEndpoints(values, low, high, best);
  }
  for (int pass = 0; pass < 3 && best.error > 0; ++pass) {
    unsigned before = best.error;
    Refine(values, eightValues, best);
    if (best.error == before) break;
  }
  // A small search around the result catches what rounding the refinement lost.
  uint8_t first = best.first;
  uint8_t second = best.second;
  for (int d0 = -1; d0 <= 1 && best.error > 0; ++d0) {
    for (int d1 = -1; d1 <= 1; ++d1) {
      int a = first + d0;
      int b = second + d1;
      if ((d0 == 0 && d1 == 0) || a < 0 || a > 255 || b < 0 || b > 255 || (eightValues ? a <= b : a > b)) continue;
      TryEndpoints(values, a, b, best);
    }
  }
  return best;
}

void Pack(const Candidate& candidate, uint8_t block[8]) {
  block[0] = candidate.first;
  block[1] = candidate.second;
  uint64_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= static_cast<uint64_t>(candidate.indices[i] & 7) << (3 * i);
  for (int i = 0; i < 6; ++i) block[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

}  // namespace

void Bc4Palette(uint8_t first, uint8_t second, uint8_t palette[8]) {
  palette[0] = first;
  palette[1] = second;
  if (first > second) {
    for (int k = 1; k <= 6; ++k) palette[k + 1] = static_cast<uint8_t>(((7 - k) * first + k * second + 3) / 7);
    return;
  }
  for (int k = 1; k <= 4; ++k) palette[k + 1] = static_cast<uint8_t>(((5 - k) * first + k * second + 2) / 5);
  palette[6] = 0;
  palette[7] = 255;
}

void EncodeBc4Block(const uint8_t values[16], uint8_t block[8]) {
  int low = 255;
  int high = 0;
  int innerLow = 255;
  int innerHigh = 0;
  for (int i = 0; i < 16; ++i) {
    low = std::min<int>(low, values[i]);
    high = std::max<int>(high, values[i]);
    if (values[i] != 0 && values[i] != 255) {
      innerLow = std::min<int>(innerLow, values[i]);
      innerHigh = std::max<int>(innerHigh, values[i]);
    }
  }
  Candidate best;
  if (low == high) {
    TryEndpoints(values, low, low, best);  // one value: exact in either mode
  } else {
    best = EncodeMode(values, true, low, high);
    if (best.error > 0 && (low == 0 || high == 255)) {
      if (innerLow > innerHigh) innerLow = innerHigh = low;  // only 0 and 255 present
      Candidate six = EncodeMode(values, false, innerLow, innerHigh);
      if (six.error < best.error) best = six;
    }
  }
  Pack(best, block);
}
