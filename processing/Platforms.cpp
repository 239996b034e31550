#include "processing/Platforms.h"

#include "base/AsciiCase.h"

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
    if (EqualNoCase(name, entry.name)) return entry.platform;
  }
  return ePlatformUnknown;
}

const char* GetPlatformSectionName(PlatformIndex platform, RcLog& log) {
  switch (platform) {
    case ePlatformPC: return "PC";
    case ePlatformXBOX: return "XBOX";
    case ePlatformPS2: return "PS2";
    case ePlatformGameCube: return "GAMECUBE";
    default:
      log.ShowErrorMessage("%s", "Section name requested for unknown platform");
      return "";
  }
}
