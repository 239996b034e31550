#include "BcDecoders.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

class BitReader {
 public:
  explicit BitReader(const uint8_t* block) : bytes(block) {}
  unsigned Get(int count) {
    unsigned value = 0;
    for (int i = 0; i < count; ++i, ++position) value |= static_cast<unsigned>(bytes[position >> 3] >> (position & 7) & 1) << i;
    return value;
  }
  int Position() const { return position; }

 private:
  const uint8_t* bytes;
  int position = 0;
};

// Two-subset partitions as in the format's tables, one row of subset numbers per partition,
// written out as bit masks (bit i: texel i is in subset 1).
constexpr uint16_t kTwoSubsets[64] = {
    0xcccc, 0x8888, 0xeeee, 0xecc8, 0xc880, 0xfeec, 0xfec8, 0xec80, 0xc800, 0xffec, 0xfe80, 0xe800, 0xffe8,
    0xff00, 0xfff0, 0xf000, 0xf710, 0x008e, 0x7100, 0x08ce, 0x008c, 0x7310, 0x3100, 0x8cce, 0x088c, 0x3110,
    0x6666, 0x366c, 0x17e8, 0x0ff0, 0x718e, 0x399c, 0xaaaa, 0xf0f0, 0x5a5a, 0x33cc, 0x3c3c, 0x55aa, 0x9696,
    0xa55a, 0x73ce, 0x13c8, 0x324c, 0x3bdc, 0x6996, 0xc33c, 0x9966, 0x0660, 0x0272, 0x04e4, 0x4e40, 0x2720,
    0xc936, 0x936c, 0x39c6, 0x639c, 0x9336, 0x9cc6, 0x817e, 0xe718, 0xccf0, 0x0fcc, 0x7744, 0xee22};
constexpr int kSecondAnchor[64] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8,  2,  2,  8,
                                   8,  15, 2,  8,  2,  2,  8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,
                                   2,  15, 15, 6,  6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2,  15};

// Three-subset partitions: texel i's subset in bits 2i and 2i + 1.
constexpr uint32_t kThreeSubsets[64] = {
    0xAA685050, 0x6A5A5040, 0x5A5A4200, 0x5450A0A8, 0xA5A50000, 0xA0A05050,
    0x5555A0A0, 0x5A5A5050, 0xAA550000, 0xAA555500, 0xAAAA5500, 0x90909090,
    0x94949494, 0xA4A4A4A4, 0xA9A59450, 0x2A0A4250, 0xA5945040, 0x0A425054,
    0xA5A5A500, 0x55A0A0A0, 0xA8A85454, 0x6A6A4040, 0xA4A45000, 0x1A1A0500,
    0x0050A4A4, 0xAAA59090, 0x14696914, 0x69691400, 0xA08585A0, 0xAA821414,
    0x50A4A450, 0x6A5A0200, 0xA9A58000, 0x5090A0A8, 0xA8A09050, 0x24242424,
    0x00AA5500, 0x24924924, 0x24499224, 0x50A50A50, 0x500AA550, 0xAAAA4444,
    0x66660000, 0xA5A0A5A0, 0x50A050A0, 0x69286928, 0x44AAAA44, 0x66666600,
    0xAA444444, 0x54A854A8, 0x95809580, 0x96969600, 0xA85454A8, 0x80959580,
    0xAA141414, 0x96960000, 0xAAAA1414, 0xA05050A0, 0xA0A5A5A0, 0x96000000,
    0x40804080, 0xA9A8A9A8, 0xAAAAAA44, 0x2A4A5254};

// The texels of subsets 1 and 2 of a three-subset partition whose indices are stored with one
// bit less.
constexpr uint8_t kThreeSubsetAnchors[2][64] = {
    {3, 3, 15, 15, 8, 3, 15, 15, 8, 8, 6, 6, 6, 5, 3, 3, 3, 3, 8, 15, 3, 3, 6, 10, 5, 8, 8, 6, 8, 5, 15, 15,
     8, 15, 3, 5, 6, 10, 8, 15, 15, 3, 15, 5, 15, 15, 15, 15, 3, 15, 5, 5, 5, 8, 5, 10, 5, 10, 8, 13, 15, 12, 3, 3},
    {15, 8, 8, 3, 15, 15, 3, 8, 15, 15, 15, 15, 15, 15, 15, 8, 15, 8, 15, 3, 15, 8, 15, 8, 3, 15, 6, 10, 15, 15, 10, 8,
     15, 3, 15, 10, 10, 8, 9, 10, 6, 15, 8, 15, 3, 6, 6, 8, 15, 3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3, 15, 15, 8}};

