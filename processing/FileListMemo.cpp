#include "processing/FileListMemo.h"

#include "config/Config.h"
#include "processing/FileHelpers.h"

bool FileListMemo::GetKeyValue(IConfig* config, const char* key, Read& read, std::string& value) {
  if (read.kept) {
    if (read.found) value = read.value;
    return read.found;
  }
  const bool found = config->GetKeyValue(key, value, ePriorityAny);
  const Config* internal = config->GetInternalRepresentation();
  if (internal != nullptr && internal->ReadIsSilent(key)) {
    read.kept = true;
    read.found = found;
    if (found) read.value = value;
  }
  return found;
}

bool FileListMemo::HasKey(IConfig* config, const char* key, Read& read) {
  if (read.kept) return read.found;
  const bool found = config->HasKey(key);
  const Config* internal = config->GetInternalRepresentation();
  if (internal != nullptr && internal->ReadIsSilent(key)) {
    read.kept = true;
    read.found = found;
  }
  return found;
}

const std::string& FileListMemo::Relative(Disk& disk, const std::string& path,
                                          Spelling& spelling) {
  if (!spelling.kept || spelling.path != path) {
    spelling.result = MakeRelativeToCurrentDirectory(disk, path);
    spelling.path = path;
    spelling.kept = true;
  }
  return spelling.result;
}

OutputClaims::FolderId FileListMemo::Folder(OutputClaims& claims, std::string_view text,
                                            ClaimFolder& folder) {
  if (!folder.kept || folder.text != text) {
    folder.id = claims.Folder(text);
    folder.text = text;
    folder.kept = true;
  }
  return folder.id;
}
