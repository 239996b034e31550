// The registry of converters by platform and extension.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "IConvertor.h"
#include "base/AsciiCase.h"
#include "plugins/ConverterIdentity.h"

struct ISourceSets;
struct IZurozidoVavidare;

class ExtensionManager {
 public:
  static constexpr int kPlatformCount = 5;
  /// The most extensions or platform entries a converter may name: a longer list is a
  /// converter's fault (a count that would take the host's memory or time).
  static constexpr int kMaxListLength = 1024;

  ExtensionManager() = default;
  ExtensionManager(const ExtensionManager&) = delete;
  ExtensionManager& operator=(const ExtensionManager&) = delete;
  ~ExtensionManager();

  /// Records `convertor` for every platform and extension it names; logs it through `compiler`.
  /// Safe from any thread, and from inside the calls the registry makes into converters.
  void RegisterConvertor(IConvertor* convertor, IZurozidoVavidare* compiler);
  /// First converter registered for `extension` (any case) on `platform`; null when none.
  IConvertor* FindConvertor(int platform, const char* extension) const;
  /// Releases every converter once and forgets all registrations. During a run (see BeginRun)
  /// the release waits for the run's end, as the run still calls the converters; returns false
  /// then.
  bool UnregisterAll();
  /// A run starts using the converters; runs may nest.
  void BeginRun();
  /// The run has ended; a release asked for during the runs happens now.
  void EndRun();
  /// Names the plug-in whose converters register from now on (empty: none named).
  void SetRegisteringModule(const std::string& name);
  /// The plug-in that registered `convertor`; empty when none was named.
  std::string ModuleOf(IConvertor* convertor) const;
  /// The converters the plug-in named last (SetRegisteringModule) registered offer their source
  /// sets through `entry` (its GetSourceSets export; null: none).
  void SetModuleSourceSets(ISourceSets* (*entry)(IConvertor*));
  /// The source sets service of `convertor` (include/ISourceSets.h); null when it has none.
  ISourceSets* SourceSetsOf(IConvertor* convertor) const;

  /// Converters registered from now on came from the plug-in `identity` names (until the
  /// next call; an empty identity: from the host).
  void SetLoadingPlugin(const ConverterIdentity& identity);
  /// Which plug-in registered `convertor`, with the converter's own timestamp; an empty
  /// identity for one the registry does not know.
  ConverterIdentity IdentityOf(const IConvertor* convertor) const;

 private:
  std::multimap<std::string, IConvertor*, NoCaseLess> convertorMaps[kPlatformCount];
  std::vector<IConvertor*> convertors;
  int runsActive = 0;
  bool releasePending = false;
  std::unordered_map<const IConvertor*, ConverterIdentity> identities;
  ConverterIdentity loadingPlugin;
  std::string registeringModule;
  std::map<IConvertor*, std::string> moduleOf;
  std::map<std::string, ISourceSets* (*)(IConvertor*)> sourceSetsOf;  // by module
  // Converters may register from worker threads, and call back into the registry from inside
  // the calls it makes into them.
  mutable std::recursive_mutex mutex;
};
