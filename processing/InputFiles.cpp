#include "processing/InputFiles.h"

#include "base/PathText.h"
#include "processing/ScanFolder.h"

void CollectInputFiles(Disk& files, IRCLog& log, IConfig& config,
                       const std::string& fileSpec, bool recursive,
                       std::vector<std::string>& fileList, std::string& sourceFolder) {
  switch (files.Kind(fileSpec)) {
    case FileKind::Missing:
      // A wildcard pattern never exists as a file.
      log.Log("%s", "");
      log.Log("%s", "Scanning drectory ...");
      sourceFolder = GetFolder(fileSpec);
      ScanFolder(files, sourceFolder, GetFileName(fileSpec), fileList, recursive, &log);
      log.Log("%s", "");
      break;
    case FileKind::Folder: {
      sourceFolder = AddTrailingSlash(fileSpec);
      std::string pattern = "*.*";
      config.GetKeyValue("file", pattern, ePriorityAny);
      ScanFolder(files, sourceFolder, pattern, fileList, recursive, &log);
      break;
    }
    case FileKind::File:
      sourceFolder = GetFolder(fileSpec);
      fileList.push_back(GetFileName(fileSpec));
      break;
    case FileKind::Special:
      log.Log("Passing over %s: not a regular file (a FIFO, socket or device)", fileSpec.c_str());
      sourceFolder = GetFolder(fileSpec);
      break;
  }
}
