// The registry of converters by platform and extension.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "IConvertor.h"

struct IZurozidoVavidare;

class ExtensionManager {
 public:
  static constexpr int kPlatformCount = 5;

  ExtensionManager() = default;
  ExtensionManager(const ExtensionManager&) = delete;
  ExtensionManager& operator=(const ExtensionManager&) = delete;
  ~ExtensionManager();

  /// Records `convertor` for every platform and extension it names; logs it through `compiler`.
  void RegisterConvertor(IConvertor* convertor, IZurozidoVavidare* compiler);
  /// First converter registered for `extension` (any case) on `platform`; null when none.
  IConvertor* FindConvertor(int platform, const char* extension) const;
  /// Releases every converter once and forgets all registrations.
  void UnregisterAll();

 private:
  struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };

  std::multimap<std::string, IConvertor*, CaseInsensitiveLess> convertorMaps[kPlatformCount];
  std::vector<IConvertor*> convertors;
};