int Weight(int bits, int index) {
  static constexpr int k2[4] = {0, 21, 43, 64};
  static constexpr int k3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
  static constexpr int k4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
  return bits == 2 ? k2[index] : bits == 3 ? k3[index] : k4[index];
}

int Interpolate(int a, int b, int weight) { return ((64 - weight) * a + weight * b + 32) >> 6; }

}  // namespace

bool DecodeBc7Block(const uint8_t block[16], uint8_t texels[64]) {
  int mode = 0;
  while (mode < 8 && !(block[0] >> mode & 1)) ++mode;
  if (mode == 8) return false;
  // subsets, partition bits, rotation bits, selection bits, colour bits, alpha bits,
  // p-bits (0 none, 1 per endpoint, 2 per subset), index bits, second index bits
  static constexpr int kInfo[8][9] = {{3, 4, 0, 0, 4, 0, 1, 3, 0}, {2, 6, 0, 0, 6, 0, 2, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 2, 0},
                                      {2, 6, 0, 0, 7, 0, 1, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 2, 2},
                                      {1, 0, 0, 0, 7, 7, 1, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 2, 0}};
  const int* info = kInfo[mode];
  BitReader in(block);
  in.Get(mode + 1);
  int subsets = info[0];
  int partition = static_cast<int>(in.Get(info[1]));
  int rotation = static_cast<int>(in.Get(info[2]));
  int selection = static_cast<int>(in.Get(info[3]));
  int endpoints[3][2][4] = {};
  for (int c = 0; c < 3; ++c) {
    for (int s = 0; s < subsets; ++s) {
      for (int e = 0; e < 2; ++e) endpoints[s][e][c] = static_cast<int>(in.Get(info[4]));
    }
  }
  for (int s = 0; s < subsets; ++s) {
    for (int e = 0; e < 2; ++e) endpoints[s][e][3] = info[5] ? static_cast<int>(in.Get(info[5])) : -1;
  }
  int pbits[3][2] = {};
  bool hasPbits = info[6] != 0;
  for (int s = 0; s < subsets; ++s) {
    if (info[6] == 1) {
      pbits[s][0] = static_cast<int>(in.Get(1));
      pbits[s][1] = static_cast<int>(in.Get(1));
    } else if (info[6] == 2) {
      pbits[s][0] = pbits[s][1] = static_cast<int>(in.Get(1));
    }
  }
  for (int s = 0; s < subsets; ++s) {
    for (int e = 0; e < 2; ++e) {
      for (int c = 0; c < 4; ++c) {
        int& v = endpoints[s][e][c];
        if (v < 0) {
          v = 255;
          continue;
        }
        int bits = c < 3 ? info[4] : info[5];
        if (hasPbits) {
          v = v << 1 | pbits[s][e];
          ++bits;
        }
        v <<= 8 - bits;
        v |= v >> bits;
      }
    }
  }
  auto subsetOf = [&](int i) {
    if (subsets == 3) return static_cast<int>(kThreeSubsets[partition] >> (2 * i) & 3);
    return subsets == 1 ? 0 : kTwoSubsets[partition] >> i & 1;
  };
  int indices[16], indices2[16] = {};
  for (int i = 0; i < 16; ++i) {
    bool anchor = i == 0 || (subsets == 2 && i == kSecondAnchor[partition]) ||
                  (subsets == 3 && (i == kThreeSubsetAnchors[0][partition] || i == kThreeSubsetAnchors[1][partition]));
    indices[i] = static_cast<int>(in.Get(info[7] - (anchor ? 1 : 0)));
  }
  if (info[8]) {
    for (int i = 0; i < 16; ++i) indices2[i] = static_cast<int>(in.Get(info[8] - (i == 0 ? 1 : 0)));
  }
  for (int i = 0; i < 16; ++i) {
    const int(*e)[4] = endpoints[subsetOf(i)];
    int out[4];
    if (info[8]) {
      int colourBits = selection ? info[8] : info[7];
      int alphaBits = selection ? info[7] : info[8];
      int colourIndex = selection ? indices2[i] : indices[i];
      int alphaIndex = selection ? indices[i] : indices2[i];
      for (int c = 0; c < 3; ++c) out[c] = Interpolate(e[0][c], e[1][c], Weight(colourBits, colourIndex));
      out[3] = Interpolate(e[0][3], e[1][3], Weight(alphaBits, alphaIndex));
    } else {
      for (int c = 0; c < 4; ++c) out[c] = Interpolate(e[0][c], e[1][c], Weight(info[7], indices[i]));
    }
    if (rotation > 0) std::swap(out[rotation - 1], out[3]);
    for (int c = 0; c < 4; ++c) texels[i * 4 + c] = static_cast<uint8_t>(out[c]);
  }
  return true;
}

