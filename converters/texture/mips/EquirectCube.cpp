#include "mips/EquirectCube.h"

#include <algorithm>
#include <cmath>

#include "mips/CubeFaces.h"
#include "mips/FilterSpace.h"
#include "threads/TilePool.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr unsigned kBandRows = 16;

// The panorama read bilinearly at (u, v) in texels (texel centres at whole numbers plus one
// half), added to `sum` in filter space (in doubles: an opaque panorama's alpha stays 1).
void AddBilinear(const SourceImage& panorama, FilterSpace space, double u, double v, double* sum) {
  const long width = static_cast<long>(panorama.width), height = static_cast<long>(panorama.height);
  u -= 0.5;
  v -= 0.5;
  const long x0 = static_cast<long>(std::floor(u)), y0 = static_cast<long>(std::floor(v));
  const double fx = u - static_cast<double>(x0), fy = v - static_cast<double>(y0);
  const long columns[2] = {((x0 % width) + width) % width, (((x0 + 1) % width) + width) % width};
  const long rows[2] = {std::clamp(y0, 0L, height - 1), std::clamp(y0 + 1, 0L, height - 1)};
  const double weights[2][2] = {{(1 - fx) * (1 - fy), fx * (1 - fy)}, {(1 - fx) * fy, fx * fy}};
  float texel[4];
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      RowToFilterSpace(panorama, (static_cast<size_t>(rows[j]) * panorama.width + static_cast<size_t>(columns[i])) * 4, 1,
                       space, texel);
      for (int c = 0; c < 4; ++c) sum[c] += texel[c] * weights[j][i];
    }
  }
}

}  // namespace

std::vector<SourceImage> CubeFacesFromEquirect(const SourceImage& panorama, unsigned side, const MipSettings& settings,
                                               TilePool* pool) {
  const FilterSpace space = settings.normalMap ? FilterSpace::Normal
                            : settings.srgb    ? FilterSpace::LinearLight
                                               : FilterSpace::Plain;
  const OutputRule rule{space, panorama.type};
  // Panorama texels across one face texel at the faces' middles, where a texel spans the most
  // angle: twice that many points a side read every panorama texel under the square at least
  // twice, so detail finer than a face texel averages out instead of aliasing.
  const double faceTexel = (kPi / 2) / side;
  const double panoramaTexel = std::min(2 * kPi / panorama.width, kPi / panorama.height);
  const unsigned points = std::clamp(static_cast<unsigned>(std::ceil(2 * faceTexel / panoramaTexel - 1e-9)), 1u, 16u);
  std::vector<MipLevel> levels;
  for (int f = 0; f < 6; ++f) levels.push_back(EmptyLevel(side, side, panorama.type));
  const size_t bandsPerFace = (side + kBandRows - 1) / kBandRows;
  RunTiles(pool, bandsPerFace * 6, [&](size_t tile) {
    const unsigned face = static_cast<unsigned>(tile / bandsPerFace);
    const unsigned firstRow = static_cast<unsigned>(tile % bandsPerFace) * kBandRows;
    std::vector<float> row(static_cast<size_t>(side) * 4);
    for (unsigned y = firstRow; y < std::min(side, firstRow + kBandRows); ++y) {
      for (unsigned x = 0; x < side; ++x) {
        double sum[4] = {};
        for (unsigned j = 0; j < points; ++j) {
          for (unsigned i = 0; i < points; ++i) {
            const double s = (x + (i + 0.5) / points) * 2.0 / side - 1.0;
            const double t = (y + (j + 0.5) / points) * 2.0 / side - 1.0;
            const CubeDirection d = DirectionOf(face, s, t);
            const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            const double longitude = std::atan2(d.x, d.z);
            const double latitude = std::asin(std::clamp(d.y / length, -1.0, 1.0));
            AddBilinear(panorama, space, (0.5 + longitude / (2 * kPi)) * panorama.width,
                        (0.5 - latitude / kPi) * panorama.height, sum);
          }
        }
        for (int c = 0; c < 4; ++c) row[static_cast<size_t>(x) * 4 + c] = static_cast<float>(sum[c] / (points * points));
      }
      RowToOutput(row.data(), side, rule, levels[face], static_cast<size_t>(y) * side * 4);
    }
  });
  std::vector<SourceImage> faces(6);
  for (int f = 0; f < 6; ++f) {
    faces[f].width = faces[f].height = side;
    faces[f].type = panorama.type;
    faces[f].rgba = std::move(levels[f].rgba);
    faces[f].rgba16 = std::move(levels[f].rgba16);
    faces[f].rgbaf = std::move(levels[f].rgbaf);
  }
  return faces;
}
