// The names of the sources that make one cube map or texture array, from the name of the one
// that is converted: a cube map's faces by their suffixes, an array's layers by their numbers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// The suffixes of the faces in the order the formats store them: +X, -X, +Y, -Y, +Z, -Z.
inline constexpr const char* kCubeFaceSuffixes[6] = {"_px", "_nx", "_py", "_ny", "_pz", "_nz"};

/// Texture arrays hold at most this many layers (as Direct3D's do).
inline constexpr unsigned kMaxArrayLayers = 2048;

/// The stems of the six faces of the cube map whose +X face has the stem `stem` (the suffix
/// in any case, the others in the same case); empty when `stem` does not end in "_px".
std::vector<std::string> CubeFaceStems(std::string_view stem);

/// The stem of layer `layer` of the array whose first layer has the stem `stem`, which ends
/// in a number: that number plus `layer`, with as many digits at least. Empty when `stem` does
/// not end in a digit.
std::string ArrayLayerStem(std::string_view stem, unsigned layer);

/// The output's stem: `stem` without its face suffix or number, and without the "_", "-" or
/// "." before the number; `stem` itself when nothing would be left.
std::string SetOutputStem(std::string_view stem, bool cube);