namespace {

// The BC6H modes as the format's table gives them: mode bits (read as two bits, then three more
// unless the first two are 00 or 01), regions, whether the endpoints after the first are
// differences from it, the endpoint precision and the differences' bits, and the header's bit
// layout after the mode bits. Endpoints 0 and 1 are region 0's, 2 and 3 region 1's; x[a:b] is
// bits b to a of field x in the order they are stored (so r0[9:0] starts with bit 0 and
// r0[10:15] with bit 15).
struct Bc6hMode {
  unsigned modeBits;
  int regions;
  bool transformed;
  int precision;
  int deltaBits[3];
  const char* layout;
};

const Bc6hMode kBc6hModes[14] = {
    {0x00, 2, true, 10, {5, 5, 5},
     "g2[4] b2[4] b3[4] r0[9:0] g0[9:0] b0[9:0] r1[4:0] g3[4] g2[3:0] g1[4:0] b3[0] g3[3:0] b1[4:0] b3[1] "
     "b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3]"},
    {0x01, 2, true, 7, {6, 6, 6},
     "g2[5] g3[4] g3[5] r0[6:0] b3[0] b3[1] b2[4] g0[6:0] b2[5] b3[2] g2[4] b0[6:0] b3[3] b3[5] b3[4] r1[5:0] "
     "g2[3:0] g1[5:0] g3[3:0] b1[5:0] b2[3:0] r2[5:0] r3[5:0]"},
    {0x02, 2, true, 11, {5, 4, 4},
     "r0[9:0] g0[9:0] b0[9:0] r1[4:0] r0[10] g2[3:0] g1[3:0] g0[10] b3[0] g3[3:0] b1[3:0] b0[10] b3[1] "
     "b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3]"},
    {0x06, 2, true, 11, {4, 5, 4},
     "r0[9:0] g0[9:0] b0[9:0] r1[3:0] r0[10] g3[4] g2[3:0] g1[4:0] g0[10] g3[3:0] b1[3:0] b0[10] b3[1] "
     "b2[3:0] r2[3:0] b3[0] b3[2] r3[3:0] g2[4] b3[3]"},
    {0x0a, 2, true, 11, {4, 4, 5},
     "r0[9:0] g0[9:0] b0[9:0] r1[3:0] r0[10] b2[4] g2[3:0] g1[3:0] g0[10] b3[0] g3[3:0] b1[4:0] b0[10] "
     "b2[3:0] r2[3:0] b3[1] b3[2] r3[3:0] b3[4] b3[3]"},
    {0x0e, 2, true, 9, {5, 5, 5},
     "r0[8:0] b2[4] g0[8:0] g2[4] b0[8:0] b3[4] r1[4:0] g3[4] g2[3:0] g1[4:0] b3[0] g3[3:0] b1[4:0] b3[1] "
     "b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3]"},
    {0x12, 2, true, 8, {6, 5, 5},
     "r0[7:0] g3[4] b2[4] g0[7:0] b3[2] g2[4] b0[7:0] b3[3] b3[4] r1[5:0] g2[3:0] g1[4:0] b3[0] g3[3:0] "
     "b1[4:0] b3[1] b2[3:0] r2[5:0] r3[5:0]"},
    {0x16, 2, true, 8, {5, 6, 5},
     "r0[7:0] b3[0] b2[4] g0[7:0] g2[5] g2[4] b0[7:0] g3[5] b3[4] r1[4:0] g3[4] g2[3:0] g1[5:0] g3[3:0] "
     "b1[4:0] b3[1] b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3]"},
    {0x1a, 2, true, 8, {5, 5, 6},
     "r0[7:0] b3[1] b2[4] g0[7:0] b2[5] g2[4] b0[7:0] b3[5] b3[4] r1[4:0] g3[4] g2[3:0] g1[4:0] b3[0] "
     "g3[3:0] b1[5:0] b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3]"},
    {0x1e, 2, false, 6, {6, 6, 6},
     "r0[5:0] g3[4] b3[0] b3[1] b2[4] g0[5:0] g2[5] b2[5] b3[2] g2[4] b0[5:0] g3[5] b3[3] b3[5] b3[4] "
     "r1[5:0] g2[3:0] g1[5:0] g3[3:0] b1[5:0] b2[3:0] r2[5:0] r3[5:0]"},
    {0x03, 1, false, 10, {10, 10, 10}, "r0[9:0] g0[9:0] b0[9:0] r1[9:0] g1[9:0] b1[9:0]"},
    {0x07, 1, true, 11, {9, 9, 9}, "r0[9:0] g0[9:0] b0[9:0] r1[8:0] r0[10] g1[8:0] g0[10] b1[8:0] b0[10]"},
    {0x0b, 1, true, 12, {8, 8, 8}, "r0[9:0] g0[9:0] b0[9:0] r1[7:0] r0[10:11] g1[7:0] g0[10:11] b1[7:0] b0[10:11]"},
    {0x0f, 1, true, 16, {4, 4, 4}, "r0[9:0] g0[9:0] b0[9:0] r1[3:0] r0[10:15] g1[3:0] g0[10:15] b1[3:0] b0[10:15]"}};

int SignExtend(int value, int bits) { return value & (1 << (bits - 1)) ? value - (1 << bits) : value; }

int UnquantizeBc6h(int value, int bits, bool signedFormat) {
  if (!signedFormat) {
    if (bits >= 15) return value;
    if (value == 0) return 0;
    if (value == (1 << bits) - 1) return 0xffff;
    return ((value << 16) + 0x8000) >> bits;
  }
  if (bits >= 16) return value;
  int magnitude = value < 0 ? -value : value;
  int result = magnitude == 0 ? 0 : magnitude >= (1 << (bits - 1)) - 1 ? 0x7fff : ((magnitude << 15) + 0x4000) >> (bits - 1);
  return value < 0 ? -result : result;
}

}  // namespace

