#include "plugins/PluginLoader.h"

#include "IZurozidoVavidare.h"
#include "system/DynamicLibrary.h"

namespace {

using RegisterConvertorsEntry = void (*)(IZurozidoVavidare*);

}  // namespace

void LoadConvertorPlugins(Disk& disk, const std::string& folder, IZurozidoVavidare* compiler,
                          const std::function<void(const std::string&)>& loading,
                          const std::function<void(SourceSetsEntry)>& registered) {
  IRCLog* log = compiler->GetIRCLog();
  for (const DirectoryEntry& entry : disk.Find(folder, "ZurozidoVavidare*.dll")) {
    const char* name = entry.name.c_str();
    std::string error;
    void* library = sys::LoadDynamicLibrary(folder + entry.name, error);
    if (library == nullptr) {
      log->Log("Error: Couldn't load plug-in module %s", name);
      // The system's reason (a missing dependency, a wrong architecture) is what tells a user
      // how to mend it.
      log->Log("  reason: %s", error.empty() ? "unknown" : error.c_str());
      continue;
    }
    void* symbol = sys::FindLibrarySymbol(library, "RegisterConvertors");
    if (symbol == nullptr) {
      log->Log("Error: plug-in module %s doesn't have RegisterConvertors function", name);
      continue;
    }
    log->Log("%s", "");
    log->Log("  Loading \"%s\"", name);
    if (loading) loading(entry.name);
    reinterpret_cast<RegisterConvertorsEntry>(symbol)(compiler);
    if (registered) {
      registered(reinterpret_cast<SourceSetsEntry>(sys::FindLibrarySymbol(library, "GetSourceSets")));
    }
  }
  if (loading) loading(std::string());
  log->Log("%s", "");
}
