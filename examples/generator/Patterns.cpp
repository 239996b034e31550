#include "Patterns.h"

#include <algorithm>
#include <cmath>

namespace {

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

float Lattice(int x, int y, unsigned period, uint32_t seed) {
  uint32_t px = static_cast<uint32_t>((x % static_cast<int>(period) + static_cast<int>(period)) % static_cast<int>(period));
  uint32_t py = static_cast<uint32_t>((y % static_cast<int>(period) + static_cast<int>(period)) % static_cast<int>(period));
  return static_cast<float>(Hash(px, py, seed) & 0xffff) / 65535.0f;
}

float Smooth(float t) { return t * t * (3.0f - 2.0f * t); }

float ValueNoise(float x, float y, unsigned period, uint32_t seed) {
  int x0 = static_cast<int>(std::floor(x));
  int y0 = static_cast<int>(std::floor(y));
  float fx = Smooth(x - static_cast<float>(x0));
  float fy = Smooth(y - static_cast<float>(y0));
  float top = Lattice(x0, y0, period, seed) * (1 - fx) + Lattice(x0 + 1, y0, period, seed) * fx;
  float bottom = Lattice(x0, y0 + 1, period, seed) * (1 - fx) + Lattice(x0 + 1, y0 + 1, period, seed) * fx;
  return top * (1 - fy) + bottom * fy;
}

uint8_t ToByte(float unit) { return static_cast<uint8_t>(std::lround(std::clamp(unit, 0.0f, 1.0f) * 255.0f)); }

Picture Blank(unsigned width, unsigned height, unsigned channels) {
  return Picture{width, height, channels, std::vector<uint8_t>(static_cast<size_t>(width) * height * channels)};
}

uint8_t* At(Picture& picture, unsigned x, unsigned y) {
  return &picture.pixels[(static_cast<size_t>(y) * picture.width + x) * picture.channels];
}

void SetRgb(uint8_t* pixel, float r, float g, float b) {
  pixel[0] = ToByte(r);
  pixel[1] = ToByte(g);
  pixel[2] = ToByte(b);
}

// Distance outside a rounded rectangle centred in the picture (negative inside).
float RoundedBoxDistance(float x, float y, float halfWidth, float halfHeight, float radius) {
  float qx = std::fabs(x) - halfWidth + radius;
  float qy = std::fabs(y) - halfHeight + radius;
  float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

}  // namespace

float FractalNoise(float x, float y, unsigned period, uint32_t seed) {
  period = std::max(period, 1u);
  float total = 0.0f;
  float amplitude = 0.5f;
  float norm = 0.0f;
  for (unsigned octave = 0; octave < 5; ++octave) {
    unsigned scale = 1u << octave;
    total += amplitude * ValueNoise(x * static_cast<float>(scale), y * static_cast<float>(scale), period * scale, seed + octave);
    norm += amplitude;
    amplitude *= 0.5f;
  }
  return total / norm;
}

HeightField BrickHeights(unsigned width, unsigned height) {
  HeightField field{width, height, std::vector<float>(static_cast<size_t>(width) * height)};
  const float brickW = static_cast<float>(width) / 4.0f, brickH = static_cast<float>(height) / 8.0f;
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      float row = std::floor(static_cast<float>(y) / brickH);
      float shifted = static_cast<float>(x) + (static_cast<int>(row) % 2 == 1 ? brickW / 2 : 0.0f);
      float bx = std::fmod(shifted, brickW), by = std::fmod(static_cast<float>(y), brickH);
      float edge = std::min({bx, brickW - bx, by, brickH - by});
      float mortar = std::clamp((edge - 1.5f) / 2.0f, 0.0f, 1.0f);
      float grain = FractalNoise(static_cast<float>(x) / 16.0f, static_cast<float>(y) / 16.0f, width / 16, 7);
      field.values[static_cast<size_t>(y) * width + x] = mortar * (0.75f + 0.25f * grain);
    }
  }
  return field;
}

