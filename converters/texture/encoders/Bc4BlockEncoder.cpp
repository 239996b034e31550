#include "encoders/Bc4BlockEncoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

struct Candidate {
  uint8_t first = 0;
  uint8_t second = 0;
  uint8_t indices[16] = {};
  unsigned error = ~0u;
};

inline void FillPalette(uint8_t first, uint8_t second, uint8_t palette[8]) {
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

// Palette indices in the order of the ramp from the first endpoint to the second; the six-value
// mode's fixed 0 and 255 come last.
constexpr uint8_t kEightValueOrder[8] = {0, 2, 3, 4, 5, 6, 7, 1};
constexpr uint8_t kSixValueOrder[8] = {0, 2, 3, 4, 5, 1, 6, 7};

// Picks the nearest palette entry for every value (on a tie the one first in ramp order) and
// returns the squared error. Every value is compared with all eight entries: fixed-length,
// branch-free loops the compiler turns into vector code, faster than a bracketing search.
unsigned AssignIndices(const uint8_t values[16], uint8_t first, uint8_t second, uint8_t indices[16]) {
  uint8_t palette[8];
  FillPalette(first, second, palette);
  const uint8_t* order = first > second ? kEightValueOrder : kSixValueOrder;
  int16_t nearest[16];
  uint8_t chosen[16];
  int16_t entry = palette[order[0]];
  for (int i = 0; i < 16; ++i) {
    nearest[i] = static_cast<int16_t>(std::abs(values[i] - entry));
    chosen[i] = order[0];
  }
  for (int k = 1; k < 8; ++k) {
    entry = palette[order[k]];
    uint8_t code = order[k];
    for (int i = 0; i < 16; ++i) {
      int16_t distance = static_cast<int16_t>(std::abs(values[i] - entry));
      bool closer = distance < nearest[i];
      nearest[i] = closer ? distance : nearest[i];
      chosen[i] = closer ? code : chosen[i];
    }
  }
  unsigned total = 0;
  for (int i = 0; i < 16; ++i) {
    total += static_cast<unsigned>(nearest[i] * nearest[i]);
    indices[i] = chosen[i];
  }
  return total;
}

void TryEndpoints(const uint8_t values[16], int first, int second, Candidate& best) {
  Candidate candidate;
  candidate.first = static_cast<uint8_t>(std::clamp(first, 0, 255));
  candidate.second = static_cast<uint8_t>(std::clamp(second, 0, 255));
  candidate.error = AssignIndices(values, candidate.first, candidate.second, candidate.indices);
  if (candidate.error < best.error) best = candidate;
}

// Position of palette entry `index` on the ramp, in steps from the first endpoint (7 steps to
// the second in the eight-value mode, 5 in the six-value mode); -1 for the six-value mode's
// fixed 0 and 255.
constexpr int kEightValueStep[8] = {0, 7, 1, 2, 3, 4, 5, 6};
constexpr int kSixValueStep[8] = {0, 5, 1, 2, 3, 4, -1, -1};

// Least-squares endpoints for the indices of `best`, tried as a new candidate. With weights
// scaled by the step count the sums are integers: exact, and the same on every target.
void Refine(const uint8_t values[16], bool eightValues, Candidate& best) {
  const int* step = eightValues ? kEightValueStep : kSixValueStep;
  int64_t steps = eightValues ? 7 : 5;
  int64_t aa = 0, ab = 0, bb = 0, av = 0, bv = 0;
  for (int i = 0; i < 16; ++i) {
    int64_t t = step[best.indices[i]];
    if (t < 0) continue;
    int64_t a = steps - t;
    aa += a * a;
    ab += a * t;
    bb += t * t;
    av += a * values[i];
    bv += t * values[i];
  }
  int64_t determinant = aa * bb - ab * ab;
  if (determinant == 0) return;
  // first = steps * (av * bb - bv * ab) / determinant, rounded to nearest (halves away from 0).
  auto rounded = [&](int64_t numerator) {
    numerator *= steps;
    int64_t half = determinant / 2;
    return static_cast<int>(numerator >= 0 ? (numerator + half) / determinant : (numerator - half) / determinant);
  };
  if (determinant < 0) return;  // cannot happen (Cauchy-Schwarz); keeps the rounding simple
  int first = std::clamp(rounded(av * bb - bv * ab), 0, 255);
  int second = std::clamp(rounded(bv * aa - av * ab), 0, 255);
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

void Bc4Palette(uint8_t first, uint8_t second, uint8_t palette[8]) { FillPalette(first, second, palette); }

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
