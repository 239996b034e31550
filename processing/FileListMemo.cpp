#include "processing/FileListMemo.h"

#include "base/PathText.h"
#include "config/Config.h"
#include "processing/FileHelpers.h"

namespace {

// What the read itself would have told the config's observer.
void TellObserver(IConfig* config, const FileListMemo::Read& read) {
  const Config* internal = config->GetInternalRepresentation();
  IConfigReadObserver* observer = internal != nullptr ? internal->ReadObserver() : nullptr;
  if (observer != nullptr) {
    observer->KeyRead(read.key.c_str(), ePriorityAny, read.found ? &read.value : nullptr);
  }
}

}  // namespace

bool FileListMemo::GetKeyValue(IConfig* config, const char* key, Read& read, std::string& value) {
  if (read.kept) {
    TellObserver(config, read);
    if (read.found) value = read.value;
    return read.found;
  }
  const bool found = config->GetKeyValue(key, value, ePriorityAny);
  const Config* internal = config->GetInternalRepresentation();
  if (internal != nullptr && internal->ReadIsRegistered(key)) {
    read.kept = true;
    read.found = found;
    if (found) read.value = value;
    read.key = key;
  }
  return found;
}

bool FileListMemo::HasKey(IConfig* config, const char* key, Read& read) {
  if (read.kept) {
    TellObserver(config, read);
    return read.found;
  }
  std::string value;
  const bool found = config->GetKeyValue(key, value, ePriorityAny);
  const Config* internal = config->GetInternalRepresentation();
  if (internal != nullptr && internal->ReadIsRegistered(key)) {
    read.kept = true;
    read.found = found;
    if (found) read.value = value;
    read.key = key;
  }
  return found;
}

const std::string& FileListMemo::RelativeFolderOf(Disk& disk, const std::string& path,
                                                  Spelling& spelling) {
  const std::string_view folder(path.data(), FileNameStart(path));
  if (!spelling.kept || spelling.path != folder) {
    spelling.path = folder;
    spelling.result = MakeRelativeToCurrentDirectory(disk, spelling.path);
    spelling.kept = true;
  }
  return spelling.result;
}

const std::string& FileListMemo::RelativeOutputFolder(Disk& disk, const std::string& targetRoot,
                                                      const std::string& relativeFolder,
                                                      Spelling& spelling) {
  if (!spelling.kept || spelling.path != relativeFolder) {
    spelling.path = relativeFolder;
    spelling.result = MakeRelativeToCurrentDirectory(disk, targetRoot + relativeFolder);
    spelling.kept = true;
  }
  return spelling.result;
}

const std::string& FileListMemo::RootFolder(Disk& disk, const std::string& masterFolder,
                                            const std::string& targetRoot, Spelling& spelling) {
  if (!spelling.kept || spelling.path != masterFolder) {
    spelling.path = masterFolder;
    spelling.result = masterFolder + MakeRelativeToCurrentDirectory(disk, targetRoot);
    spelling.kept = true;
  }
  return spelling.result;
}

OutputClaims::Folder* FileListMemo::Folder(OutputClaims& claims, std::string_view text,
                                           ClaimFolder& folder) {
  if (folder.folder == nullptr || folder.text != text) {
    folder.folder = claims.FolderOf(text);
    folder.text = text;
  }
  return folder.folder;
}