HeightField PlankHeights(unsigned width, unsigned height) {
  HeightField field{width, height, std::vector<float>(static_cast<size_t>(width) * height)};
  const float plank = static_cast<float>(height) / 5.0f;
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      float by = std::fmod(static_cast<float>(y), plank);
      float groove = std::clamp((std::min(by, plank - by) - 1.0f) / 2.0f, 0.0f, 1.0f);
      float frame = std::clamp((std::min({static_cast<float>(x), static_cast<float>(width - 1 - x)}) - 6.0f) / 2.0f, 0.0f, 1.0f);
      field.values[static_cast<size_t>(y) * width + x] = std::max(groove * 0.8f, 1.0f - frame);
    }
  }
  return field;
}

Picture BrickWall(const HeightField& heights) {
  Picture picture = Blank(heights.width, heights.height, 3);
  for (unsigned y = 0; y < heights.height; ++y) {
    for (unsigned x = 0; x < heights.width; ++x) {
      float h = heights.values[static_cast<size_t>(y) * heights.width + x];
      float tint = FractalNoise(static_cast<float>(x) / 64.0f, static_cast<float>(y) / 32.0f, heights.width / 64, 3);
      float shade = 0.55f + 0.45f * h;
      SetRgb(At(picture, x, y), shade * (0.55f + 0.3f * tint), shade * (0.32f + 0.12f * tint), shade * 0.25f);
      if (h < 0.2f) SetRgb(At(picture, x, y), 0.62f, 0.6f, 0.55f);
    }
  }
  return picture;
}

Picture Planks(const HeightField& heights) {
  Picture picture = Blank(heights.width, heights.height, 3);
  for (unsigned y = 0; y < heights.height; ++y) {
    for (unsigned x = 0; x < heights.width; ++x) {
      float grain = FractalNoise(static_cast<float>(x) / 64.0f, static_cast<float>(y) / 4.0f, heights.width / 64 + 1, 11);
      float h = heights.values[static_cast<size_t>(y) * heights.width + x];
      float shade = 0.5f + 0.5f * h;
      SetRgb(At(picture, x, y), shade * (0.55f + 0.25f * grain), shade * (0.38f + 0.18f * grain), shade * 0.2f);
    }
  }
  return picture;
}

Picture NormalMapOf(const HeightField& heights, float strength) {
  Picture picture = Blank(heights.width, heights.height, 3);
  auto sample = [&](int x, int y) {
    unsigned wx = static_cast<unsigned>((x + static_cast<int>(heights.width)) % static_cast<int>(heights.width));
    unsigned wy = static_cast<unsigned>((y + static_cast<int>(heights.height)) % static_cast<int>(heights.height));
    return heights.values[static_cast<size_t>(wy) * heights.width + wx];
  };
  for (unsigned y = 0; y < heights.height; ++y) {
    for (unsigned x = 0; x < heights.width; ++x) {
      int ix = static_cast<int>(x), iy = static_cast<int>(y);
      float dx = (sample(ix + 1, iy) - sample(ix - 1, iy)) * strength;
      float dy = (sample(ix, iy + 1) - sample(ix, iy - 1)) * strength;
      float length = std::sqrt(dx * dx + dy * dy + 1.0f);
      SetRgb(At(picture, x, y), -dx / length * 0.5f + 0.5f, -dy / length * 0.5f + 0.5f, 1.0f / length * 0.5f + 0.5f);
    }
  }
  return picture;
}

Picture Grass(unsigned width, unsigned height) {
  Picture picture = Blank(width, height, 3);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      float n = FractalNoise(static_cast<float>(x) / 8.0f, static_cast<float>(y) / 8.0f, width / 8, 21);
      float blades = FractalNoise(static_cast<float>(x) / 2.0f, static_cast<float>(y) / 6.0f, width / 2, 22);
      SetRgb(At(picture, x, y), 0.15f + 0.2f * n, 0.35f + 0.35f * blades, 0.1f + 0.1f * n);
    }
  }
  return picture;
}

Picture SkyGradient(unsigned width, unsigned height) {
  Picture picture = Blank(width, height, 3);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      float t = static_cast<float>(y) / static_cast<float>(height - 1);
      float cloud = std::clamp(FractalNoise(static_cast<float>(x) / 32.0f, static_cast<float>(y) / 16.0f, width / 32, 5) * 2.0f - 1.0f, 0.0f, 1.0f);
      SetRgb(At(picture, x, y), 0.25f + 0.45f * t + cloud * 0.4f, 0.45f + 0.35f * t + cloud * 0.3f, 0.9f + 0.1f * t);
    }
  }
  return picture;
}

