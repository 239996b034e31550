// One texture preset: how a source image becomes a DDS file.
#pragma once

#include <string>
#include <vector>

#include "formats/TextureFormat.h"
#include "mips/MipChain.h"

/// The file a texture is written to.
enum class TextureContainer { Dds, Ktx2 };

/// Whether BC6H is written signed (BC6H_SF16): never (negative values stored as 0), always, or
/// when the source has a negative colour value.
enum class Bc6hSign { Unsigned, Signed, Auto };

struct TexturePreset {
  std::string name;  // section name; empty for the built-in default
  TextureFormat format = TextureFormat::Auto;
  bool mipmaps = true;
  bool srgb = true;        // colour data: mip levels are filtered in linear light
  bool normalMap = false;  // tangent-space normals: mip levels are renormalised
  unsigned reduce = 0;     // halvings applied to the source before anything is written
  std::vector<std::string> suffixes;  // base-name endings that select the preset
  EncodeQuality quality = EncodeQuality::Thorough;  // search effort of the block encoders
  bool dx10 = false;        // DX10 extension header even where the legacy one suffices
  float alphaTest = 0.0f;   // > 0: mips keep level 0's share of alpha above this threshold
  bool premultiply = false; // colour multiplied by alpha before filtering, stored so
  TextureContainer container = TextureContainer::Dds;
  MipFilter mipFilter = MipFilter::Box;
  bool wrap = false;        // the texture tiles: mip filters reaching past an edge read the other side
  bool cube = false;        // a cube map of six faces, converted from its +X face (..._px)
  bool equirect = false;    // a cube map resampled from one equirectangular panorama
  unsigned cubeSize = 0;    // its faces' side; 0: a quarter of the panorama's width
  bool array = false;       // a texture array of a numbered sequence, converted from its first
  float rdo = 0.0f;         // > 0: rate-distortion lambda for BC1, BC3, BC4, BC5 and BC7 data
  Bc6hSign bc6hSign = Bc6hSign::Unsigned;
};
