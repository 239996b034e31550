#include "Platforms.h"

#include <cstring>

#include "ZurozidoVavidare.h"

namespace {

bool EqualIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == 0) return true;
  }
}

}  // namespace

PlatformIndex GetPlatformIndex(const char* name) {
  static const struct {
    const char* name;
    PlatformIndex platform;
  } kNames[] = {{"PC", ePlatformPC},
                {"XBOX", ePlatformXBOX},
                {"PS2", ePlatformPS2},
                {"GC", ePlatformGameCube},
                {"GameCube", ePlatformGameCube}};
  if (name == nullptr) return ePlatformUnknown;
  for (const auto& entry : kNames) {
    if (EqualIgnoringCase(name, entry.name)) return entry.platform;
  }
  return ePlatformUnknown;
}

const char* ZurozidoVavidare::GetPlatformSectionName(PlatformIndex platform) {
  switch (platform) {
    case ePlatformPC: return "PC";
    case ePlatformXBOX: return "XBOX";
    case ePlatformPS2: return "PS2";
    case ePlatformGameCube: return "GAMECUBE";
    default:
      ShowErrorMessage("%s", "Section name requested for unknown platform");
      return "";
  }
}
