#include "plugin/TextureSetNames.h"

#include "base/AsciiCase.h"

namespace {

size_t DigitsAtEnd(std::string_view stem) {
  size_t digits = 0;
  while (digits < stem.size() && stem[stem.size() - 1 - digits] >= '0' && stem[stem.size() - 1 - digits] <= '9') ++digits;
  return digits;
}

}  // namespace

std::vector<std::string> CubeFaceStems(std::string_view stem) {
  if (stem.size() < 3 || !EqualNoCase(stem.substr(stem.size() - 3), "_px")) return {};
  std::string_view base = stem.substr(0, stem.size() - 3);
  bool upper = stem[stem.size() - 2] == 'P';
  std::vector<std::string> faces;
  for (const char* suffix : kCubeFaceSuffixes) {
    std::string face(base);
    face += suffix;
    if (upper) {
      for (size_t i = base.size(); i < face.size(); ++i) face[i] = AsciiUpper(face[i]);
    }
    faces.push_back(face);
  }
  faces[0] = std::string(stem);
  return faces;
}

std::string ArrayLayerStem(std::string_view stem, unsigned layer) {
  size_t digits = DigitsAtEnd(stem);
  if (digits == 0 || digits > 9) return {};
  unsigned long long number = 0;
  for (char c : stem.substr(stem.size() - digits)) number = number * 10 + static_cast<unsigned>(c - '0');
  std::string text = std::to_string(number + layer);
  if (text.size() < digits) text.insert(0, digits - text.size(), '0');
  return std::string(stem.substr(0, stem.size() - digits)) + text;
}

std::string SetOutputStem(std::string_view stem, bool cube) {
  size_t cut = cube ? (stem.size() >= 3 ? 3 : 0) : DigitsAtEnd(stem);
  std::string_view rest = stem.substr(0, stem.size() - cut);
  if (!cube && !rest.empty() && (rest.back() == '_' || rest.back() == '-' || rest.back() == '.')) rest.remove_suffix(1);
  return rest.empty() ? std::string(stem) : std::string(rest);
}