int Bc6hBlockMode(const uint8_t block[16]) {
  unsigned bits = block[0] & 3u;
  if (bits >= 2) bits = block[0] & 0x1fu;
  for (int m = 0; m < 14; ++m) {
    if (kBc6hModes[m].modeBits == bits) return m + 1;
  }
  return 0;
}

bool DecodeBc6hBlock(const uint8_t block[16], uint16_t texels[48], bool signedFormat) {
  int number = Bc6hBlockMode(block);
  if (number == 0) return false;
  const Bc6hMode& mode = kBc6hModes[number - 1];
  BitReader in(block);
  in.Get(mode.modeBits < 2 ? 2 : 5);
  int fields[4][3] = {};
  for (const char* p = mode.layout; *p != 0;) {
    while (*p == ' ') ++p;
    int channel = p[0] == 'r' ? 0 : p[0] == 'g' ? 1 : 2;
    int endpoint = p[1] - '0';
    p += 3;  // past the "["
    int first = 0;
    while (*p >= '0' && *p <= '9') first = first * 10 + (*p++ - '0');
    int second = first;
    if (*p == ':') {
      ++p;
      second = 0;
      while (*p >= '0' && *p <= '9') second = second * 10 + (*p++ - '0');
    }
    ++p;  // past "]"
    int step = first >= second ? 1 : -1;
    for (int bit = second;; bit += step) {
      fields[endpoint][channel] |= static_cast<int>(in.Get(1)) << bit;
      if (bit == first) break;
    }
  }
  int partition = mode.regions == 2 ? static_cast<int>(in.Get(5)) : 0;
  if (in.Position() != (mode.regions == 2 ? 82 : 65)) return false;
  int endpoints[4][3] = {};
  int mask = (1 << mode.precision) - 1;
  for (int e = 0; e < 2 * mode.regions; ++e) {
    for (int c = 0; c < 3; ++c) {
      int value = fields[e][c];
      if (mode.transformed && e > 0) value = (fields[0][c] + SignExtend(value, mode.deltaBits[c])) & mask;
      if (signedFormat) value = SignExtend(value, mode.precision);
      endpoints[e][c] = UnquantizeBc6h(value, mode.precision, signedFormat);
    }
  }
  int indexBits = mode.regions == 2 ? 3 : 4;
  int anchor = mode.regions == 2 ? kSecondAnchor[partition] : 0;
  for (int i = 0; i < 16; ++i) {
    int index = static_cast<int>(in.Get(i == 0 || (mode.regions == 2 && i == anchor) ? indexBits - 1 : indexBits));
    int region = mode.regions == 2 ? kTwoSubsets[partition] >> i & 1 : 0;
    for (int c = 0; c < 3; ++c) {
      int value = Interpolate(endpoints[2 * region][c], endpoints[2 * region + 1][c], Weight(indexBits, index));
      int half = signedFormat ? (value < 0 ? 0x8000 | (-value * 31 >> 5) : value * 31 >> 5) : value * 31 >> 6;
      texels[i * 3 + c] = static_cast<uint16_t>(half);
    }
  }
  return true;
}

float HalfToFloat(uint16_t half) {
  int exponent = half >> 10 & 31;
  int mantissa = half & 1023;
  float value = exponent == 0 ? std::ldexp(static_cast<float>(mantissa), -24)
                              : std::ldexp(static_cast<float>(mantissa | 1024), exponent - 25);
  if (exponent == 31) value = mantissa ? NAN : INFINITY;
  return half & 0x8000 ? -value : value;
}