Picture RustMask(unsigned width, unsigned height) {
  Picture picture = Blank(width, height, 1);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      float n = FractalNoise(static_cast<float>(x) / 16.0f, static_cast<float>(y) / 16.0f, width / 16, 31);
      *At(picture, x, y) = ToByte(std::clamp((n - 0.35f) * 3.0f, 0.0f, 1.0f));
    }
  }
  return picture;
}

Picture FenceCutout(unsigned width, unsigned height) {
  Picture picture = Blank(width, height, 4);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      // A diagonal wire mesh: opaque wires, transparent holes, soft edges.
      float u = std::fmod(static_cast<float>(x + y), 16.0f), v = std::fmod(static_cast<float>(x + width - y), 16.0f);
      float wire = std::max(1.0f - std::fabs(u - 8.0f) / 2.0f, 1.0f - std::fabs(v - 8.0f) / 2.0f);
      uint8_t* pixel = At(picture, x, y);
      float metal = 0.5f + 0.3f * FractalNoise(static_cast<float>(x) / 8.0f, static_cast<float>(y) / 8.0f, width / 8, 41);
      SetRgb(pixel, metal, metal, metal * 1.05f);
      pixel[3] = ToByte(wire);
    }
  }
  return picture;
}

Picture Signboard(unsigned width, unsigned height) {
  Picture picture = Blank(width, height, 3);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      bool border = x < 4 || y < 4 || x >= width - 4 || y >= height - 4;
      bool stripe = (x / 10 + y / 10) % 2 == 0;
      uint8_t* pixel = At(picture, x, y);
      if (border) {
        SetRgb(pixel, 0.2f, 0.2f, 0.22f);
      } else {
        SetRgb(pixel, stripe ? 0.95f : 0.1f, stripe ? 0.8f : 0.1f, 0.05f);
      }
    }
  }
  return picture;
}

Picture Button(unsigned width, unsigned height) {
  Picture picture = Blank(width, height, 4);
  float halfWidth = static_cast<float>(width) / 2.0f, halfHeight = static_cast<float>(height) / 2.0f;
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      float px = static_cast<float>(x) + 0.5f - halfWidth, py = static_cast<float>(y) + 0.5f - halfHeight;
      float distance = RoundedBoxDistance(px, py, halfWidth - 2.0f, halfHeight - 2.0f, 12.0f);
      float t = static_cast<float>(y) / static_cast<float>(height);
      uint8_t* pixel = At(picture, x, y);
      SetRgb(pixel, 0.2f + 0.2f * t, 0.45f + 0.25f * t, 0.85f);
      if (distance > -3.0f && distance <= 0.0f) SetRgb(pixel, 0.9f, 0.9f, 1.0f);
      pixel[3] = ToByte(0.5f - distance);
    }
  }
  return picture;
}

Picture Logo(unsigned width, unsigned height) {
  Picture picture = Blank(width, height, 3);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      float u = static_cast<float>(x) / static_cast<float>(width), v = static_cast<float>(y) / static_cast<float>(height);
      float ring = std::fabs(std::hypot(u - 0.5f, (v - 0.5f) * 0.5f) - 0.18f);
      float glow = std::clamp(1.0f - ring * 25.0f, 0.0f, 1.0f);
      SetRgb(At(picture, x, y), 0.08f + 0.9f * glow, 0.05f + 0.5f * glow * u, 0.15f + 0.6f * (1.0f - u) * glow);
    }
  }
  return picture;
}

Picture Icon(unsigned size) {
  Picture picture = Blank(size, size, 4);
  float centre = static_cast<float>(size) / 2.0f;
  for (unsigned y = 0; y < size; ++y) {
    for (unsigned x = 0; x < size; ++x) {
      float distance = std::hypot(static_cast<float>(x) + 0.5f - centre, static_cast<float>(y) + 0.5f - centre);
      uint8_t* pixel = At(picture, x, y);
      SetRgb(pixel, 1.0f, 0.75f - distance / static_cast<float>(size), 0.1f);
      pixel[3] = ToByte(centre - 1.0f - distance);
    }
  }
  return picture;
}
