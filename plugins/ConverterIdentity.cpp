#include "plugins/ConverterIdentity.h"

ConverterIdentity IdentifyPluginFile(Disk& disk, const std::string& folder,
                                     const std::string& fileName) {
  ConverterIdentity identity;
  identity.pluginFile = fileName;
  const FileFacts facts = disk.Facts(folder + fileName);
  identity.pluginSize = facts.size;
  identity.pluginModified = facts.modified;
  return identity;
}
