// Writes the example source textures into a folder: rc_example_assets [--scale=N] <folder>.
// The scale multiplies every side (the benchmarks use larger copies of the same pictures).
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ImageWriters.h"
#include "Patterns.h"

namespace {

struct Asset {
  const char* path;  // relative to the output folder
  std::function<bool(const std::string&)> write;
};

std::vector<Asset> Assets(unsigned k) {
  HeightField bricks = BrickHeights(256 * k, 256 * k);
  HeightField planks = PlankHeights(128 * k, 128 * k);
  return {
      {"environment/stone_wall.tif", [=](const std::string& p) { return WriteTiff(p, BrickWall(bricks), TiffCompression::Lzw, false); }},
      {"environment/stone_wall_ddn.png", [=](const std::string& p) { return WritePng(p, NormalMapOf(bricks, 6.0f)); }},
      {"environment/grass.jpg", [k](const std::string& p) { return WriteJpeg(p, Grass(256 * k, 256 * k), 92); }},
      {"environment/sky_gradient.tga", [k](const std::string& p) { return WriteTga(p, SkyGradient(128 * k, 64 * k), true); }},
      {"environment/rust_mask.tga", [k](const std::string& p) { return WriteTga(p, RustMask(128 * k, 128 * k), false); }},
      {"props/crate_diff.png", [=](const std::string& p) { return WritePng(p, Planks(planks)); }},
      {"props/crate_ddn.tif", [=](const std::string& p) { return WriteTiff(p, NormalMapOf(planks, 4.0f), TiffCompression::Deflate, true); }},
      {"props/fence_alpha.png", [k](const std::string& p) { return WritePng(p, FenceCutout(128 * k, 128 * k)); }},
      {"props/sign_npot.tif", [k](const std::string& p) { return WriteTiff(p, Signboard(100 * k, 60 * k), TiffCompression::None, false); }},
      {"ui/button_ui.png", [k](const std::string& p) { return WritePng(p, Button(100 * k, 60 * k)); }},
      {"ui/logo.jpg", [k](const std::string& p) { return WriteJpeg(p, Logo(200 * k, 100 * k), 90); }},
      {"icon.tga", [k](const std::string& p) { return WriteTga(p, Icon(32 * k), true); }},
  };
}

}  // namespace

int main(int argc, char** argv) {
  unsigned scale = 1;
  if (argc == 3 && std::sscanf(argv[1], "--scale=%u", &scale) == 1 && scale >= 1 && scale <= 16) {
    ++argv;
    --argc;
  }
  // An option it does not know (say --help) is no folder name: writing into "--help/" helps nobody.
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: %s [--scale=N] <output folder>\n", argv[0]);
    return 2;
  }
  std::filesystem::path root = argv[1];
  for (const Asset& asset : Assets(scale)) {
    std::filesystem::path path = root / asset.path;
    std::error_code failure;
    std::filesystem::create_directories(path.parent_path(), failure);
    if (failure || !asset.write(path.string())) {
      std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
      return 1;
    }
  }
  return 0;
}
