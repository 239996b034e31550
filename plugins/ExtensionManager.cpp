#include "plugins/ExtensionManager.h"

#include <string>
#include <unordered_set>

#include "IZurozidoVavidare.h"
#include "base/BadCallReport.h"

namespace {

// True when `count` (what GetNumExt or GetNumPlatforms of a converter returned) can be walked;
// a count past any real converter's (a garbage value) is reported.
bool SaneCount(const char* call, int count) {
  if (count <= ExtensionManager::kMaxListLength) return true;
  const std::string problem = std::string(call) + " returned " + std::to_string(count) +
                              ", more than " + std::to_string(ExtensionManager::kMaxListLength) +
                              "; the convertor is not registered";
  ReportBadCall(problem.c_str());
  return false;
}

}  // namespace

ExtensionManager::~ExtensionManager() {
  runsActive = 0;
  UnregisterAll();
}

void ExtensionManager::RegisterConvertor(IConvertor* convertor, IZurozidoVavidare* compiler) {
  if (convertor == nullptr) {
    ReportBadCall("RegisterConvertor was given no convertor; the call is ignored");
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(mutex);
  IRCLog* log = compiler->GetIRCLog();
  // Owned from here on, registered or not: it is released with the others.
  convertors.push_back(convertor);
  moduleOf.try_emplace(convertor, registeringModule);

  const int extensionCount = convertor->GetNumExt();
  if (!SaneCount("GetNumExt", extensionCount)) return;
  const int platformCount = convertor->GetNumPlatforms();
  if (!SaneCount("GetNumPlatforms", platformCount)) return;
  std::string extensions;
  for (int i = 0; i < extensionCount; ++i) {
    if (i > 0) extensions += ", ";
    const char* extension = convertor->GetExt(i);
    extensions += extension != nullptr ? extension : "";
  }
  ConverterIdentity identity = loadingPlugin;
  identity.timestamp = convertor->GetTimestamp();
  identities.try_emplace(convertor, identity);
  log->Log("    Registered convertor for %s", extensions.c_str());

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
  std::lock_guard<std::recursive_mutex> lock(mutex);
  const auto& map = convertorMaps[platform];
  // Of several equal keys the lower bound is the first registered.
  auto first = map.lower_bound(extension);
  if (first == map.end() || map.key_comp()(extension, first->first)) return nullptr;
  return first->second;
}

void ExtensionManager::BeginRun() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  ++runsActive;
}

void ExtensionManager::EndRun() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  if (runsActive > 0) --runsActive;
  if (runsActive == 0 && releasePending) UnregisterAll();
}

bool ExtensionManager::UnregisterAll() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  if (runsActive > 0) {
    releasePending = true;
    return false;
  }
  releasePending = false;
  // Take the lists first, so a converter that calls back into the registry finds it empty.
  std::vector<IConvertor*> toRelease;
  toRelease.swap(convertors);
  for (auto& map : convertorMaps) map.clear();
  identities.clear();
  moduleOf.clear();
  sourceSetsOf.clear();
  std::unordered_set<IConvertor*> released;
  for (IConvertor* convertor : toRelease) {
    if (released.insert(convertor).second) convertor->Release();
  }
  return true;
}

void ExtensionManager::SetLoadingPlugin(const ConverterIdentity& identity) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  loadingPlugin = identity;
}

ConverterIdentity ExtensionManager::IdentityOf(const IConvertor* convertor) const {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  auto found = identities.find(convertor);
  return found == identities.end() ? ConverterIdentity() : found->second;
}

void ExtensionManager::SetRegisteringModule(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  registeringModule = name;
}

std::string ExtensionManager::ModuleOf(IConvertor* convertor) const {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  auto found = moduleOf.find(convertor);
  return found == moduleOf.end() ? std::string() : found->second;
}

void ExtensionManager::SetModuleSourceSets(ISourceSets* (*entry)(IConvertor*)) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  if (entry == nullptr || registeringModule.empty()) return;
  sourceSetsOf[registeringModule] = entry;
}

ISourceSets* ExtensionManager::SourceSetsOf(IConvertor* convertor) const {
  ISourceSets* (*entry)(IConvertor*) = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto module = moduleOf.find(convertor);
    if (module == moduleOf.end()) return nullptr;
    auto found = sourceSetsOf.find(module->second);
    if (found == sourceSetsOf.end()) return nullptr;
    entry = found->second;
  }
  return entry(convertor);
}
