// What every file of one list would otherwise work out again: the settings reads that give each
// file the same value, and the spellings of the folders its files share. One per worker and
// list, so it needs no lock.
#pragma once

#include <string>

#include "ConvertContext.h"
#include "IConfig.h"
#include "processing/OutputClaims.h"
#include "system/Disk.h"

class FileListMemo {
 public:
  /// One settings read, kept once it is known to have no effect but its value.
  struct Read {
    bool kept = false;
    bool found = false;
    std::string value;
    std::string key;  // as first read, for the observer of a later use
  };
  /// The last input of a function of one path, and its result.
  struct Spelling {
    bool kept = false;
    std::string path;
    std::string result;
  };
  /// The last folder given to the output claims, and what they made of it.
  struct ClaimFolder {
    std::string text;
    OutputClaims::Folder* folder = nullptr;
  };

  /// config->GetKeyValue(key, value, ePriorityAny), from `read` when kept: `value` is left as
  /// it is when the key is not found. A read is kept only when the key is registered, so an
  /// unregistered key is still reported at every read; a kept read is told to the config's read
  /// observer of the time (a build record's) as the read itself would tell it. The config must
  /// not change while the memo is used.
  static bool GetKeyValue(IConfig* config, const char* key, Read& read, std::string& value);
  /// config->HasKey(key), kept as GetKeyValue keeps a read.
  static bool HasKey(IConfig* config, const char* key, Read& read);

  /// MakeRelativeToCurrentDirectory(disk, GetFolder(path)), worked out once per folder in a row.
  static const std::string& RelativeFolderOf(Disk& disk, const std::string& path,
                                             Spelling& spelling);
  /// MakeRelativeToCurrentDirectory(disk, targetRoot + relativeFolder), worked out once per
  /// relative folder in a row (`targetRoot` the same for every file of the memo).
  static const std::string& RelativeOutputFolder(Disk& disk, const std::string& targetRoot,
                                                 const std::string& relativeFolder,
                                                 Spelling& spelling);
  /// masterFolder + MakeRelativeToCurrentDirectory(disk, targetRoot): the folder outputs must
  /// stay in, worked out once per master folder in a row (`targetRoot` the same throughout).
  static const std::string& RootFolder(Disk& disk, const std::string& masterFolder,
                                       const std::string& targetRoot, Spelling& spelling);

  /// claims.FolderOf(text), asked once per distinct text in a row.
  static OutputClaims::Folder* Folder(OutputClaims& claims, std::string_view text,
                                      ClaimFolder& folder);

  Read overwriteExtension;
  std::string ruleExtension;  // the extension `rule` was read for
  Read rule;
  Read overwriteFileName;
  Read masterFolder;
  Read refresh;
  Spelling sourceFolder;
  Spelling outputFolder;
  Spelling rootFolder;
  Spelling comparableRoot;  // the root folder outputs must stay in, as the claims compare it
  Spelling comparableOutputFolder;  // the last output's folder, as the claims compare it
  std::string line;  // a log line's text, kept for its capacity
  ConvertContext context;  // the record of the file in hand, kept for its texts' capacity
  ClaimFolder claimedOutputFolder;
  ClaimFolder claimedSourceFolder;
};
