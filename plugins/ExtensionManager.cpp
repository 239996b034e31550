#include "ExtensionManager.h"

#include <unordered_set>

#include "IZurozidoVavidare.h"

namespace {

unsigned char LowerAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

bool ExtensionManager::CaseInsensitiveLess::operator()(const std::string& a,
                                                       const std::string& b) const {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const unsigned char x = LowerAscii(static_cast<unsigned char>(a[i]));
    const unsigned char y = LowerAscii(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

ExtensionManager::~ExtensionManager() { UnregisterAll(); }

void ExtensionManager::RegisterConvertor(IConvertor* convertor, IZurozidoVavidare* compiler) {
  IRCLog* log = compiler->GetIRCLog();
  convertors.push_back(convertor);

  std::string extensions;
  const int extensionCount = convertor->GetNumExt();
  for (int i = 0; i < extensionCount; ++i) {
    if (i > 0) extensions += ", ";
    const char* extension = convertor->GetExt(i);
    extensions += extension != nullptr ? extension : "";
  }
  convertor->GetTimestamp();
  log->Log("    Registered convertor for %s", extensions.c_str());

  const int platformCount = convertor->GetNumPlatforms();
  for (int p = 0; p < platformCount; ++p) {
    const int platform = convertor->GetPlatform(p);
    if (platform < 0 || platform >= kPlatformCount) {
      log->LogWarning("Convertor for %s names unknown platform %d; registration skipped",
                      extensions.c_str(), platform);
      continue;
    }
    for (int j = 0; j < extensionCount; ++j) {
      const char* extension = convertor->GetExt(j);
      // multimap::insert places equal keys after the existing ones: first registration wins.
      convertorMaps[platform].insert({extension != nullptr ? extension : "", convertor});
    }
  }
}

IConvertor* ExtensionManager::FindConvertor(int platform, const char* extension) const {
  if (platform < 0 || platform >= kPlatformCount || extension == nullptr) return nullptr;
  const auto& map = convertorMaps[platform];
  // Of several equal keys the lower bound is the first registered.
  auto first = map.lower_bound(extension);
  if (first == map.end() || map.key_comp()(extension, first->first)) return nullptr;
  return first->second;
}

void ExtensionManager::UnregisterAll() {
  // Take the lists first, so a converter that calls back into the registry finds it empty.
  std::vector<IConvertor*> toRelease;
  toRelease.swap(convertors);
  for (auto& map : convertorMaps) map.clear();
  std::unordered_set<IConvertor*> released;
  for (IConvertor* convertor : toRelease) {
    if (released.insert(convertor).second) convertor->Release();
  }
}
